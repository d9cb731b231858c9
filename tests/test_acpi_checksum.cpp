// The ACPI table checksum: whatever the table's alignment in memory and whatever its length
// (head bytes before the first 16-byte boundary, whole 512- and 16-byte runs, a tail), all Length
// bytes sum to zero afterwards and no byte but the Checksum field changes.
#include <gtest/gtest.h>

#include <vector>

#include "driver/acpi/acpi_tables.h"
#include "tests/acpi_fixtures.h"
#include "tests/aml_generator.h"

namespace {

TEST(AcpiChecksumTest, EveryAlignmentAndLengthSumsToZero) {
    aml_generator::Random rng(5);
    std::vector<uint8_t> buffer(16 + 1600);
    for (size_t shift = 0; shift < 16; ++shift) {
        for (size_t length :
             {10, 15, 16, 17, 63, 64, 65, 127, 128, 129, 300, 511, 512, 513, 700, 1040, 1600}) {
            for (uint8_t& b : buffer) {
                b = static_cast<uint8_t>(rng.Next());
            }
            uint8_t* table = buffer.data() + shift;
            Write32(table, ACPI_HEADER_LENGTH, static_cast<uint32_t>(length));
            std::vector<uint8_t> before = buffer;
            SetAcpiChecksum(table, length);
            EXPECT_TRUE(acpi_fixtures::ChecksumValid(table)) << shift << " " << length;
            before[shift + ACPI_HEADER_CHECKSUM] = table[ACPI_HEADER_CHECKSUM];
            EXPECT_EQ(buffer, before) << shift << " " << length;
        }
    }
}

} // namespace
