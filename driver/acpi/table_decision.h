// Why a storage-file table got the version mask it did: the rule of the patcher (or of the SSDT
// selection, or of the board xHCI walk) that decided, and the values that rule read. The loader
// notes every decision (RunNoteKind::TableDecision) together with the section
// buffer it was made for, so that a host run keeps it beside the section; real firmware drops
// it. The tools print these records; they never decide a table again.
#pragma once

#include "driver/core/driver_state.h"
#include "driver/core/efi_types.h"
#include "driver/core/firmware_services.h"

// Which walk over a storage file begins (noted as RunNoteKind::StorageWalk before its first
// read): the walk that installs the file's tables, or the one that looks for the board xHCI SSDT.
enum class StorageWalk : UINT8 { FileTables, BoardXhci };

// One id per rule that can decide a table. The values are kept stable: host records and tests
// name rules by them.
enum class TableRule : UINT8 {
    NotWholeTable = 0,  // the section is shorter than the header, or than the table's Length
    NoRule = 1,         // the signature has no rule that leaves the table out
    StorageDsdt = 2,    // a storage DSDT is never installed; the installed DSDT is patched instead
    Psdt = 3,           // a PSDT is installed for ACPI 1.0B only
    HpetSwitch = 4,     // the HPET table follows the ChipsetConfig HPET switch
    XhciSsdt = 5,       // an "xh_" SSDT is installed only by the board xHCI walk
    ThermalMtq = 6,     // "Ther_Mtq": installed when its PCD token is TRUE, then scanned
    ThermalGhx = 7,     // "Ther_Ghx": installed when that PCD token is FALSE, then scanned
    Rtd3Switch = 8,     // an RTD3 SSDT while the RTD3 switch is not 1
    Rtd3Token = 9,      // an RTD3 SSDT that its own PCD token admits
    Rtd3Board = 10,     // "OEM_RTD3": admitted unless the board is listed
    Rtd3Never = 11,     // an RTD3 SSDT that is never installed
    OtherSsdt = 12,     // an SSDT no rule names: installed as stored
    BoardXhciSsdt = 13, // the board xHCI walk: the section whose OemTableId the PCD token names
};

// Where a value a rule read came from; Where says which one.
enum class DecisionInputKind : UINT8 {
    SectionSize,    // bytes the section holds
    TableLength,    // the header's Length (0 when the section is too short to hold it)
    SystemConfig,   // SystemConfig[Where], u8
    ChipsetConfig,  // ChipsetConfig[Where], u8
    PcdBool,        // PCD token Where through GetBool (FALSE without a PCD protocol)
    Pcd64,          // PCD token Where through Get64 (0 without a PCD protocol)
    BoardId,        // PlatformInfo[Where], u16
    NoPlatformInfo, // there is no platform information record to read
    DsdtPatch,      // what the installed DSDT's patch found: a DsdtPatchOutcome
};

struct DecisionInput {
    DecisionInputKind Kind;
    UINT16 Where; // record offset or PCD token; 0 where the kind names one value
    UINT64 Value;
};

// The thermal rules read the most: their PCD token and the three cooling switches.
constexpr UINTN TABLE_DECISION_INPUTS = 4;

struct TableDecision {
    EFI_ACPI_TABLE_VERSION Version;
    TableRule Rule;
    UINT8 InputCount;
    DecisionInput Inputs[TABLE_DECISION_INPUTS];
};

inline void DecideTable(TableDecision* Decision, TableRule Rule, EFI_ACPI_TABLE_VERSION Version) {
    Decision->Rule = Rule;
    Decision->Version = Version;
}

// Adds what a rule read; a value read twice is recorded once, and nothing is recorded past the
// last slot.
void AddDecisionInput(TableDecision* Decision, DecisionInputKind Kind, UINT16 Where, UINT64 Value);

// What a rule read, added only when the run's recorder keeps notes. In the image the binding never
// does, which link-time optimisation sees through the inlined test (always inlined: at -Oz the
// test alone would be judged too costly): the calls go, and with them whatever was read only to
// be noted.
[[gnu::always_inline]] inline void
NoteDecisionInput(TableDecision* Decision, DecisionInputKind Kind, UINT16 Where, UINT64 Value) {
    if (Firmware().Recorder().Keeps()) {
        AddDecisionInput(Decision, Kind, Where, Value);
    }
}

// The first value of this kind the rule read, or null.
inline const DecisionInput* FindDecisionInput(const TableDecision& Decision,
                                              DecisionInputKind Kind) {
    for (UINTN i = 0; i < Decision.InputCount; ++i) {
        if (Decision.Inputs[i].Kind == Kind) {
            return &Decision.Inputs[i];
        }
    }
    return nullptr;
}
