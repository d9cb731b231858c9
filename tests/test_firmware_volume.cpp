// The firmware files and volumes of the firmware test and of uefi/acpipub.ffs, held to the PI
// layout (PI 1.8 vol. 3, 2.2 and 3.2) that a DXE core checks before it reads anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"
#include "sim/firmware_image/ffs_writer.h"

namespace {

using fwimage::Bytes;

// The sum wraps modulo 256, which is what an 8-bit checksum needs: stored bytes that balance the
// rest bring it to 0. Indexing is unchecked, so from + count must not pass the end of b.
uint8_t Sum8(const Bytes& b, size_t from, size_t count) {
    uint8_t sum = 0;
    for (size_t i = from; i < from + count; ++i) {
        sum = static_cast<uint8_t>(sum + b[i]);
    }
    return sum;
}

// Reads three bytes, lowest first: 09 00 00 gives 9. The caller must have made sure that at + 2
// lies inside b.
uint32_t Size24(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
}

Bytes SampleFile() {
    return fwimage::FfsFile(ACPI_TABLE_STORAGE_FILE1_GUID, fwimage::EFI_FV_FILETYPE_FREEFORM,
                            {fwimage::Section(EFI_SECTION_RAW, Bytes(5, 0x11)),
                             fwimage::Section(EFI_SECTION_RAW, Bytes(36, 0x22)),
                             fwimage::UserInterfaceSection("AcpiPub")});
}

TEST(FirmwareFile, HeaderChecksumStateAndSectionsFollowTheFileFormat) {
    Bytes file = SampleFile();
    ASSERT_GE(file.size(), fwimage::FFS_HEADER_SIZE);
    EXPECT_EQ(0, std::memcmp(file.data(), &ACPI_TABLE_STORAGE_FILE1_GUID, 16));
    EXPECT_EQ(fwimage::EFI_FV_FILETYPE_FREEFORM, file[18]);
    EXPECT_EQ(file.size(), Size24(file, 20));
    // The header sums to 0 without the data checksum and the state; the data checksum is the
    // fixed one; the state is a complete file in an erase-polarity-1 volume.
    EXPECT_EQ(0, static_cast<uint8_t>(Sum8(file, 0, 24) - file[17] - file[23]));
    EXPECT_EQ(0xAA, file[17]);
    EXPECT_EQ(0xF8, file[23]);

    // Sections: each 4-byte aligned, sizes that chain to the file's end.
    std::vector<std::pair<uint8_t, uint32_t>> sections;
    size_t at = fwimage::FFS_HEADER_SIZE;
    while (at < file.size()) {
        ASSERT_EQ(0u, at % 4);
        uint32_t size = Size24(file, at);
        ASSERT_GE(size, fwimage::SECTION_HEADER_SIZE);
        sections.push_back({file[at + 3], size});
        at = (at + size + 3) / 4 * 4;
    }
    EXPECT_EQ((file.size() + 3) / 4 * 4, at);
    using Row = std::pair<uint8_t, uint32_t>;
    EXPECT_EQ((std::vector<Row>{{EFI_SECTION_RAW, 9},
                                {EFI_SECTION_RAW, 40},
                                {fwimage::EFI_SECTION_USER_INTERFACE, 4 + 16}}),
              sections);
    EXPECT_EQ(SampleFile(), file) << "the same inputs give the same bytes";
}

TEST(FirmwareFile, DependencyExpressionPushesEveryProtocolAndAndsThem) {
    Bytes depex = fwimage::DependencyExpressionSection(
        {EFI_MP_SERVICES_PROTOCOL_GUID, PCD_PROTOCOL_GUID, EFI_CPU_IO2_PROTOCOL_GUID});
    ASSERT_EQ(4u + 3 * 17 + 2 + 1, depex.size());
    EXPECT_EQ(fwimage::EFI_SECTION_DXE_DEPEX, depex[3]);
    std::vector<uint8_t> opcodes = {depex[4],  depex[21], depex[38],
                                    depex[39], depex[56], depex[57]};
    EXPECT_EQ((std::vector<uint8_t>{fwimage::DEPEX_PUSH, fwimage::DEPEX_PUSH, fwimage::DEPEX_AND,
                                    fwimage::DEPEX_PUSH, fwimage::DEPEX_AND, fwimage::DEPEX_END}),
              opcodes);
    EXPECT_EQ(0, std::memcmp(depex.data() + 22, &PCD_PROTOCOL_GUID, 16));
}

TEST(FirmwareVolume, HeaderChecksumBlockMapAlignmentAndErasedFreeSpace) {
    Bytes first = SampleFile();
    Bytes second =
        fwimage::FfsFile(ACPI_TABLE_STORAGE_FILE2_GUID, fwimage::EFI_FV_FILETYPE_FREEFORM,
                         {fwimage::Section(EFI_SECTION_RAW, Bytes(3, 0x33))});
    Bytes volume = fwimage::Volume({first, second});
    ASSERT_EQ(0u, volume.size() % fwimage::VOLUME_BLOCK_SIZE);
    EXPECT_EQ(volume.size(), Read64(volume.data(), 32));
    EXPECT_EQ(0x4856465Fu, Read32(volume.data(), 40)); // "_FVH"
    EXPECT_EQ(fwimage::VOLUME_HEADER_SIZE, Read16(volume.data(), 48));
    EXPECT_EQ(2, volume[55]);
    EXPECT_EQ(volume.size() / fwimage::VOLUME_BLOCK_SIZE, Read32(volume.data(), 56));
    EXPECT_EQ(fwimage::VOLUME_BLOCK_SIZE, Read32(volume.data(), 60));
    EXPECT_EQ(0u, Read64(volume.data(), 64)) << "the block map ends with a zero entry";
    uint16_t sum = 0;
    for (size_t i = 0; i < fwimage::VOLUME_HEADER_SIZE; i += 2) {
        sum = static_cast<uint16_t>(sum + Read16(volume.data(), i));
    }
    EXPECT_EQ(0, sum);

    // The files follow the header, each 8-byte aligned, and the rest is erased.
    size_t secondAt = (fwimage::VOLUME_HEADER_SIZE + first.size() + 7) / 8 * 8;
    EXPECT_TRUE(
        std::equal(first.begin(), first.end(), volume.begin() + fwimage::VOLUME_HEADER_SIZE));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), volume.begin() + secondAt));
    EXPECT_TRUE(std::all_of(volume.begin() + secondAt + second.size(), volume.end(),
                            [](uint8_t b) { return b == 0xFF; }));
}

TEST(FirmwareFile, SizesPastTheTwentyFourBitFieldTakeTheExtendedHeaderOrAreRefused) {
    Bytes body(fwimage::SIZE24_MAX, 0x5A);
    Bytes section = fwimage::Section(EFI_SECTION_RAW, body);
    EXPECT_EQ(fwimage::SIZE24_MAX, Size24(section, 0));
    EXPECT_EQ(body.size() + 8, Read32(section.data(), 4));
    // A file header has no extended size unless the file is marked large.
    EXPECT_THROW(fwimage::FfsFile(ACPI_TABLE_STORAGE_FILE1_GUID, fwimage::EFI_FV_FILETYPE_FREEFORM,
                                  {section}),
                 fwimage::ImageError);
}

} // namespace
