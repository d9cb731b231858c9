/*
 * Turns table input into checked bytes and acpidump text into tables, and writes such text back.
 * Binary input goes through one of two checks: the raw-table check refuses or trims what does not
 * fit its header, while the storage-section check only warns and returns the bytes unchanged. Text
 * goes line by line through a title parser and a dump-line parser, which a small state in
 * ParseAcpidump joins into tables. Refusals are thrown as TableInputError, and warnings are
 * appended to the caller's list.
 */
#include "model/table_inputs.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <tuple>

#include "driver/core/bytes.h"
#include "model/hex_bytes.h"
#include "model/trace.h"

namespace model {

namespace {

// The range runs from space to tilde and is fixed, so the result does not change with the locale.
bool Printable(uint8_t c) {
    return c >= 0x20 && c <= 0x7E;
}

// Reads four bytes without a size check, so callers must have made sure of them first. Unprintable
// bytes become '?', which keeps messages readable.
std::string SignatureText(const uint8_t* bytes) {
    std::string text;
    for (size_t i = 0; i < 4; ++i) {
        text += Printable(bytes[i]) ? static_cast<char>(bytes[i]) : '?';
    }
    return text;
}

// "SIG @ 0x<hex>": the signature (four characters, or "RSD PTR " for the RSDP) and the address.
bool ParseTitle(const std::string& line, std::string& signature, uint64_t& address) {
    size_t at = line.find(" @ 0x");
    if (at == std::string::npos) {
        return false;
    }
    size_t start = line.find_first_not_of(" \t");
    // A line with nothing before the " @ 0x" puts start after at, and the length wraps to a huge
    // value. The name is then the rest of the line from '@', which the test below refuses, by its
    // size or by the space in it.
    std::string name = line.substr(start, at - start);
    // "RSD PTR" needs its own case because it has seven characters and a space, both of which the
    // general rule refuses.
    if (name != "RSD PTR" &&
        (name.size() != 4 || !std::all_of(name.begin(), name.end(), [](char c) {
             return Printable(static_cast<uint8_t>(c)) && c != ' ';
         }))) {
        return false;
    }
    std::string digits = line.substr(at + 5);
    // Trailing blanks and the carriage return of a CRLF file go. If nothing else is there, npos +
    // 1 is 0 and the whole string is erased, which the empty test then catches.
    digits.erase(digits.find_last_not_of(" \t\r") + 1);
    // Sixteen hex digits are the most a 64-bit address holds, so std::stoull below cannot run out
    // of range.
    if (digits.empty() || digits.size() > 16 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigitValue(c) >= 0; })) {
        return false;
    }
    signature = name == "RSD PTR" ? "RSD PTR " : name;
    address = std::stoull(digits, nullptr, 16);
    return true;
}

// "  <offset>: xx xx ... ascii": the offset and the bytes. The bytes are two-digit groups, one
// space after each; the ASCII column follows after one more space (or the padding of a short
// last line), so the first group not of that form ends them.
bool ParseDumpLine(const std::string& line, size_t& offset, std::vector<uint8_t>& bytes) {
    size_t start = line.find_first_not_of(" \t");
    size_t colon = line.find(':');
    // The offset needs one to eight characters before the colon. The loop below then refuses
    // ordinary text with a colon in it, such as "Note: 12", at its first character that is not a
    // hex digit.
    if (start == std::string::npos || colon == std::string::npos || colon <= start ||
        colon - start > 8) {
        return false;
    }
    offset = 0;
    for (size_t i = start; i < colon; ++i) {
        int digit = HexDigitValue(line[i]);
        if (digit < 0) {
            return false;
        }
        // Each digit shifts the earlier ones up by four bits: "0010" gives 0, 0, 1 and then 16.
        offset = offset << 4 | static_cast<size_t>(digit);
    }
    bytes.clear();
    size_t p = colon + 1;
    // The size test comes first, so the reads after it stay within the line. For ": 41 42  AB" two
    // groups are taken, then the second of the two spaces stands where a digit should and ends the
    // loop. The limit of 16 keeps text after a full line from being taken as bytes.
    while (bytes.size() < 16 && p + 3 <= line.size() && line[p] == ' ' &&
           HexDigitValue(line[p + 1]) >= 0 && HexDigitValue(line[p + 2]) >= 0 &&
           (p + 3 == line.size() || line[p + 3] == ' ' || line[p + 3] == '\r')) {
        bytes.push_back(
            static_cast<uint8_t>(HexDigitValue(line[p + 1]) << 4 | HexDigitValue(line[p + 2])));
        p += 3;
    }
    // An offset with no bytes after it is not a dump line, so in ParseAcpidump it ends the table.
    return !bytes.empty();
}

