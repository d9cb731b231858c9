/*
 * Walks copy rows and constant rows in list order, writing fields into a byte area, so where rows
 * overlap the later one wins.
 */
#include "driver/nvs/nvs_field_tables.h"

#include "driver/core/bytes.h"

namespace nvs {

void ApplyCopies(UINT8* destination, const RowList<Copy>& list, const Sources& sources) {
    for (UINTN r = 0; r < list.Count; ++r) {
        const Copy& row = list.Rows[r];
        const UINT8* source = sources.Of[row.Source];
        // A missing source leaves its rows' destination fields as they were.
        if (source == nullptr) {
            continue;
        }
        for (UINTN i = 0; i < row.Count; ++i) {
            // Each side steps by its own width: with SourceWidth 1 and Width 2, source byte i
            // lands at Destination + 2i.
            UINT64 value =
                ReadWidth(source, row.SourceOffset + i * row.SourceWidth, row.SourceWidth);
            WriteWidth(destination, row.Destination + i * row.Width, row.Width, value);
        }
    }
}

void WriteConstants(UINT8* nvs, const RowList<Constant>& list) {
    for (UINTN r = 0; r < list.Count; ++r) {
        const Constant& row = list.Rows[r];
        UINTN index = 0;
        // Last is the offset where the last field starts: First 0x10, Last 0x14, Width 2 gives
        // three fields, so Values needs one entry or at least three.
        for (UINTN offset = row.First; offset <= row.Last; offset += row.Width, ++index) {
            UINT32 value = row.ValueCount == 1 ? row.Values[0] : row.Values[index];
            WriteWidth(nvs, offset, row.Width, value);
        }
    }
}

} // namespace nvs
