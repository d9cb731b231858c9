// CpuConfig: the "CpuSetup" variable as stored, read into a buffer of its own and held only
// during start-up.
#pragma once

#include "driver/config/setup_variable.h"

constexpr UINTN CPU_CONFIG_SIZE = SETUP_BUFFER_SIZE;
