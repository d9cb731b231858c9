// The firmware test's marker driver: a DXE driver that does nothing but install the marker
// protocol (no interface) on a new handle, so that the companion can tell whether the dispatcher
// started it. Each marker FFS file carries the driver's dependency expression.
#pragma once

#include "driver/core/efi_types.h"

inline constexpr EFI_GUID FIRMWARE_TEST_MARKER_PROTOCOL_GUID = {
    0x5e0c7a31, 0x42d9, 0x4f6b, {0x9a, 0x1e, 0x7c, 0x33, 0x58, 0xb2, 0x0d, 0x64}};
