// The image entry point and the start-up sequence.
#pragma once

#include "driver/core/efi_types.h"

class FirmwareServices;
class PlatformHardware;

// The firmware's entry to the image. The binding (real firmware or a host model) hands in the two
// interfaces; the module state is put back to "image just loaded" before anything runs.
EFI_STATUS ImageEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable,
                           FirmwareServices& Services, PlatformHardware& Hardware);

// The start-up sequence: the whole life of the driver apart from the End-of-DXE handler.
EFI_STATUS DriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

// Name of the S3 variable and the offset of the NVS byte whose address it holds.
inline constexpr CHAR16 S3_ADDRESS_VARIABLE_NAME[] = u"ZubEntryS3Addr";
constexpr UINTN S3_ADDRESS_NVS_OFFSET = 0x724;
constexpr UINTN RESERVED_NVS_PAGES = 16; // 64 KiB
