// The five configuration records and the setup-variable import.
// Records are packed little-endian byte images addressed by offset (SystemConfig[0x2C5] and so on).
#pragma once

#include "driver/core/efi_types.h"

constexpr UINTN SYSTEM_CONFIG_SIZE = 1257;
constexpr UINTN NORTH_CONFIG_SIZE = 687;
constexpr UINTN CHIPSET_CONFIG_SIZE = 1882;
constexpr UINTN SETUP_VARIABLE_SIZE = 4174;
// Every buffer that receives a variable: SETUP_VARIABLE_SIZE rounded up to a multiple of 8.
constexpr UINTN SETUP_BUFFER_SIZE = 4176;
constexpr UINT32 NORTH_CONFIG_SIGNATURE = 0x4453424E; // "NBSD" in memory order

struct ConfigState {
    // Static records: they live as long as the driver image.
    UINT8 SystemConfig[SYSTEM_CONFIG_SIZE];
    UINT8 ChipsetConfig[CHIPSET_CONFIG_SIZE];
    UINT8 ZoConfig[SETUP_BUFFER_SIZE];
    // Start-up records and the three "Setup" images: needed only until the NVS fill has read
    // them. They are kept here rather than on the stack so that a run can be inspected.
    UINT8 NorthConfig[NORTH_CONFIG_SIZE];
    UINT8 CpuConfig[SETUP_BUFFER_SIZE];
    UINT8 SetupImage[3][SETUP_BUFFER_SIZE];
};

inline void ResetConfigState(ConfigState&) {} // all zero at load

// Reads "ZoSetup", "CpuSetup" and "Setup" (three times, through the three hook lists) into the
// records of ConfigState. Cannot fail.
void ImportSetupConfiguration();
