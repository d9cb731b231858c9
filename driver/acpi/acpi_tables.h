// ACPI table publication: header fields, version masks, and the operations of the table loader,
// patchers and FADT update.
#pragma once

#include "driver/core/efi_types.h"
#include "driver/core/row_list.h"

// ACPI 6.5, 5.2.6: System Description Table Header.
constexpr UINTN ACPI_HEADER_SIZE = 36;
// A real table service lists a few dozen tables; a walk by index over its list stops after this
// many, so a service that never answers EFI_NOT_FOUND cannot hold the driver forever.
constexpr UINTN ACPI_TABLE_INDEX_LIMIT = 1024;
constexpr UINTN ACPI_HEADER_SIGNATURE = 0;
constexpr UINTN ACPI_HEADER_LENGTH = 4;
constexpr UINTN ACPI_HEADER_REVISION = 8;
constexpr UINTN ACPI_HEADER_CHECKSUM = 9;
constexpr UINTN ACPI_HEADER_OEM_ID = 10;
constexpr UINTN ACPI_HEADER_OEM_TABLE_ID = 16;
constexpr UINTN ACPI_HEADER_OEM_REVISION = 24;
constexpr UINTN ACPI_HEADER_CREATOR_ID = 28;
constexpr UINTN ACPI_HEADER_CREATOR_REVISION = 32;

// Version masks the patcher hands the loader.
constexpr EFI_ACPI_TABLE_VERSION ACPI_VERSIONS_1_0B_TO_3_0 =
    EFI_ACPI_TABLE_VERSION_1_0B | EFI_ACPI_TABLE_VERSION_2_0 | EFI_ACPI_TABLE_VERSION_3_0; // 14

// Loads, patches and installs every RAW section of one storage file. Always EFI_SUCCESS.
EFI_STATUS InstallStorageFileTables(const EFI_GUID* FileGuid);
// Installs, unpatched, the board xHCI SSDT whose OemTableId PCD token 288 names.
void InstallBoardXhciSsdt();
// Locates and caches the ACPI SDT and ACPI Table protocols (AcpiState).
void LocateAcpiProtocols();
// A pool copy of the first installed FACP in GetAcpiTable index order; the caller frees it.
// *Copy is null when the allocation fails. EFI_NOT_READY without the SDT protocol.
EFI_STATUS GetFadtCopy(UINT8** Copy, UINTN* TableKey);
// The installed table at Address, mapped for its whole Length; null when its header or body is
// not backed by memory or its Length is below the header size.
UINT8* MapAcpiTable(EFI_PHYSICAL_ADDRESS Address);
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
constexpr UINTN HPET_BASE_ADDRESS = 44; // u64 Address of the Base Address GAS at offset 40
constexpr UINTN HPET_MIN_LENGTH = 52;
constexpr UINT64 HPET_BASE_DEFAULT = 0xFED00000ull;
constexpr UINT16 SIDEBAND_HPET_CONFIG = 0x60;

// True when CPUID leaf 1 EAX names a processor of the second generation.
bool IsSecondGeneration(UINT32 ProcessorSignature);
// Gives the table in Table[0, BufferSize) the platform's header identity, applies the change its
// Signature calls for and sets *Version. A buffer that does not hold a whole table (shorter than
// the header, or than the table's own Length) is left untouched and marked
// EFI_ACPI_TABLE_VERSION_NONE. Always EFI_SUCCESS.
EFI_STATUS PatchAcpiTable(UINT8* Table, UINTN BufferSize, EFI_ACPI_TABLE_VERSION* Version);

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
using RenameRuleTable = RowList<RenameRule>;
constexpr UINTN PROCESSOR_DEPENDENCY_WINDOW = 20;
constexpr UINTN NVS_REGION_OFFSET = 6;  // DWord constant after the region space and 0x0C
constexpr UINTN NVS_REGION_LENGTH = 11; // Word constant after 0x0B
constexpr UINT8 AML_DWORD_PREFIX = 0x0C;
constexpr UINT8 AML_WORD_PREFIX = 0x0B;

// Scans every position of the table (its own Length) and applies the first rule whose name,
// opcode test and gate match there.
void ApplyRenameRules(UINT8* Table, const RenameRuleTable& Rules);
extern const RenameRuleTable DSDT_RENAME_RULES;
extern const RenameRuleTable THERMAL_MTQ_RENAME_RULES;
extern const RenameRuleTable THERMAL_GHX_RENAME_RULES;
// Hides objects in, and fixes the GNVS region of, the DSDT the installed FADT points to; then
// brings its checksum up to date. Does nothing without a sound FADT and DSDT.
void PatchInstalledDsdt();

