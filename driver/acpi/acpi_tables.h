// ACPI table publication: the layouts it reads tables by (one header per structure), version
// masks, decision records, and the operations of the table loader, patchers and FADT update.
#pragma once

#include "driver/acpi/acpi_header.h"
#include "driver/acpi/facs_layout.h"
#include "driver/acpi/fadt_layout.h"
#include "driver/acpi/hpet_layout.h"
#include "driver/acpi/madt_layout.h"
#include "driver/acpi/table_decision.h"
#include "driver/core/efi_types.h"
#include "driver/core/row_list.h"

// A real table service lists a few dozen tables; a walk by index over its list stops after this
// many, so a service that never answers EFI_NOT_FOUND cannot hold the driver forever.
constexpr UINTN ACPI_TABLE_INDEX_LIMIT = 1024;

// Version masks the patcher hands the loader.
constexpr EFI_ACPI_TABLE_VERSION ACPI_VERSIONS_1_0B_TO_3_0 =
    EFI_ACPI_TABLE_VERSION_1_0B | EFI_ACPI_TABLE_VERSION_2_0 | EFI_ACPI_TABLE_VERSION_3_0; // 14

// Loads, patches and installs every RAW section of one storage file. Always EFI_SUCCESS.
EFI_STATUS InstallStorageFileTables(const EFI_GUID* FileGuid);
// Installs, unpatched, the board xHCI SSDT whose OemTableId PCD token 288 names.
void InstallBoardXhciSsdt();
// Locates and caches the ACPI SDT and ACPI Table protocols (AcpiState).
void LocateAcpiProtocols();
// A pool copy of the first installed FACP in GetAcpiTable index order, as a view of its Length;
// the caller frees its Data(). *Copy is empty when the allocation fails. EFI_NOT_READY without
// the SDT protocol.
EFI_STATUS GetFadtCopy(MutableByteView* Copy, UINTN* TableKey);
// The installed table at Address, mapped as a view of its whole Length; empty when its header or
// body is not backed by memory or its Length is below the header size.
MutableByteView MapAcpiTable(EFI_PHYSICAL_ADDRESS Address);
// Sets the header Checksum so that all Length bytes of the table sum to zero (ACPI 6.5, 5.2.6).
void SetAcpiChecksum(UINT8* Table, UINTN Length);

// --- Storage files -------------------------------------------------------------------------
// The protocol instance of the first handle (ProbeForFile false), or of the first firmware
// volume that holds FileGuid (ProbeForFile true). Frees HandleBuffer in every case.
EFI_STATUS FindProtocolInstance(const EFI_GUID* ProtocolGuid, const EFI_GUID* FileGuid,
                                void** Interface, bool ProbeForFile, EFI_STATUS SearchStatus,
                                EFI_HANDLE* HandleBuffer, UINTN HandleCount);

// --- Table patcher -------------------------------------------------------------------------
constexpr UINT32 ACPI_CREATOR_REVISION = 95;
constexpr UINT64 HPET_BASE_DEFAULT = 0xFED00000ull;
constexpr UINT16 SIDEBAND_HPET_CONFIG = 0x60;

// True when CPUID leaf 1 EAX names a processor of the second generation.
bool IsSecondGeneration(UINT32 ProcessorSignature);
// Gives the table in Table[0, BufferSize) the platform's header identity, applies the change its
// Signature calls for and sets *Decision: the version mask, the rule that decided it and what
// that rule read. A buffer that does not hold a whole table (WholeTable) is left untouched
// and marked EFI_ACPI_TABLE_VERSION_NONE. Always EFI_SUCCESS.
EFI_STATUS PatchAcpiTable(UINT8* Table, UINTN BufferSize, TableDecision* Decision);

