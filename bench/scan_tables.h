// The tables the rename scan is measured on: generated AML of one size in each size class, and
// real tables read from folders (a firmware's dump, this machine's /sys/firmware/acpi/tables),
// with the filter-candidate density of each, so that the generator's calibration can be checked
// against the real tables'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/acpi/acpi_tables.h"

namespace bench {

enum SizeClass : unsigned { UNDER_16K, FROM_16K, FROM_64K, FROM_256K, SIZE_CLASSES };
const char* SizeClassName(SizeClass sizeClass);
SizeClass ClassOf(size_t length);

// Tables of one source, one kind (DSDT or SSDT) and one size class, measured together.
struct TableRow {
    std::string source; // "generated", or the label given with the folder
    std::string kind;   // "DSDT", "SSDT", or "AML" for generated tables
    SizeClass sizeClass;
    std::vector<std::vector<uint8_t>> tables;
    size_t Bytes() const;
};

// Generated tables of each class: `count` seeds at one size per class (4, 24, 128 and 512 KiB).
std::vector<TableRow> GeneratedRows(unsigned count);
// The DSDTs and SSDTs among the regular files of `folder` (a file whose header's Length exceeds
// it is cut to the file; one that is not a table is passed over), in rows by kind and class.
// Throws std::runtime_error when the folder cannot be read.
std::vector<TableRow> RealRows(const std::string& source, const std::string& folder);

// How often the filter meets candidates, with the switches as they stand: positions whose byte is
// an open rule's first character and whose opcode at the rule's distance (or, with no opcode
// test, second character) fits it; 64-byte blocks that hold one; and blocks that the scan's
// quick test sends to the full check (its first or second candidate begins a name of an open
// rule's prefix in its range of last characters, or it holds a third), while nothing is pending.
struct CandidateDensity {
    uint64_t bytes = 0, candidates = 0, blocks = 0, blocksWithOne = 0, blocksChecked = 0;
    void Add(const std::vector<uint8_t>& table, const RenameRuleTable& rules);
};

} // namespace bench
