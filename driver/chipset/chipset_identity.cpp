#include "driver/chipset/chipset_identity.h"

#include "driver/chipset/chipset_device_ids.h"
#include "driver/core/driver_state.h"
#include "driver/core/platform_hardware.h"

namespace {

// The chipset's bridge function 0:31.0 and the sideband bridge 0:31.1.
constexpr UINT8 BRIDGE_BUS = 0;
constexpr UINT8 BRIDGE_DEVICE = 31;
constexpr UINT8 BRIDGE_FUNCTION = 0;
constexpr UINT8 SIDEBAND_FUNCTION = 1;
constexpr UINT16 PCI_DEVICE_ID = 0x02;
constexpr UINT16 PCI_REVISION_ID = 0x08;
constexpr UINT16 PCI_CONFIG_SPACE_SIZE = 0x1000;
constexpr UINT16 SIDEBAND_HIDE = 0xE1; // 0 shows the function, 1 hides it

struct SteppingRow {
    ChipsetDeviceClass Class;
    UINT8 RevisionId;
    UINT32 Stepping;
};

constexpr SteppingRow STEPPINGS[] = {
    {CHIPSET_CLASS_H_FIRST_GENERATION, 0x10, 1},
    {CHIPSET_CLASS_H_FIRST_GENERATION, 0x20, 2},
    {CHIPSET_CLASS_H_FIRST_GENERATION, 0x30, 3},
    {CHIPSET_CLASS_H_FIRST_GENERATION, 0x31, 4},
    {CHIPSET_CLASS_H_SECOND_GENERATION, 0x00, 0x40},
    {CHIPSET_CLASS_LP, 0x10, 0x23},
    {CHIPSET_CLASS_LP, 0x11, 0x24},
    {CHIPSET_CLASS_LP, 0x20, 0x25},
    {CHIPSET_CLASS_LP, 0x21, 0x26},
};

struct RootPortRow {
    UINT32 Series;
    UINT32 Generation;
    UINT8 Count;
};
constexpr UINT32 ANY_GENERATION = 0;

constexpr RootPortRow ROOT_PORTS[] = {
    {CHIPSET_SERIES_H, CHIPSET_GENERATION_1, 20},
    {CHIPSET_SERIES_H, CHIPSET_GENERATION_2, 24},
    {CHIPSET_SERIES_LP, ANY_GENERATION, 12},
};

const ChipsetDeviceIdClass* ReadBridgeClass() {
    UINT16 deviceId =
        Hardware().ReadPciConfig16(BRIDGE_BUS, BRIDGE_DEVICE, BRIDGE_FUNCTION, PCI_DEVICE_ID);
    return FindChipsetDeviceIdClass(deviceId);
}

} // namespace

// An unrecognised result equals the "not determined" value, so storing it changes nothing and
// the next call reads the hardware again.
UINT32 GetChipsetSeries() {
    ChipsetCache& cache = ChipsetCaches();
    if (cache.Series == CHIPSET_SERIES_UNKNOWN) {
        const ChipsetDeviceIdClass* row = ReadBridgeClass();
        cache.Series = row != nullptr ? row->Series : CHIPSET_SERIES_UNKNOWN;
    }
    return cache.Series;
}

UINT32 GetChipsetGeneration() {
    ChipsetCache& cache = ChipsetCaches();
    if (cache.Generation == CHIPSET_GENERATION_UNKNOWN) {
        const ChipsetDeviceIdClass* row = ReadBridgeClass();
        cache.Generation = row != nullptr ? row->Generation : CHIPSET_GENERATION_UNKNOWN;
    }
    return cache.Generation;
}

UINT32 GetChipsetStepping() {
    ChipsetCache& cache = ChipsetCaches();
    if (cache.Stepping != CHIPSET_STEPPING_UNKNOWN) {
        return cache.Stepping;
    }
    UINT8 revision =
        Hardware().ReadPciConfig8(BRIDGE_BUS, BRIDGE_DEVICE, BRIDGE_FUNCTION, PCI_REVISION_ID);
    const ChipsetDeviceIdClass* row = ReadBridgeClass();
    if (row == nullptr) {
        return CHIPSET_STEPPING_UNKNOWN;
    }
    for (const SteppingRow& stepping : STEPPINGS) {
        if (stepping.Class == row->Class && stepping.RevisionId == revision) {
            cache.Stepping = stepping.Stepping;
            return cache.Stepping;
        }
    }
    return CHIPSET_STEPPING_UNKNOWN;
}

// The generation is asked for only when the series' count depends on it: the LP count does
// not, so an LP chipset's device id is read once (by the series), not twice.
UINT8 GetRootPortCount() {
    UINT32 series = GetChipsetSeries();
    UINT32 generation = ANY_GENERATION;
    for (const RootPortRow& row : ROOT_PORTS) {
        if (row.Series != series) {
            continue;
        }
        if (row.Generation != ANY_GENERATION && generation == ANY_GENERATION) {
            generation = GetChipsetGeneration();
        }
        if (row.Generation == ANY_GENERATION || row.Generation == generation) {
            return row.Count;
        }
    }
    return 0;
}

// Reads one byte of the sideband bridge's configuration space, showing the function for the one
// read when the chipset keeps it hidden. The out value is one byte, so width 1 is the only width
// served; another width, an offset beyond the 4 KiB space or a null out pointer is
// EFI_INVALID_PARAMETER and touches no register.
EFI_STATUS ReadSidebandBridgeByte(UINT16 RegisterOffset, UINT8 Width, UINT8* Value) {
    if (Value == nullptr || Width != 1 || RegisterOffset >= PCI_CONFIG_SPACE_SIZE) {
        return EFI_INVALID_PARAMETER;
    }
    PlatformHardware& hardware = Hardware();
    bool hidden = hardware.ReadPciConfig16(BRIDGE_BUS, BRIDGE_DEVICE, SIDEBAND_FUNCTION,
                                           PCI_VENDOR_ID) == PCI_ABSENT;
    if (hidden) {
        hardware.WritePciConfig8(BRIDGE_BUS, BRIDGE_DEVICE, SIDEBAND_FUNCTION, SIDEBAND_HIDE, 0);
    }
    *Value = hardware.ReadPciConfig8(BRIDGE_BUS, BRIDGE_DEVICE, SIDEBAND_FUNCTION, RegisterOffset);
    if (hidden) {
        hardware.WritePciConfig8(BRIDGE_BUS, BRIDGE_DEVICE, SIDEBAND_FUNCTION, SIDEBAND_HIDE, 1);
    }
    return EFI_SUCCESS;
}
