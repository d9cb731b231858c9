// Reading a PI firmware image (a flash image, a variables image, or one firmware volume): its
// firmware volumes, their FFS files and sections, the compressed and GUID-defined sections
// opened, nested volumes followed, and the variable store of a non-volatile data volume. An image
// is input from others: every header is read within the bytes that hold it, and a truncated or
// inconsistent one is a one-line ImageError naming its offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/core/efi_types.h"
#include "model/input_file.h"
#include "model/one_line.h"

namespace fwimage {

class ImageError : public std::runtime_error {
public:
    explicit ImageError(const std::string& message) : std::runtime_error(model::OneLine(message)) {}
};

// Where the bytes being read lie: from base in the image, or in the decoded data of an
// encapsulation section (whose own place is named after it). Offsets given to At are from base.
struct Place {
    std::string within; // "" for the image itself
    size_t base = 0;
    std::string At(size_t offset) const;
    Place Shifted(size_t offset) const { return Place{within, base + offset}; }
    // The decoded data of the section at offset.
    Place InsideSection(size_t offset) const;
};

struct VolumeHeader {
    uint64_t length = 0;
    uint16_t headerLength = 0;
    EFI_GUID fileSystem{};
    std::optional<EFI_GUID> name; // FvName of the extended header
    uint8_t erased = 0xFF;        // the value of an erased byte (EFI_FVB2_ERASE_POLARITY)
    size_t filesBegin = 0;        // after the header and the extended header, 8-byte aligned
};

struct FileHeader {
    size_t offset = 0; // in the volume
    size_t headerSize = 0;
    uint64_t size = 0; // header included
    EFI_GUID name{};
    uint8_t type = 0;
    uint8_t attributes = 0;
    bool deleted = false;
};

struct FileWalk {
    std::vector<FileHeader> files;
    size_t freeBegin = 0; // where the erased space after the last file begins (8-byte aligned)
};

struct SectionHeader {
    size_t offset = 0; // in the buffer walked
    size_t headerSize = 0;
    uint64_t size = 0; // header included
    uint8_t type = 0;
};

// The checks of one header each; volume is the bytes from the volume's first byte to the end of
// what holds it, and place says where that first byte lies.
VolumeHeader ReadVolumeHeader(std::span<const uint8_t> volume, const Place& place);
// The FFS file at offset, which must end by end; erased is the volume's erased byte.
FileHeader ReadFileHeader(std::span<const uint8_t> bytes, size_t offset, size_t end, uint8_t erased,
                          const Place& place);
FileWalk WalkFiles(std::span<const uint8_t> volume, const VolumeHeader& header, const Place& place);
// The sections of bytes[begin, end), each 4-byte aligned from begin.
std::vector<SectionHeader> WalkSections(std::span<const uint8_t> bytes, size_t begin, size_t end,
                                        const Place& place);

// What an encapsulation section holds once opened: a list of sections. A section that cannot be
// opened gives why instead.
struct Opened {
    std::vector<uint8_t> data;
    std::string how;     // "LZMA, 0x... bytes", "not compressed", ...
    std::string refusal; // non-empty: not opened, and why
};
inline constexpr model::InputLimit FIRMWARE_IMAGE_LIMIT{64u << 20, "a firmware image"};
// Limits against a small image that claims to decode to an enormous one.
constexpr uint64_t DECODED_SECTION_LIMIT = 256u << 20;
constexpr int NESTING_LIMIT = 16;
Opened OpenEncapsulation(std::span<const uint8_t> bytes, const SectionHeader& section,
                         const Place& place);

// The image as a tree, for the listing and for finding files and variables.
struct Node {
    enum class Kind { Volume, File, Section, VariableStore, Variable };
    Kind kind = Kind::Volume;
    size_t offset = 0; // in the image, or in the decoded data of the encapsulation above it
    uint64_t size = 0;
    uint8_t type = 0;             // file or section type
    std::optional<EFI_GUID> guid; // volume or file name, GUID-defined section, variable vendor
    std::string name;             // a file's user-interface name, a variable's name
    std::string note;             // a volume's file system, an encapsulation opened or not
    uint64_t freeBytes = 0;       // volume
    uint32_t attributes = 0;      // variable
    bool deleted = false;         // file
    std::vector<uint8_t> data;    // a RAW section's body, a variable's data
    std::vector<Node> children;
};

Node MakeNode(Node::Kind kind, size_t offset, uint64_t size);

// The volumes of an image, found at 8-byte steps from its start (one volume after another in a
// flash image; a gap between them is skipped). Throws ImageError; an image with no volume is one.
std::vector<Node> ReadImage(std::span<const uint8_t> image);

// The variables of an image's variable stores, in store order, live ones only.
struct StoredVariable {
    std::string name;
    EFI_GUID guid{};
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
};
std::vector<StoredVariable> VariablesOf(const std::vector<Node>& volumes);

// The RAW section bodies of the first live file of that name, in section order (encapsulations
// opened); nullopt when no volume holds the file.
std::optional<std::vector<std::vector<uint8_t>>> RawSectionsOfFile(const std::vector<Node>& volumes,
                                                                   const EFI_GUID& file);

} // namespace fwimage
