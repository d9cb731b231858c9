// Warnings: what a run or its inputs did that the user would want to know although nothing
// failed — a variable the driver asked for and did not get whole, a table file that does not hold
// the table its header describes, a step a missing protocol cut short. Each has a stable code and
// one sentence. They are printed in the summary and by explain and written to result.json
// ("warnings": [{"code", "message"}]); they never change an exit status.
#pragma once

#include <string>
#include <vector>

namespace model {

struct Warning {
    std::string code; // one of the codes below; kept stable, later versions only add codes
    std::string message;
};
using Warnings = std::vector<Warning>;

// The codes, one a line: what each warns of.
// Inputs, found while the board is read:
inline constexpr const char* WARN_TABLE_LENGTH = "table-length";     // header Length != file size
inline constexpr const char* WARN_TABLE_CHECKSUM = "table-checksum"; // bytes do not sum to 0
inline constexpr const char* WARN_SECTION_SHORT = "section-short";   // shorter than its header says
inline constexpr const char* WARN_EFIVARFS_FILE_LEFT_OUT =
    "efivarfs-file-left-out"; // not Name-GUID
// The run, from what the models recorded:
inline constexpr const char* WARN_VARIABLE_NOT_FOUND = "variable-not-found"; // read, absent
inline constexpr const char* WARN_VARIABLE_REFUSED = "variable-refused";     // larger than asked
inline constexpr const char* WARN_VARIABLE_SHORT = "variable-short";         // smaller than asked
inline constexpr const char* WARN_VARIABLE_EFIVARFS = "variable-efivarfs";   // 4 bytes too many
inline constexpr const char* WARN_PROTOCOL_MISSING = "protocol-missing";     // and the step it cut
inline constexpr const char* WARN_ENTRY_FAILED = "entry-failed";             // the call that failed
inline constexpr const char* WARN_DSDT_NOT_PATCHED = "dsdt-not-patched";     // GNVS region, and why
inline constexpr const char* WARN_FACS_NOT_SIGNED = "facs-not-signed";       // and why
inline constexpr const char* WARN_SECOND_TABLE = "second-table"; // a signature the OS takes once
inline constexpr const char* WARN_NO_DSDT = "no-dsdt";           // the OS would find none, and why
inline constexpr const char* WARN_FADT_ADDRESS_ZERO = "fadt-address-zero"; // no FACS or DSDT named

} // namespace model
