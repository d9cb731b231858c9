// The stored "Setup", "CpuSetup" and "ZoSetup" variables: how much of each the driver asks for,
// and the buffer every one of them is read into.
#pragma once

#include "driver/core/efi_types.h"

constexpr UINTN SETUP_VARIABLE_SIZE = 4174;
// Every buffer that receives a variable: SETUP_VARIABLE_SIZE rounded up to a multiple of 8.
constexpr UINTN SETUP_BUFFER_SIZE = 4176;
static_assert(SETUP_BUFFER_SIZE % 8 == 0 && SETUP_BUFFER_SIZE - SETUP_VARIABLE_SIZE < 8);
