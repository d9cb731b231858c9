// CHAR16 texts of the configuration turned into NVS bytes: ASCII names and GUID values.
#include "driver/core/bytes.h"
#include "driver/nvs/global_nvs_area.h"
#include "driver/nvs/nvs_field_tables.h"
#include "driver/nvs/nvs_notes.h"

using namespace nvs;

namespace {

constexpr UINTN ASCII_DEST_MAX_LIMIT = 1000000;

bool IsBlank(CHAR16 c) {
    return c == u' ' || c == u'\t';
}

// The value of a hexadecimal digit, or -1.
int HexDigit(CHAR16 c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return -1;
}

UINT64 ReverseBytes(UINT64 value) {
    UINT64 reversed = 0;
    for (int i = 0; i < 8; ++i) {
        reversed = (reversed << 8) | ((value >> (8 * i)) & 0xFF);
    }
    return reversed;
}

} // namespace

EFI_STATUS ConvertChar16ToAscii(const CHAR16* Source, UINT8* Destination, UINTN DestMax) {
    if (Source == nullptr || Destination == nullptr || DestMax > ASCII_DEST_MAX_LIMIT) {
        return EFI_INVALID_PARAMETER;
    }
    if (DestMax == 0) {
        return EFI_BUFFER_TOO_SMALL;
    }
    UINTN length = 0;
    while (length < DestMax && Source[length] != 0) {
        ++length;
    }
    if (length >= DestMax) {
        return EFI_BUFFER_TOO_SMALL;
    }
    UINTN sourceStart = reinterpret_cast<UINTN>(Source);
    UINTN sourceEnd = sourceStart + (length + 1) * sizeof(CHAR16);
    UINTN destinationStart = reinterpret_cast<UINTN>(Destination);
    UINTN destinationEnd = destinationStart + DestMax;
    if (sourceStart < destinationEnd && destinationStart < sourceEnd) {
        return EFI_ACCESS_DENIED;
    }
    for (UINTN i = 0; i < length; ++i) {
        Destination[i] = static_cast<UINT8>(Source[i]);
    }
    Destination[length] = 0;
    return EFI_SUCCESS;
}

UINT64 ParseHexText(const CHAR16* Text) {
    UINTN i = 0;
    while (IsBlank(Text[i])) {
        ++i;
    }
    bool skippedZero = false;
    while (Text[i] == u'0') {
        ++i;
        skippedZero = true;
    }
    // "0x" is a prefix only after a "0" of this text; the character before a leading "x" is not
    // the text's, so it is never looked at.
    if (Text[i] == u'x' || Text[i] == u'X') {
        if (!skippedZero) {
            return 0;
        }
        ++i;
    }
    UINT64 value = 0;
    for (int digit = HexDigit(Text[i]); digit >= 0; digit = HexDigit(Text[++i])) {
        value = value * 16 + static_cast<UINT64>(digit);
    }
    return value;
}

EFI_STATUS ParseGuidText(const CHAR16* Text, UINT64* Low, UINT64* High) {
    if (Text == nullptr || Low == nullptr || High == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    UINTN start = 0;
    UINT64 field[5];
    field[0] = ParseHexText(Text);
    UINT64 low = field[0] & 0xFFFFFFFF;
    *Low = low;
    for (UINTN f = 1; f < 5; ++f) {
        // From the start of the previous field to the next "-", over whatever it holds.
        while (Text[start] != u'-') {
            if (Text[start] == 0) {
                return EFI_UNSUPPORTED;
            }
            ++start;
        }
        ++start;
        field[f] = ParseHexText(Text + start);
        if (f == 1 || f == 2) {
            low |= (field[f] & 0xFFFF) << (f == 1 ? 32 : 48);
            *Low = low;
        }
    }
    *High = ReverseBytes(((field[3] & 0xFFFF) << 48) + field[4]);
    return EFI_SUCCESS;
}

void FillNvsGuidFields(UINT8* Nvs, const UINT8* ChipsetConfig) {
    for (UINTN j = 0; j < CHIPSET_CONFIG_GUID_ENTRIES; ++j) {
        UINT8 enabled = Read8(ChipsetConfig, CHIPSET_CONFIG_GUID_ENABLE + j);
        NoteGate(&GUID_NVS, enabled, enabled != 0, false, GUID_NVS + GUID_NVS_SIZE * j);
        if (enabled == 0) {
            continue;
        }
        // The field holds 37 characters and need not end in a 0: the scratch buffer has one
        // more, always 0, so the parser stops inside the field.
        CHAR16 text[CHIPSET_CONFIG_GUID_TEXT_CHARACTERS + 1];
        CopyBytes(text,
                  ChipsetConfig + CHIPSET_CONFIG_GUID_TEXT + CHIPSET_CONFIG_GUID_TEXT_BYTES * j,
                  CHIPSET_CONFIG_GUID_TEXT_BYTES);
        text[CHIPSET_CONFIG_GUID_TEXT_CHARACTERS] = 0;
        UINT64 low = 0;
        UINT64 high = 0;
        EFI_STATUS status = ParseGuidText(text, &low, &high);
        NoteGate(&GUID_NVS_SIZE, status, !EFI_ERROR(status), false, GUID_NVS + GUID_NVS_SIZE * j);
        UINT8* field = Nvs + GUID_NVS + GUID_NVS_SIZE * j;
        Write64(field, 0, low);
        NoteWrite(&GUID_NVS, Nvs, GUID_NVS + GUID_NVS_SIZE * j, 8);
        // A text without its five fields has no second half: that half keeps what it held.
        if (!EFI_ERROR(status)) {
            Write64(field, 8, high);
            NoteWrite(&GUID_NVS_SIZE, Nvs, GUID_NVS + GUID_NVS_SIZE * j + 8, 8);
        }
    }
}
