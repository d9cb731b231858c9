// Names the models print and parse: GUIDs as text or as the short name of a GUID the models
// know, status codes by their UEFI names, and the CHAR16 text of variable names.
#pragma once

#include <cstdint>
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

// GUID equality for the models' searches: one 16-byte comparison, which the compiler makes two
// 8-byte ones (the driver's SameGuid goes byte by byte, as code without a C library does).
inline bool EqualGuids(const EFI_GUID& a, const EFI_GUID& b) {
    return std::memcmp(&a, &b, sizeof(EFI_GUID)) == 0;
}

// Orders GUIDs by their bytes, for maps keyed by GUID: as memcmp would, in two 8-byte steps.
struct GuidOrder {
    bool operator()(const EFI_GUID& a, const EFI_GUID& b) const {
        uint64_t wa[2], wb[2];
        std::memcpy(wa, &a, sizeof(wa));
        std::memcpy(wb, &b, sizeof(wb));
        for (int i = 0; i < 2; ++i) {
            if (wa[i] != wb[i]) {
                return __builtin_bswap64(wa[i]) < __builtin_bswap64(wb[i]);
            }
        }
        return false;
    }
};

} // namespace model
