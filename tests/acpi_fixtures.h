// Small ACPI table images for the table publication tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "driver/core/platform_info.h"

namespace acpi_fixtures {

// A table with a stored header identity and the given body; Length covers header and body.
inline std::vector<uint8_t> Table(const std::string& signature,
                                  const std::vector<uint8_t>& body = {},
                                  const std::string& oemTableId = "STORETBL") {
    // Sized once: GCC 12 takes an insert of an empty body for a copy past the header.
    std::vector<uint8_t> table(ACPI_HEADER_SIZE + body.size(), 0);
    CopyBytes(table.data(), signature.data(), 4);
    table[ACPI_HEADER_REVISION] = 2;
    CopyBytes(table.data() + ACPI_HEADER_OEM_ID, "STORED", 6);
    CopyBytes(table.data() + ACPI_HEADER_OEM_TABLE_ID, oemTableId.data(),
              oemTableId.size() < 8 ? oemTableId.size() : 8);
    Write32(table.data(), ACPI_HEADER_OEM_REVISION, 3);
    CopyBytes(table.data() + ACPI_HEADER_CREATOR_ID, "STOR", 4);
    Write32(table.data(), ACPI_HEADER_CREATOR_REVISION, 7);
    std::copy(body.begin(), body.end(), table.begin() + ACPI_HEADER_SIZE);
    Write32(table.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(table.size()));
    return table;
}

// The AML bytes of a text (no terminator).
inline std::vector<uint8_t> Text(const std::string& text) {
    return {text.begin(), text.end()};
}

inline std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

inline std::string At(const std::vector<uint8_t>& table, size_t offset, size_t length = 4) {
    return std::string(table.begin() + offset, table.begin() + offset + length);
}

inline bool ChecksumValid(const uint8_t* table) {
    uint32_t length = Read32(table, ACPI_HEADER_LENGTH);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + table[i]);
    }
    return sum == 0;
}

} // namespace acpi_fixtures
