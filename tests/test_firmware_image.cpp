// The image reader and the insertion on small images shaped as a platform's: a flash volume
// whose one file holds the DXE volume in an LZMA section, and a variables volume.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"
#include "model/efi_names.h"
#include "sim/firmware_image/ffs_writer.h"
#include "sim/firmware_image/image_insert.h"
#include "sim/firmware_image/image_reader.h"
#include "sim/firmware_image/lzma_stream.h"
#include "sim/firmware_image/variable_store.h"

namespace {

using namespace fwimage;

constexpr EFI_GUID DRIVER_FILE = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
constexpr EFI_GUID OUTER_FILE = {0x55555555, 0x6666, 0x7777, {8, 8, 8, 8, 8, 8, 8, 8}};
constexpr EFI_GUID ADDED_FILE = {0x99999999, 0xAAAA, 0xBBBB, {0xC, 0xC, 0xC, 0xC, 0, 0, 0, 1}};

Bytes Storage1() {
    return FfsFile(
        ACPI_TABLE_STORAGE_FILE1_GUID, EFI_FV_FILETYPE_FREEFORM,
        {Section(EFI_SECTION_RAW, Bytes(40, 0x11)), Section(EFI_SECTION_RAW, {7, 8, 9})});
}

Bytes DxeVolume(size_t length = 0) {
    return Volume(
        {FfsFile(DRIVER_FILE, EFI_FV_FILETYPE_DRIVER,
                 {Section(EFI_SECTION_PE32, Bytes(100, 0x4D)), UserInterfaceSection("Drv")}),
         Storage1()},
        length);
}

// Offsets: the outer file at 0x48, its LZMA section at 0x60 (data from 0x78).
Bytes Flash(size_t length = 0x4000, size_t dxeLength = 0) {
    Bytes file =
        FfsFile(OUTER_FILE, 0x0B,
                {LzmaSection({Section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, DxeVolume(dxeLength))})});
    return Volume({file}, length);
}

const Node* Find(const Node& node, const EFI_GUID& file) {
    if (node.kind == Node::Kind::File && model::EqualGuids(*node.guid, file)) {
        return &node;
    }
    for (const Node& child : node.children) {
        if (const Node* found = Find(child, file)) {
            return found;
        }
    }
    return nullptr;
}

void FixVolumeChecksum(Bytes& image, size_t at) {
    Write16(image.data(), at + 50, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < Read16(image.data(), at + 48); i += 2) {
        sum = static_cast<uint16_t>(sum + Read16(image.data(), at + i));
    }
    Write16(image.data(), at + 50, static_cast<uint16_t>(0x10000 - sum));
}

std::string ErrorOf(const Bytes& image) {
    try {
        ReadImage(image);
    } catch (const ImageError& e) {
        return e.what();
    }
    return "(read)";
}

TEST(FirmwareImage, ReadsThroughTheLzmaSectionIntoTheNestedVolume) {
    std::vector<Node> volumes = ReadImage(Flash());
    ASSERT_EQ(1u, volumes.size());
    const Node* outer = Find(volumes[0], OUTER_FILE);
    ASSERT_NE(nullptr, outer);
    const Node& lzma = outer->children.at(0);
    EXPECT_EQ(EFI_SECTION_GUID_DEFINED, lzma.type);
    EXPECT_EQ(0x60u, lzma.offset);
    EXPECT_NE(std::string::npos, lzma.note.find("LZMA")) << lzma.note;
    const Node* driver = Find(volumes[0], DRIVER_FILE);
    ASSERT_NE(nullptr, driver);
    EXPECT_EQ("Drv", driver->name);
    auto raw = RawSectionsOfFile(volumes, ACPI_TABLE_STORAGE_FILE1_GUID);
    ASSERT_TRUE(raw);
    EXPECT_EQ((std::vector<Bytes>{Bytes(40, 0x11), {7, 8, 9}}), *raw);
    EXPECT_FALSE(RawSectionsOfFile(volumes, ACPI_TABLE_STORAGE_FILE2_GUID));
}

