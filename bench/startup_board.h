// The default board with its installed DSDT grown to a given length by generated AML, for
// timing and counting the whole start-up on a DSDT of realistic size.
#pragma once

#include <cstddef>

#include "model/board.h"
#include "model/firmware_model.h"
#include "model/hardware_model.h"

namespace bench {

// dsdtLength 0: the board as it is.
model::Board DefaultBoardWithDsdt(size_t dsdtLength);
size_t DsdtLength(const model::Board& board); // of the preinstalled DSDT, 0 without one

// Fresh models configured from a board, ready for one start-up.
struct StartUpRig {
    explicit StartUpRig(const model::Board& board);
    ~StartUpRig(); // resets the module state, which points into the models
    // The entry point, then the End-of-DXE group; returns the entry's status.
    EFI_STATUS Run();

    model::Trace trace;
    model::HardwareModel hardware{trace};
    model::FirmwareModel firmware{trace, hardware};
};

} // namespace bench
