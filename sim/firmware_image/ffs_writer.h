// Writing PI firmware-file and firmware-volume images (PI 1.8 vol. 3, 2 and 3): sections, FFS
// files with their header checksum and state, and a memory-mapped volume of them with its block
// map and header checksum. The images hold no time stamp or other varying byte, so the same
// inputs always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/core/efi_types.h"
#include "sim/firmware_image/firmware_layout.h"
#include "sim/firmware_image/image_reader.h"

namespace fwimage {

using Bytes = std::vector<uint8_t>;

// PI 1.8 vol. 2, 10.7: dependency expression opcodes.
constexpr uint8_t DEPEX_PUSH = 0x02;
constexpr uint8_t DEPEX_AND = 0x03;
constexpr uint8_t DEPEX_END = 0x08;

constexpr size_t VOLUME_HEADER_SIZE = 0x48; // with one block-map entry and its terminator
constexpr uint32_t VOLUME_BLOCK_SIZE = 0x1000;

// A section: the common header (24-bit size, type) and the body; a section of 16 MiB or more
// gets the extended header.
Bytes Section(uint8_t type, const Bytes& body);
// A user-interface section: the name in UCS-2 with its terminating null.
Bytes UserInterfaceSection(const std::string& name);
// A DXE dependency expression that holds when every protocol is installed.
Bytes DependencyExpression(const std::vector<EFI_GUID>& protocols);
Bytes DependencyExpressionSection(const std::vector<EFI_GUID>& protocols);

// A GUID-defined section of the LZMA encapsulation whose data is the sections, each 4-byte
// aligned, encoded.
Bytes LzmaSection(const std::vector<Bytes>& sections);

// Writes a file's size, header checksum, data checksum (per its FFS_ATTRIB_CHECKSUM) and the
// state of a complete file for a volume whose erased byte is erased. The file's header size
// follows its FFS_ATTRIB_LARGE_FILE; a size that does not fit the header throws ImageError.
void SealFile(Bytes& file, uint8_t erased);

// An FFS file of the given name and type whose data is the sections, each 4-byte aligned within
// the file. The file carries the fixed data checksum (no FFS_ATTRIB_CHECKSUM) and the state of a
// complete file in a volume of erase polarity 1.
Bytes FfsFile(const EFI_GUID& name, uint8_t type, const std::vector<Bytes>& sections);

// A volume of the FFS2 file system holding the files, each 8-byte aligned, the free space erased
// (0xFF) up to a whole number of blocks, and to at least minimumLength bytes.
Bytes Volume(const std::vector<Bytes>& files, size_t minimumLength = 0);

} // namespace fwimage
