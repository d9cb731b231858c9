// ChipsetConfig: the record of chipset choices, converted from "Setup" by ChipsetConfigHookList. A
// packed little-endian byte image of 1882 bytes ([0x000..0x759]); every field is u8 unless a width
// is given. The fields named here are the ones code reads by name.
#pragma once

#include "driver/core/efi_types.h"

constexpr UINTN CHIPSET_CONFIG_SIZE = 1882;

constexpr UINT16 CHIPSET_CONFIG_HPET_ENABLE = 0x1C;    // 0: the HPET table is not installed
constexpr UINT16 CHIPSET_CONFIG_GUID_ENABLE = 0x58B;   // u8[3], one per GUID text
constexpr UINT16 CHIPSET_CONFIG_GUID_TEXT = 0x58E;     // CHAR16[37][3]
constexpr UINT16 CHIPSET_CONFIG_DEVICE_BLOCKS = 0x66E; // not 0: the NVS device blocks are filled

constexpr UINTN CHIPSET_CONFIG_GUID_TEXT_CHARACTERS = 37;
constexpr UINTN CHIPSET_CONFIG_GUID_TEXT_BYTES = CHIPSET_CONFIG_GUID_TEXT_CHARACTERS * 2;
constexpr UINTN CHIPSET_CONFIG_GUID_ENTRIES = 3;

static_assert(CHIPSET_CONFIG_GUID_TEXT + CHIPSET_CONFIG_GUID_TEXT_BYTES * 3 <= 0x66C);
static_assert(CHIPSET_CONFIG_DEVICE_BLOCKS < CHIPSET_CONFIG_SIZE);
