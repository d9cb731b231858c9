// The device ids of the chipset's bridge function 0:31.0, sorted into the classes that decide
// series and generation. A platform port edits the lists in chipset_device_ids.cpp.
#pragma once

#include "driver/core/efi_types.h"
#include "driver/core/row_list.h"

enum ChipsetDeviceClass : UINT32 {
    CHIPSET_CLASS_H_FIRST_GENERATION,
    CHIPSET_CLASS_H_SECOND_GENERATION,
    CHIPSET_CLASS_LP,
    CHIPSET_CLASS_NONE, // an id of no class: an unrecognised chipset
};

struct ChipsetDeviceIdClass {
    ChipsetDeviceClass Class;
    UINT32 Series;
    UINT32 Generation;
    RowList<UINT16> Ids;
};

// The three classes, one row each.
extern const RowList<ChipsetDeviceIdClass> CHIPSET_DEVICE_ID_CLASSES;

// The class row that lists the device id, or null for an id of no class.
const ChipsetDeviceIdClass* FindChipsetDeviceIdClass(UINT16 DeviceId);

// The first device id of the class with this series and generation, for boards that are
// described by series and generation. 0xFFFF (an absent function) when no class has the pair.
UINT16 FirstDeviceIdOf(UINT32 Series, UINT32 Generation);
