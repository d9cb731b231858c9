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

struct AcpiState {
    void* SdtProtocol;   // EFI_ACPI_SDT_PROTOCOL, cached by LocateAcpiProtocols
    void* TableProtocol; // EFI_ACPI_TABLE_PROTOCOL, cached by LocateAcpiProtocols
    ProcessorEntry ProcessorTable[MAX_ORDERED_PROCESSORS];
    OrderedProcessorEntry OrderedProcessorList[MAX_ORDERED_PROCESSORS];
    UINT8 BootApicId;
    UINT8 BootPackage;
};

inline void ResetAcpiState(AcpiState&) {} // all zero at load

// The driver's one AcpiState (defined with ModuleState).
AcpiState& Acpi();
