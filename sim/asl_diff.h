// AML tables compared as the ACPI tools show them: each disassembled by iasl -d, and the lines
// that differ printed with a few lines of context around them, the names the rename scan hid
// marked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The table's ASL as iasl -d writes it, without the disassembler's own header comment (its date
// and file name say nothing of the table); nullopt when iasl cannot disassemble it. Throws
// std::runtime_error when iasl cannot be run.
std::optional<std::vector<std::string>> DisassembledAsl(const std::vector<uint8_t>& table);

// The lines that differ, in hunks with context lines of each side around them, each line
// indented by four blanks and marked " ", "-" (A only) or "+" (B only); a name that only changed
// between "_XYZ" and "XXYZ" is marked on B's line, "[hidden in A: _EJ0 as XEJ0]" or "[hidden in
// B: _DEP as XDEP]". "" when the lines are equal.
std::string AslChanges(const std::vector<std::string>& a, const std::vector<std::string>& b,
                       size_t context = 3);

} // namespace sim
