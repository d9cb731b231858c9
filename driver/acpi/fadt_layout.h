// The Fixed ACPI Description Table, signature "FACP" (ACPI 6.5, 5.2.9, table 5.9): offsets from
// the table start, every field of revision 6.5 in the standard's order.
#pragma once

#include "driver/acpi/acpi_header.h"
#include "driver/acpi/gas_layout.h"

// Maps the FADT for code that edits the table in place as raw bytes rather than through a C
// struct. The constants locate single fields for the byte-wise read and write helpers, while the
// row table below lists the whole body so that a compile-time check can test the offsets against
// each other. The offsets describe the full 6.5 layout, so a user must first compare a field's end
// with the table's own Length, as the FADT update does.
constexpr UINTN FADT_FIRMWARE_CTRL = 36;         // u32, physical address of the FACS
constexpr UINTN FADT_DSDT = 40;                  // u32, physical address of the DSDT
constexpr UINTN FADT_PREFERRED_PM_PROFILE = 45;  // u8
// The update derives both sleep register addresses from this port: control at the block plus 4,
// status at the block itself.
constexpr UINTN FADT_PM1A_EVT_BLK = 56;          // u32, system I/O port
constexpr UINTN FADT_P_LVL3_LAT = 98;            // u16
// The offset is odd, so this 16-bit field is never naturally aligned within the table.
constexpr UINTN FADT_IAPC_BOOT_ARCH = 109;       // u16
constexpr UINTN FADT_FLAGS = 112;                // u32
constexpr UINTN FADT_RESET_REG = 116;            // GAS
constexpr UINTN FADT_X_FIRMWARE_CTRL = 132;      // u64
constexpr UINTN FADT_X_DSDT = 140;               // u64
constexpr UINTN FADT_X_PM1A_EVT_BLK = 148;       // GAS
constexpr UINTN FADT_X_PM1B_EVT_BLK = 160;       // GAS
constexpr UINTN FADT_X_PM1A_CNT_BLK = 172;       // GAS
constexpr UINTN FADT_X_PM1B_CNT_BLK = 184;       // GAS
constexpr UINTN FADT_X_PM2_CNT_BLK = 196;        // GAS
constexpr UINTN FADT_X_PM_TMR_BLK = 208;         // GAS
constexpr UINTN FADT_X_GPE0_BLK = 220;           // GAS
constexpr UINTN FADT_X_GPE1_BLK = 232;           // GAS
constexpr UINTN FADT_SLEEP_CONTROL_REG = 244;    // GAS
constexpr UINTN FADT_SLEEP_STATUS_REG = 256;     // GAS
constexpr UINTN FADT_HYPERVISOR_VENDOR_ID = 268; // u64
// End of the last field, 268 + 8; an installed table of an older revision can be shorter.
constexpr UINTN FADT_SIZE = 276;

