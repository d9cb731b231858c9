#include "sim/firmware_image/image_reader.h"

#include <cstring>

#include "driver/core/bytes.h"
#include "model/efi_names.h"
#include "model/trace.h"
#include "sim/firmware_image/firmware_layout.h"
#include "sim/firmware_image/lzma_stream.h"
#include "sim/firmware_image/variable_store.h"

namespace fwimage {

std::string Place::At(size_t offset) const {
    return "offset " + model::Hex(base + offset) + within;
}

Place Place::InsideSection(size_t offset) const {
    return Place{" in the data of the section at " + model::Hex(base + offset) + within, 0};
}

namespace {

size_t Align(size_t value, size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

EFI_GUID GuidAt(const uint8_t* bytes) {
    EFI_GUID guid;
    std::memcpy(&guid, bytes, sizeof(guid));
    return guid;
}

uint32_t Size24(const uint8_t* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16);
}

[[noreturn]] void Fail(const Place& place, size_t offset, const std::string& what) {
    throw ImageError(place.At(offset) + ": " + what);
}

bool AllErased(const uint8_t* bytes, size_t count, uint8_t erased) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != erased) {
            return false;
        }
    }
    return true;
}

uint8_t Sum8(const uint8_t* bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    return sum;
}

bool IsFfsFileSystem(const EFI_GUID& fs) {
    return model::EqualGuids(fs, EFI_FIRMWARE_FILE_SYSTEM2_GUID) ||
           model::EqualGuids(fs, EFI_FIRMWARE_FILE_SYSTEM3_GUID);
}

std::string FileSystemName(const EFI_GUID& fs) {
    if (model::EqualGuids(fs, EFI_FIRMWARE_FILE_SYSTEM2_GUID)) {
        return "FFS2";
    }
    if (model::EqualGuids(fs, EFI_FIRMWARE_FILE_SYSTEM3_GUID)) {
        return "FFS3";
    }
    if (model::EqualGuids(fs, EFI_SYSTEM_NV_DATA_FV_GUID)) {
        return "NV data";
    }
    return "file system " + model::GuidText(fs);
}

std::string UserInterfaceName(std::span<const uint8_t> body) {
    std::string name;
    for (size_t i = 0; i + 1 < body.size(); i += 2) {
        uint16_t c = Read16(body.data(), i);
        if (c == 0) {
            break;
        }
        name += c < 0x80 && c >= 0x20 ? static_cast<char>(c) : '?';
    }
    return name;
}

class TreeReader {
public:
    Node Volume(std::span<const uint8_t> bytes, const Place& place, int depth);

private:
    void Sections(std::span<const uint8_t> bytes, size_t begin, size_t end, const Place& place,
                  int depth, Node& parent, std::string* uiName);

    uint64_t decodedBudget_ = 4 * DECODED_SECTION_LIMIT;
};

Node TreeReader::Volume(std::span<const uint8_t> bytes, const Place& place, int depth) {
    if (depth > NESTING_LIMIT) {
        Fail(place, 0, "volumes nested more than " + std::to_string(NESTING_LIMIT) + " deep");
    }
    VolumeHeader header = ReadVolumeHeader(bytes, place);
    std::span<const uint8_t> volume = bytes.first(header.length);
    Node node = MakeNode(Node::Kind::Volume, place.base, header.length);
    node.guid = header.name ? *header.name : header.fileSystem;
    node.note = FileSystemName(header.fileSystem);
    if (model::EqualGuids(header.fileSystem, EFI_SYSTEM_NV_DATA_FV_GUID)) {
        node.children.push_back(ReadVariableStore(volume, header.headerLength, place));
        return node;
    }
    if (!IsFfsFileSystem(header.fileSystem)) {
        return node;
    }
    FileWalk walk = WalkFiles(volume, header, place);
    node.freeBytes = header.length - walk.freeBegin;
    for (const FileHeader& f : walk.files) {
        Node file = MakeNode(Node::Kind::File, place.base + f.offset, f.size);
        file.type = f.type;
        file.guid = f.name;
        file.deleted = f.deleted;
        // A pad file's data is not sections; a RAW file's is bytes.
        if (f.type != EFI_FV_FILETYPE_FFS_PAD && f.type != EFI_FV_FILETYPE_RAW) {
            Sections(volume, f.offset + f.headerSize, f.offset + f.size, place, depth, file,
                     &file.name);
        }
        node.children.push_back(std::move(file));
    }
    return node;
}

