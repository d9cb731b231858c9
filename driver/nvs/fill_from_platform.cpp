#include "driver/core/driver_state.h"
#include "driver/core/platform_info.h"
#include "driver/nvs/global_nvs_area.h"

EFI_STATUS FillNvsFromPlatformEarly(UINT8*, UINTN, UINT32) {
    // Without a platform information HOB the pointer stays null and start-up goes on: every
    // reader of the record skips what needs it. Only a missing HOB list stops the entry.
    EFI_STATUS status = LocatePlatformInfo(&Driver().PlatformInfo);
    if (EFI_ERROR(status)) {
        return status;
    }
    return EFI_SUCCESS;
}

void FillNvsFromPlatformLate(UINT8*, const UINT8*) {}