// The FACS has no checksum (ACPI 6.5, 5.2.10); a table whose bytes do not sum to zero is used as
// it is, with a warning.
void ChecksumWarning(const std::vector<uint8_t>& bytes, const std::string& signature,
                     const std::string& where, std::vector<Warning>& warnings) {
    // The sum is kept modulo 256. The caller must pass at least a whole header, since the warning
    // reads the checksum byte.
    uint8_t sum = 0;
    for (uint8_t b : bytes) {
        sum = static_cast<uint8_t>(sum + b);
    }
    if (signature != "FACS" && sum != 0) {
        // The value suggested is the stored checksum less the excess: with 0x10 stored and a sum
        // of 0x03, 0x0D brings the sum to zero.
        warnings.push_back(
            {WARN_TABLE_CHECKSUM, where + ": the " + signature + " checksum " +
                                      Hex(bytes[ACPI_HEADER_CHECKSUM]) +
                                      " does not make the table sum to zero (" +
                                      Hex(static_cast<uint8_t>(bytes[ACPI_HEADER_CHECKSUM] - sum)) +
                                      " would); the table is used as it is"});
    }
}

} // namespace

std::vector<uint8_t> CheckRawTable(std::vector<uint8_t> bytes, const std::string& where,
                                   std::vector<Warning>& warnings) {
    // The size is tested first because the signature and Length reads below rely on a full header.
    if (bytes.size() < ACPI_HEADER_SIZE) {
        throw TableInputError("an ACPI table of at least 36 bytes (its header); the file holds " +
                              std::to_string(bytes.size()));
    }
    if (!std::all_of(bytes.begin(), bytes.begin() + 4, Printable)) {
        throw TableInputError("an ACPI table whose signature is four printable characters, not \"" +
                              SignatureText(bytes.data()) + "\"");
    }
    uint32_t length = Read32(bytes.data(), ACPI_HEADER_LENGTH);
    std::string signature = SignatureText(bytes.data());
    if (length < ACPI_HEADER_SIZE || length > bytes.size()) {
        throw TableInputError("a whole ACPI table: the " + signature + " header's Length is " +
                              std::to_string(length) + " but the file holds " +
                              std::to_string(bytes.size()) + " bytes" +
                              (length < ACPI_HEADER_SIZE ? " (less than the 36-byte header)"
                                                         : " (the table is cut short)"));
    }
    if (length < bytes.size()) {
        warnings.push_back(
            {WARN_TABLE_LENGTH, where + ": the file holds " + std::to_string(bytes.size()) +
                                    " bytes and the " + signature + " header's Length " +
                                    std::to_string(length) + "; the table is taken at its Length"});
        // Cutting before the checksum keeps the extra bytes out of the sum.
        bytes.resize(length);
    }
    ChecksumWarning(bytes, signature, where, warnings);
    return bytes;
}

std::vector<uint8_t> CheckStorageSection(std::vector<uint8_t> bytes, const std::string& where,
                                         std::vector<Warning>& warnings) {
    if (bytes.size() < ACPI_HEADER_SIZE) {
        warnings.push_back(
            {WARN_SECTION_SHORT, where + ": the section holds " + std::to_string(bytes.size()) +
                                     " bytes, fewer than a table header's 36; the driver is handed "
                                     "them as they are"});
        // Returns before the header is read, as its fields may lie beyond the end of so short a
        // section.
        return bytes;
    }
    uint32_t length = Read32(bytes.data(), ACPI_HEADER_LENGTH);
    std::string signature = SignatureText(bytes.data());
    std::string holds = where + ": the section holds " + std::to_string(bytes.size()) +
                        " bytes and the " + signature + " header's Length is " +
                        std::to_string(length);
    if (length > bytes.size()) {
        warnings.push_back(
            {WARN_SECTION_SHORT, holds + ": the table is cut short; the driver is handed the " +
                                     std::to_string(bytes.size()) + " bytes"});
    } else if (length < bytes.size()) {
        warnings.push_back({WARN_TABLE_LENGTH, holds + "; the driver is handed all " +
                                                   std::to_string(bytes.size()) + " bytes"});
    }
    // Only a Length that covers a header and lies within the section gives a table to sum. The sum
    // is taken over a copy, so a 40-byte section with Length 36 is checked over 36 bytes and still
    // returned with all 40.
    if (length >= ACPI_HEADER_SIZE && length <= bytes.size()) {
        std::vector<uint8_t> table(bytes.begin(), bytes.begin() + length);
        ChecksumWarning(table, signature, where, warnings);
    }
    return bytes;
}

// The first line that is not blank settles the answer, so later lines are not looked at.
bool LooksLikeAcpidump(const std::vector<uint8_t>& bytes) {
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n') {
            ++end;
        }
        std::string line(bytes.begin() + static_cast<long>(start),
                         bytes.begin() + static_cast<long>(end));
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            std::string signature;
            uint64_t address = 0;
            return ParseTitle(line, signature, address);
        }
        // This may step one past the end when the last line has no newline; the loop test then
        // stops it.
        start = end + 1;
    }
    return false;
}

