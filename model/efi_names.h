// Names the models print and parse: GUIDs as text or as the short name of a GUID the models
// know, status codes by their UEFI names, and the CHAR16 text of variable names.
#pragma once

#include <cstring>
#include <string>

#include "driver/core/efi_types.h"

namespace model {

std::string GuidText(const EFI_GUID& guid);
// The short name of a GUID the models know ("acpi_table", "end_of_dxe", ...), else its text.
std::string GuidName(const EFI_GUID& guid);
// The GUID a short name stands for, or null.
const EFI_GUID* GuidOfKind(const std::string& kind);
std::string StatusName(EFI_STATUS status); // "SUCCESS", "NOT_FOUND", ...
std::string Utf8(const CHAR16* text);
std::u16string Utf16(const std::string& text);

// Orders GUIDs by their bytes, for maps keyed by GUID.
struct GuidOrder {
    bool operator()(const EFI_GUID& a, const EFI_GUID& b) const {
        return std::memcmp(&a, &b, sizeof(EFI_GUID)) < 0;
    }
};

} // namespace model
