// The HPET description table, signature "HPET" (IA-PC HPET 1.0a, 3.2.4, table 3).
#pragma once

#include "driver/acpi/acpi_header.h"
#include "driver/acpi/gas_layout.h"

constexpr UINTN HPET_EVENT_TIMER_BLOCK_ID = 36;            // u32
constexpr UINTN HPET_BASE_ADDRESS = 40;                    // GAS of the Event Timer Block
constexpr UINTN HPET_NUMBER = 52;                          // u8
constexpr UINTN HPET_MAIN_COUNTER_MINIMUM_CLOCK_TICK = 53; // u16
constexpr UINTN HPET_PAGE_PROTECTION = 55;                 // u8
constexpr UINTN HPET_SIZE = 56;

constexpr AcpiField HPET_FIELDS[] = {
    {HPET_EVENT_TIMER_BLOCK_ID, 4, "Event Timer Block ID"},
    {HPET_BASE_ADDRESS, GAS_SIZE, "Base Address"},
    {HPET_NUMBER, 1, "HPET Number"},
    {HPET_MAIN_COUNTER_MINIMUM_CLOCK_TICK, 2, "Main Counter Minimum Clock Tick"},
    {HPET_PAGE_PROTECTION, 1, "Page Protection"},
};
static_assert(LayoutCloses(HPET_FIELDS, ACPI_HEADER_SIZE, HPET_SIZE));
