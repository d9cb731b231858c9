/*
 * Applies row tables to byte images: fixed values, copies and per-entry arrays cut to the running
 * platform's counts. The walkers do not check offsets against a record's size; they rely on the
 * compile-time checks made where a table is defined. Rows are applied in table order and simply
 * overwrite, so callers write defaults before copies.
 */
#include "driver/config/record_tables.h"

void WriteValues(UINT8* record, RowList<ValueRow> rows) {
    for (const ValueRow& row : rows) {
        for (UINTN i = 0; i < row.Fields(); ++i) {
            WriteWidth(record, row.First + i * row.Width, row.Width, row.Value);
        }
    }
}

void ApplyCopies(UINT8* record, RowList<CopyRow> rows, const RecordImages& images) {
    for (const CopyRow& row : rows) {
        const UINT8* source = images.Of[row.Source];
        if (source == nullptr) {
            continue;
        }
        if (row.Width == row.SourceWidth) { // little-endian fields of one width: a byte copy
            CopyBytes(record + row.First, source + row.SourceFirst, row.Bytes());
            continue;
        }
        // Widths differ only when widening: a u8 0x5A copied to a u32 field is stored as 5A 00 00
        // 00.
        for (UINTN i = 0; i < row.Fields(); ++i) {
            UINT64 value =
                ReadWidth(source, row.SourceFirst + i * row.SourceWidth, row.SourceWidth);
            WriteWidth(record, row.First + i * row.Width, row.Width, value);
        }
    }
}

void CopyFromSetup(UINT8* record, const UINT8* setup, RowList<CopyRow> rows) {
    // The other images stay null, so a row naming another record is skipped.
    RecordImages images = {};
    images.Of[records::SETUP] = setup;
    ApplyCopies(record, rows, images);
}

void WriteArrayDefaults(UINT8* record, RowList<ArrayRow> rows, const EntryCounts& counts) {
    for (const ArrayRow& row : rows) {
        UINTN used = counts.Of(row.Count);
        for (UINTN i = 0; i < used; ++i) {
            WriteWidth(record, row.Base + row.Width * i, row.Width, row.Default);
        }
    }
}

// The source must not be null; unlike ApplyCopies, there is no test.
void CopyArrays(UINT8* record, const UINT8* source, RowList<ArrayRow> rows,
                const EntryCounts& counts) {
    for (const ArrayRow& row : rows) {
        UINTN used = counts.Of(row.Count);
        for (UINTN i = 0; i < used; ++i) {
            UINTN from = row.OneSourceForAll ? row.Source : row.Source + row.Width * i;
            CopyBytes(record + row.Base + row.Width * i, source + from, row.Width);
        }
    }
}

void ZeroRangeExcept(UINT8* record, UINTN first, UINTN last, RowList<ByteRange> keep) {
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
