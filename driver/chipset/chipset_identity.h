// Chipset series, generation, stepping and root-port count, and the hidden sideband bridge
// register.
#pragma once

#include "driver/core/efi_types.h"

constexpr UINT32 CHIPSET_SERIES_H = 1;
constexpr UINT32 CHIPSET_SERIES_LP = 2;
constexpr UINT32 CHIPSET_SERIES_UNKNOWN = 3;
constexpr UINT32 CHIPSET_GENERATION_1 = 1;
constexpr UINT32 CHIPSET_GENERATION_2 = 2;
constexpr UINT32 CHIPSET_GENERATION_UNKNOWN = 3;
constexpr UINT32 CHIPSET_STEPPING_UNKNOWN = 65;

// Each identity cache starts at its "not yet determined" value and keeps only a determined
// result.
struct ChipsetCache {
    UINT32 Series;
    UINT32 Generation;
    UINT32 Stepping;
    // A delay that found the PM timer stopped remembers the count it stood at, so that later
    // delays see at once that it still stands there instead of each waiting out the stop test.
    BOOLEAN PmTimerStopped;
    UINT32 PmTimerStoppedCount;
};

inline void ResetChipsetCache(ChipsetCache& cache) {
    cache.Series = CHIPSET_SERIES_UNKNOWN;
    cache.Generation = CHIPSET_GENERATION_UNKNOWN;
    cache.Stepping = CHIPSET_STEPPING_UNKNOWN;
    cache.PmTimerStopped = 0;
    cache.PmTimerStoppedCount = 0;
}

// The driver's one ChipsetCache (defined with ModuleState).
ChipsetCache& ChipsetCaches();

UINT32 GetChipsetSeries();
UINT32 GetChipsetGeneration();
UINT32 GetChipsetStepping();
UINT8 GetRootPortCount();
EFI_STATUS ReadSidebandBridgeByte(UINT16 RegisterOffset, UINT8 Width, UINT8* Value);
