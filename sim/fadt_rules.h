// The End-of-DXE FADT update's rules, one per field or flag bit it writes, as data: what each
// rule does and the values it reads, so that a changed FADT field is told by the rule that made
// it, with the values a run gave those inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/board.h"
#include "sim/simulation.h"

namespace sim {

// What a run gave the update's inputs; an empty SystemConfig is a run that does not say (a
// machine's dump).
struct FadtInputs {
    std::vector<uint8_t> systemConfig;
    std::optional<uint8_t> policyByte1; // nullopt: no platform policy protocol
    bool policyKnown = false;           // false: the run does not say (an output folder)
    std::string chipset;                // "0:31.0 device id 0x9D43, revision 0x24"; "" unknown
};

// What a board run gave the update: its SystemConfig record, and with the board its chipset and
// policy (board null: those unknown).
FadtInputs FadtInputsOf(const SimulationResult& result, const model::Board* board);

// The flag bits of the FADT field at offset (Flags, IAPC_BOOT_ARCH) that changed, by name:
// "set DCK_CAP; cleared PWR_BUTTON"; "" for another field.
std::string FadtFlagChanges(size_t offset, uint64_t before, uint64_t after);

// The rule behind the FADT field at offset, or behind bit mask of it (a flag field's bits have a
// rule each); nullopt when the update never writes it.
std::optional<std::string> FadtRuleText(size_t offset, uint64_t mask);
// The values that rule read in a run: "SystemConfig[0x15] = 0x1 (Setup[0x13])"; "" when the
// run does not say.
std::string FadtRuleValues(size_t offset, uint64_t mask, const FadtInputs& inputs);

// Every rule that explains a change of the field at offset from before to after (each changed
// flag bit, or the whole field), each as "      NAME: rule" and, per run given, "        A:
// values".
std::string
FadtChangeExplanation(size_t offset, size_t size, uint64_t before, uint64_t after,
                      const std::vector<std::pair<std::string, const FadtInputs*>>& runs);

} // namespace sim