TEST(FirmwareImage, EncapsulationsAreOpenedOrNamed) {
    Bytes inner = Section(EFI_SECTION_RAW, {1, 2});
    Bytes plain = inner;
    plain.insert(plain.begin(), {static_cast<uint8_t>(inner.size()), 0, 0, 0, EFI_NOT_COMPRESSED});
    Bytes standard = plain;
    standard[4] = EFI_STANDARD_COMPRESSION;
    Bytes guided(GUIDED_FIELDS, 0);
    std::memcpy(guided.data(), &OUTER_FILE, 16);
    Write16(guided.data(), GUIDED_DATA_OFFSET, 24);
    Write16(guided.data(), GUIDED_ATTRIBUTES, EFI_GUIDED_SECTION_PROCESSING_REQUIRED);
    Bytes asItStands = guided;
    Write16(asItStands.data(), GUIDED_ATTRIBUTES, 0);
    guided.insert(guided.end(), inner.begin(), inner.end());
    asItStands.insert(asItStands.end(), inner.begin(), inner.end());
    struct Case {
        Bytes section;
        std::string note;
        size_t children;
    } cases[] = {
        {Section(EFI_SECTION_COMPRESSION, plain), "not compressed", 1},
        {Section(EFI_SECTION_COMPRESSION, standard), "not opened: EFI standard compression", 0},
        {Section(EFI_SECTION_GUID_DEFINED, guided),
         "not opened: no decoder for " + model::GuidText(OUTER_FILE), 0},
        {Section(EFI_SECTION_GUID_DEFINED, asItStands), "data as it stands", 1},
    };
    for (const Case& c : cases) {
        std::vector<Node> volumes =
            ReadImage(Volume({FfsFile(DRIVER_FILE, EFI_FV_FILETYPE_FREEFORM, {c.section})}));
        const Node& section = Find(volumes[0], DRIVER_FILE)->children.at(0);
        EXPECT_EQ(c.note, section.note);
        EXPECT_EQ(c.children, section.children.size()) << c.note;
    }
}

TEST(FirmwareImage, ATruncatedOrInconsistentHeaderIsOneLineNamingItsOffset) {
    Bytes flash = Flash();
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
        std::string message;
    } cases[] = {
        {"cut in the header", [](Bytes& b) { b.resize(0x60); },
         "offset 0x0: the firmware volume's length 0x4000 runs past the 0x60 bytes that hold it"},
        {"header checksum", [](Bytes& b) { b[0x30 + 6] ^= 1; },
         "offset 0x0: the firmware volume header's checksum is wrong"},
        {"block map",
         [](Bytes& b) {
             Write32(b.data(), 56, 3);
             FixVolumeChecksum(b, 0);
         },
         "offset 0x0: the firmware volume's block map covers 0x3000 bytes, not its length 0x4000"},
        {"file size", [](Bytes& b) { b[0x48 + 22] = 0x10; },
         "offset 0x48: the FFS file's size 0x10"},
        {"file header checksum", [](Bytes& b) { b[0x48 + 18] = 0x0C; },
         "offset 0x48: the FFS file's header checksum is wrong"},
        {"section size", [](Bytes& b) { b[0x60 + 2] = 0x01; }, "offset 0x60: the section's size"},
        {"LZMA data",
         [](Bytes& b) {
             b[0x78 + 30] ^= 0xFF;
             b[0x78 + 31] ^= 0xFF;
         },
         "offset 0x60: the LZMA data is corrupt or cut short"},
        {"unknown LZMA size", [](Bytes& b) { Write64(b.data(), 0x78 + 5, ~0ull); },
         "offset 0x60: the LZMA header gives no uncompressed size"},
    };
    for (const Case& c : cases) {
        Bytes damaged = flash;
        c.damage(damaged);
        std::string message = ErrorOf(damaged);
        EXPECT_EQ(0u, message.find(c.message)) << c.what << ": " << message;
    }
    // A header inside decoded data is named by its offset there and the section's place.
    Bytes volume = DxeVolume();
    volume[0x48 + 16] ^= 1; // the driver file's header checksum
    Bytes bad =
        Volume({FfsFile(OUTER_FILE, 0x0B,
                        {LzmaSection({Section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, volume)})})},
               0x4000);
    EXPECT_EQ("offset 0x4C in the data of the section at 0x60: the FFS file's header checksum is "
              "wrong",
              ErrorOf(bad));
    EXPECT_EQ(0u, ErrorOf(Bytes(4096, 0xFF)).find("no firmware volume"));
}

