#include "driver/acpi/acpi_tables.h"

EFI_STATUS UpdateFadt() { return EFI_SUCCESS; }
