// All module-wide state of the driver in one place, so that one call puts the driver back to
// "image just loaded": DriverState and what each subsystem keeps beside it. This sits above core
// and the subsystems: it gathers their state types, and each of them reaches its own part only
// through the accessor its state header declares (Driver(), Config(), ChipsetCaches(), Acpi()),
// which module_state.cpp defines.
#pragma once

#include "driver/acpi/acpi_state.h"
#include "driver/chipset/chipset_identity.h"
#include "driver/config/config_records.h"
#include "driver/core/driver_state.h"

struct ModuleState {
    DriverState Driver;
    ConfigState Config;
    ChipsetCache Chipset;
    AcpiState Acpi;
};

ModuleState& Module();
// Zeroes every module-wide value and sets the caches to "not yet determined".
void ResetModuleState();
