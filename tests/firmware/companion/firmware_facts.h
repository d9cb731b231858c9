// What the companion reads from the firmware and prints: the installed ACPI tables, the driver's
// NVS area and variable, and the platform facts the driver reads (CPUID, MSR, PCD answers,
// processors, PCI functions), each as "fw:" lines that acpipub_fwtool reads back.
#pragma once

#include "uefi/efi_protocols.h"

void BindFirmwareFacts(EFI_SYSTEM_TABLE* SystemTable);

// Every table the ACPI SDT protocol hands out, in index order ("fw:table sdt ...").
EFI_STATUS PrintSdtTables();
// The tables the operating system finds from the RSDP: the XSDT's and the RSDT's entries, the
// XSDT and RSDT themselves, and the FACS and DSDT that the first FADT names.
EFI_STATUS PrintOsView();
// The NVS area through the driver's protocol, with the memory type of its pages, and the
// variable "ZubEntryS3Addr".
EFI_STATUS PrintDriverResults();
// CPUID leaf 1, MSR 0xCE, the PCD answers, the processors, the PCI I/O functions and the PCI
// configuration bytes of the functions the driver probes.
void PrintPlatformFacts();

// Asks the ACPI Table protocol to install a copy of each installed FADT, FACS and DSDT again
// and prints its answers ("fw:second-install SIG STATUS"): the test's board describes a table
// service that refuses them. A service that accepts one is left with the copy installed.
void ProbeSecondInstalls();

// Uninstalls every table of the firmware's own of which the test board brings its own (the
// FADT, FACS, DSDT, MADT and HPET), then installs Dsdt, the test board's DSDT: "fw:uninstall
// SIG STATUS" for each, "fw:install DSDT STATUS".
EFI_STATUS ReplaceFirmwareTables(const UINT8* Dsdt, UINTN Size);

// The board xHCI PCD's answer (Get64 of token 288); 0 without a PCD protocol.
UINT64 ReadBoardXhciPcd();
