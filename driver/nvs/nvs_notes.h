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
// A gate on a record that is missing reads nothing and does not hold (Missing).
// The other readings a writer decides on, or prints as its input, are noted the same way, each
// under the driver object that names it (Holds: whether the writer went on):
//  - SUPER_IO_PROBE: Input the SuperIoChip the probe found, Holds whether it found one; its
//    DataPort member: each byte read from the data port; its NoChip member: the byte read from
//    the index port, which NoChip is tested against; the SuperIoProbe step: whether CPU IO2 is
//    there (Holds), before any access;
//  - a PackedPart: the value it gave its field (before the or with the other parts);
//  - a PlatformSourceRow: the value its source gave, before the mask;
//  - the PciSeriesByteRow: Device the function's vendor id (Holds: present), the row itself the
//    chipset series (Holds: H), the Register member read the byte before the mask;
//  - a RootPortRow: the root-port count asked before each port, At the port, Holds whether the
//    port is written;
//  - SLOT_COUNT_OFFSET: a slot block's count, At the slot's first byte, Holds whether it is used;
//  - a BLOCK_NAMES entry: the name's characters before its 0, At its place, Holds whether it fit;
//  - GUID_NVS: a GUID entry's enable byte (Holds: not 0), GUID_NVS_SIZE: the status of its text's
//    parse (Holds: parsed), each At the entry's field;
//  - the LocateRecord step: the status of the HOB lookup, Holds whether the record was found,
//    Missing when there is no HOB list;
//  - the PcdSteps step: whether the PCD protocol is there (Holds);
//  - a MmioDwordsRow or PcdPairRow: the token value that enables it (Holds: not 0);
//  - a SerialPortVariable: the first byte read (0 when the read failed), Size the size the read
//    returned, Holds whether it succeeded, Missing when there is no such variable.
struct NvsGateNote {
    UINT64 Input;
    UINT32 Size;
    UINT16 At;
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
void NoteGate(const void* G, UINT64 Input, bool Holds, bool Missing = false, UINTN At = 0,
              UINTN Size = 0);
inline void NoteGate(const Gate& G, UINT64 Input, bool Holds, bool Missing) {
    NoteGate(static_cast<const void*>(&G), Input, Holds, Missing);
}

// Whether notes are kept; the callers skip what they would gather only for them.
[[gnu::always_inline]] inline bool NotesKept() {
    return Firmware().Recorder().Keeps();
}

} // namespace nvs
