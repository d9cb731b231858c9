// The Generic Address Structure (ACPI 6.5, 5.2.3.2), which the FADT and the HPET table embed.
#pragma once

#include "driver/acpi/acpi_layout.h"

constexpr UINTN GAS_ADDRESS_SPACE_ID = 0;    // u8
constexpr UINTN GAS_REGISTER_BIT_WIDTH = 1;  // u8
constexpr UINTN GAS_REGISTER_BIT_OFFSET = 2; // u8
constexpr UINTN GAS_ACCESS_SIZE = 3;         // u8: 1 byte, 2 word, 3 dword, 4 qword
constexpr UINTN GAS_ADDRESS = 4;             // u64
constexpr UINTN GAS_SIZE = 12;

constexpr AcpiField GAS_FIELDS[] = {
    {GAS_ADDRESS_SPACE_ID, 1, "Address Space ID"},
    {GAS_REGISTER_BIT_WIDTH, 1, "Register Bit Width"},
    {GAS_REGISTER_BIT_OFFSET, 1, "Register Bit Offset"},
    {GAS_ACCESS_SIZE, 1, "Access Size"},
    {GAS_ADDRESS, 8, "Address"},
};
static_assert(LayoutCloses(GAS_FIELDS, 0, GAS_SIZE));

constexpr UINT8 GAS_SPACE_SYSTEM_IO = 1;
constexpr UINT8 GAS_ACCESS_BYTE = 1;
constexpr UINT8 GAS_ACCESS_WORD = 2;
constexpr UINT8 GAS_ACCESS_DWORD = 3;
