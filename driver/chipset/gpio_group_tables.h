// The GPIO group tables of the two chipset series.
#pragma once

#include "driver/chipset/gpio_pads.h"

constexpr UINT32 GPIO_NO_REGISTER = 0xFFFFFFFF; // the group lacks this register

// Fields of a GpioGroupDescriptor that the pad operations read.
constexpr UINT32 GPIO_GROUP_PORT = 0;
constexpr UINT32 GPIO_GROUP_OWNERSHIP_OFFSET = 1;
constexpr UINT32 GPIO_GROUP_PAD_CONFIG_OFFSET = 13;
constexpr UINT32 GPIO_GROUP_PAD_COUNT = 14;

extern const GpioGroupDescriptor GPIO_GROUPS_LP[];
extern const UINT64 GPIO_GROUP_COUNT_LP;
extern const GpioGroupDescriptor GPIO_GROUPS_H[];
extern const UINT64 GPIO_GROUP_COUNT_H;
