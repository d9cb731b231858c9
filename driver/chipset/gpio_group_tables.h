// The GPIO group tables of the two chipset series.
#pragma once

#include "driver/chipset/gpio_pads.h"

constexpr UINT32 GPIO_NO_REGISTER = 0xFFFFFFFF; // the group lacks this register

extern const RowList<GpioGroupDescriptor> GPIO_GROUPS_LP;
extern const RowList<GpioGroupDescriptor> GPIO_GROUPS_H;
