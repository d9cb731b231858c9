// The platform information record: data of the first GUID-extension HOB named
// PLATFORM_INFO_HOB_GUID, read in place.
#pragma once

#include "driver/core/byte_view.h"
#include "driver/core/driver_state.h"

// The fields code reads by name. The bytes that are only copied into the NVS area (0x01, 0x03,
// 0x06, 0xDA) are named by offset in the platform fill's rows, which are their one description.
constexpr UINT16 PLATFORM_INFO_OEM_TABLE_ID_FORM = 0x02;   // 2: the OEM table id has a suffix
constexpr UINT16 PLATFORM_INFO_BOARD_ID = 0x04;            // u16
constexpr UINT16 PLATFORM_INFO_OEM_TABLE_ID_SUFFIX = 0x08; // 8: "MTQ", else "NVH"
constexpr UINT16 PLATFORM_INFO_EC_PRESENT = 0x09;          // 1: an embedded controller is fitted
// The record must be mapped at least this far for its readers (its last field read is 0xDA).
constexpr UINTN PLATFORM_INFO_SIZE = 0xDB;

// Walks the HOB list from HobList (PI 1.8 vol. 3, 5.3) for the first GUID-extension HOB named
// Guid; its physical address, or 0. The walk stops at the end-of-list HOB, at a HOB shorter than
// its own generic header (it could never advance), and at memory that is not there.
EFI_PHYSICAL_ADDRESS FindGuidHob(const EFI_GUID* Guid, EFI_PHYSICAL_ADDRESS HobList);

// Finds the HOB list and in it the platform information HOB. An error only when there is no HOB
// list; a list without the HOB, or whose first such HOB is too short to hold PLATFORM_INFO_SIZE
// bytes of data, leaves *PlatformInfo as it was and returns EFI_SUCCESS.
EFI_STATUS LocatePlatformInfo(const UINT8** PlatformInfo);

// The record LocatePlatformInfo found, as a view of PLATFORM_INFO_SIZE bytes; empty without one.
inline ByteView PlatformInfoRecord() {
    return ByteView(Driver().PlatformInfo, PLATFORM_INFO_SIZE);
}
