// PI firmware-file and firmware-volume images (PI 1.8 vol. 3, 2 and 3): sections, FFS files with
// their header checksum and state, and a memory-mapped volume of them with its block map and
// header checksum. The images hold no time stamp or other varying byte, so the same inputs
// always give the same bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/core/efi_types.h"

namespace fv {

using Bytes = std::vector<uint8_t>;

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// PI 1.8 vol. 3, 2.1.4.1: file types; 2.1.5.1: section types.
constexpr uint8_t EFI_FV_FILETYPE_FREEFORM = 0x02;
constexpr uint8_t EFI_FV_FILETYPE_DRIVER = 0x07;
constexpr uint8_t EFI_SECTION_PE32 = 0x10;
constexpr uint8_t EFI_SECTION_DXE_DEPEX = 0x13;
constexpr uint8_t EFI_SECTION_USER_INTERFACE = 0x15;
constexpr uint8_t EFI_SECTION_RAW = 0x19;

// PI 1.8 vol. 2, 10.7: dependency expression opcodes.
constexpr uint8_t DEPEX_PUSH = 0x02;
constexpr uint8_t DEPEX_AND = 0x03;
constexpr uint8_t DEPEX_END = 0x08;

constexpr size_t FFS_FILE_HEADER_SIZE = 24;
constexpr size_t SECTION_HEADER_SIZE = 4;
constexpr size_t VOLUME_HEADER_SIZE = 0x48; // with one block-map entry and its terminator
constexpr uint32_t VOLUME_BLOCK_SIZE = 0x1000;
// Sizes are 24-bit fields; larger files and sections need the extended headers, never needed
// here.
constexpr size_t MAX_SECTION_OR_FILE = 0xFFFFFF;

// A section: the common header (24-bit size, type) and the body.
Bytes Section(uint8_t type, const Bytes& body);
// A user-interface section: the name in UCS-2 with its terminating null.
Bytes UserInterfaceSection(const std::string& name);
// A DXE dependency expression that holds when every protocol is installed.
Bytes DependencyExpressionSection(const std::vector<EFI_GUID>& protocols);

// An FFS file of the given name and type whose data is the sections, each 4-byte aligned within
// the file. The file carries the fixed data checksum (no FFS_ATTRIB_CHECKSUM) and the state of a
// complete file in a volume of erase polarity 1.
Bytes FfsFile(const EFI_GUID& name, uint8_t type, const std::vector<Bytes>& sections);

// A volume of the FFS2 file system holding the files, each 8-byte aligned, the free space erased
// (0xFF) up to a whole number of blocks.
Bytes Volume(const std::vector<Bytes>& files);

} // namespace fv
