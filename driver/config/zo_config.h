// ZoConfig: the "ZoSetup" variable as stored, read into a buffer of its own.
#pragma once

#include "driver/config/setup_variable.h"

constexpr UINTN ZO_CONFIG_SIZE = SETUP_BUFFER_SIZE;
