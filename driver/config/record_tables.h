// The one row language every record table of the driver is written in: the three "Setup"
// conversions and the NVS fill. A row names byte ranges exactly as the record layouts do
// ("[first..last]"), so it can be checked against its layout by reading it.
//
// Rows are built by consteval functions (Copy, Run, Field, Widen, Value, Each, Values, Array),
// so a row whose ranges differ in length, whose range does not split into fields of its width, or
// whose value does not fit, does not compile. Each row is 8 bytes: a constant table costs
// flash, and every row is read once.
//
// The constexpr checks at the bottom let each table prove at compile time that its rows stay
// inside their record and inside their source, and that its copies do not overlap.
#pragma once

#include "driver/config/config_records.h"
#include "driver/core/bytes.h"
#include "driver/core/efi_types.h"
#include "driver/core/platform_info.h"
#include "driver/core/row_list.h"

namespace records {

// The byte images a row reads: the five configuration records, the PlatformInfo HOB data, and
// the "Setup" image a conversion reads.
enum Record : UINT8 { SC, NC, CPU, CC, ZO, PLATFORM_INFO, SETUP, RECORD_COUNT };

constexpr UINTN RECORD_SIZE[RECORD_COUNT] = {
    SYSTEM_CONFIG_SIZE, NORTH_CONFIG_SIZE,  CPU_CONFIG_SIZE,     CHIPSET_CONFIG_SIZE,
    ZO_CONFIG_SIZE,     PLATFORM_INFO_SIZE, SETUP_VARIABLE_SIZE,
};

constexpr UINT8 U8 = 1;
constexpr UINT8 U16 = 2;
constexpr UINT8 U32 = 4;
constexpr UINT8 U64 = 8;

// Deliberately not constexpr: reaching it while a row is built makes the row ill-formed.
void RowDoesNotMatchItsRange();

} // namespace records

// [First..Last] <- Source[SourceFirst..], split into fields of Width bytes; the source fields are
// SourceWidth bytes (wider fields are zero-extended from narrower ones). The row keeps the number
// of fields rather than Last: the source's extent is counted in fields too, and a small count
// packs better into the image than a second offset.
struct CopyRow {
    UINT16 First;
    UINT16 FieldCount;
    UINT16 SourceFirst;
    records::Record Source;
    UINT8 Width : 4;
    UINT8 SourceWidth : 4;

    constexpr UINTN Fields() const { return FieldCount; }
    constexpr UINTN Bytes() const { return UINTN{FieldCount} * Width; }
    constexpr UINTN Last() const { return First + Bytes() - 1u; }
};
static_assert(sizeof(CopyRow) == 8);

// Every field of Width bytes in [First..Last] receives Value ("1 each", "u16 0xA each"); stored,
// like a copy, as its first offset and number of fields.
struct ValueRow {
    UINT16 First;
    UINT8 FieldCount;
    UINT8 Width;
    UINT32 Value;

    constexpr UINTN Fields() const { return FieldCount; }
    constexpr UINTN Last() const { return First + UINTN{FieldCount} * Width - 1u; }
};
static_assert(sizeof(ValueRow) == 8);

// How many entries of a per-entry array are in use; each kind has a fixed room in the record.
enum class EntryCount : UINT8 {
    Group16Of12, // 16 on H, 12 on LP
    Group10Of6,  // 10 on H, 6 on LP
    Group8Of3,   // 8 on H, 3 on LP
    RootPorts,   // the chipset's PCI Express root ports, up to 24
    Units3,      // the three units of the north complex
};

// Record[Base + Width * i] for i below the count: Default first, then Setup[Source + Width * i],
// or Setup[Source] for every entry when OneSourceForAll is set.
struct ArrayRow {
    UINT16 Base;
    UINT16 Source;
    UINT16 Default;
    EntryCount Count;
    UINT8 Width : 4;
    UINT8 OneSourceForAll : 1;
};
static_assert(sizeof(ArrayRow) == 8);

