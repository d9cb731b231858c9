#include "sim/firmware_image/ffs_writer.h"

#include <cstring>

#include "driver/core/bytes.h"
#include "sim/firmware_image/lzma_stream.h"

namespace fwimage {
namespace {

// EFI_FVB2 attributes: readable now and capable of it, memory-mapped, erase polarity 1, files
// 8-byte aligned.
constexpr uint32_t EFI_FVB2_READ_ENABLED_CAP = 0x00000002;
constexpr uint32_t EFI_FVB2_READ_STATUS = 0x00000004;
constexpr uint32_t EFI_FVB2_MEMORY_MAPPED = 0x00000400;
constexpr uint32_t EFI_FVB2_ALIGNMENT_8 = 0x00030000;
constexpr uint32_t VOLUME_ATTRIBUTES = EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS |
                                       EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_ERASE_POLARITY |
                                       EFI_FVB2_ALIGNMENT_8;
constexpr uint8_t ERASED = 0xFF;

void PutSize24(uint8_t* at, size_t size) {
    at[0] = static_cast<uint8_t>(size);
    at[1] = static_cast<uint8_t>(size >> 8);
    at[2] = static_cast<uint8_t>(size >> 16);
}

void PadTo(Bytes& bytes, size_t alignment, uint8_t fill) {
    bytes.resize((bytes.size() + alignment - 1) / alignment * alignment, fill);
}

void PutGuid(Bytes& bytes, size_t at, const EFI_GUID& guid) {
    std::memcpy(bytes.data() + at, &guid, sizeof(guid));
}

uint8_t Sum8(const uint8_t* bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    return sum;
}

} // namespace

Bytes Section(uint8_t type, const Bytes& body) {
    bool extended = SECTION_HEADER_SIZE + body.size() >= SIZE24_MAX;
    size_t headerSize = extended ? SECTION_HEADER2_SIZE : SECTION_HEADER_SIZE;
    Bytes section(headerSize);
    if (extended) {
        PutSize24(section.data(), SIZE24_MAX);
        Write32(section.data(), SECTION_EXTENDED_SIZE,
                static_cast<uint32_t>(headerSize + body.size()));
    } else {
        PutSize24(section.data(), headerSize + body.size());
    }
    section[SECTION_TYPE] = type;
    section.insert(section.end(), body.begin(), body.end());
    return section;
}

Bytes UserInterfaceSection(const std::string& name) {
    Bytes body;
    for (char c : name) {
        body.push_back(static_cast<uint8_t>(c));
        body.push_back(0);
    }
    body.insert(body.end(), {0, 0});
    return Section(EFI_SECTION_USER_INTERFACE, body);
}

Bytes DependencyExpression(const std::vector<EFI_GUID>& protocols) {
    Bytes body;
    for (size_t i = 0; i < protocols.size(); ++i) {
        body.push_back(DEPEX_PUSH);
        body.resize(body.size() + sizeof(EFI_GUID));
        PutGuid(body, body.size() - sizeof(EFI_GUID), protocols[i]);
        if (i > 0) {
            body.push_back(DEPEX_AND);
        }
    }
    body.push_back(DEPEX_END);
    return body;
}

Bytes DependencyExpressionSection(const std::vector<EFI_GUID>& protocols) {
    return Section(EFI_SECTION_DXE_DEPEX, DependencyExpression(protocols));
}

Bytes LzmaSection(const std::vector<Bytes>& sections) {
    Bytes data;
    for (const Bytes& section : sections) {
        PadTo(data, 4, 0);
        data.insert(data.end(), section.begin(), section.end());
    }
    Bytes body(GUIDED_FIELDS, 0);
    PutGuid(body, GUIDED_DEFINITION, LZMA_CUSTOM_DECOMPRESS_GUID);
    Write16(body.data(), GUIDED_DATA_OFFSET, SECTION_HEADER_SIZE + GUIDED_FIELDS);
    Write16(body.data(), GUIDED_ATTRIBUTES, EFI_GUIDED_SECTION_PROCESSING_REQUIRED);
    Bytes encoded = LzmaEncode(data);
    body.insert(body.end(), encoded.begin(), encoded.end());
    Bytes section = Section(EFI_SECTION_GUID_DEFINED, body);
    if (section.size() >= SIZE24_MAX) {
        throw ImageError("an LZMA section of " + std::to_string(section.size()) +
                         " bytes needs the extended header, which this writer leaves out");
    }
    return section;
}

void SealFile(Bytes& file, uint8_t erased) {
    uint8_t* h = file.data();
    bool large = h[FFS_ATTRIBUTES] & FFS_ATTRIB_LARGE_FILE;
    size_t headerSize = large ? FFS_HEADER2_SIZE : FFS_HEADER_SIZE;
    if (file.size() < headerSize) {
        throw ImageError("an FFS file of " + std::to_string(file.size()) +
                         " bytes is shorter than its header");
    }
    if (large) {
        PutSize24(h + FFS_SIZE, 0);
        Write64(h, FFS_EXTENDED_SIZE, file.size());
    } else if (file.size() > SIZE24_MAX) {
        throw ImageError("an FFS file of " + std::to_string(file.size()) +
                         " bytes does not fit a 24-bit size field");
    } else {
        PutSize24(h + FFS_SIZE, file.size());
    }
    // The header checksum makes the header's bytes sum to 0, counted with the data checksum and
    // the state as 0 (PI 1.8 vol. 3, 2.2.3).
    h[FFS_HEADER_CHECKSUM] = 0;
    h[FFS_DATA_CHECKSUM] = 0;
    h[FFS_STATE] = 0;
    h[FFS_HEADER_CHECKSUM] = static_cast<uint8_t>(0x100 - Sum8(h, headerSize));
    h[FFS_DATA_CHECKSUM] =
        (h[FFS_ATTRIBUTES] & FFS_ATTRIB_CHECKSUM)
            ? static_cast<uint8_t>(0x100 - Sum8(h + headerSize, file.size() - headerSize))
            : FFS_FIXED_CHECKSUM;
    h[FFS_STATE] = erased ? static_cast<uint8_t>(~EFI_FILE_COMPLETE) : EFI_FILE_COMPLETE;
}

Bytes FfsFile(const EFI_GUID& name, uint8_t type, const std::vector<Bytes>& sections) {
    Bytes file(FFS_HEADER_SIZE, 0);
    for (const Bytes& section : sections) {
        PadTo(file, 4, 0);
        file.insert(file.end(), section.begin(), section.end());
    }
    PutGuid(file, FFS_NAME, name);
    file[FFS_TYPE] = type;
    SealFile(file, ERASED);
    return file;
}

Bytes Volume(const std::vector<Bytes>& files, size_t minimumLength) {
    Bytes volume(VOLUME_HEADER_SIZE, 0);
    for (const Bytes& file : files) {
        PadTo(volume, 8, ERASED);
        volume.insert(volume.end(), file.begin(), file.end());
    }
    if (volume.size() < minimumLength) {
        volume.resize(minimumLength, ERASED);
    }
    PadTo(volume, VOLUME_BLOCK_SIZE, ERASED);
    uint8_t* h = volume.data();
    PutGuid(volume, FV_FILE_SYSTEM_GUID, EFI_FIRMWARE_FILE_SYSTEM2_GUID);
    Write64(h, FV_LENGTH, volume.size());
    Write32(h, FV_SIGNATURE, EFI_FVH_SIGNATURE);
    Write32(h, FV_ATTRIBUTES, VOLUME_ATTRIBUTES);
    Write16(h, FV_HEADER_LENGTH, VOLUME_HEADER_SIZE);
    h[FV_REVISION] = EFI_FVH_REVISION;
    // One run of equal blocks, then the {0, 0} entry that ends the map.
    Write32(h, FV_BLOCK_MAP, static_cast<uint32_t>(volume.size() / VOLUME_BLOCK_SIZE));
    Write32(h, FV_BLOCK_MAP + 4, VOLUME_BLOCK_SIZE);
    // The header's 16-bit words sum to 0.
    uint16_t sum = 0;
    for (size_t i = 0; i < VOLUME_HEADER_SIZE; i += 2) {
        sum = static_cast<uint16_t>(sum + Read16(h, i));
    }
    Write16(h, FV_CHECKSUM, static_cast<uint16_t>(0x10000 - sum));
    return volume;
}

} // namespace fwimage
