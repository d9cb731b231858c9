// GPIO pads of the chipset's private register space.
#pragma once

#include "driver/core/efi_types.h"
#include "driver/core/row_list.h"

typedef UINT32 GpioPadId; // bits 31..24 series, 23..16 group index, 15..0 pad number

// One GPIO group: fifteen u32 fields, in this order.
struct GpioGroupDescriptor {
    UINT32 Port;             // private-register port of the group (bits 7..0 used)
    UINT32 OwnershipOffset;  // first ownership register: four bits per pad, eight pads a dword
    UINT32 OtherOffsets[11]; // further registers of the group, read by no operation
    UINT32 PadConfigOffset;  // first pad-configuration register: eight bytes per pad
    UINT32 PadCount;         // pads in the group
};
static_assert(sizeof(GpioGroupDescriptor) == 15 * 4);

// The group table of the running series: LP on an LP chipset, H on any other.
RowList<GpioGroupDescriptor> GetGpioGroupTable();
bool IsGpioPadValid(GpioPadId Pad);
EFI_STATUS GetGpioPadOwnership(GpioPadId Pad, UINT32* Owner);
void SetGpioPadOutputHigh(GpioPadId Pad);
