/*
 * Turns a packed pad id into register addresses, to read a pad's ownership or drive its output
 * high. Both operations first resolve the id to a group of the detected chipset, then add the
 * pad's position to that group's register offset. An id that fails this check reaches no pad
 * register.
 */
#include "driver/chipset/gpio_pads.h"

#include "driver/chipset/chipset_identity.h"
#include "driver/chipset/gpio_group_tables.h"
#include "driver/core/driver_state.h"
#include "driver/core/platform_hardware.h"

namespace {

// An id holds the series in bits 31-24, the group in 23-16 and the pad number in 15-0: 0x02030011
// is series 2, group 3, pad 17.
constexpr UINT32 PadSeries(GpioPadId pad) {
    return pad >> 24;
}
constexpr UINT32 PadGroup(GpioPadId pad) {
    return (pad >> 16) & 0xFF;
}
constexpr UINT32 PadNumber(GpioPadId pad) {
    return pad & 0xFFFF;
}

constexpr UINT32 OWNERSHIP_PADS_PER_DWORD = 8;
constexpr UINT32 OWNERSHIP_BITS_PER_PAD = 4;
constexpr UINT32 OWNERSHIP_VALUE_MASK = 0x3;
constexpr UINT32 PAD_CONFIG_BYTES_PER_PAD = 8;
constexpr UINT32 PAD_OUTPUT_HIGH = 0x1;

// The group of a valid pad, or null.
const GpioGroupDescriptor* GroupOfValidPad(GpioPadId pad) {
    UINT32 series = GetChipsetSeries();
    // Must precede the table lookup, which falls back to the H groups for an unknown series.
    if (series != CHIPSET_SERIES_H && series != CHIPSET_SERIES_LP) {
        return nullptr;
    }
    if (PadSeries(pad) != series) {
        return nullptr;
    }
    RowList<GpioGroupDescriptor> groups = GetGpioGroupTable();
    if (PadGroup(pad) >= groups.Count) {
        return nullptr;
    }
    const GpioGroupDescriptor* group = &groups[PadGroup(pad)];
    return PadNumber(pad) < group->PadCount ? group : nullptr;
}

UINT64 GroupRegister(const GpioGroupDescriptor& group, UINT32 offset) {
    // The casts drop higher bits, so the port must fit 8 bits and the offset 16.
    return PrivateRegisterAddress(static_cast<UINT8>(group.Port), static_cast<UINT16>(offset));
}

} // namespace

RowList<GpioGroupDescriptor> GetGpioGroupTable() {
    return GetChipsetSeries() == CHIPSET_SERIES_LP ? GPIO_GROUPS_LP : GPIO_GROUPS_H;
}

bool IsGpioPadValid(GpioPadId Pad) {
    return GroupOfValidPad(Pad) != nullptr;
}

EFI_STATUS GetGpioPadOwnership(GpioPadId Pad, UINT32* Owner) {
    const GpioGroupDescriptor* group = GroupOfValidPad(Pad);
    if (group == nullptr || Owner == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    UINT32 pad = PadNumber(Pad);
    // Eight pads share a dword: pad 17 is in the third one, at offset + 8, and its field starts at
    // bit 4.
    UINT32 offset = group->OwnershipOffset + 4 * (pad / OWNERSHIP_PADS_PER_DWORD);
    UINT32 value = Hardware().ReadMmio32(GroupRegister(*group, offset));
    *Owner = (value >> (OWNERSHIP_BITS_PER_PAD * (pad % OWNERSHIP_PADS_PER_DWORD))) &
             OWNERSHIP_VALUE_MASK;
    return EFI_SUCCESS;
}

// The caller validates the pad first; the check here is the same one and only keeps an invalid
// id from indexing past the group table or writing a register of no pad.
void SetGpioPadOutputHigh(GpioPadId Pad) {
    const GpioGroupDescriptor* group = GroupOfValidPad(Pad);
    if (group == nullptr) {
        return;
    }
    UINT32 offset = group->PadConfigOffset + PAD_CONFIG_BYTES_PER_PAD * PadNumber(Pad);
    UINT64 address = GroupRegister(*group, offset);
    PlatformHardware& hardware = Hardware();
    // Only bit 0 is set; the rest of the register is written back as read.
    hardware.WriteMmio32(address, hardware.ReadMmio32(address) | PAD_OUTPUT_HIGH);
}
