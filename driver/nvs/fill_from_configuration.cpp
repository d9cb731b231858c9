// The NVS fields that mirror the setup choices: copy lists, a few bit-packed fields, the root
// ports, the device blocks and the GUID fields.
//
// SystemConfig[0x3A9] is read together with the run that fills NVS[0xE0..0xE4], but its one
// destination is a record behind a pointer that nothing ever sets (and NVS[0x69] belongs to no
// field). It is therefore written nowhere: the NVS area keeps no copy of it.
#include "driver/chipset/chipset_identity.h"
#include "driver/core/bytes.h"
#include "driver/core/driver_state.h"
#include "driver/core/platform_hardware.h"
#include "driver/nvs/global_nvs_area.h"
#include "driver/nvs/nvs_field_tables.h"

using namespace nvs;

namespace {

constexpr UINT32 MSR_PLATFORM_INFO = 0xCE;
// The NVS area has room for this many root-port bytes, NVS[0x78..0x8F].
constexpr UINTN MAX_ROOT_PORTS = 24;

// clang-format off
constexpr ShiftedByte NVS_219_BITS[] = {
    {SC, 0x1D2, 0}, {SC, 0x1D3, 1}, {SC, 0x1E3, 2}, {SC, 0x1E4, 4}, {SC, 0x1D4, 7},
};
constexpr ShiftedByte NVS_21B_BITS[] = {
    {SC, 0x1D5, 0}, {SC, 0x1D6, 1}, {SC, 0x1D7, 2}, {SC, 0x1D8, 3}, {SC, 0x1D9, 4},
    {SC, 0x1DB, 6}, {SC, 0x1DC, 7}, {SC, 0x1DD, 8}, {SC, 0x2BA, 9},
};
// Raw setup values of NVS[0x289], beside the device-enable flags.
constexpr ShiftedByte NVS_289_VALUES[] = {
    {SC, 0x18, 0}, {SC, 0x21, 7}, {SC, 0x17, 9}, {SC, 0x16, 10},
};
constexpr DeviceEnable NVS_289_DEVICES[] = {
    {2, CC, 0x6A9, 0x19},  {3, CC, 0x6AA, 0x19},  {5, CC, 0x6A1, 0x1A},  {6, CC, 0x6A2, 0x1B},
    {8, CC, 0x556, 0x22},  {11, CC, 0x68A, 0x23}, {12, CC, 0x68D, 0x24}, {13, CC, 0x6A3, 0x1C},
    {14, CC, 0x6A4, 0x1D}, {15, CC, 0x6A5, 0x1E}, {16, CC, 0x6A6, 0x1F}, {17, CC, 0x6AB, 0x19},
    {18, CC, 0x6A7, 0x20}, {19, CC, 0x6A8, 0x20}, {20, NC, 0x171, 0x4E4},
};
// clang-format on

} // namespace

const RowList<ShiftedByte> nvs::NVS_219_PACKED_BITS = RowsOf(NVS_219_BITS);
const RowList<ShiftedByte> nvs::NVS_21B_PACKED_BITS = RowsOf(NVS_21B_BITS);
const RowList<ShiftedByte> nvs::NVS_289_PACKED_VALUES = RowsOf(NVS_289_VALUES);
const RowList<DeviceEnable> nvs::NVS_289_DEVICE_FLAGS = RowsOf(NVS_289_DEVICES);