// A byte range that a table leaves alone.
struct ByteRange {
    UINT16 First;
    UINT16 Last;
};

// ---- Row builders -------------------------------------------------------------------------------

namespace records {

consteval bool SplitsInto(UINTN first, UINTN last, UINTN width) {
    return (width == U8 || width == U16 || width == U32 || width == U64) && first <= last &&
           (last - first + 1) % width == 0;
}
consteval CopyRow MakeCopy(UINTN first, UINTN last, Record source, UINTN sourceFirst, UINTN width,
                           UINTN sourceWidth) {
    if (!SplitsInto(first, last, width) || sourceWidth > width || first > 0xFFFF || last > 0xFFFF ||
        sourceFirst > 0xFFFF) {
        RowDoesNotMatchItsRange();
    }
    return {static_cast<UINT16>(first),       static_cast<UINT16>((last - first + 1) / width),
            static_cast<UINT16>(sourceFirst), source,
            static_cast<UINT8>(width),        static_cast<UINT8>(sourceWidth)};
}

// [first..last] <- Setup[sourceFirst..sourceLast], byte for byte.
consteval CopyRow Copy(UINTN first, UINTN last, UINTN sourceFirst, UINTN sourceLast) {
    if (last < first || sourceLast - sourceFirst != last - first) {
        RowDoesNotMatchItsRange();
    }
    return MakeCopy(first, last, SETUP, sourceFirst, U8, U8);
}
// [first..last] <- record source[sourceFirst..sourceLast], in fields of width bytes.
consteval CopyRow Run(UINTN first, UINTN last, Record source, UINTN sourceFirst, UINTN sourceLast,
                      UINTN width = U8) {
    if (last < first || sourceLast - sourceFirst != last - first) {
        RowDoesNotMatchItsRange();
    }
    return MakeCopy(first, last, source, sourceFirst, width, width);
}
// One field of the same width on both sides.
consteval CopyRow Field(UINTN destination, Record source, UINTN sourceOffset, UINTN width = U8) {
    return MakeCopy(destination, destination + width - 1, source, sourceOffset, width, width);
}
// One field read narrower than it is written.
consteval CopyRow Widen(UINTN destination, UINTN width, Record source, UINTN sourceOffset,
                        UINTN sourceWidth) {
    return MakeCopy(destination, destination + width - 1, source, sourceOffset, width, sourceWidth);
}

// Every field of width bytes in [first..last] receives value.
consteval ValueRow Each(UINTN first, UINTN last, UINTN width, UINTN value) {
    if (!SplitsInto(first, last, width) || last > 0xFFFF || (last - first + 1) / width > 0xFF ||
        value > 0xFFFF || (width < 8 && (value >> (8 * width)) != 0)) {
        RowDoesNotMatchItsRange();
    }
    return {static_cast<UINT16>(first), static_cast<UINT8>((last - first + 1) / width),
            static_cast<UINT8>(width), static_cast<UINT32>(value)};
}
// One field of width bytes.
consteval ValueRow Value(UINTN offset, UINTN width, UINTN value) {
    return Each(offset, offset + width - 1, width, value);
}

// A list row as a document writes it, "0x12..0x18 | u8 | 55, 71, 95, 1, 5, 10, 119": consecutive
// u8 fields, one value each, or any ValueRow. It is only a step towards ValueRows: CompactValues
// turns a table of these into one ValueRow per listed field and per other row, and the table as
// written is never stored.
struct ValueList {
    UINT16 First;
    UINT16 Last;
    UINT8 Width;
    UINT8 Count; // 1: Values[0] for every field
    UINT16 Values[24];

