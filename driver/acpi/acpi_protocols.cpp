#include "driver/acpi/acpi_tables.h"

void LocateAcpiProtocols() {}

EFI_STATUS GetFadtCopy(UINT8** Copy, UINTN*) {
    *Copy = nullptr;
    return EFI_NOT_READY;
}
