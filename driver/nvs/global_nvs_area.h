// The Global NVS area shared with the platform's AML, its protocol and its fills.
#pragma once

#include "driver/core/efi_types.h"
#include "driver/core/global_nvs_protocol.h"

constexpr UINTN GLOBAL_NVS_AREA_SIZE = 1830; // 0x726

// The area mapped for the driver's use, or null before it is allocated.
UINT8* GlobalNvsArea();

EFI_STATUS AllocateGlobalNvsArea(GlobalNvsProtocol* Protocol);
void FillNvsFromConfiguration(UINT8* Nvs, const UINT8* SystemConfig, const UINT8* NorthConfig,
                              const UINT8* CpuConfig, const UINT8* ChipsetConfig,
                              const UINT8* ZoConfig);
EFI_STATUS FillNvsFromPlatformEarly(UINT8* Nvs, UINTN NumberOfEnabledProcessors,
                                    UINT32 ProcessorSignature);
void FillNvsFromPlatformLate(UINT8* Nvs, const UINT8* SystemConfig);

// The slot blocks NVS[0x431..0x4A5] with their extensions NVS[0x6E3..0x6FE], and the named
// blocks NVS[0x4A6..0x5ED] with theirs, NVS[0x6FF..0x70A], from SystemConfig.
void FillNvsDeviceBlocks(UINT8* Nvs, const UINT8* SystemConfig);
// The three GUID fields NVS[0x62B..0x65A] from the enabled GUID texts of ChipsetConfig.
void FillNvsGuidFields(UINT8* Nvs, const UINT8* ChipsetConfig);

// The low byte of each character of a 0-terminated Source, then a 0, into DestMax bytes.
// Nothing is written on an error: EFI_INVALID_PARAMETER (null pointer, DestMax above 1000000),
// EFI_BUFFER_TOO_SMALL (DestMax 0, or no room for the text and its 0), EFI_ACCESS_DENIED
// (the text and the destination overlap).
EFI_STATUS ConvertChar16ToAscii(const CHAR16* Source, UINT8* Destination, UINTN DestMax);
// A hexadecimal number after blanks and leading "0"s, with an optional "0x"; 0 when there is
// none. Stops at the first non-digit, so a 0-terminated text is never read past its end.
UINT64 ParseHexText(const CHAR16* Text);
// A 0-terminated GUID text of five "-"-separated fields as the two u64 halves of an EFI_GUID.
// EFI_UNSUPPORTED, with Low holding the fields parsed so far and High not written, when fewer
// than four "-" are found.
EFI_STATUS ParseGuidText(const CHAR16* Text, UINT64* Low, UINT64* High);
