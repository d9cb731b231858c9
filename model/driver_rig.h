// The driver on the host: a trace, the two models, and the module state wired to them. Tests,
// fuzz targets and benchmarks build on it.
#pragma once

#include "driver/core/efi_guids.h"
#include "driver/module/driver_entry.h"
#include "driver/module/module_state.h"
#include "model/firmware_model.h"
#include "model/hardware_model.h"

namespace model {

struct DriverRig {
    Trace trace;
    HardwareModel hardware{trace};
    FirmwareModel firmware{trace, hardware};

    // Fresh module state wired to the models, for calling one operation on its own.
    void Attach() {
        ResetModuleState();
        Driver().Services = &firmware;
        Driver().Hardware = &hardware;
        Driver().BootServices = firmware.BootServicesTable();
        Driver().RuntimeServices = firmware.RuntimeServicesTable();
    }
    // The whole start-up sequence, as the firmware would call it.
    EFI_STATUS RunEntry() {
        return ImageEntryPoint(reinterpret_cast<EFI_HANDLE>(0x1000), nullptr, firmware, hardware);
    }
    void SignalEndOfDxe() { firmware.SignalEventGroup(EFI_END_OF_DXE_EVENT_GROUP_GUID); }
};

} // namespace model
