// DriverState: the driver core's module-wide state (firmware tables, located protocols, the NVS
// protocol instance, the platform information record) and the two interfaces to the outside.
// It is one part of ModuleState (driver/module/module_state.h), which gathers every subsystem's
// state above them all.
#pragma once

#include "driver/core/efi_types.h"
#include "driver/core/global_nvs_protocol.h"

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

// The driver's one DriverState (defined with ModuleState).
DriverState& Driver();

inline FirmwareServices& Firmware() {
    return *Driver().Services;
}
inline PlatformHardware& Hardware() {
    return *Driver().Hardware;
}