void TreeReader::Sections(std::span<const uint8_t> bytes, size_t begin, size_t end,
                          const Place& place, int depth, Node& parent, std::string* uiName) {
    for (const SectionHeader& s : WalkSections(bytes, begin, end, place)) {
        Node node = MakeNode(Node::Kind::Section, place.base + s.offset, s.size);
        node.type = s.type;
        std::span<const uint8_t> body =
            bytes.subspan(s.offset + s.headerSize, s.size - s.headerSize);
        if (s.type == EFI_SECTION_GUID_DEFINED) {
            node.guid = GuidAt(bytes.data() + s.offset + s.headerSize + GUIDED_DEFINITION);
        }
        if (s.type == EFI_SECTION_USER_INTERFACE && uiName != nullptr && uiName->empty()) {
            *uiName = UserInterfaceName(body);
        } else if (s.type == EFI_SECTION_RAW) {
            node.data.assign(body.begin(), body.end());
        } else if (s.type == EFI_SECTION_FIRMWARE_VOLUME_IMAGE) {
            node.children.push_back(
                Volume(body, place.Shifted(s.offset + s.headerSize), depth + 1));
        } else if (s.type == EFI_SECTION_COMPRESSION || s.type == EFI_SECTION_GUID_DEFINED) {
            Opened opened = OpenEncapsulation(bytes, s, place);
            if (!opened.refusal.empty()) {
                node.note = "not opened: " + opened.refusal;
            } else {
                node.note = opened.how;
                if (opened.data.size() > decodedBudget_) {
                    Fail(place, s.offset,
                         "the image decodes to more than " +
                             std::to_string(4 * DECODED_SECTION_LIMIT) + " bytes in all");
                }
                decodedBudget_ -= opened.data.size();
                Sections(opened.data, 0, opened.data.size(), place.InsideSection(s.offset),
                         depth + 1, node, uiName);
            }
        }
        parent.children.push_back(std::move(node));
    }
}

void CollectVariables(const Node& node, std::vector<StoredVariable>& out) {
    if (node.kind == Node::Kind::Variable) {
        out.push_back({node.name, *node.guid, node.attributes, node.data});
    }
    for (const Node& child : node.children) {
        CollectVariables(child, out);
    }
}

void CollectRaw(const Node& node, std::vector<std::vector<uint8_t>>& out) {
    if (node.kind == Node::Kind::Section && node.type == EFI_SECTION_RAW) {
        out.push_back(node.data);
    }
    for (const Node& child : node.children) {
        if (child.kind == Node::Kind::Section) {
            CollectRaw(child, out);
        }
    }
}

