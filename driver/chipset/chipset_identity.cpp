#include "driver/chipset/chipset_identity.h"

UINT32 GetChipsetSeries() { return CHIPSET_SERIES_UNKNOWN; }
UINT32 GetChipsetGeneration() { return CHIPSET_GENERATION_UNKNOWN; }
UINT32 GetChipsetStepping() { return CHIPSET_STEPPING_UNKNOWN; }
UINT8 GetRootPortCount() { return 0; }
EFI_STATUS ReadSidebandBridgeByte(UINT16, UINT8, UINT8* Value) {
    *Value = 0;
    return EFI_SUCCESS;
}
