// Firmware memory named by physical address, as a bounded view (driver/core/byte_view.h).
#pragma once

#include "driver/core/byte_view.h"
#include "driver/core/driver_state.h"
#include "driver/core/firmware_services.h"

// [Address, Address + Length) as a view; empty when those bytes are not all backed by memory.
inline MutableByteView MapPhysical(EFI_PHYSICAL_ADDRESS Address, UINTN Length) {
    return MutableByteView(static_cast<UINT8*>(Firmware().PhysToPtr(Address, Length)), Length);
}
