// The small mechanism every conversion is written in: constant tables of value runs, copy runs and
// per-entry arrays, walked by one function each. Every row names offsets exactly as the record
// layouts do ("[first..last]"), so a row can be checked against its layout by reading it.
//
// The constexpr checks at the bottom let each conversion prove at compile time that its rows stay
// inside the record and inside the "Setup" image, and that its copy runs are of equal length and
// do not overlap: a hook never writes outside its record and never reads past the image.
#pragma once

#include "driver/config/config_records.h"
#include "driver/core/bytes.h"
#include "driver/core/efi_types.h"

// [First..Last] receives Value in every element of Width bytes ("1 each", "u16 0xA each").
struct ValueRun {
    UINT16 First;
    UINT16 Last;
    UINT8 Width;
    UINT32 Value;
};

// Record[First..Last] <- Setup[SourceFirst..SourceLast], byte for byte.
struct CopyRun {
    UINT16 First;
    UINT16 Last;
    UINT16 SourceFirst;
    UINT16 SourceLast;
};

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
    UINT8 Width;
    EntryCount Count;
    UINT32 Default;
    UINT16 Source;
    bool OneSourceForAll;
};

// A byte range that a table leaves alone.
struct ByteRange {
    UINT16 First;
    UINT16 Last;
};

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

template <UINTN N> void WriteValueRuns(UINT8* record, const ValueRun (&rows)[N]) {
    for (const ValueRun& row : rows) {
        for (UINTN offset = row.First; offset + row.Width <= UINTN{row.Last} + 1u;
             offset += row.Width) {
            WriteWidth(record, offset, row.Width, row.Value);
        }
    }
}

template <UINTN N> void CopyRuns(UINT8* record, const UINT8* source, const CopyRun (&rows)[N]) {
    for (const CopyRun& row : rows) {
        CopyBytes(record + row.First, source + row.SourceFirst, UINTN{row.Last} - row.First + 1u);
    }
}

template <UINTN N>
void WriteArrayDefaults(UINT8* record, const ArrayRow (&rows)[N], const EntryCounts& counts) {
    for (const ArrayRow& row : rows) {
        UINTN used = counts.Of(row.Count);
        for (UINTN i = 0; i < used; ++i) {
            WriteWidth(record, row.Base + row.Width * i, row.Width, row.Default);
        }
    }
}

template <UINTN N>
void CopyArrays(UINT8* record, const UINT8* source, const ArrayRow (&rows)[N],
                const EntryCounts& counts) {
    for (const ArrayRow& row : rows) {
        UINTN used = counts.Of(row.Count);
        for (UINTN i = 0; i < used; ++i) {
            UINTN from = row.OneSourceForAll ? row.Source : row.Source + row.Width * i;
            CopyBytes(record + row.Base + row.Width * i, source + from, row.Width);
        }
    }
}

// Zeroes [first..last] apart from the ranges listed in keep, which are in ascending order and
// apart (RangesAscending), so the gaps between them are zeroed run by run.
template <UINTN N>
void ZeroRangeExcept(UINT8* record, UINTN first, UINTN last, const ByteRange (&keep)[N]) {
    UINTN from = first;
    for (const ByteRange& range : keep) {
        if (from > last) {
            return;
        }
        if (range.First > from) {
            UINTN end = range.First <= last ? range.First : last + 1;
            SetBytes(record + from, 0, end - from);
        }
        if (UINTN{range.Last} + 1 > from) {
            from = UINTN{range.Last} + 1;
        }
    }
    if (from <= last) {
        SetBytes(record + from, 0, last + 1 - from);
    }
}

// --- Compile-time checks of the tables -------------------------------------------------------

constexpr bool ValidWidth(UINTN width) {
    return width == 1 || width == 2 || width == 4;
}

template <UINTN N> constexpr bool ValueRunsFit(const ValueRun (&rows)[N], UINTN recordSize) {
    for (const ValueRun& row : rows) {
        if (!ValidWidth(row.Width) || row.First > row.Last || row.Last >= recordSize ||
            (UINTN{row.Last} - row.First + 1u) % row.Width != 0 ||
            (row.Width < 4 && row.Value >> (8 * row.Width) != 0)) {
            return false;
        }
    }
    return true;
}

template <UINTN N> constexpr bool CopyRunsFit(const CopyRun (&rows)[N], UINTN recordSize) {
    for (const CopyRun& row : rows) {
        if (row.First > row.Last || row.SourceFirst > row.SourceLast || row.Last >= recordSize ||
            row.SourceLast >= SETUP_VARIABLE_SIZE ||
            row.Last - row.First != row.SourceLast - row.SourceFirst) {
            return false;
        }
    }
    return true;
}

template <UINTN N> constexpr bool CopyRunsDisjoint(const CopyRun (&rows)[N]) {
    for (UINTN a = 0; a < N; ++a) {
        for (UINTN b = a + 1; b < N; ++b) {
            if (rows[a].First <= rows[b].Last && rows[b].First <= rows[a].Last) {
                return false;
            }
        }
    }
    return true;
}

template <UINTN N> constexpr UINTN CopiedBytes(const CopyRun (&rows)[N]) {
    UINTN total = 0;
    for (const CopyRun& row : rows) {
        total += UINTN{row.Last} - row.First + 1u;
    }
    return total;
}

template <UINTN N> constexpr bool ArrayRowsFit(const ArrayRow (&rows)[N], UINTN recordSize) {
    for (const ArrayRow& row : rows) {
        UINTN room = EntryRoom(row.Count);
        UINTN sourceEnd =
            row.OneSourceForAll ? row.Source + row.Width : row.Source + row.Width * room;
        if (!ValidWidth(row.Width) || row.Base + row.Width * room > recordSize ||
            sourceEnd > SETUP_VARIABLE_SIZE ||
            (row.Width < 4 && row.Default >> (8 * row.Width) != 0)) {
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
constexpr bool ValueRunsAvoid(const ValueRun (&rows)[N], const ByteRange (&ranges)[M]) {
    for (const ValueRun& row : rows) {
        for (const ByteRange& range : ranges) {
            if (row.First <= range.Last && range.First <= row.Last) {
                return false;
            }
        }
    }
    return true;
}
