// The NVS area's fields as data: copy lists, constant fields, the defaults and the PCD rows, in
// the row language of driver/config/record_tables.h, each walked by one small routine.
#pragma once

#include "driver/config/config_records.h"
#include "driver/config/record_tables.h"
#include "driver/core/efi_types.h"
#include "driver/core/platform_info.h"
#include "driver/core/row_list.h"
#include "driver/nvs/global_nvs_area.h"

namespace nvs {

using namespace records;

// ---- Defaults ----------------------------------------------------------------------------------

// The 221 defaults that the allocation writes after clearing the area.
extern const RowList<ValueRow> NVS_DEFAULTS;

// ---- Copy lists of the configuration fill ---------------------------------------------------

extern const RowList<CopyRow> GROUP1_COPIES;    // always
extern const RowList<CopyRow> GROUP2_COPIES;    // SystemConfig[0x2D4] = 1
extern const RowList<CopyRow> GROUP3_COPIES;    // always
extern const RowList<CopyRow> GROUP4_COPIES;    // SystemConfig[0x418] = 1
extern const RowList<CopyRow> GROUP4_SC438_RUN; // ... and SystemConfig[0x438] = 1, else zeroed
extern const RowList<CopyRow> GROUP4_SC4B1_RUN; // ... and SystemConfig[0x4B1] = 1, else zeroed
extern const RowList<CopyRow> GROUP5_COPIES;    // always

// ---- PCD rows ---------------------------------------------------------------------------------

enum PcdMember : UINT8 { GET8, GET16, GET32, GET64, GET_BOOL };

constexpr UINT8 PcdWidth(PcdMember member) {
    return member == GET16 ? U16 : member == GET32 ? U32 : member == GET64 ? U64 : U8;
}

// Tokens FirstToken..LastToken read with Member into consecutive fields from Destination.
struct PcdRow {
    UINT16 FirstToken;
    UINT16 LastToken;
    PcdMember Member;
    UINT16 Destination;
};

// Tokens a..b into the fields whose first and last offsets are given.
consteval PcdRow Tokens(UINT16 firstToken, UINT16 lastToken, PcdMember member, UINT16 firstField,
                        UINT16 lastField) {
    if (lastToken < firstToken ||
        (lastToken - firstToken) * PcdWidth(member) != lastField - firstField) {
        RowDoesNotMatchItsRange();
    }
    return {firstToken, lastToken, member, firstField};
}
consteval PcdRow Token(UINT16 token, PcdMember member, UINT16 field) {
    return {token, token, member, field};
}

// The plain PCD fields of the late platform fill, in table order.
extern const RowList<PcdRow> NVS_PCD_FIELDS;

// ---- Packed fields of the configuration fill -------------------------------------------------

// A record byte shifted into a packed field.
struct ShiftedByte {
    Record Source;
    UINT16 Offset;
    UINT8 Shift;
};

// Bit Bit of NVS[0x289] is set when the byte of First and SystemConfig[SystemOffset] are both
// non-zero: a device that the chipset has and the setup enables.
struct DeviceEnable {
    UINT8 Bit;
    Record First;
    UINT16 FirstOffset;
    UINT16 SystemOffset;
};

extern const RowList<ShiftedByte> NVS_219_PACKED_BITS;
extern const RowList<ShiftedByte> NVS_21B_PACKED_BITS;
extern const RowList<ShiftedByte> NVS_289_PACKED_VALUES;
extern const RowList<DeviceEnable> NVS_289_DEVICE_FLAGS;

// ---- Platform fill ---------------------------------------------------------------------------

extern const RowList<CopyRow> PLATFORM_INFO_EARLY_COPIES; // after the record is located
extern const RowList<CopyRow> PLATFORM_INFO_LATE_COPIES;  // at the end of the early fill
extern const RowList<ValueRow> PLATFORM_EARLY_CONSTANTS;
extern const RowList<ValueRow> PLATFORM_LATE_CONSTANTS;

// ---- Device blocks ---------------------------------------------------------------------------

inline constexpr UINTN BLOCK_COUNT = 4;

// Slot block k: NVS at 0x43A + 27k from SystemConfig at 0x68 + 27k; extension NVS at
// 0x6E3 + 7k (a marker, then six bytes from SystemConfig at 0x4BE + 6k).
inline constexpr UINTN SLOT_BLOCK_NVS = 0x43A;
inline constexpr UINTN SLOT_BLOCK_SOURCE = 0x68;
inline constexpr UINTN SLOT_BLOCK_SIZE = 27;
inline constexpr UINTN SLOT_EXTENSION_NVS = 0x6E3;
inline constexpr UINTN SLOT_EXTENSION_SOURCE = 0x4BE;
inline constexpr UINTN SLOT_EXTENSION_NVS_SIZE = 7;
inline constexpr UINTN SLOT_EXTENSION_SOURCE_SIZE = 6;
inline constexpr UINTN SLOTS_PER_BLOCK = 4;
inline constexpr UINTN SLOT_COUNT_OFFSET = 2; // within the source block
// Five per-slot arrays of four bytes: NVS block +6, +10, ... from source block +7, +11, ...
inline constexpr UINTN SLOT_ARRAYS = 5;
inline constexpr UINTN SLOT_ARRAY_NVS = 6;
inline constexpr UINTN SLOT_ARRAY_SOURCE = 7;
// What an unused slot's five array bytes hold.
inline constexpr UINT8 EMPTY_SLOT[SLOT_ARRAYS] = {0, 0, 0, 1, 0};

// Named block k: NVS at 0x4A6 + 82k from SystemConfig at 0xD4 + 106k; three extension bytes
// at NVS 0x6FF + 3k from SystemConfig 0x4D6 + 3k.
inline constexpr UINTN NAMED_BLOCK_NVS = 0x4A6;
inline constexpr UINTN NAMED_BLOCK_SOURCE = 0xD4;
inline constexpr UINTN NAMED_BLOCK_NVS_SIZE = 82;
inline constexpr UINTN NAMED_BLOCK_SOURCE_SIZE = 106;
inline constexpr UINTN NAMED_EXTENSION_NVS = 0x6FF;
inline constexpr UINTN NAMED_EXTENSION_SOURCE = 0x4D6;
inline constexpr UINTN NAMED_EXTENSION_SIZE = 3;
inline constexpr UINTN NAMED_MARKER = 65;
inline constexpr UINTN NAMED_INDEX = 67;

// A name: CHAR16 text at SourceOffset of SourceBytes bytes, ASCII into DestMax bytes at Offset.
struct BlockName {
    UINT8 Offset;
    UINT8 DestMax;
    UINT8 SourceOffset;
    UINT8 SourceBytes;
};
inline constexpr BlockName BLOCK_NAMES[] = {
    {11, 16, 0x14, 32}, // long name, at most 15 characters
    {1, 9, 0x01, 18},   // short name, at most 8 characters
};
inline constexpr UINTN NAME_SCRATCH_BYTES = 32;

// ---- PCD tokens of the platform fields written in code ----------------------------------------

inline constexpr UINTN PCD_MMIO_ADDRESS = 0xCF;    // base of the two MMIO dwords
inline constexpr UINTN PCD_MMIO_ENABLE = 0xD0;     // the MMIO dwords are read when not 0
inline constexpr UINTN PCD_HIDE_384 = 0x139;       // TRUE: NVS[0x384] is 0
inline constexpr UINTN PCD_HIDE_21F = 0x13C;       // TRUE: NVS[0x21F] is 0
inline constexpr UINTN PCD_ENABLE_40E = 0x130;     // TRUE: NVS[0x40E] is copied
inline constexpr UINTN PCD_OPTIONAL_FIRST = 0x11E; // not 0: it and the next token are copied
inline constexpr UINTN PCD_OPTIONAL_SECOND = 0x11F;

// ---- GUID fields -----------------------------------------------------------------------------

// Entry j: the enable byte ChipsetConfig[CHIPSET_CONFIG_GUID_ENABLE + j], the CHAR16[37] text at
// ChipsetConfig[CHIPSET_CONFIG_GUID_TEXT + 74 * j], the 16-byte value at NVS[GUID_NVS + 16 * j].
inline constexpr UINTN GUID_NVS = 0x62B;
inline constexpr UINTN GUID_NVS_SIZE = 16;

extern const RowList<CopyRow> BLOCK_PREFIX_COPIES; // into the area
extern const RowList<CopyRow> SLOT_BLOCK_COPIES;   // relative to slot block k, both sides
extern const RowList<CopyRow> NAMED_BLOCK_COPIES;  // relative to named block k, both sides

} // namespace nvs
