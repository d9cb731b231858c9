// The Global NVS area shared with the platform's AML, its protocol and its fills.
#pragma once

#include "driver/core/efi_types.h"

constexpr UINTN GLOBAL_NVS_AREA_SIZE = 1830; // 0x726

// The protocol instance published under GLOBAL_NVS_AREA_PROTOCOL_GUID: one 64-bit field, the
// physical address of the area (below 4 GiB).
struct GlobalNvsProtocol {
    UINT64 Area;
};
static_assert(sizeof(GlobalNvsProtocol) == 8);

// The area mapped for the driver's use, or null before it is allocated.
UINT8* GlobalNvsArea();

EFI_STATUS AllocateGlobalNvsArea(GlobalNvsProtocol* Protocol);
void FillNvsFromConfiguration(UINT8* Nvs, const UINT8* SystemConfig, const UINT8* NorthConfig,
                              const UINT8* CpuConfig, const UINT8* ChipsetConfig,
                              const UINT8* ZoConfig);
EFI_STATUS FillNvsFromPlatformEarly(UINT8* Nvs, UINTN NumberOfEnabledProcessors,
                                    UINT32 ProcessorSignature);
void FillNvsFromPlatformLate(UINT8* Nvs, const UINT8* SystemConfig);
