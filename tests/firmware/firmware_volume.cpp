#include "tests/firmware/firmware_volume.h"

#include <cstring>

#include "driver/core/bytes.h"

namespace fv {
namespace {

// PI 1.8 vol. 3, 3.2.2: the FFS2 file system (files up to 16 MiB, no large-file headers).
constexpr EFI_GUID EFI_FIRMWARE_FILE_SYSTEM2_GUID = {
    0x8c8ce578, 0x8a3d, 0x4f1c, {0x99, 0x35, 0x89, 0x61, 0x85, 0xc3, 0x2d, 0xd3}};
constexpr uint32_t EFI_FVH_SIGNATURE = 0x4856465F; // "_FVH"
constexpr uint8_t EFI_FVH_REVISION = 2;
// EFI_FVB2 attributes: readable now and capable of it, memory-mapped, erase polarity 1, files
// 8-byte aligned.
constexpr uint32_t EFI_FVB2_READ_ENABLED_CAP = 0x00000002;
constexpr uint32_t EFI_FVB2_READ_STATUS = 0x00000004;
constexpr uint32_t EFI_FVB2_MEMORY_MAPPED = 0x00000400;
constexpr uint32_t EFI_FVB2_ERASE_POLARITY = 0x00000800;
constexpr uint32_t EFI_FVB2_ALIGNMENT_8 = 0x00030000;
constexpr uint32_t VOLUME_ATTRIBUTES = EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS |
                                       EFI_FVB2_MEMORY_MAPPED | EFI_FVB2_ERASE_POLARITY |
                                       EFI_FVB2_ALIGNMENT_8;
constexpr uint8_t ERASED = 0xFF;

// PI 1.8 vol. 3, 2.2.3: the file data checksum when FFS_ATTRIB_CHECKSUM is clear, and the state
// bits of a complete file (header under construction, header valid, data valid), stored
// inverted in a volume of erase polarity 1.
constexpr uint8_t FFS_FIXED_CHECKSUM = 0xAA;
constexpr uint8_t EFI_FILE_COMPLETE = 0x07;

// FFS file header offsets.
constexpr size_t FILE_HEADER_CHECKSUM = 16;
constexpr size_t FILE_DATA_CHECKSUM = 17;
constexpr size_t FILE_TYPE = 18;
constexpr size_t FILE_SIZE = 20;
constexpr size_t FILE_STATE = 23;

// Volume header offsets.
constexpr size_t VOLUME_FILE_SYSTEM = 16;
constexpr size_t VOLUME_LENGTH = 32;
constexpr size_t VOLUME_SIGNATURE = 40;
constexpr size_t VOLUME_ATTRIBUTES_AT = 44;
constexpr size_t VOLUME_HEADER_LENGTH = 48;
constexpr size_t VOLUME_CHECKSUM = 50;
constexpr size_t VOLUME_REVISION = 55;
constexpr size_t VOLUME_BLOCK_MAP = 56;

void PutSize24(uint8_t* at, size_t size, const char* what) {
    if (size > MAX_SECTION_OR_FILE) {
        throw FormatError(std::string(what) + " of " + std::to_string(size) +
                          " bytes does not fit a 24-bit size field");
    }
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

} // namespace

Bytes Section(uint8_t type, const Bytes& body) {
    Bytes section(SECTION_HEADER_SIZE);
    PutSize24(section.data(), SECTION_HEADER_SIZE + body.size(), "a section");
    section[3] = type;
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

Bytes DependencyExpressionSection(const std::vector<EFI_GUID>& protocols) {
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
    return Section(EFI_SECTION_DXE_DEPEX, body);
}

Bytes FfsFile(const EFI_GUID& name, uint8_t type, const std::vector<Bytes>& sections) {
    Bytes file(FFS_FILE_HEADER_SIZE, 0);
    for (const Bytes& section : sections) {
        PadTo(file, 4, 0);
        file.insert(file.end(), section.begin(), section.end());
    }
    PutGuid(file, 0, name);
    file[FILE_TYPE] = type;
    PutSize24(file.data() + FILE_SIZE, file.size(), "an FFS file");
    // The header checksum makes the header's bytes sum to 0, counted with the data checksum and
    // the state as 0 (PI 1.8 vol. 3, 2.2.3).
    uint8_t sum = 0;
    for (size_t i = 0; i < FFS_FILE_HEADER_SIZE; ++i) {
        sum = static_cast<uint8_t>(sum + file[i]);
    }
    file[FILE_HEADER_CHECKSUM] = static_cast<uint8_t>(0x100 - sum);
    file[FILE_DATA_CHECKSUM] = FFS_FIXED_CHECKSUM;
    file[FILE_STATE] = static_cast<uint8_t>(~EFI_FILE_COMPLETE);
    return file;
}

Bytes Volume(const std::vector<Bytes>& files) {
    Bytes volume(VOLUME_HEADER_SIZE, 0);
    for (const Bytes& file : files) {
        PadTo(volume, 8, ERASED);
        volume.insert(volume.end(), file.begin(), file.end());
    }
    PadTo(volume, VOLUME_BLOCK_SIZE, ERASED);
    uint8_t* h = volume.data();
    PutGuid(volume, VOLUME_FILE_SYSTEM, EFI_FIRMWARE_FILE_SYSTEM2_GUID);
    Write64(h, VOLUME_LENGTH, volume.size());
    Write32(h, VOLUME_SIGNATURE, EFI_FVH_SIGNATURE);
    Write32(h, VOLUME_ATTRIBUTES_AT, VOLUME_ATTRIBUTES);
    Write16(h, VOLUME_HEADER_LENGTH, VOLUME_HEADER_SIZE);
    h[VOLUME_REVISION] = EFI_FVH_REVISION;
    // One run of equal blocks, then the {0, 0} entry that ends the map.
    Write32(h, VOLUME_BLOCK_MAP, static_cast<uint32_t>(volume.size() / VOLUME_BLOCK_SIZE));
    Write32(h, VOLUME_BLOCK_MAP + 4, VOLUME_BLOCK_SIZE);
    // The header's 16-bit words sum to 0.
    uint16_t sum = 0;
    for (size_t i = 0; i < VOLUME_HEADER_SIZE; i += 2) {
        sum = static_cast<uint16_t>(sum + Read16(h, i));
    }
    Write16(h, VOLUME_CHECKSUM, static_cast<uint16_t>(0x10000 - sum));
    return volume;
}

} // namespace fv
