#include "driver/chipset/gpio_pads.h"

const GpioGroupDescriptor* GetGpioGroupTable(UINT64* Count) {
    *Count = 0;
    return nullptr;
}
bool IsGpioPadValid(GpioPadId) { return false; }
EFI_STATUS GetGpioPadOwnership(GpioPadId, UINT32*) { return EFI_INVALID_PARAMETER; }
void SetGpioPadOutputHigh(GpioPadId) {}
