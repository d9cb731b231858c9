/*
 * Translates between the binary GUIDs and status codes the models handle and the text they print
 * or parse. Two constant tables are searched from top to bottom, and GuidName and GuidOfKind read
 * the same GUID table in opposite directions. A value without an entry still prints: a GUID as its
 * hex text, a status through Hex. The reverse lookup has no such fallback and gives null.
 */
#include "model/efi_names.h"

#include <cstdint>

#include "driver/core/efi_guids.h"
#include "model/trace.h"

namespace model {

namespace {

struct KnownGuid {
    const EFI_GUID* guid;
    const char* name;
};
// Names must stay unique, because GuidOfKind returns the first match. Changing one alters both the
// printed text and the word accepted as input.
const KnownGuid KNOWN_GUIDS[] = {
    {&EFI_MP_SERVICES_PROTOCOL_GUID, "mp_services"},
    {&EFI_CPU_IO2_PROTOCOL_GUID, "cpu_io2"},
    {&EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, "fv"},
    {&EFI_ACPI_TABLE_PROTOCOL_GUID, "acpi_table"},
    {&EFI_ACPI_SDT_PROTOCOL_GUID, "acpi_sdt"},
    {&EFI_PCI_IO_PROTOCOL_GUID, "pci_io"},
    {&PCD_PROTOCOL_GUID, "pcd"},
    {&PLATFORM_POLICY_PROTOCOL_GUID, "policy"},
    {&EFI_HOB_LIST_GUID, "hob_list"},
    {&EFI_END_OF_DXE_EVENT_GROUP_GUID, "end_of_dxe"},
    {&GLOBAL_NVS_AREA_PROTOCOL_GUID, "global_nvs"},
};

struct StatusNameEntry {
    EFI_STATUS status;
    const char* name;
};
const StatusNameEntry STATUS_NAMES[] = {
    {EFI_SUCCESS, "SUCCESS"},
    {EFI_LOAD_ERROR, "LOAD_ERROR"},
    {EFI_INVALID_PARAMETER, "INVALID_PARAMETER"},
    {EFI_UNSUPPORTED, "UNSUPPORTED"},
    {EFI_BAD_BUFFER_SIZE, "BAD_BUFFER_SIZE"},
    {EFI_BUFFER_TOO_SMALL, "BUFFER_TOO_SMALL"},
    {EFI_NOT_READY, "NOT_READY"},
    {EFI_DEVICE_ERROR, "DEVICE_ERROR"},
    {EFI_WRITE_PROTECTED, "WRITE_PROTECTED"},
    {EFI_OUT_OF_RESOURCES, "OUT_OF_RESOURCES"},
    {EFI_NOT_FOUND, "NOT_FOUND"},
    {EFI_ACCESS_DENIED, "ACCESS_DENIED"},
    {EFI_TIMEOUT, "TIMEOUT"},
    {EFI_ABORTED, "ABORTED"},
};

} // namespace

// Every model call names its GUIDs in the trace, so this is formatted by hand rather than through
// snprintf, which would cost more than the driver's own work on a small board.
std::string GuidText(const EFI_GUID& g) {
    static const char DIGITS[] = "0123456789ABCDEF";
    // Starting with dashes everywhere means the separators at 8, 13, 18 and 23 are simply the
    // places no put call touches.
    std::string text(36, '-');
    // Fills from the last digit backwards, low nibble first, so short values get leading zeros:
    // 0x1F in 4 digits becomes "001F".
    auto put = [&](size_t at, uint64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value >>= 4) {
            text[at + static_cast<size_t>(i)] = DIGITS[value & 0xF];
        }
    };
    put(0, g.Data1, 8);
    put(9, g.Data2, 4);
    put(14, g.Data3, 4);
    // Data4 is a byte array, so its first two bytes are joined high byte first: 0x12 and 0x34
    // print as "1234".
    put(19, static_cast<uint64_t>(g.Data4[0]) << 8 | g.Data4[1], 4);
    for (int i = 0; i < 6; ++i) {
        put(24 + 2 * static_cast<size_t>(i), g.Data4[2 + i], 2);
    }
    return text;
}

std::string GuidName(const EFI_GUID& guid) {
    for (const KnownGuid& known : KNOWN_GUIDS) {
        if (SameGuid(*known.guid, guid)) {
            return known.name;
        }
    }
    return GuidText(guid);
}

const EFI_GUID* GuidOfKind(const std::string& kind) {
    for (const KnownGuid& known : KNOWN_GUIDS) {
        if (kind == known.name) {
            return known.guid;
        }
    }
    return nullptr;
}

std::string StatusName(EFI_STATUS status) {
    for (const StatusNameEntry& entry : STATUS_NAMES) {
        if (entry.status == status) {
            return entry.name;
        }
    }
    return Hex(status);
}

// Null gives an empty string. Each unit outside ASCII becomes one '?', so the length is kept but
// the original text cannot be recovered.
std::string Utf8(const CHAR16* text) {
    size_t length = 0;
    while (text != nullptr && text[length] != 0) {
        ++length;
    }
    std::string out(length, '?');
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < 0x80) {
            out[i] = static_cast<char>(text[i]);
        }
    }
    return out;
}

// Widens char by char without decoding, so only ASCII text converts faithfully.
std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace model
