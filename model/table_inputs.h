// The forms in which a board names ACPI tables: a raw table as iasl or acpixtract writes it, the
// text that acpidump prints (every table of a machine, each as a hex dump), or a folder of
// acpixtract's .dat files. The readers work over bytes already read; the board reads the files.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/acpi/acpi_header.h"
#include "model/warnings.h"

namespace model {

// A table input that cannot be used; the message says what is wrong, not where.
class TableInputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks one raw table and returns its bytes. Refused (TableInputError): fewer than 36 bytes, a
// signature that is not four printable characters, a header Length below 36 or beyond the bytes
// given (a table cut short). Used with a warning: bytes beyond the Length (the table is taken at
// its Length, as firmware would install it), and a checksum that does not make the table sum to
// zero (real dumps carry tables whose checksum went stale after a patch; the table is kept as it
// is). `where` names the input in warnings.
std::vector<uint8_t> CheckRawTable(std::vector<uint8_t> bytes, const std::string& where,
                                   std::vector<Warning>& warnings);

// A storage file's RAW section: handed to the driver as the file holds it, whatever its header
// says, since firmware hands over a section's bytes as they are and what the driver does with a
// section that is not one whole table is part of what a run shows. Never refused; warned of: a
// section longer than its header's Length (table-length), one shorter than its header or its
// Length (section-short), and a whole table whose checksum does not sum to zero.
std::vector<uint8_t> CheckStorageSection(std::vector<uint8_t> bytes, const std::string& where,
                                         std::vector<Warning>& warnings);

// True when the bytes read as acpidump text: the first line that is not blank is a table title,
// "SIG @ 0x<address>".
bool LooksLikeAcpidump(const std::vector<uint8_t>& bytes);

struct DumpedTable {
    std::string signature; // as the title names it ("RSD PTR " for the RSDP)
    uint64_t address = 0;
    size_t line = 0; // of the title, 1-based
    std::vector<uint8_t> bytes;
};

// Every table of acpidump text, in the order printed. Each is a title line "SIG @ 0x<address>"
// followed by hex dump lines "  <offset>: xx xx ... ascii" whose offsets run on without a gap;
// blank lines and lines of other text between tables are passed over. Throws TableInputError
// naming the line.
std::vector<DumpedTable> ParseAcpidump(const std::string& text);

// acpidump text of the tables: titles with the given addresses, 16 bytes a line with their ASCII.
std::string AcpidumpText(const std::vector<DumpedTable>& tables);

// Tables the platform's table service builds itself and a board therefore does not install: the
// RSDP, RSDT and XSDT.
bool IsRootTable(const std::string& signature);

// The .dat files of an acpixtract folder in table order: by name, a numbered name after the
// unnumbered one and by its number (ssdt.dat, ssdt2.dat, ssdt10.dat); other files left out.
std::vector<std::string> AcpixtractFiles(std::vector<std::string> names);

} // namespace model