// --- AML rename rules ----------------------------------------------------------------------
// When a rule applies, as a SystemConfig byte read at GateOffset.
enum class RuleGate : UINT8 { Always, WhenZero, WhenNotZero };
enum class RuleAction : UINT8 {
    Rename,                    // first character of the name becomes 'X'
    RenameAndSetPending,       // rename, then the next pending-gated rule may act
    RenameIfPendingAndClear,   // rename only while pending, then clear it
    HideProcessorDependencies, // rename every "_DEP" within 20 bytes after the name
    FixNvsRegion,              // point the operation region at the Global NVS area
};
// One row of a rule table: the names Name..LastName (they differ at most in the last character),
// the AML opcode that must stand Distance bytes before the name (Distance 0: no test), the gate
// and the action.
struct RenameRule {
    char Name[5];
    char LastName[5];
    UINT8 Opcode;
    UINT8 Distance;
    RuleGate Gate;
    UINT16 GateOffset;
    RuleAction Action;
};
struct RenameScanPlan; // driver/acpi/rename_scan_plan.h
// A rule table and the scan's plan of it, made at compile time (PlanRenameScan); a table without
// one is scanned position by position.
struct RenameRuleTable {
    const RenameRule* Rows;
    UINTN Count;
    const RenameScanPlan* Plan;

    constexpr const RenameRule* begin() const { return Rows; }
    constexpr const RenameRule* end() const { return Rows + Count; }
};
constexpr UINTN PROCESSOR_DEPENDENCY_WINDOW = 20;
constexpr UINTN NVS_REGION_OFFSET = 6;  // DWord constant after the region space and 0x0C
constexpr UINTN NVS_REGION_LENGTH = 11; // Word constant after 0x0B
constexpr UINT8 AML_DWORD_PREFIX = 0x0C;
constexpr UINT8 AML_WORD_PREFIX = 0x0B;

// Scans every position of Table, a whole table's view (WholeTable: it ends at the table's own
// Length), and applies the first rule whose name, opcode test and gate match there.
void ApplyRenameRules(MutableByteView Table, const RenameRuleTable& Rules);
extern const RenameRuleTable DSDT_RENAME_RULES;
extern const RenameRuleTable THERMAL_MTQ_RENAME_RULES;
extern const RenameRuleTable THERMAL_GHX_RENAME_RULES;
// What the installed DSDT's patch found; the values are kept stable (decision records carry them).
enum class DsdtPatchOutcome : UINT8 {
    Patched = 0,       // the DSDT the FADT names was scanned and its checksum brought up to date
    NoFadt = 1,        // no FADT is installed (or the ACPI SDT protocol could not copy one)
    NoDsdtAddress = 2, // the FADT's DSDT field is 0, or the FADT is too short to hold it
    NotADsdt = 3,      // the FADT's DSDT address holds no installed DSDT
    NoNvsRegion = 4,   // scanned as Patched, but no GNVS region in the form the fix-up reads was
                       // there, so the region keeps the address and length it was built with
};
// Hides objects in, and fixes the GNVS region of, the DSDT the installed FADT points to; then
// brings its checksum up to date. Does nothing without a sound FADT and DSDT, and says which.
DsdtPatchOutcome PatchInstalledDsdt();

// --- SSDT selection ------------------------------------------------------------------------
constexpr UINTN PCD_THERMAL_TABLE_MTQ = 290;
constexpr UINTN PCD_BOARD_XHCI_SSDT_ID = 288;
// Decides by the stored OemTableId whether the SSDT is installed, and hides the switched-off
// cooling objects of the chosen thermal SSDT. An id no rule names keeps the version mask it came
// with.
void SelectSsdt(MutableByteView Table, TableDecision* Decision);

// How an RTD3 SSDT earns its installation once the RTD3 switch is on.
enum class Rtd3Condition : UINT8 { Token, BoardNotListed, Never };
struct Rtd3Rule {
    char OemTableId[9];
    Rtd3Condition Condition;
    UINT16 Token;
};
extern const RowList<Rtd3Rule> RTD3_SSDT_RULES;
// Board ids (PlatformInfo[0x04]) for which "OEM_RTD3" is not installed.
extern const RowList<UINT16> BOARDS_WITHOUT_OEM_RTD3_SSDT;

// --- MADT processor order ------------------------------------------------------------------
// Fills ProcessorTable from MP services and orders the boot package's processors into
// OrderedProcessorList. EFI_OUT_OF_RESOURCES when the information buffer cannot be had.
EFI_STATUS BuildProcessorOrder(void* MpServices, UINTN NumberOfProcessors);
// Rewrites the Processor Local APIC structures of the MADT (a whole table's view) in
// OrderedProcessorList order.
void RewriteMadtLocalApics(MutableByteView Madt, UINTN NumberOfProcessors);

// Updates and reinstalls the installed FADTs at End-of-DXE. Always EFI_SUCCESS.
EFI_STATUS UpdateFadt();
