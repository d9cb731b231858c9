#include "driver/core/bytes.h"
#include "driver/core/driver_state.h"
#include "driver/core/firmware_services.h"
#include "driver/nvs/global_nvs_area.h"
#include "driver/nvs/nvs_field_tables.h"
#include "driver/nvs/nvs_notes.h"

UINT8* GlobalNvsArea() {
    UINT64 area = Driver().NvsProtocol.Area;
    if (area == 0) {
        return nullptr;
    }
    return static_cast<UINT8*>(Firmware().PhysToPtr(area, GLOBAL_NVS_AREA_SIZE));
}

EFI_STATUS AllocateGlobalNvsArea(GlobalNvsProtocol* Protocol) {
    // One page of ACPI NVS memory below 4 GiB: the DSDT's region address is 32-bit.
    EFI_PHYSICAL_ADDRESS address = 0xFFFFFFFF;
    EFI_STATUS status = Firmware().AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 1, &address);
    if (EFI_ERROR(status)) {
        return status;
    }
    UINT8* area = static_cast<UINT8*>(Firmware().PhysToPtr(address, GLOBAL_NVS_AREA_SIZE));
    if (area == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    Protocol->Area = address;
    // The area cleared and its defaults written, in one copy; the rest of the page is not the
    // driver's to touch.
    CopyBytes(area, nvs::NVS_DEFAULT_AREA, GLOBAL_NVS_AREA_SIZE);
    nvs::NoteValues(area, nvs::NVS_DEFAULTS);
    return EFI_SUCCESS;
}
