// A board as a flat byte string, so that the fuzzer's bytes describe a whole board: its
// variables, PCD values, HOBs, processors, chipset, PCI, embedded controller, Super-I/O, PCI I/O
// handles, policy, missing protocols, ACPI tables, and the firmware failures to inject.
//
// The string is a run of records, each u8 tag, u16 payload size, payload (little-endian). A
// record cut short by the end of the input is read as far as it goes; unknown tags are skipped.
// The seed corpus holds the project's boards encoded this way (fuzz/make_seeds.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/board.h"

namespace fuzzing {

// Failures the firmware model injects during the run; 0 (or nullopt) injects none.
struct InjectedFaults {
    uint32_t failPoolCall = 0;    // the n-th AllocatePool call fails (1 = the first)
    uint32_t failPagesCall = 0;   // the n-th AllocatePages call fails
    uint32_t failInstallCall = 0; // the n-th driver InstallAcpiTable call fails
    bool failInstallProtocol = false;
    bool failSetVariable = false;
    uint32_t failGetTableIndex = 0; // GetAcpiTable at index n - 1 returns EFI_DEVICE_ERROR
    uint8_t failedVariables = 0;    // GetVariable of the n-th name of FAILING_VARIABLES fails
};

// The variables whose reads the bits of failedVariables make fail, bit 0 first.
inline const char* const FAILING_VARIABLES[] = {"Setup",        "CpuSetup",     "ZoSetup",
                                                "PNP0501_0_VV", "PNP0501_0_NV", "PNP0510_1_NV"};

struct BoardCase {
    model::Board board;
    // A HOB list as raw bytes, laid down in place of the one the board's HOBs would build.
    std::optional<std::vector<uint8_t>> rawHobList;
    InjectedFaults faults;
};

std::vector<uint8_t> EncodeBoardCase(const BoardCase& boardCase);
BoardCase DecodeBoardCase(const uint8_t* data, size_t size);

} // namespace fuzzing
