// The platform information record: data of the first GUID-extension HOB named
// PLATFORM_INFO_HOB_GUID, read in place.
#pragma once

#include "driver/core/efi_types.h"

// Offsets of the fields the driver reads.
constexpr UINTN PLATFORM_INFO_NVS_6F = 0x01;
constexpr UINTN PLATFORM_INFO_TABLE_ID_FORM = 0x02; // 2: OEM table id with a suffix
constexpr UINTN PLATFORM_INFO_NVS_290 = 0x03;
constexpr UINTN PLATFORM_INFO_BOARD_ID = 0x04; // u16
constexpr UINTN PLATFORM_INFO_NVS_70 = 0x06;
constexpr UINTN PLATFORM_INFO_TABLE_ID_SUFFIX = 0x08; // 8: "MTQ", else "NVH"
constexpr UINTN PLATFORM_INFO_EC_PRESENT = 0x09;
constexpr UINTN PLATFORM_INFO_NVS_668 = 0xDA;
// The record must be mapped at least this far for its readers.
constexpr UINTN PLATFORM_INFO_SIZE = 0xDB;

// Walks the HOB list from HobList (PI 1.8 vol. 3, 5.3) for the first GUID-extension HOB named
// Guid; its physical address, or 0. The walk stops at the end-of-list HOB, at a HOB shorter than
// its own generic header (it could never advance), and at memory that is not there.
EFI_PHYSICAL_ADDRESS FindGuidHob(const EFI_GUID* Guid, EFI_PHYSICAL_ADDRESS HobList);

// Finds the HOB list and in it the platform information HOB. An error only when there is no HOB
// list; a list without the HOB leaves *PlatformInfo as it was and returns EFI_SUCCESS.
EFI_STATUS LocatePlatformInfo(const UINT8** PlatformInfo);
