#include "sim/firmware_image/firmware_layout.h"

#include <cstdio>

namespace fwimage {
namespace {

struct TypeName {
    uint8_t type;
    const char* name;
};

// PI 1.8 vol. 3, 2.1.4.1.
constexpr TypeName FILE_TYPES[] = {
    {0x01, "RAW"},
    {0x02, "FREEFORM"},
    {0x03, "SECURITY_CORE"},
    {0x04, "PEI_CORE"},
    {0x05, "DXE_CORE"},
    {0x06, "PEIM"},
    {0x07, "DRIVER"},
    {0x08, "COMBINED_PEIM_DRIVER"},
    {0x09, "APPLICATION"},
    {0x0A, "MM"},
    {0x0B, "FIRMWARE_VOLUME_IMAGE"},
    {0x0C, "COMBINED_MM_DXE"},
    {0x0D, "MM_CORE"},
    {0x0E, "MM_STANDALONE"},
    {0x0F, "MM_CORE_STANDALONE"},
    {0xF0, "FFS_PAD"},
};

// PI 1.8 vol. 3, 2.1.5.1.
constexpr TypeName SECTION_TYPES[] = {
    {0x01, "COMPRESSION"},
    {0x02, "GUID_DEFINED"},
    {0x03, "DISPOSABLE"},
    {0x10, "PE32"},
    {0x11, "PIC"},
    {0x12, "TE"},
    {0x13, "DXE_DEPEX"},
    {0x14, "VERSION"},
    {0x15, "USER_INTERFACE"},
    {0x16, "COMPATIBILITY16"},
    {0x17, "FIRMWARE_VOLUME_IMAGE"},
    {0x18, "FREEFORM_SUBTYPE_GUID"},
    {0x19, "RAW"},
    {0x1B, "PEI_DEPEX"},
    {0x1C, "MM_DEPEX"},
};

template <size_t N> std::string NameIn(const TypeName (&table)[N], uint8_t type) {
    for (const TypeName& entry : table) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02X", type);
    return text;
}

} // namespace

std::string FileTypeName(uint8_t type) {
    return NameIn(FILE_TYPES, type);
}

std::string SectionTypeName(uint8_t type) {
    return NameIn(SECTION_TYPES, type);
}

} // namespace fwimage
