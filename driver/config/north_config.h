// NorthConfig: the record of processor-complex choices, converted from "Setup" by
// NorthConfigHookList. A packed little-endian byte image of 687 bytes ([0x000..0x2AE]), held only
// during start-up.
#pragma once

#include "driver/core/efi_types.h"

constexpr UINTN NORTH_CONFIG_SIZE = 687;

constexpr UINT16 NORTH_CONFIG_SIGNATURE_OFFSET = 0x00; // u32
constexpr UINT32 NORTH_CONFIG_SIGNATURE = 0x4453424E;  // "NBSD" in memory order
constexpr UINT16 NORTH_CONFIG_BYTE_7A = 0x7A; // cleared by the second hook of NorthConfigHookList

static_assert(NORTH_CONFIG_BYTE_7A < NORTH_CONFIG_SIZE);
