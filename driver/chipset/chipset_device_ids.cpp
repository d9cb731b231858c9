/*
 * Maps the bridge's PCI device id to its chipset class and back through one constant table. The
 * forward lookup scans the rows' id lists in order and gives the matching row, from which callers
 * take class, series and generation. The reverse lookup gives the first id listed for a series and
 * generation, so the head of each list stands for its class.
 */
#include "driver/chipset/chipset_device_ids.h"

#include "driver/chipset/chipset_identity.h"

namespace {

constexpr UINT16 H_FIRST_GENERATION_IDS[] = {
    0x7A40, 0x7A41, 0x7A42, 0x7A43, 0x7A44, 0x7A45, 0x7A46, 0x7A47, 0x7A48, 0x7A49, 0x7A4A,
    0x7A4B, 0x7A4C, 0x7A4D, 0x7A4E, 0x7A4F, 0x7A50, 0x7A51, 0x7A52, 0x7A53, 0x7A54,
};
constexpr UINT16 H_SECOND_GENERATION_IDS[] = {
    0x7B80, 0x7B81, 0x7B82, 0x7B83, 0x7B84, 0x7B85, 0x7B86,
    0x7B87, 0x7B88, 0x7B89, 0x7B8A, 0x7B8B, 0x7B8C,
};
constexpr UINT16 LP_IDS[] = {
    0x7C20, 0x7C21, 0x7C22, 0x7C23, 0x7C24, 0x7C25, 0x7C26,
    0x7C27, 0x7C28, 0x7C29, 0x7C2A, 0x7C2B, 0x7C2C,
};

constexpr ChipsetDeviceIdClass DEVICE_ID_CLASSES[] = {
    // clang-format off
    // class                             series            generation            ids
    {CHIPSET_CLASS_H_FIRST_GENERATION,  CHIPSET_SERIES_H,  CHIPSET_GENERATION_1, RowsOf(H_FIRST_GENERATION_IDS)},
    {CHIPSET_CLASS_H_SECOND_GENERATION, CHIPSET_SERIES_H,  CHIPSET_GENERATION_2, RowsOf(H_SECOND_GENERATION_IDS)},
    {CHIPSET_CLASS_LP,                  CHIPSET_SERIES_LP, CHIPSET_GENERATION_1, RowsOf(LP_IDS)},
    // clang-format on
};

} // namespace

const RowList<ChipsetDeviceIdClass> CHIPSET_DEVICE_ID_CLASSES = RowsOf(DEVICE_ID_CLASSES);

// The result points into the constant table, so it stays valid and is not freed.
const ChipsetDeviceIdClass* FindChipsetDeviceIdClass(UINT16 DeviceId) {
    for (const ChipsetDeviceIdClass& row : DEVICE_ID_CLASSES) {
        for (UINT16 id : row.Ids) {
            if (id == DeviceId) {
                return &row;
            }
        }
    }
    return nullptr;
}

// H with generation 2 gives 0x7B80; LP is listed under generation 1 only, so LP with generation 2
// gives 0xFFFF.
UINT16 FirstDeviceIdOf(UINT32 Series, UINT32 Generation) {
    for (const ChipsetDeviceIdClass& row : DEVICE_ID_CLASSES) {
        if (row.Series == Series && row.Generation == Generation && row.Ids.Count > 0) {
            return row.Ids[0];
        }
    }
    return 0xFFFF;
}
