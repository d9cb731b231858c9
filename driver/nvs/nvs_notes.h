// The notes the NVS fills give the run's recorder (driver/core/run_recorder.h): each write of the
// area, by the row or step that made it, and each gate a writer read. A note's subject is the
// address of the driver's own row, so a tool that lists the same rows tells which one wrote:
//  - a value, copy, packed, PCD, platform-source, Super-I/O or serial-port row: the row itself;
//  - a choice of a select row: the Then or the Else member of the row, whichever was written;
//  - the zeroing of a gated copy list whose gate did not hold: the GatedCopies step;
//  - the PCI series byte: the member of Register it read;
//  - a root port: the RootPortRow;
//  - the device blocks' own writes: the constants that lay them out (SLOT_EXTENSION_NVS for a
//    slot block's marker and extension, SLOT_ARRAY_SOURCE for a used slot's byte, EMPTY_SLOT[a]
//    for an unused one's, NAMED_MARKER, NAMED_INDEX, NAMED_EXTENSION_NVS, the BLOCK_NAMES entry
//    of a name); the GUID fields: GUID_NVS for the first half, GUID_NVS_SIZE for the second.
#pragma once

#include "driver/config/record_tables.h"
#include "driver/core/driver_state.h"
#include "driver/core/efi_types.h"
#include "driver/core/firmware_services.h"
#include "driver/core/row_list.h"

namespace nvs {

struct Gate;

// Bytes [Destination, Destination + Size) of the area as the writer left them.
struct NvsWriteNote {
    UINT16 Destination;
    UINT16 Size;
    const UINT8* Bytes;
};
// What a gate read (a record byte, the register, or the PCD boolean as 0 or 1) and whether it held.
// The Super-I/O probe notes itself the same way: subject SUPER_IO_PROBE, Input the SuperIoChip it
// found, Holds whether it found one.
// A gate on a record that is missing reads nothing and does not hold (Missing).
struct NvsGateNote {
    UINT64 Input;
    BOOLEAN Holds;
    BOOLEAN Missing;
};

void NoteWrite(const void* Writer, const UINT8* Nvs, UINTN Destination, UINTN Size);
// Each row of the list, as WriteValues wrote it.
void NoteValues(const UINT8* Nvs, RowList<ValueRow> Rows);
// Each row of the list whose source is there, as ApplyCopies wrote it; Base is where the list's
// offsets start in the area.
void NoteCopies(const UINT8* Nvs, RowList<CopyRow> Rows, const RecordImages& Images,
                UINTN Base = 0);
void NoteGate(const void* G, UINT64 Input, bool Holds, bool Missing);
inline void NoteGate(const Gate& G, UINT64 Input, bool Holds, bool Missing) {
    NoteGate(static_cast<const void*>(&G), Input, Holds, Missing);
}

// Whether notes are kept; the callers skip what they would gather only for them.
[[gnu::always_inline]] inline bool NotesKept() {
    return Firmware().Recorder().Keeps();
}

} // namespace nvs
