// SystemConfig: the record of general platform and user choices, converted from "Setup" by
// SystemConfigHookList. A packed little-endian byte image of 1257 bytes ([0x000..0x4E8]); every
// field is u8 unless a width is given. The fields named here are the ones code reads by name; the
// NVS fill and the conversion read the rest through their tables, by offset.
#pragma once

#include "driver/core/efi_types.h"

constexpr UINTN SYSTEM_CONFIG_SIZE = 1257;

constexpr UINT16 SYSTEM_CONFIG_ASPM_A = 0x05;            // FADT: 0 leaves ASPM to the OS
constexpr UINT16 SYSTEM_CONFIG_ASPM_B = 0x06;            // FADT: 0 leaves ASPM to the OS
constexpr UINT16 SYSTEM_CONFIG_LOW_POWER_S0_IDLE = 0x15; // 1: low-power S0 idle is on
constexpr UINT16 SYSTEM_CONFIG_POWER_BUTTON = 0x2E;      // 1: a power button, with S0 idle
constexpr UINT16 SYSTEM_CONFIG_ACTIVE_COOLING = 0x2C5;   // 0: the active cooling objects hidden
constexpr UINT16 SYSTEM_CONFIG_PASSIVE_COOLING = 0x2C6;  // 0: the passive cooling objects hidden
constexpr UINT16 SYSTEM_CONFIG_CRITICAL_TRIP = 0x2C7;    // 0: the critical trip point hidden
constexpr UINT16 SYSTEM_CONFIG_RTD3 = 0x3BF;             // 1: the RTD3 SSDTs may be installed

static_assert(SYSTEM_CONFIG_RTD3 < SYSTEM_CONFIG_SIZE);
