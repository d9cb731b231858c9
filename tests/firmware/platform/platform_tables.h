// The test platform's own ACPI driver: what a real platform's ACPI driver does before acpipub runs,
// and OVMF lacks. It installs the tables of its own FFS file (its RAW sections, in order) through
// the ACPI Table protocol: the platform's DSDT, and the tables Linux needs beside the driver's.
// Dispatched in the same pass as acpipub and just before it (its dependency expression is the
// driver's and the ACPI Table protocol, its place in the volume before the driver's), it also
// writes the PCD answers of the driver's tokens as they stand then to the firmware's debug port
// (0x402), as "fw:pcd TOKEN GET8 GET16 GET32 GET64 GETBOOL" lines in plain hex: a dynamic PCD's
// value depends on when it is read, and the prediction takes the answers the driver got.
#pragma once

#include "driver/core/efi_types.h"

// The driver's FFS file name; its RAW sections are the tables it installs.
inline constexpr EFI_GUID FIRMWARE_TEST_PLATFORM_FILE_GUID = {
    0x6a1d93c4, 0x2f7b, 0x4e58, {0x9c, 0x0a, 0x51, 0xd2, 0x8e, 0x37, 0xb4, 0x60}};