namespace {

template <UINTN N> UINT32 OrShifted(const RecordImages& sources, const ShiftedByte (&bytes)[N]) {
    UINT32 value = 0;
    for (const ShiftedByte& b : bytes) {
        value |= static_cast<UINT32>(Read8(sources.Of[b.Source], b.Offset)) << b.Shift;
    }
    return value;
}

UINT32 DeviceEnableWord(const RecordImages& sources) {
    UINT32 word = OrShifted(sources, NVS_289_VALUES);
    for (const DeviceEnable& d : NVS_289_DEVICES) {
        if (Read8(sources.Of[d.First], d.FirstOffset) != 0 &&
            Read8(sources.Of[SC], d.SystemOffset) != 0) {
            word |= 1u << d.Bit;
        }
    }
    return word;
}

// A gated run: copied when the gate byte is 1, zeroed otherwise.
void CopyOrClear(UINT8* nvs, const RowList<CopyRow>& run, const RecordImages& sources, UINT8 gate) {
    if (gate == 1) {
        ApplyCopies(nvs, run, sources);
        return;
    }
    for (const CopyRow& row : run) {
        SetBytes(nvs + row.First, 0, UINTN{row.Last} - row.First + 1u);
    }
}

void FillMsrGatedFields(UINT8* nvs, const UINT8* sc) {
    UINT64 msr = Hardware().ReadMsr(MSR_PLATFORM_INFO);
    UINT64 bits34to33 = (msr >> 33) & 3;
    Write8(nvs, 0xBF, bits34to33 == 1 || bits34to33 == 2 ? Read8(sc, 0x2EC) : 0);
    msr = Hardware().ReadMsr(MSR_PLATFORM_INFO);
    Write8(nvs, 0xC0, (msr >> 32) & 1 ? Read8(sc, 0x2ED) : 0);
}

void FillComputedFields(UINT8* nvs, const RecordImages& sources) {
    const UINT8* sc = sources.Of[SC];
    const UINT8* nc = sources.Of[NC];
    Write8(nvs, 0x203, static_cast<UINT8>(Read8(sc, 0x3C3) << 4 | Read8(sc, 0x3C2)));
    Write16(nvs, 0x219, static_cast<UINT16>(OrShifted(sources, NVS_219_BITS)));
    Write16(nvs, 0x21B, static_cast<UINT16>(OrShifted(sources, NVS_21B_BITS)));

    UINT8 nvs28F = Read8(nvs, 0x28F);
    if (Read8(sc, 0x15) == 1 && Read8(sc, 0x2E) == 1) {
        nvs28F |= 1;
    } else {
        nvs28F &= static_cast<UINT8>(~1u);
    }
    nvs28F |= static_cast<UINT8>(Read8(nc, 0xC7) << 3);
    nvs28F |= static_cast<UINT8>(Read8(nc, 0xC9) << 4);
    Write8(nvs, 0x28F, nvs28F);

    Write8(nvs, 0x205,
           static_cast<UINT8>(static_cast<UINT8>(Read8(nc, 0xC8) << 6) |
                              static_cast<UINT8>(Read8(nc, 0xCA) << 7)));
    Write8(nvs, 0x622, Read8(sc, 0x282) == 6 ? Read8(sc, 0x288) : Read8(sc, 0x287));
    Write32(nvs, 0x289, DeviceEnableWord(sources));
}

void FillRootPorts(UINT8* nvs, const UINT8* cc) {
    // The count is asked again before each port, as the chipset layer expects.
    for (UINTN i = 0; i < MAX_ROOT_PORTS && i < GetRootPortCount(); ++i) {
        Write8(nvs, 0x78 + i, Read8(cc, 0x41C + i));
    }
}

void FillTail(UINT8* nvs, const UINT8* sc, const UINT8* cc) {
    Write8(nvs, 0x60E, Read8(cc, 0x561));
    UINT32 mask = 0;
    for (UINTN i = 0; i < 32; ++i) {
        if (Read8(cc, 0x56E + i) != 0) {
            mask |= 1u << i;
        }
    }
    Write32(nvs, 0x627, Read32(nvs, 0x627) | mask);
    FillNvsGuidFields(nvs, cc);
    Write8(nvs, 0x27E, Read8(cc, 0x68E));
    Write8(nvs, 0x5EE, Read8(sc, 0xD));
    Write8(nvs, 0x65B, Read8(sc, 0x4A3));
}

} // namespace

void FillNvsFromConfiguration(UINT8* Nvs, const UINT8* SystemConfig, const UINT8* NorthConfig,
                              const UINT8* CpuConfig, const UINT8* ChipsetConfig,
                              const UINT8* ZoConfig) {
    const RecordImages sources = {
        {SystemConfig, NorthConfig, CpuConfig, ChipsetConfig, ZoConfig, nullptr, nullptr}};
    const UINT8* sc = SystemConfig;

    ApplyCopies(Nvs, GROUP1_COPIES, sources);

    if (Read8(sc, 0x2D4) == 1) {
        ApplyCopies(Nvs, GROUP2_COPIES, sources);
        FillMsrGatedFields(Nvs, sc);
    }

    ApplyCopies(Nvs, GROUP3_COPIES, sources);
    bool clearFe = Read8(CpuConfig, 0x529) == 1 || Read8(sc, 0x2D4) == 1;
    Write8(Nvs, 0xFE, clearFe ? 0 : Read8(CpuConfig, 0x52A));

    if (Read8(sc, 0x418) == 1) {
        ApplyCopies(Nvs, GROUP4_COPIES, sources);
        CopyOrClear(Nvs, GROUP4_SC438_RUN, sources, Read8(sc, 0x438));
        CopyOrClear(Nvs, GROUP4_SC4B1_RUN, sources, Read8(sc, 0x4B1));
    }

    ApplyCopies(Nvs, GROUP5_COPIES, sources);
    FillComputedFields(Nvs, sources);
    FillRootPorts(Nvs, ChipsetConfig);

    if (Read8(ChipsetConfig, 0x66E) != 0) {
        FillNvsDeviceBlocks(Nvs, SystemConfig);
    }
    FillTail(Nvs, sc, ChipsetConfig);
}
