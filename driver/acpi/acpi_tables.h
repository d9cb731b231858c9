// ACPI table publication: header fields, version masks, and the operations of the table loader,
// patchers and FADT update.
#pragma once

#include "driver/core/efi_types.h"

// ACPI 6.5, 5.2.6: System Description Table Header.
constexpr UINTN ACPI_HEADER_SIZE = 36;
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
const UINT8* MapAcpiTable(EFI_PHYSICAL_ADDRESS Address);
// Updates and reinstalls the installed FADTs at End-of-DXE. Always EFI_SUCCESS.
EFI_STATUS UpdateFadt();
