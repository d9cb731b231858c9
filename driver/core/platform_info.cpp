#include "driver/core/platform_info.h"

#include "driver/core/bytes.h"
#include "driver/core/driver_state.h"
#include "driver/core/efi_guids.h"
#include "driver/core/firmware_services.h"

EFI_PHYSICAL_ADDRESS FindGuidHob(const EFI_GUID* Guid, EFI_PHYSICAL_ADDRESS HobList) {
    EFI_PHYSICAL_ADDRESS hob = HobList;
    while (hob != 0) {
        const UINT8* header =
            static_cast<const UINT8*>(Firmware().PhysToPtr(hob, EFI_HOB_GENERIC_HEADER_SIZE));
        if (header == nullptr) {
            return 0;
        }
        UINT16 type = Read16(header, 0);
        UINT16 length = Read16(header, 2);
        if (type == EFI_HOB_TYPE_END_OF_HOB_LIST || length < EFI_HOB_GENERIC_HEADER_SIZE) {
            return 0;
        }
        if (type == EFI_HOB_TYPE_GUID_EXTENSION && length >= EFI_HOB_GUID_DATA_OFFSET) {
            const UINT8* named =
                static_cast<const UINT8*>(Firmware().PhysToPtr(hob, EFI_HOB_GUID_DATA_OFFSET));
            if (named != nullptr &&
                SameBytes(named + EFI_HOB_GUID_OFFSET, Guid, sizeof(EFI_GUID))) {
                return hob;
            }
        }
        if (hob + length < hob) {
            return 0;
        }
        hob += length;
    }
    return 0;
}

EFI_STATUS LocatePlatformInfo(const UINT8** PlatformInfo) {
    EFI_PHYSICAL_ADDRESS hobList = 0;
    EFI_STATUS status = Firmware().FindConfigurationTable(&EFI_HOB_LIST_GUID, &hobList);
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_PHYSICAL_ADDRESS hob = FindGuidHob(&PLATFORM_INFO_HOB_GUID, hobList);
    if (hob == 0) {
        return EFI_SUCCESS;
    }
    // The record is read in place, as far as its readers go (0xDA). A HOB whose own length does
    // not cover that extent holds no whole record: reading on would take the next HOB's bytes as
    // the record's, so it counts as no platform information HOB at all. Mapping the extent also
    // keeps a record at the very end of the HOB memory from being read past its end.
    const UINT8* header =
        static_cast<const UINT8*>(Firmware().PhysToPtr(hob, EFI_HOB_GENERIC_HEADER_SIZE));
    if (Read16(header, 2) < EFI_HOB_GUID_DATA_OFFSET + PLATFORM_INFO_SIZE) {
        return EFI_SUCCESS;
    }
    const UINT8* data = static_cast<const UINT8*>(
        Firmware().PhysToPtr(hob + EFI_HOB_GUID_DATA_OFFSET, PLATFORM_INFO_SIZE));
    if (data != nullptr) {
        *PlatformInfo = data;
    }
    return EFI_SUCCESS;
}
