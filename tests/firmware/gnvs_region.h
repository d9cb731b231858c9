// The GNVS operation region of a DSDT, read from its AML as the firmware test's judge reads it:
// OperationRegion (GNVS, SystemMemory, DWordConst, WordConst), that is 0x5B 0x80 "GNVS", the
// region space, 0x0C and the u32 offset, 0x0B and the u16 length (ACPI 6.5, 20.2.5.2).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace fwtest {

struct GnvsRegion {
    size_t addressAt = 0; // where the u32 offset stands in the table
    uint32_t address = 0;
    uint16_t length = 0;
};

// The first such region in the table's bytes; nullopt when it holds none in this form.
inline std::optional<GnvsRegion> FindGnvsRegion(const std::vector<uint8_t>& table) {
    constexpr uint8_t OPENING[] = {0x5B, 0x80, 'G', 'N', 'V', 'S', 0x00, 0x0C};
    constexpr size_t SIZE = sizeof(OPENING) + 4 + 1 + 2;
    for (size_t p = 0; p + SIZE <= table.size(); ++p) {
        if (std::memcmp(table.data() + p, OPENING, sizeof(OPENING)) != 0 ||
            table[p + sizeof(OPENING) + 4] != 0x0B) {
            continue;
        }
        const uint8_t* at = table.data() + p + sizeof(OPENING);
        GnvsRegion region;
        region.addressAt = p + sizeof(OPENING);
        region.address = static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16) |
                         static_cast<uint32_t>(at[3]) << 24;
        region.length = static_cast<uint16_t>(at[5] | at[6] << 8);
        return region;
    }
    return std::nullopt;
}

} // namespace fwtest