const Node* FindFile(const Node& node, const EFI_GUID& name) {
    if (node.kind == Node::Kind::File && !node.deleted && model::EqualGuids(*node.guid, name)) {
        return &node;
    }
    for (const Node& child : node.children) {
        if (const Node* found = FindFile(child, name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

Node MakeNode(Node::Kind kind, size_t offset, uint64_t size) {
    Node node;
    node.kind = kind;
    node.offset = offset;
    node.size = size;
    return node;
}

VolumeHeader ReadVolumeHeader(std::span<const uint8_t> volume, const Place& place) {
    if (volume.size() < FV_MIN_HEADER) {
        Fail(place, 0,
             "a firmware volume header is cut short (" + std::to_string(volume.size()) +
                 " of at least " + std::to_string(FV_MIN_HEADER) + " bytes)");
    }
    const uint8_t* h = volume.data();
    if (Read32(h, FV_SIGNATURE) != EFI_FVH_SIGNATURE) {
        Fail(place, 0, "no firmware volume signature \"_FVH\"");
    }
    VolumeHeader header;
    header.length = Read64(h, FV_LENGTH);
    header.headerLength = Read16(h, FV_HEADER_LENGTH);
    header.fileSystem = GuidAt(h + FV_FILE_SYSTEM_GUID);
    header.erased = (Read32(h, FV_ATTRIBUTES) & EFI_FVB2_ERASE_POLARITY) ? 0xFF : 0x00;
    if (header.length > volume.size()) {
        Fail(place, 0,
             "the firmware volume's length " + model::Hex(header.length) + " runs past the " +
                 model::Hex(volume.size()) + " bytes that hold it");
    }
    if (header.headerLength < FV_MIN_HEADER || header.headerLength % 2 != 0 ||
        header.headerLength > header.length) {
        Fail(place, 0,
             "the firmware volume's header length " + model::Hex(header.headerLength) +
                 " is not a header length");
    }
    if (h[FV_REVISION] != EFI_FVH_REVISION) {
        Fail(place, 0,
             "firmware volume revision " + std::to_string(h[FV_REVISION]) +
                 " (only revision 2 is known)");
    }
    uint16_t sum = 0;
    for (size_t i = 0; i < header.headerLength; i += 2) {
        sum = static_cast<uint16_t>(sum + Read16(h, i));
    }
    if (sum != 0) {
        Fail(place, 0, "the firmware volume header's checksum is wrong");
    }
    // The block map: runs of {NumBlocks, Length} up to {0, 0}, covering the volume exactly.
    uint64_t mapped = 0;
    size_t entry = FV_BLOCK_MAP;
    for (;; entry += 8) {
        if (entry + 8 > header.headerLength) {
            Fail(place, 0, "the firmware volume's block map has no {0, 0} end in its header");
        }
        uint64_t blocks = Read32(h, entry), length = Read32(h, entry + 4);
        if (blocks == 0 && length == 0) {
            break;
        }
        mapped += blocks * length;
    }
    if (mapped != header.length) {
        Fail(place, 0,
             "the firmware volume's block map covers " + model::Hex(mapped) +
                 " bytes, not its length " + model::Hex(header.length));
    }
    header.filesBegin = Align(header.headerLength, 8);
    size_t ext = Read16(h, FV_EXT_HEADER_OFFSET);
    if (ext != 0) {
        if (ext < header.headerLength || ext + FV_EXT_MIN > header.length) {
            Fail(place, 0,
                 "the firmware volume's extended header offset " + model::Hex(ext) +
                     " is outside the volume");
        }
        uint32_t extSize = Read32(h, ext + FV_EXT_SIZE);
        if (extSize < FV_EXT_MIN || ext + extSize > header.length) {
            Fail(place, ext,
                 "the extended header's size " + model::Hex(extSize) + " runs outside the volume");
        }
        header.name = GuidAt(h + ext + FV_EXT_NAME);
        header.filesBegin = Align(ext + extSize, 8);
    }
    return header;
}

FileHeader ReadFileHeader(std::span<const uint8_t> bytes, size_t offset, size_t end, uint8_t erased,
                          const Place& place) {
    const uint8_t* h = bytes.data() + offset;
    if (offset + FFS_HEADER_SIZE > end) {
        Fail(place, offset, "an FFS file header is cut short");
    }
    FileHeader f{.offset = offset,
                 .headerSize = FFS_HEADER_SIZE,
                 .size = Size24(h + FFS_SIZE),
                 .name = GuidAt(h + FFS_NAME),
                 .type = h[FFS_TYPE],
                 .attributes = h[FFS_ATTRIBUTES]};
    if (f.attributes & FFS_ATTRIB_LARGE_FILE) {
        if (offset + FFS_HEADER2_SIZE > end) {
            Fail(place, offset, "a large file's header is cut short");
        }
        f.headerSize = FFS_HEADER2_SIZE;
        f.size = Read64(h, FFS_EXTENDED_SIZE);
    }
    if (f.size < f.headerSize || f.size > end - offset) {
        Fail(place, offset,
             "the FFS file's size " + model::Hex(f.size) +
                 " does not fit between its header and the end of what holds it");
    }
    // The header checksum counts the data checksum and the state as 0.
    if (static_cast<uint8_t>(Sum8(h, f.headerSize) - h[FFS_DATA_CHECKSUM] - h[FFS_STATE]) != 0) {
        Fail(place, offset, "the FFS file's header checksum is wrong");
    }
    if (f.attributes & FFS_ATTRIB_CHECKSUM) {
        if (static_cast<uint8_t>(Sum8(h + f.headerSize, f.size - f.headerSize) +
                                 h[FFS_DATA_CHECKSUM]) != 0) {
            Fail(place, offset, "the FFS file's data checksum is wrong");
        }
    } else if (h[FFS_DATA_CHECKSUM] != FFS_FIXED_CHECKSUM) {
        Fail(place, offset, "the FFS file's data checksum is not the fixed 0xAA");
    }
    uint8_t state = erased ? static_cast<uint8_t>(~h[FFS_STATE]) : h[FFS_STATE];
    if (!(state & EFI_FILE_DATA_VALID)) {
        Fail(place, offset,
             "the FFS file is not complete (state " + model::Hex(h[FFS_STATE]) + ")");
    }
    f.deleted = (state & EFI_FILE_DELETED) != 0;
    return f;
}

FileWalk WalkFiles(std::span<const uint8_t> volume, const VolumeHeader& header,
                   const Place& place) {
    FileWalk walk;
    size_t offset = header.filesBegin;
    while (offset + FFS_HEADER_SIZE <= header.length &&
           !AllErased(volume.data() + offset, FFS_HEADER_SIZE, header.erased)) {
        walk.files.push_back(ReadFileHeader(volume, offset, header.length, header.erased, place));
        offset = Align(offset + walk.files.back().size, 8);
    }
    walk.freeBegin = offset < header.length ? offset : header.length;
    return walk;
}

std::vector<SectionHeader> WalkSections(std::span<const uint8_t> bytes, size_t begin, size_t end,
                                        const Place& place) {
    std::vector<SectionHeader> sections;
    const uint8_t* b = bytes.data();
    for (size_t offset = begin; offset + SECTION_HEADER_SIZE <= end;) {
        SectionHeader s{.offset = offset,
                        .headerSize = SECTION_HEADER_SIZE,
                        .size = Size24(b + offset + SECTION_SIZE),
                        .type = b[offset + SECTION_TYPE]};
        if (s.size == SIZE24_MAX) {
            if (offset + SECTION_HEADER2_SIZE > end) {
                Fail(place, offset, "a section's extended size runs past what holds it");
            }
            s.headerSize = SECTION_HEADER2_SIZE;
            s.size = Read32(b, offset + SECTION_EXTENDED_SIZE);
        }
        if (s.size < s.headerSize || s.size > end - offset) {
            Fail(place, offset,
                 "the section's size " + model::Hex(s.size) +
                     " does not fit between its header and the end of its file");
        }
        sections.push_back(s);
        offset = begin + Align(offset - begin + s.size, 4);
    }
    return sections;
}

Opened OpenEncapsulation(std::span<const uint8_t> bytes, const SectionHeader& section,
                         const Place& place) {
    const uint8_t* fields = bytes.data() + section.offset + section.headerSize;
    size_t bodySize = section.size - section.headerSize;
    Opened opened;
    if (section.type == EFI_SECTION_COMPRESSION) {
        if (bodySize < COMPRESSION_FIELDS) {
            Fail(place, section.offset, "a compression section is shorter than its header");
        }
        uint32_t length = Read32(fields, COMPRESSION_UNCOMPRESSED_LENGTH);
        uint8_t type = fields[COMPRESSION_TYPE];
        if (type == EFI_STANDARD_COMPRESSION) {
            opened.refusal = "EFI standard compression";
            return opened;
        }
        if (type != EFI_NOT_COMPRESSED) {
            opened.refusal = "compression type " + std::to_string(type);
            return opened;
        }
        if (length != bodySize - COMPRESSION_FIELDS) {
            Fail(place, section.offset,
                 "an uncompressed compression section says " + model::Hex(length) +
                     " bytes but holds " + model::Hex(bodySize - COMPRESSION_FIELDS));
        }
        opened.data.assign(fields + COMPRESSION_FIELDS, fields + bodySize);
        opened.how = "not compressed";
        return opened;
    }
    if (bodySize < GUIDED_FIELDS) {
        Fail(place, section.offset, "a GUID-defined section is shorter than its header");
    }
    EFI_GUID definition = GuidAt(fields + GUIDED_DEFINITION);
    size_t dataOffset = Read16(fields, GUIDED_DATA_OFFSET);
    uint16_t attributes = Read16(fields, GUIDED_ATTRIBUTES);
    if (dataOffset < section.headerSize + GUIDED_FIELDS || dataOffset > section.size) {
        Fail(place, section.offset,
             "the GUID-defined section's data offset " + model::Hex(dataOffset) +
                 " is outside the section");
    }
    std::span<const uint8_t> data =
        bytes.subspan(section.offset + dataOffset, section.size - dataOffset);
    if (model::EqualGuids(definition, LZMA_CUSTOM_DECOMPRESS_GUID)) {
        try {
            opened.data = LzmaDecode(data, DECODED_SECTION_LIMIT);
        } catch (const LzmaError& e) {
            Fail(place, section.offset, e.what());
        }
        opened.how = "LZMA, " + model::Hex(opened.data.size()) + " bytes decoded";
    } else if (!(attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED)) {
        // The data is readable as it stands (a CRC-32 or signature section, for one).
        opened.data.assign(data.begin(), data.end());
        opened.how = "data as it stands";
    } else {
        opened.refusal = "no decoder for " + model::GuidText(definition);
    }
    return opened;
}

std::vector<Node> ReadImage(std::span<const uint8_t> image) {
    TreeReader reader;
    std::vector<Node> volumes;
    Place place;
    for (size_t at = 0; at + FV_MIN_HEADER <= image.size();) {
        if (Read32(image.data(), at + FV_SIGNATURE) != EFI_FVH_SIGNATURE) {
            at += 8;
            continue;
        }
        volumes.push_back(reader.Volume(image.subspan(at), place.Shifted(at), 0));
        at += Align(volumes.back().size, 8);
    }
    if (volumes.empty()) {
        throw ImageError("no firmware volume in the " + std::to_string(image.size()) +
                         " bytes of the image");
    }
    return volumes;
}

std::vector<StoredVariable> VariablesOf(const std::vector<Node>& volumes) {
    std::vector<StoredVariable> out;
    for (const Node& v : volumes) {
        CollectVariables(v, out);
    }
    return out;
}

std::optional<std::vector<std::vector<uint8_t>>> RawSectionsOfFile(const std::vector<Node>& volumes,
                                                                   const EFI_GUID& file) {
    for (const Node& v : volumes) {
        if (const Node* found = FindFile(v, file)) {
            std::vector<std::vector<uint8_t>> sections;
            CollectRaw(*found, sections);
            return sections;
        }
    }
    return std::nullopt;
}

} // namespace fwimage
