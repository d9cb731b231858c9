// The five configuration records and the setup-variable import.
// Records are packed little-endian byte images addressed by offset (SystemConfig[0x2C5] and so on).
#pragma once

#include "driver/config/chipset_config.h"
#include "driver/config/cpu_config.h"
#include "driver/config/north_config.h"
#include "driver/config/setup_variable.h"
#include "driver/config/system_config.h"
#include "driver/config/zo_config.h"
#include "driver/core/efi_types.h"

struct ConfigState {
    // Static records: they live as long as the driver image.
    UINT8 SystemConfig[SYSTEM_CONFIG_SIZE];
    UINT8 ChipsetConfig[CHIPSET_CONFIG_SIZE];
    UINT8 ZoConfig[ZO_CONFIG_SIZE];
};

// The records the start-up sequence holds only until the NVS fill has read them, and the three
// "Setup" images they are converted from: they live in the start-up sequence's frame (a boot
// service driver has at least 128 KiB of stack, UEFI 2.10, 2.3.4), so the driver keeps none of
// them once its entry returns.
struct StartupRecords {
    UINT8 NorthConfig[NORTH_CONFIG_SIZE];
    UINT8 CpuConfig[CPU_CONFIG_SIZE];
    UINT8 SetupImage[3][SETUP_BUFFER_SIZE];
};

inline void ResetConfigState(ConfigState&) {} // all zero at load

// The driver's one ConfigState (defined with ModuleState).
ConfigState& Config();

// Reads "ZoSetup", "CpuSetup" and "Setup" (three times, through the three hook lists) into the
// records of ConfigState and Startup. Cannot fail.
void ImportSetupConfiguration(StartupRecords& Startup);