Bytes AddedFile(size_t bodySize) {
    return FfsFile(ADDED_FILE, EFI_FV_FILETYPE_DRIVER,
                   {Section(EFI_SECTION_PE32, Bytes(bodySize, 0x5A))});
}

TEST(FirmwareImage, InsertionAddsToTheCompressedDxeVolumeAndRebuildsAroundIt) {
    Bytes flash = Flash();
    Insertion inserted = InsertFiles(flash, {{"added.ffs", AddedFile(3000)}});
    ASSERT_EQ(flash.size(), inserted.image.size());
    std::vector<Node> before = ReadImage(flash), after = ReadImage(inserted.image);
    const Node* added = Find(after[0], ADDED_FILE);
    ASSERT_NE(nullptr, added);
    // In the DXE volume beside the driver, which keeps its length.
    const Node& dxe = Find(after[0], OUTER_FILE)->children.at(0).children.at(0).children.at(0);
    EXPECT_EQ(Node::Kind::Volume, dxe.kind);
    EXPECT_EQ(DxeVolume().size(), dxe.size);
    EXPECT_NE(nullptr, Find(dxe, ADDED_FILE));
    EXPECT_NE(nullptr, Find(dxe, DRIVER_FILE));
    EXPECT_GT(Find(after[0], OUTER_FILE)->size, Find(before[0], OUTER_FILE)->size);
    // The LZMA header carries the real size, as a firmware decoder needs.
    EXPECT_EQ(DxeVolume().size() + 4, Read64(inserted.image.data(), 0x78 + 5));
    EXPECT_EQ(3u, inserted.report.size());
}

TEST(FirmwareImage, InsertionRefusesWhatDoesNotFit) {
    Bytes flash = Flash(0x1000, 0x3000);
    auto refusal = [](const Bytes& image, const Bytes& file) {
        try {
            InsertFiles(image, {{"added.ffs", file}});
        } catch (const ImageError& e) {
            return std::string(e.what());
        }
        return std::string("(inserted)");
    };
    // Noise does not compress: it fits the DXE volume, and the outer file outgrows its volume.
    Bytes body(0x1800);
    uint32_t x = 0x9E3779B9;
    for (uint8_t& b : body) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    Bytes noise = FfsFile(ADDED_FILE, EFI_FV_FILETYPE_FREEFORM, {Section(EFI_SECTION_RAW, body)});
    EXPECT_NE(std::string::npos, refusal(flash, noise).find("does not fit the flash layout"))
        << refusal(flash, noise);
    EXPECT_NE(std::string::npos, refusal(flash, AddedFile(0x4000)).find("has 0x2ED8 free"));
    Bytes duplicate = FfsFile(DRIVER_FILE, EFI_FV_FILETYPE_DRIVER, {Section(EFI_SECTION_RAW, {1})});
    EXPECT_NE(std::string::npos, refusal(flash, duplicate).find("holds a file named"));
    EXPECT_EQ(0u, refusal(Volume({Storage1()}), AddedFile(10))
                      .find("no firmware volume of the image holds DXE drivers"));
    Bytes cut = AddedFile(10);
    cut.pop_back();
    EXPECT_EQ("offset 0x0 of added.ffs: the FFS file's size 0x26 does not fit between its header "
              "and the end of what holds it",
              refusal(flash, cut));
}

TEST(VariableStore, WrittenVariablesReadBackAndReplaceTheirOlderCopy) {
    Bytes volume = EmptyVariableVolume(0x4000);
    EFI_GUID vendor = SETUP_VARIABLE_GUID;
    volume = WithVariables(volume, {{"Setup", vendor, 7, {1, 2, 3}}, {"Other", vendor, 3, {9}}});
    volume = WithVariables(volume, {{"Setup", vendor, 7, {4, 5}}});
    std::vector<StoredVariable> variables = VariablesOf(ReadImage(volume));
    ASSERT_EQ(2u, variables.size());
    EXPECT_EQ("Other", variables[0].name);
    EXPECT_EQ(3u, variables[0].attributes);
    EXPECT_EQ("Setup", variables[1].name);
    EXPECT_EQ((Bytes{4, 5}), variables[1].data);
    EXPECT_THROW(WithVariables(volume, {{"Big", vendor, 7, Bytes(0x4000)}}), ImageError);
}

} // namespace
