// A whole boot on a board the fuzzer's bytes describe: the entry point and then End-of-DXE, with
// tables, variables, PCD values, HOBs, processors, chipset and PCI functions all from the input,
// and firmware calls failing where the input says. Every pool buffer taken must be given back.
//
// Input: a board as fuzz/board_codec.h encodes it.
#include "fuzz/board_codec.h"
#include "fuzz/fuzz_support.h"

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

    rig.RunEntry();
    rig.SignalEndOfDxe();
    rig.CheckPool();
    return 0;
}
