// The default board with its installed DSDT grown to a given length by generated AML, for
// timing and counting the whole start-up on a DSDT of realistic size.
#pragma once

#include <cstddef>

#include "model/board.h"

namespace bench {

model::Board DefaultBoardWithDsdt(size_t dsdtLength);

// One start-up on fresh models: the entry point, then the End-of-DXE group. Returns the entry's
// status; the module state is reset afterwards.
EFI_STATUS RunStartUp(const model::Board& board);

} // namespace bench
