// What the driver tells about its own work, for the tools that explain a run: the rule that gave
// each table its version mask, which walk over a storage file reads the sections that follow,
// the records the setup import left, every write of the NVS area
// with the row or step that made it, and every gate a writer read. Each note is a kind, the
// thing it is about and a body whose type the kind names (declared by the subsystem that notes
// it). A host model keeps them; the firmware binding keeps none, and since its Keeps answers
// false in the one implementation the image holds, link-time optimisation removes the notes and
// whatever was gathered only for them.
#pragma once

#include "driver/core/efi_types.h"

enum class RunNoteKind : UINT8 {
    TableDecision,  // Subject: the section buffer; Body: TableDecision (acpi/table_decision.h)
    StartupRecords, // Subject: null; Body: StartupRecords (config/config_records.h)
    NvsWrite,       // Subject: the row or step that wrote; Body: NvsWriteNote (nvs/nvs_notes.h)
    NvsGate,        // Subject: the gate read; Body: NvsGateNote (nvs/nvs_notes.h)
    StorageWalk,    // Subject: the file's GUID; Body: StorageWalk (acpi/table_decision.h)
    PcdRead,        // Subject: null; Body: PcdReadNote (core/pcd_access.h)
};

class RunRecorder {
public:
    // Whether notes are kept. Where they are not, the driver gathers nothing for them.
    virtual bool Keeps() = 0;
    virtual void Note(RunNoteKind Kind, const void* Subject, const void* Body) = 0;

protected:
    ~RunRecorder() = default;
};
