#include "driver/core/platform_info.h"

#include "driver/core/efi_guids.h"
#include "driver/core/firmware_memory.h"

EFI_PHYSICAL_ADDRESS FindGuidHob(const EFI_GUID* Guid, EFI_PHYSICAL_ADDRESS HobList) {
    EFI_PHYSICAL_ADDRESS hob = HobList;
    while (hob != 0) {
        // Memory that is not there reads as a HOB of length 0, which ends the walk.
        ByteView header = MapPhysical(hob, EFI_HOB_GENERIC_HEADER_SIZE);
        UINT16 type = header.Read16(EFI_HOB_TYPE);
        UINT16 length = header.Read16(EFI_HOB_LENGTH);
        if (type == EFI_HOB_TYPE_END_OF_HOB_LIST || length < EFI_HOB_GENERIC_HEADER_SIZE) {
            return 0;
        }
        if (type == EFI_HOB_TYPE_GUID_EXTENSION && length >= EFI_HOB_GUID_DATA_OFFSET &&
            MapPhysical(hob, EFI_HOB_GUID_DATA_OFFSET)
                .Equals(EFI_HOB_GUID_OFFSET, Guid, sizeof(EFI_GUID))) {
            return hob;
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
    if (MapPhysical(hob, EFI_HOB_GENERIC_HEADER_SIZE).Read16(EFI_HOB_LENGTH) <
        EFI_HOB_GUID_DATA_OFFSET + PLATFORM_INFO_SIZE) {
        return EFI_SUCCESS;
    }
    ByteView data = MapPhysical(hob + EFI_HOB_GUID_DATA_OFFSET, PLATFORM_INFO_SIZE);
    if (const UINT8* record = data.At(0, PLATFORM_INFO_SIZE)) {
        *PlatformInfo = record;
    }
    return EFI_SUCCESS;
}
