// A whole boot on a board the fuzzer's bytes describe: the entry point and then End-of-DXE, with
// tables, variables, PCD values, HOBs, processors, chipset and PCI functions all from the input,
// and firmware calls failing where the input says. Every pool buffer taken must be given back.
//
// Input: a board as fuzz/board_codec.h encodes it.
#include "driver/core/bytes.h"
#include "driver/nvs/global_nvs_area.h"
#include "fuzz/board_codec.h"
#include "fuzz/fuzz_support.h"

namespace {

uint32_t TableLength(fuzzing::FuzzRig& rig, const model::InstalledTable& table) {
    const uint8_t* header = rig.firmware.Memory().Map(table.address, 8);
    return header == nullptr ? 0 : Read32(header, 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::BoardCase boardCase = fuzzing::DecodeBoardCase(data, size);
    model::Board& board = boardCase.board;
    // What no board file can describe: the firmware's table service holds only tables with a
    // header, and a HOB's length is 16 bits.
    for (model::Board::Table& table : board.preinstalled) {
        table.bytes.resize(std::max<size_t>(table.bytes.size(), 36), 0);
    }
    constexpr size_t HOB_DATA_MAX = 0xFF00;
    if (board.platformInfo && board.platformInfo->size() > HOB_DATA_MAX) {
        board.platformInfo->resize(HOB_DATA_MAX);
    }
    for (model::Board::GuidHob& hob : board.hobsBefore) {
        hob.data.resize(std::min(hob.data.size(), HOB_DATA_MAX));
    }

    fuzzing::FuzzRig rig;
    model::ApplyBoard(board, rig.firmware, rig.hardware);
    if (boardCase.rawHobList) {
        rig.firmware.SetHobList(*boardCase.rawHobList);
    }
    const fuzzing::InjectedFaults& faults = boardCase.faults;
    size_t poolCalls = 0;
    size_t pagesCalls = 0;
    rig.firmware.failAllocatePool = [&](UINTN) { return ++poolCalls == faults.failPoolCall; };
    rig.firmware.failAllocatePages = [&](UINTN, EFI_MEMORY_TYPE) {
        return ++pagesCalls == faults.failPagesCall;
    };
    rig.firmware.acpiInstallStatus = [&](size_t call, const uint8_t*, UINTN) {
        return call + 1 == faults.failInstallCall ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
    };
    rig.firmware.failInstallProtocol = faults.failInstallProtocol;
    rig.firmware.failSetVariable = faults.failSetVariable;
    rig.firmware.acpiGetTableStatus = [&](UINTN index) {
        return index + 1 == faults.failGetTableIndex ? EFI_DEVICE_ERROR : EFI_SUCCESS;
    };
    rig.firmware.getVariableStatus = [&](const std::string& name, EFI_STATUS status) {
        for (size_t i = 0; i < std::size(fuzzing::FAILING_VARIABLES); ++i) {
            if (((faults.failedVariables >> i) & 1) != 0 && name == fuzzing::FAILING_VARIABLES[i]) {
                return EFI_DEVICE_ERROR;
            }
        }
        return status;
    };

    // What the firmware installed before the driver ran is patched in place, within each table's
    // own Length.
    std::vector<std::vector<uint8_t>> tails;
    for (const model::InstalledTable& t : rig.firmware.InstalledTables()) {
        tails.push_back(fuzzing::RegionTail(rig.firmware, t.address, TableLength(rig, t)));
    }

    rig.RunEntry();
    rig.SignalEndOfDxe();

    for (size_t i = 0; i < tails.size(); ++i) {
        const model::InstalledTable& t = rig.firmware.InstalledTables()[i];
        if (fuzzing::RegionTail(rig.firmware, t.address, TableLength(rig, t)) != tails[i]) {
            fuzzing::Finding("preinstalled table " + std::to_string(i) +
                             " written past its Length");
        }
    }
    // Pages come from the model filled with 0xA5; the driver writes only the NVS area itself in
    // its page, and nothing in the reservation.
    const std::string nvsPages = "pages:" + std::to_string(EfiACPIMemoryNVS);
    for (const auto& [base, region] : rig.firmware.Memory().Regions()) {
        if (region.tag != nvsPages) {
            continue;
        }
        size_t from = base == Driver().NvsProtocol.Area ? GLOBAL_NVS_AREA_SIZE : 0;
        for (size_t i = from; i < region.bytes.size(); ++i) {
            if (region.bytes[i] != 0xA5) {
                fuzzing::Finding("a page byte outside the NVS area was written, at " +
                                 model::Hex(base + i));
            }
        }
    }
    rig.CheckPool();
    return 0;
}