    constexpr ValueList(const ValueRow& row)
        : First(row.First), Last(static_cast<UINT16>(row.Last())), Width(row.Width),
          Count(1), Values{static_cast<UINT16>(row.Value)} {}
};
consteval ValueList Values(UINTN first, UINTN last, auto... values) {
    if (last < first || last - first + 1 != sizeof...(values) || sizeof...(values) > 24 ||
        ((static_cast<UINTN>(values) > 0xFF) || ...)) {
        RowDoesNotMatchItsRange();
    }
    ValueList list(ValueRow{static_cast<UINT16>(first), 1, U8, 0});
    list.Last = static_cast<UINT16>(last);
    list.Count = static_cast<UINT8>(sizeof...(values));
    UINTN i = 0;
    ((list.Values[i++] = static_cast<UINT16>(values)), ...);
    return list;
}

template <UINTN N> consteval UINTN CompactRowCount(const ValueList (&lists)[N]) {
    UINTN rows = 0;
    for (const ValueList& list : lists) {
        rows += list.Count == 1 ? 1 : list.Count;
    }
    return rows;
}
template <UINTN M> struct ValueRows { ValueRow Rows[M]; };
template <UINTN M, UINTN N> consteval ValueRows<M> CompactValues(const ValueList (&lists)[N]) {
    ValueRows<M> out = {};
    UINTN r = 0;
    for (const ValueList& list : lists) {
        if (list.Count == 1) {
            out.Rows[r++] = Each(list.First, list.Last, list.Width, list.Values[0]);
            continue;
        }
        for (UINTN i = 0; i < list.Count; ++i) {
            out.Rows[r++] = Value(list.First + i, U8, list.Values[i]);
        }
    }
    return out;
}

// The record that rows of values leave when they are written over zeros, as a byte image built at
// compile time: copying it in one step gives the same bytes as clearing the record and walking
// the rows.
template <UINTN Size> struct RecordImage { UINT8 Bytes[Size]; };
template <UINTN Size, UINTN N> consteval RecordImage<Size> ImageOf(const ValueRow (&rows)[N]) {
    RecordImage<Size> image = {};
    for (const ValueRow& row : rows) {
        if (row.Last() >= Size) {
            RowDoesNotMatchItsRange();
        }
        for (UINTN i = 0; i < row.Fields(); ++i) {
            for (UINTN b = 0; b < row.Width; ++b) {
                image.Bytes[row.First + i * row.Width + b] =
                    static_cast<UINT8>(UINT64{row.Value} >> (8 * b));
            }
        }
    }
    return image;
}

// A per-entry array: its base, width, count, default, and the "Setup" offset of entry 0.
consteval ArrayRow Array(UINTN base, UINTN width, EntryCount count, UINTN defaultValue,
                         UINTN source, bool oneSourceForAll = false) {
    if ((width != U8 && width != U16) || defaultValue >> (8 * width) != 0) {
        RowDoesNotMatchItsRange();
    }
    return {static_cast<UINT16>(base),         static_cast<UINT16>(source),
            static_cast<UINT16>(defaultValue), count,
            static_cast<UINT8>(width),         static_cast<UINT8>(oneSourceForAll ? 1 : 0)};
}

} // namespace records

// ---- Walkers ------------------------------------------------------------------------------------

// The number of entries each kind has room for in its record.
constexpr UINTN EntryRoom(EntryCount count) {
    switch (count) {
    case EntryCount::Group16Of12:
        return 16;
    case EntryCount::Group10Of6:
        return 10;
    case EntryCount::Group8Of3:
        return 8;
    case EntryCount::RootPorts:
        return 24;
    default:
        return 3;
    }
}

// The entries in use for each kind on the running platform, never more than the room.
struct EntryCounts {
    UINTN Used[5];
    UINTN Of(EntryCount count) const {
        UINTN used = Used[static_cast<UINT8>(count)];
        UINTN room = EntryRoom(count);
        return used < room ? used : room;
    }
};

// The images rows read, by Record; a null image skips its rows.
struct RecordImages {
    const UINT8* Of[records::RECORD_COUNT];
};

