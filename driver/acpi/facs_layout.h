// The Firmware ACPI Control Structure, signature "FACS" (ACPI 6.5, 5.2.10, table 5.14). It has
// no System Description Table Header: its own Length follows the signature.
#pragma once

#include "driver/acpi/acpi_layout.h"

constexpr UINTN FACS_SIGNATURE = 0;                 // 4 characters
constexpr UINTN FACS_LENGTH = 4;                    // u32, 64 or more
constexpr UINTN FACS_HARDWARE_SIGNATURE = 8;        // u32
constexpr UINTN FACS_FIRMWARE_WAKING_VECTOR = 12;   // u32
constexpr UINTN FACS_GLOBAL_LOCK = 16;              // u32
constexpr UINTN FACS_FLAGS = 20;                    // u32
constexpr UINTN FACS_X_FIRMWARE_WAKING_VECTOR = 24; // u64
constexpr UINTN FACS_VERSION = 32;                  // u8
constexpr UINTN FACS_OSPM_FLAGS = 36;               // u32
constexpr UINTN FACS_SIZE = 64;

constexpr AcpiField FACS_FIELDS[] = {
    {FACS_SIGNATURE, 4, "Signature"},
    {FACS_LENGTH, 4, "Length"},
    {FACS_HARDWARE_SIGNATURE, 4, "Hardware Signature"},
    {FACS_FIRMWARE_WAKING_VECTOR, 4, "Firmware Waking Vector"},
    {FACS_GLOBAL_LOCK, 4, "Global Lock"},
    {FACS_FLAGS, 4, "Flags"},
    {FACS_X_FIRMWARE_WAKING_VECTOR, 8, "X_Firmware_Waking_Vector"},
    {FACS_VERSION, 1, "Version"},
    {33, 3, "Reserved"},
    {FACS_OSPM_FLAGS, 4, "OSPM Flags"},
    {40, 24, "Reserved"},
};
static_assert(LayoutCloses(FACS_FIELDS, 0, FACS_SIZE));
