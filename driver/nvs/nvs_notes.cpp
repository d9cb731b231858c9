#include "driver/nvs/nvs_notes.h"

void nvs::NoteWrite(const void* Writer, const UINT8* Nvs, UINTN Destination, UINTN Size) {
    if (!NotesKept()) {
        return;
    }
    NvsWriteNote note = {static_cast<UINT16>(Destination), static_cast<UINT16>(Size),
                         Nvs + Destination};
    Firmware().Recorder().Note(RunNoteKind::NvsWrite, Writer, &note);
}

void nvs::NoteValues(const UINT8* Nvs, RowList<ValueRow> Rows) {
    if (!NotesKept()) {
        return;
    }
    for (const ValueRow& row : Rows) {
        NoteWrite(&row, Nvs, row.First, row.Fields() * row.Width);
    }
}

void nvs::NoteCopies(const UINT8* Nvs, RowList<CopyRow> Rows, const RecordImages& Images,
                     UINTN Base) {
    if (!NotesKept()) {
        return;
    }
    for (const CopyRow& row : Rows) {
        if (Images.Of[row.Source] != nullptr) {
            NoteWrite(&row, Nvs, Base + row.First, row.Bytes());
        }
    }
}

void nvs::NoteGate(const void* G, UINT64 Input, bool Holds, bool Missing, UINTN At, UINTN Size) {
    if (!NotesKept()) {
        return;
    }
    NvsGateNote note = {Input, static_cast<UINT32>(Size), static_cast<UINT16>(At), Holds, Missing};
    Firmware().Recorder().Note(RunNoteKind::NvsGate, G, &note);
}
