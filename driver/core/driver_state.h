// All module-wide state of the driver in one place, so that one call puts the driver back to
// "image just loaded": DriverState and what the subsystems keep beside it.
#pragma once

#include "driver/acpi/acpi_state.h"
#include "driver/chipset/chipset_identity.h"
#include "driver/config/config_records.h"
#include "driver/core/efi_types.h"
#include "driver/nvs/global_nvs_area.h"

class FirmwareServices;
class PlatformHardware;

struct DriverState {
    EFI_HANDLE ImageHandle;
    EFI_SYSTEM_TABLE* SystemTable;
    EFI_BOOT_SERVICES* BootServices;
    EFI_RUNTIME_SERVICES* RuntimeServices;
    void* CpuIo2;                  // EFI_CPU_IO2_PROTOCOL, for the Super-I/O probe
    GlobalNvsProtocol NvsProtocol; // its address is what the NVS protocol installs
    const UINT8* PlatformInfo;     // data of the platform information HOB, read in place
    EFI_PHYSICAL_ADDRESS ReservedNvsBuffer;
    void* PcdProtocol; // PCD_PROTOCOL, located on first use
    FirmwareServices* Services;
    PlatformHardware* Hardware;
};

struct ModuleState {
    DriverState Driver;
    ConfigState Config;
    ChipsetCache Chipset;
    AcpiState Acpi;
};

ModuleState& Module();
// Zeroes every module-wide value and sets the caches to "not yet determined".
void ResetModuleState();

inline DriverState& Driver() {
    return Module().Driver;
}
inline FirmwareServices& Firmware() {
    return *Module().Driver.Services;
}
inline PlatformHardware& Hardware() {
    return *Module().Driver.Hardware;
}