void WriteValues(UINT8* record, RowList<ValueRow> rows);
void ApplyCopies(UINT8* record, RowList<CopyRow> rows, const RecordImages& images);
// The copies of a conversion: every row reads the one "Setup" image.
void CopyFromSetup(UINT8* record, const UINT8* setup, RowList<CopyRow> rows);
void WriteArrayDefaults(UINT8* record, RowList<ArrayRow> rows, const EntryCounts& counts);
void CopyArrays(UINT8* record, const UINT8* source, RowList<ArrayRow> rows,
                const EntryCounts& counts);

// Zeroes [first..last] apart from the ranges listed in keep, which are in ascending order and
// apart (RangesAscending), so the gaps between them are zeroed run by run.
void ZeroRangeExcept(UINT8* record, UINTN first, UINTN last, RowList<ByteRange> keep);

// ---- Compile-time checks of the tables ----------------------------------------------------------

template <UINTN N> constexpr bool ValueRowsFit(const ValueRow (&rows)[N], UINTN recordSize) {
    for (const ValueRow& row : rows) {
        if (row.Last() >= recordSize) {
            return false;
        }
    }
    return true;
}

// Every row lies inside a destination of destinationSize bytes and inside its source record (or
// inside sourceSize bytes of it, when the table is applied to a block of a record).
template <UINTN N>
constexpr bool CopyRowsFit(const CopyRow (&rows)[N], UINTN destinationSize, UINTN sourceSize = 0) {
    for (const CopyRow& row : rows) {
        UINTN sourceLimit = sourceSize != 0 ? sourceSize : records::RECORD_SIZE[row.Source];
        UINTN sourceEnd = row.SourceFirst + row.SourceWidth * row.Fields();
        if (row.Last() >= destinationSize || sourceEnd > sourceLimit) {
            return false;
        }
    }
    return true;
}

template <UINTN N> constexpr bool CopyRowsDisjoint(const CopyRow (&rows)[N]) {
    for (UINTN a = 0; a < N; ++a) {
        for (UINTN b = a + 1; b < N; ++b) {
            if (rows[a].First <= rows[b].Last() && rows[b].First <= rows[a].Last()) {
                return false;
            }
        }
    }
    return true;
}

template <UINTN N> constexpr UINTN CopiedBytes(const CopyRow (&rows)[N]) {
    UINTN total = 0;
    for (const CopyRow& row : rows) {
        total += row.Bytes();
    }
    return total;
}

template <typename Row, UINTN N> constexpr UINTN FieldCount(const Row (&rows)[N]) {
    UINTN fields = 0;
    for (const Row& row : rows) {
        fields += row.Fields();
    }
    return fields;
}

template <UINTN N> constexpr bool ArrayRowsFit(const ArrayRow (&rows)[N], UINTN recordSize) {
    for (const ArrayRow& row : rows) {
        UINTN room = EntryRoom(row.Count);
        UINTN sourceEnd =
            row.OneSourceForAll ? row.Source + row.Width : row.Source + row.Width * room;
        if (row.Base + row.Width * room > recordSize || sourceEnd > SETUP_VARIABLE_SIZE) {
            return false;
        }
    }
    return true;
}

template <UINTN N> constexpr bool RangesAscending(const ByteRange (&ranges)[N]) {
    for (UINTN i = 0; i < N; ++i) {
        if (ranges[i].First > ranges[i].Last || (i > 0 && ranges[i].First <= ranges[i - 1].Last)) {
            return false;
        }
    }
    return true;
}

// True when no row writes inside any of the ranges.
template <UINTN N, UINTN M>
constexpr bool ValueRowsAvoid(const ValueRow (&rows)[N], const ByteRange (&ranges)[M]) {
    for (const ValueRow& row : rows) {
        for (const ByteRange& range : ranges) {
            if (row.First <= range.Last && range.First <= row.Last()) {
                return false;
            }
        }
    }
    return true;
}
