// The End-of-DXE handler: FADT update, serial-port flags, FACS hardware signature.
#pragma once

#include "driver/core/efi_types.h"

void OnEndOfDxe(EFI_EVENT Event, void* Context);