// Rows must stay contiguous and ascending, with a GAS counted as one 12-byte row: RESET_REG at 116
// ends at 128, where RESET_VALUE begins. Bare numbers mark fields without a constant of their own.
constexpr AcpiField FADT_FIELDS[] = {
    {FADT_FIRMWARE_CTRL, 4, "FIRMWARE_CTRL"},
    {FADT_DSDT, 4, "DSDT"},
    {44, 1, "Reserved"},
    {FADT_PREFERRED_PM_PROFILE, 1, "Preferred_PM_Profile"},
    {46, 2, "SCI_INT"},
    {48, 4, "SMI_CMD"},
    {52, 1, "ACPI_ENABLE"},
    {53, 1, "ACPI_DISABLE"},
    {54, 1, "S4BIOS_REQ"},
    {55, 1, "PSTATE_CNT"},
    {FADT_PM1A_EVT_BLK, 4, "PM1a_EVT_BLK"},
    {60, 4, "PM1b_EVT_BLK"},
    {64, 4, "PM1a_CNT_BLK"},
    {68, 4, "PM1b_CNT_BLK"},
    {72, 4, "PM2_CNT_BLK"},
    {76, 4, "PM_TMR_BLK"},
    {80, 4, "GPE0_BLK"},
    {84, 4, "GPE1_BLK"},
    {88, 1, "PM1_EVT_LEN"},
    {89, 1, "PM1_CNT_LEN"},
    {90, 1, "PM2_CNT_LEN"},
    {91, 1, "PM_TMR_LEN"},
    {92, 1, "GPE0_BLK_LEN"},
    {93, 1, "GPE1_BLK_LEN"},
    {94, 1, "GPE1_BASE"},
    {95, 1, "CST_CNT"},
    {96, 2, "P_LVL2_LAT"},
    {FADT_P_LVL3_LAT, 2, "P_LVL3_LAT"},
    {100, 2, "FLUSH_SIZE"},
    {102, 2, "FLUSH_STRIDE"},
    {104, 1, "DUTY_OFFSET"},
    {105, 1, "DUTY_WIDTH"},
    {106, 1, "DAY_ALRM"},
    {107, 1, "MON_ALRM"},
    {108, 1, "CENTURY"},
    {FADT_IAPC_BOOT_ARCH, 2, "IAPC_BOOT_ARCH"},
    {111, 1, "Reserved"},
    {FADT_FLAGS, 4, "Flags"},
    {FADT_RESET_REG, GAS_SIZE, "RESET_REG"},
    {128, 1, "RESET_VALUE"},
    {129, 2, "ARM_BOOT_ARCH"},
    {131, 1, "FADT Minor Version"},
    {FADT_X_FIRMWARE_CTRL, 8, "X_FIRMWARE_CTRL"},
    {FADT_X_DSDT, 8, "X_DSDT"},
    {FADT_X_PM1A_EVT_BLK, GAS_SIZE, "X_PM1a_EVT_BLK"},
    {FADT_X_PM1B_EVT_BLK, GAS_SIZE, "X_PM1b_EVT_BLK"},
    {FADT_X_PM1A_CNT_BLK, GAS_SIZE, "X_PM1a_CNT_BLK"},
    {FADT_X_PM1B_CNT_BLK, GAS_SIZE, "X_PM1b_CNT_BLK"},
    {FADT_X_PM2_CNT_BLK, GAS_SIZE, "X_PM2_CNT_BLK"},
    {FADT_X_PM_TMR_BLK, GAS_SIZE, "X_PM_TMR_BLK"},
    {FADT_X_GPE0_BLK, GAS_SIZE, "X_GPE0_BLK"},
    {FADT_X_GPE1_BLK, GAS_SIZE, "X_GPE1_BLK"},
    {FADT_SLEEP_CONTROL_REG, GAS_SIZE, "SLEEP_CONTROL_REG"},
    {FADT_SLEEP_STATUS_REG, GAS_SIZE, "SLEEP_STATUS_REG"},
    {FADT_HYPERVISOR_VENDOR_ID, 8, "Hypervisor Vendor Identity"},
};
// The rows cover 240 bytes, from the end of the 36-byte common header to 276.
static_assert(LayoutCloses(FADT_FIELDS, ACPI_HEADER_SIZE, FADT_SIZE));

// Inverted sense: a set bit tells the OS not to control ASPM. The update only sets it and
// otherwise keeps the table's value.
constexpr UINT16 FADT_IAPC_BOOT_ARCH_PCIE_ASPM_CONTROLS = 1u << 4;
constexpr UINT32 FADT_FLAG_PWR_BUTTON = 1u << 4;
constexpr UINT32 FADT_FLAG_DCK_CAP = 1u << 9;
// Any nonzero idle setting sets this bit and clears DCK_CAP, but PWR_BUTTON needs exactly 1: a
// setting of 2 sets this bit and clears PWR_BUTTON.
constexpr UINT32 FADT_FLAG_LOW_POWER_S0_IDLE_CAPABLE = 1u << 21;
constexpr UINT8 FADT_PM_PROFILE_DESKTOP = 1;