std::vector<DumpedTable> ParseAcpidump(const std::string& text) {
    std::vector<DumpedTable> tables;
    std::istringstream lines(text);
    std::string line;
    bool inTable = false;
    for (size_t number = 1; std::getline(lines, line); ++number) {
        std::string signature;
        uint64_t address = 0;
        size_t offset = 0;
        std::vector<uint8_t> bytes;
        // The title test comes first, so a title directly after a dump line closes that table and
        // opens the next.
        if (ParseTitle(line, signature, address)) {
            tables.push_back({signature, address, number, {}});
            // Dump lines count only while this is set. Once a blank or other line clears it,
            // further hex lines are passed over until the next title.
            inTable = true;
        } else if (inTable && ParseDumpLine(line, offset, bytes)) {
            DumpedTable& table = tables.back();
            // The offset must equal the bytes gathered so far: after one full line the next must
            // say 0010. A repeated, missing or short line in the middle therefore shows up at the
            // dump line after it.
            if (offset != table.bytes.size()) {
                throw TableInputError("acpidump text: line " + std::to_string(number) +
                                      ": offset " + Hex(offset) + " where " +
                                      Hex(table.bytes.size()) + " comes next in the " +
                                      table.signature + " dump");
            }
            table.bytes.insert(table.bytes.end(), bytes.begin(), bytes.end());
        } else {
            // A blank line or any other text ends the table's dump.
            inTable = false;
        }
    }
    if (tables.empty()) {
        throw TableInputError("acpidump text with at least one table (\"SIG @ 0x<address>\")");
    }
    // This can only be judged after the loop, since a title's bytes come on later lines.
    for (const DumpedTable& t : tables) {
        if (t.bytes.empty()) {
            throw TableInputError("acpidump text: line " + std::to_string(t.line) + ": the " +
                                  t.signature + " title has no hex dump lines after it");
        }
    }
    return tables;
}

// The layout is one ParseAcpidump reads back, with a blank line ending each dump. A table without
// bytes gives a title alone, which ParseAcpidump refuses.
std::string AcpidumpText(const std::vector<DumpedTable>& tables) {
    std::string text;
    for (const DumpedTable& t : tables) {
        // The trailing space is dropped because the " @ 0x" added below brings its own, and
        // ParseTitle expects the shorter name.
        std::string title = t.signature == "RSD PTR " ? "RSD PTR" : t.signature;
        char address[24];
        std::snprintf(address, sizeof(address), "%016llX",
                      static_cast<unsigned long long>(t.address));
        text += title + " @ 0x" + address + "\n";
        for (size_t line = 0; line < t.bytes.size(); line += 16) {
            char head[24];
            // Four digits are a minimum: offset 0x10000 prints with five, so nothing is cut off.
            std::snprintf(head, sizeof(head), "  %04zX:", line);
            std::string hex = head, ascii;
            for (size_t i = line; i < line + 16; ++i) {
                if (i < t.bytes.size()) {
                    char pair[4];
                    std::snprintf(pair, sizeof(pair), " %02X", t.bytes[i]);
                    hex += pair;
                    ascii += Printable(t.bytes[i]) ? static_cast<char>(t.bytes[i]) : '.';
                } else {
                    // A missing byte takes the same three columns as a printed one, which keeps
                    // the ASCII column aligned. In an 18-byte table the second line has two bytes
                    // and fourteen such gaps.
                    hex += "   ";
                }
            }
            text += hex + "  " + ascii + "\n";
        }
        text += "\n";
    }
    return text;
}

bool IsRootTable(const std::string& signature) {
    return signature == "RSD PTR " || signature == "RSDT" || signature == "XSDT";
}

std::vector<std::string> AcpixtractFiles(std::vector<std::string> names) {
    // A number of any length compares by its digits: fewer significant digits first, then in
    // order of the digits (so no number is too long to sort where it belongs).
    auto key = [](const std::string& name) {
        // Taking off four characters needs a name at least that long, so the filter below must run
        // before the sort.
        std::string stem = name.substr(0, name.size() - 4);
        // For a stem made only of digits the search gives npos, and adding 1 makes it 0: the
        // prefix is empty and the whole stem is the number.
        size_t digits = stem.find_last_not_of("0123456789") + 1;
        std::string number = stem.substr(digits);
        // Leading zeros go, so 02 and 2 count as the same number. With no digits or only zeros the
        // search gives npos, which min cuts down to the string's size.
        number.erase(0, std::min(number.find_first_not_of('0'), number.size()));
        // The digit count comes before the digits, so ssdt9 (1, "9") sorts before ssdt10 (2,
        // "10"). An unnumbered name has count 0 and leads. The full name comes last to settle ties
        // such as ssdt2 and ssdt02.
        return std::make_tuple(stem.substr(0, digits), number.size(), number, name);
    };
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) {
                                   // The match is case-sensitive, and a file named just ".dat" is
                                   // left out as well.
                                   return n.size() <= 4 || n.compare(n.size() - 4, 4, ".dat") != 0;
                               }),
                names.end());
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return names;
}

} // namespace model
