// The image's entry point, the one the PE header names: ImageEntryPoint(ImageHandle,
// SystemTable) with C linkage, beside the driver's own ImageEntryPoint that takes the two
// bindings as well. The bindings are static and constant-initialised (no constructor runs before
// the entry), because the module state keeps pointers to them that the End-of-DXE handler still
// uses after the entry has returned.
#include "driver/module/driver_entry.h"
#include "uefi/uefi_firmware_services.h"
#include "uefi/uefi_platform_hardware.h"

namespace {
constinit UefiFirmwareServices g_firmware;
constinit UefiPlatformHardware g_hardware;
} // namespace

extern "C" EFI_STATUS EFIAPI ImageEntryPoint(EFI_HANDLE ImageHandle,
                                             EFI_SYSTEM_TABLE* SystemTable) {
    EFI_STATUS status = g_firmware.Bind(SystemTable);
    if (EFI_ERROR(status)) {
        return status;
    }
    return ImageEntryPoint(ImageHandle, SystemTable, g_firmware, g_hardware);
}
