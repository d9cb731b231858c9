// GPIO pads of the chipset's private register space.
#pragma once

#include "driver/core/efi_types.h"

typedef UINT32 GpioPadId; // bits 31..24 series, 23..16 group index, 15..0 pad number

struct GpioGroupDescriptor {
    UINT32 Field[15];
};

const GpioGroupDescriptor* GetGpioGroupTable(UINT64* Count);
bool IsGpioPadValid(GpioPadId Pad);
EFI_STATUS GetGpioPadOwnership(GpioPadId Pad, UINT32* Owner);
void SetGpioPadOutputHigh(GpioPadId Pad);
