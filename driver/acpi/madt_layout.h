// The Multiple APIC Description Table, signature "APIC" (ACPI 6.5, 5.2.12, table 5.19), and its
// Processor Local APIC structure (5.2.12.2, table 5.22). Offsets of a structure are from the
// structure's first byte.
#pragma once

#include "driver/acpi/acpi_header.h"

constexpr UINTN MADT_LOCAL_INTERRUPT_CONTROLLER_ADDRESS = 36; // u32
constexpr UINTN MADT_FLAGS = 40;                              // u32
constexpr UINTN MADT_FIRST_STRUCTURE = 44; // interrupt controller structures follow to Length

constexpr AcpiField MADT_FIELDS[] = {
    {MADT_LOCAL_INTERRUPT_CONTROLLER_ADDRESS, 4, "Local Interrupt Controller Address"},
    {MADT_FLAGS, 4, "Flags"},
};
static_assert(LayoutCloses(MADT_FIELDS, ACPI_HEADER_SIZE, MADT_FIRST_STRUCTURE));

// Every interrupt controller structure begins with its type and its own length.
constexpr UINTN MADT_STRUCTURE_TYPE = 0;   // u8
constexpr UINTN MADT_STRUCTURE_LENGTH = 1; // u8
constexpr UINTN MADT_STRUCTURE_HEADER_SIZE = 2;

// The one walk over a MADT's interrupt controller structures: the length of the structure that
// begins at Offset of the table, or 0 where the walk ends (no room for a structure header, a
// Length byte of 0, or a structure that runs past the table).
//   for (UINTN at = MADT_FIRST_STRUCTURE, n; (n = MadtStructureLength(madt, at)) != 0; at += n)
inline UINTN MadtStructureLength(ByteView Madt, UINTN Offset) {
    UINTN structureLength = Madt.Read8(Offset + MADT_STRUCTURE_LENGTH);
    return structureLength != 0 && Madt.Holds(Offset, structureLength) ? structureLength : 0;
}

constexpr UINT8 MADT_PROCESSOR_LOCAL_APIC = 0;
constexpr UINTN MADT_LOCAL_APIC_PROCESSOR_UID = 2; // u8
constexpr UINTN MADT_LOCAL_APIC_ID = 3;            // u8
constexpr UINTN MADT_LOCAL_APIC_FLAGS = 4;         // u32, bit 0 enabled
constexpr UINTN MADT_LOCAL_APIC_LENGTH = 8;

constexpr AcpiField MADT_LOCAL_APIC_FIELDS[] = {
    {MADT_STRUCTURE_TYPE, 1, "Type"},
    {MADT_STRUCTURE_LENGTH, 1, "Length"},
    {MADT_LOCAL_APIC_PROCESSOR_UID, 1, "ACPI Processor UID"},
    {MADT_LOCAL_APIC_ID, 1, "APIC ID"},
    {MADT_LOCAL_APIC_FLAGS, 4, "Flags"},
};
static_assert(LayoutCloses(MADT_LOCAL_APIC_FIELDS, 0, MADT_LOCAL_APIC_LENGTH));
