// The byte layouts of a PI firmware image, read and written by the image code: firmware volume
// headers (PI 1.8 vol. 3, 3.2.1), FFS file headers (2.2.3), section headers (2.2.4) and the
// GUID-defined section (2.2.4.4). Offsets are into each header; the names follow the standard's
// field names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/core/efi_types.h"

namespace fwimage {

// Firmware volume header (EFI_FIRMWARE_VOLUME_HEADER).
constexpr size_t FV_FILE_SYSTEM_GUID = 16;
constexpr size_t FV_LENGTH = 32;
constexpr size_t FV_SIGNATURE = 40;
constexpr size_t FV_ATTRIBUTES = 44;
constexpr size_t FV_HEADER_LENGTH = 48;
constexpr size_t FV_CHECKSUM = 50;
constexpr size_t FV_EXT_HEADER_OFFSET = 52;
constexpr size_t FV_REVISION = 55;
constexpr size_t FV_BLOCK_MAP = 56;
constexpr size_t FV_MIN_HEADER = FV_BLOCK_MAP + 8; // one block-map entry and the {0, 0} end
constexpr uint32_t EFI_FVH_SIGNATURE = 0x4856465F; // "_FVH"
constexpr uint8_t EFI_FVH_REVISION = 2;
constexpr uint32_t EFI_FVB2_ERASE_POLARITY = 0x00000800;
// Extended header (EFI_FIRMWARE_VOLUME_EXT_HEADER): FvName, then ExtHeaderSize.
constexpr size_t FV_EXT_NAME = 0;
constexpr size_t FV_EXT_SIZE = 16;
constexpr size_t FV_EXT_MIN = 20;

// FFS file header (EFI_FFS_FILE_HEADER, and EFI_FFS_FILE_HEADER2 for large files).
constexpr size_t FFS_NAME = 0;
constexpr size_t FFS_HEADER_CHECKSUM = 16;
constexpr size_t FFS_DATA_CHECKSUM = 17;
constexpr size_t FFS_TYPE = 18;
constexpr size_t FFS_ATTRIBUTES = 19;
constexpr size_t FFS_SIZE = 20;
constexpr size_t FFS_STATE = 23;
constexpr size_t FFS_EXTENDED_SIZE = 24;
constexpr size_t FFS_HEADER_SIZE = 24;
constexpr size_t FFS_HEADER2_SIZE = 32;
constexpr uint8_t FFS_ATTRIB_LARGE_FILE = 0x01;
constexpr uint8_t FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02;
constexpr uint8_t FFS_ATTRIB_CHECKSUM = 0x40;
constexpr uint8_t FFS_ATTRIB_DATA_ALIGNMENT = 0x38;
constexpr uint8_t FFS_FIXED_CHECKSUM = 0xAA;
// File state bits (EFI_FILE_STATE), as set in a volume of erase polarity 0; a volume of erase
// polarity 1 stores them inverted.
constexpr uint8_t EFI_FILE_HEADER_VALID = 0x02;
constexpr uint8_t EFI_FILE_DATA_VALID = 0x04;
constexpr uint8_t EFI_FILE_DELETED = 0x10;
constexpr uint8_t EFI_FILE_COMPLETE = 0x07; // under construction, header valid, data valid

// File types (EFI_FV_FILETYPE_*).
constexpr uint8_t EFI_FV_FILETYPE_RAW = 0x01;
constexpr uint8_t EFI_FV_FILETYPE_FREEFORM = 0x02;
constexpr uint8_t EFI_FV_FILETYPE_DXE_CORE = 0x05;
constexpr uint8_t EFI_FV_FILETYPE_DRIVER = 0x07;
constexpr uint8_t EFI_FV_FILETYPE_FFS_PAD = 0xF0;

// Section header (EFI_COMMON_SECTION_HEADER, and EFI_COMMON_SECTION_HEADER2 whose 24-bit size
// is 0xFFFFFF and whose ExtendedSize follows).
constexpr size_t SECTION_SIZE = 0;
constexpr size_t SECTION_TYPE = 3;
constexpr size_t SECTION_EXTENDED_SIZE = 4;
constexpr size_t SECTION_HEADER_SIZE = 4;
constexpr size_t SECTION_HEADER2_SIZE = 8;
constexpr uint32_t SIZE24_MAX = 0xFFFFFF;

// Section types (EFI_SECTION_*).
constexpr uint8_t EFI_SECTION_COMPRESSION = 0x01;
constexpr uint8_t EFI_SECTION_GUID_DEFINED = 0x02;
constexpr uint8_t EFI_SECTION_PE32 = 0x10;
constexpr uint8_t EFI_SECTION_DXE_DEPEX = 0x13;
constexpr uint8_t EFI_SECTION_USER_INTERFACE = 0x15;
constexpr uint8_t EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17;
// EFI_SECTION_RAW (0x19) is the driver's, in driver/core/efi_types.h.

// EFI_COMPRESSION_SECTION after the common header: UncompressedLength (u32), CompressionType.
constexpr size_t COMPRESSION_UNCOMPRESSED_LENGTH = 0;
constexpr size_t COMPRESSION_TYPE = 4;
constexpr size_t COMPRESSION_FIELDS = 5;
constexpr uint8_t EFI_NOT_COMPRESSED = 0x00;
constexpr uint8_t EFI_STANDARD_COMPRESSION = 0x01;

// EFI_GUID_DEFINED_SECTION after the common header: SectionDefinitionGuid, DataOffset (u16, from
// the section's start), Attributes (u16).
constexpr size_t GUIDED_DEFINITION = 0;
constexpr size_t GUIDED_DATA_OFFSET = 16;
constexpr size_t GUIDED_ATTRIBUTES = 18;
constexpr size_t GUIDED_FIELDS = 20;
constexpr uint16_t EFI_GUIDED_SECTION_PROCESSING_REQUIRED = 0x01;

// The file systems and encapsulations the image code knows.
constexpr EFI_GUID EFI_FIRMWARE_FILE_SYSTEM2_GUID = {
    0x8c8ce578, 0x8a3d, 0x4f1c, {0x99, 0x35, 0x89, 0x61, 0x85, 0xc3, 0x2d, 0xd3}};
constexpr EFI_GUID EFI_FIRMWARE_FILE_SYSTEM3_GUID = {
    0x5473c07a, 0x3dcb, 0x4dca, {0xbd, 0x6f, 0x1e, 0x96, 0x89, 0xe7, 0x34, 0x9a}};
// The volume that holds the non-volatile variable store.
constexpr EFI_GUID EFI_SYSTEM_NV_DATA_FV_GUID = {
    0xfff12b8d, 0x7696, 0x4c8b, {0xa9, 0x85, 0x27, 0x47, 0x07, 0x5b, 0x4f, 0x50}};
// The LZMA GUID-defined section: an LZMA stream with its 13-byte header (properties,
// dictionary size, uncompressed size).
constexpr EFI_GUID LZMA_CUSTOM_DECOMPRESS_GUID = {
    0xee4e5898, 0x3914, 0x4259, {0x9d, 0x6e, 0xdc, 0x7b, 0xd7, 0x94, 0x03, 0xcf}};
// A GUID-defined section whose data is held as it is, preceded by its CRC-32.
constexpr EFI_GUID CRC32_GUIDED_SECTION_GUID = {
    0xfc1bcdb0, 0x7d31, 0x49aa, {0x93, 0x6a, 0xa4, 0x60, 0x0d, 0x9d, 0xd0, 0x83}};

// The names the listing gives file types and section types; "0xNN" for one not in the tables.
std::string FileTypeName(uint8_t type);
std::string SectionTypeName(uint8_t type);

} // namespace fwimage
