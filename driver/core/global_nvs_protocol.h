// The Global NVS area's protocol interface, which the driver core holds and publishes and the
// NVS subsystem fills in.
#pragma once

#include "driver/core/efi_types.h"

// The protocol instance published under GLOBAL_NVS_AREA_PROTOCOL_GUID: one 64-bit field, the
// physical address of the area (below 4 GiB).
struct GlobalNvsProtocol {
    UINT64 Area;
};
static_assert(sizeof(GlobalNvsProtocol) == 8);
