// Module-wide state of the ACPI table publication: cached protocols and the processor order.
#pragma once

#include "driver/core/efi_types.h"

constexpr UINTN MAX_ORDERED_PROCESSORS = 8;

struct ProcessorEntry {
    UINT8 ApicId;
    UINT32 Enabled;
    UINT8 Package;
    UINT8 Core;
    UINT8 Thread;
};

struct OrderedProcessorEntry {
    UINT8 Package;
    UINT8 ApicId;
    UINT32 Flags;
};

// What the End-of-DXE handler's FACS hardware signature came to; the values are kept stable (the
// host tools report them). 0 is "the handler did not get to it".
enum class FacsSignatureOutcome : UINT8 {
    NotRun = 0,         // the End-of-DXE handler did not run
    Written = 1,        // the CRC-32 was written to the FACS
    NoPciIoHandles = 2, // LocateHandleBuffer found no PCI I/O handle
    NoBuffer = 3,       // the pool buffer of the signature's entries could not be allocated
    NoFadt = 4,         // no FADT copy could be made
    NoDsdtAddress = 5,  // the FADT is too short to hold the DSDT address
    NoFacs = 6,         // FIRMWARE_CTRL and X_FIRMWARE_CTRL name no FACS of a sound Length
    CrcFailed = 7,      // CalculateCrc32 failed; the old signature is kept
};

struct AcpiState {
    void* SdtProtocol;   // EFI_ACPI_SDT_PROTOCOL, cached by LocateAcpiProtocols
    void* TableProtocol; // EFI_ACPI_TABLE_PROTOCOL, cached by LocateAcpiProtocols
    ProcessorEntry ProcessorTable[MAX_ORDERED_PROCESSORS];
    OrderedProcessorEntry OrderedProcessorList[MAX_ORDERED_PROCESSORS];
    UINT8 BootApicId;
    UINT8 BootPackage;
    FacsSignatureOutcome FacsSignature; // set by the End-of-DXE handler
    bool NvsRegionFixed;                // the last DSDT scan pointed a GNVS region at the NVS area
};

inline void ResetAcpiState(AcpiState&) {} // all zero at load

// The driver's one AcpiState (defined with ModuleState).
AcpiState& Acpi();
