// The System Description Table Header that begins every ACPI table but the FACS
// (ACPI 6.5, 5.2.6), and the test that a buffer holds the whole table its header describes.
#pragma once

#include "driver/acpi/acpi_layout.h"
#include "driver/core/byte_view.h"

constexpr UINTN ACPI_HEADER_SIGNATURE = 0;         // 4 characters
constexpr UINTN ACPI_HEADER_LENGTH = 4;            // u32, the whole table in bytes
constexpr UINTN ACPI_HEADER_REVISION = 8;          // u8
constexpr UINTN ACPI_HEADER_CHECKSUM = 9;          // u8, all Length bytes sum to zero
constexpr UINTN ACPI_HEADER_OEM_ID = 10;           // 6 characters
constexpr UINTN ACPI_HEADER_OEM_TABLE_ID = 16;     // 8 characters
constexpr UINTN ACPI_HEADER_OEM_REVISION = 24;     // u32
constexpr UINTN ACPI_HEADER_CREATOR_ID = 28;       // 4 characters
constexpr UINTN ACPI_HEADER_CREATOR_REVISION = 32; // u32
constexpr UINTN ACPI_HEADER_SIZE = 36;

constexpr UINTN ACPI_OEM_ID_SIZE = 6;
constexpr UINTN ACPI_OEM_TABLE_ID_SIZE = 8;
constexpr UINTN ACPI_CREATOR_ID_SIZE = 4;

constexpr AcpiField ACPI_HEADER_FIELDS[] = {
    {ACPI_HEADER_SIGNATURE, 4, "Signature"},
    {ACPI_HEADER_LENGTH, 4, "Length"},
    {ACPI_HEADER_REVISION, 1, "Revision"},
    {ACPI_HEADER_CHECKSUM, 1, "Checksum"},
    {ACPI_HEADER_OEM_ID, ACPI_OEM_ID_SIZE, "OEMID"},
    {ACPI_HEADER_OEM_TABLE_ID, ACPI_OEM_TABLE_ID_SIZE, "OEM Table ID"},
    {ACPI_HEADER_OEM_REVISION, 4, "OEM Revision"},
    {ACPI_HEADER_CREATOR_ID, ACPI_CREATOR_ID_SIZE, "Creator ID"},
    {ACPI_HEADER_CREATOR_REVISION, 4, "Creator Revision"},
};
static_assert(LayoutCloses(ACPI_HEADER_FIELDS, 0, ACPI_HEADER_SIZE));

// The whole table at the start of Section: the view of the Length its header gives, which must
// cover at least the header and lie inside Section; an empty view when the section holds no
// whole table.
template <typename Byte>
[[gnu::always_inline]] inline BoundedBytes<Byte> WholeTable(BoundedBytes<Byte> Section) {
    UINT32 length = Section.Read32(ACPI_HEADER_LENGTH);
    return length >= ACPI_HEADER_SIZE ? Section.Sub(0, length) : BoundedBytes<Byte>();
}