// --- SSDT selection ------------------------------------------------------------------------
constexpr UINTN PCD_THERMAL_TABLE_MTQ = 290;
constexpr UINTN PCD_BOARD_XHCI_SSDT_ID = 288;
// Decides by the stored OemTableId whether the SSDT is installed, and hides the switched-off
// cooling objects of the chosen thermal SSDT.
void SelectSsdt(UINT8* Table, EFI_ACPI_TABLE_VERSION* Version);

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
constexpr UINTN MADT_FIRST_STRUCTURE = 44;
constexpr UINT8 MADT_PROCESSOR_LOCAL_APIC = 0;
constexpr UINTN MADT_LOCAL_APIC_LENGTH = 8;
// Fills ProcessorTable from MP services and orders the boot package's processors into
// OrderedProcessorList. EFI_OUT_OF_RESOURCES when the information buffer cannot be had.
EFI_STATUS BuildProcessorOrder(void* MpServices, UINTN NumberOfProcessors);
// Rewrites the MADT's Processor Local APIC structures in OrderedProcessorList order.
void RewriteMadtLocalApics(UINT8* Madt, UINTN NumberOfProcessors);

// Updates and reinstalls the installed FADTs at End-of-DXE. Always EFI_SUCCESS.
EFI_STATUS UpdateFadt();

// --- FADT fields (ACPI 6.5, 5.2.9): offsets from the table start -----------------------------
constexpr UINTN FADT_FIRMWARE_CTRL = 36;        // u32, physical address of the FACS
constexpr UINTN FADT_DSDT32 = 40;               // u32 DSDT
constexpr UINTN FADT_PREFERRED_PM_PROFILE = 45; // u8
constexpr UINTN FADT_PM1A_EVT_BLK = 56;         // u32, system I/O port
constexpr UINTN FADT_P_LVL3_LAT = 98;           // u16
constexpr UINTN FADT_IAPC_BOOT_ARCH = 109;      // u16
constexpr UINTN FADT_FLAGS = 112;               // u32
constexpr UINTN FADT_RESET_REG = 116;           // GAS
constexpr UINTN FADT_X_FIRMWARE_CTRL = 132;     // u64
constexpr UINTN FADT_X_DSDT = 140;              // u64
constexpr UINTN FADT_X_PM1A_EVT_BLK = 148;      // GAS
constexpr UINTN FADT_X_PM1B_EVT_BLK = 160;      // GAS
constexpr UINTN FADT_X_PM1A_CNT_BLK = 172;      // GAS
constexpr UINTN FADT_X_PM1B_CNT_BLK = 184;      // GAS
constexpr UINTN FADT_X_PM2_CNT_BLK = 196;       // GAS
constexpr UINTN FADT_X_PM_TMR_BLK = 208;        // GAS
constexpr UINTN FADT_X_GPE0_BLK = 220;          // GAS
constexpr UINTN FADT_X_GPE1_BLK = 232;          // GAS
constexpr UINTN FADT_SLEEP_CONTROL_REG = 244;   // GAS
constexpr UINTN FADT_SLEEP_STATUS_REG = 256;    // GAS, ends at 268

constexpr UINT16 FADT_IAPC_BOOT_ARCH_PCIE_ASPM_CONTROLS = 1u << 4;
constexpr UINT32 FADT_FLAG_PWR_BUTTON = 1u << 4;
constexpr UINT32 FADT_FLAG_DCK_CAP = 1u << 9;
constexpr UINT32 FADT_FLAG_LOW_POWER_S0_IDLE_CAPABLE = 1u << 21;
constexpr UINT8 FADT_PM_PROFILE_DESKTOP = 1;

// Generic Address Structure (ACPI 6.5, 5.2.3.2).
constexpr UINTN GAS_SIZE = 12;
constexpr UINTN GAS_ADDRESS_SPACE_ID = 0;
constexpr UINTN GAS_REGISTER_BIT_WIDTH = 1;
constexpr UINTN GAS_REGISTER_BIT_OFFSET = 2;
constexpr UINTN GAS_ACCESS_SIZE = 3;
constexpr UINTN GAS_ADDRESS = 4; // u64
constexpr UINT8 GAS_SPACE_SYSTEM_IO = 1;

// FACS (ACPI 6.5, 5.2.10).
constexpr UINTN FACS_LENGTH = 4;             // u32
constexpr UINTN FACS_HARDWARE_SIGNATURE = 8; // u32
