#include "bench/startup_board.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"
#include "driver/module/driver_entry.h"
#include "driver/module/module_state.h"
#include "model/firmware_model.h"
#include "model/hardware_model.h"
#include "sim/embedded_board.h"
#include "tests/aml_generator.h"

namespace bench {

namespace {

bool IsDsdt(const model::Board::Table& table) {
    // Size first, so the signature is never read from a table shorter than a header.
    return table.bytes.size() >= ACPI_HEADER_SIZE &&
           Read32(table.bytes.data(), ACPI_HEADER_SIGNATURE) == FourCc("DSDT");
}

} // namespace

model::Board DefaultBoardWithDsdt(size_t dsdtLength) {
    model::Board board = model::ParseBoard(sim::DefaultBoardSource());
    if (dsdtLength == 0) {
        return board;
    }
    for (model::Board::Table& table : board.preinstalled) {
        if (!IsDsdt(table)) {
            continue;
        }
        // The subtraction below is unsigned, so a smaller target would wrap to a huge length.
        if (dsdtLength < table.bytes.size()) {
            throw std::invalid_argument("the board's DSDT is already longer than asked for");
        }
        // The board's own AML first (its GNVS region and devices), then generated AML after it.
        std::vector<uint8_t> more =
            aml_generator::Generate(dsdtLength - table.bytes.size() + ACPI_HEADER_SIZE, 2026,
                                    aml_generator::Mix::Realistic);
        // Skips the generated table's first 36 bytes: growing 1000 bytes to 57344 generates 56380
        // and appends 56344.
        table.bytes.insert(table.bytes.end(), more.begin() + ACPI_HEADER_SIZE, more.end());
        // MapAcpiTable and the rename scan go by this Length, so without it they would miss the
        // added AML.
        Write32(table.bytes.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(table.bytes.size()));
        return board;
    }
    throw std::invalid_argument("the default board has no preinstalled DSDT");
}

size_t DsdtLength(const model::Board& board) {
    for (const model::Board::Table& table : board.preinstalled) {
        if (IsDsdt(table)) {
            return table.bytes.size();
        }
    }
    return 0;
}

StartUpRig::StartUpRig(const model::Board& board) {
    // What a firmware build pays is the driver's work and the services it calls, not the
    // models' record of the calls nor the driver's record of its own work.
    trace.SetRecording(false);
    firmware.SetRecordKeeping(false);
    model::ApplyBoard(board, firmware, hardware);
}

StartUpRig::~StartUpRig() {
    ResetModuleState();
}

EFI_STATUS StartUpRig::Run() {
    EFI_STATUS status =
        ImageEntryPoint(reinterpret_cast<EFI_HANDLE>(0x1000), nullptr, firmware, hardware);
    // Signalled even when the entry point returned an error.
    firmware.SignalEventGroup(EFI_END_OF_DXE_EVENT_GROUP_GUID);
    return status;
}

} // namespace bench
