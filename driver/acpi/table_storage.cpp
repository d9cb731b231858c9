#include "driver/acpi/acpi_tables.h"

EFI_STATUS InstallStorageFileTables(const EFI_GUID*) { return EFI_SUCCESS; }

void InstallBoardXhciSsdt() {}
