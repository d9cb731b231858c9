// The one form of an ACPI structure's layout: a row per field, in the order the standard lists
// them, with the field's offset, width and name as the standard spells it. The layout headers
// prove with LayoutCloses that their rows leave no gap and end where the structure ends; the
// tools name changed bytes from the same rows.
#pragma once

#include "driver/core/efi_types.h"

struct AcpiField {
    UINT16 Offset;
    UINT16 Width;
    const char* Name;
};

// True when the rows run back to back from Start and the last one ends at End.
template <UINTN N>
constexpr bool LayoutCloses(const AcpiField (&Fields)[N], UINTN Start, UINTN End) {
    UINTN at = Start;
    for (const AcpiField& field : Fields) {
        if (field.Offset != at || field.Width == 0) {
            return false;
        }
        at += field.Width;
    }
    return at == End;
}

// The row that holds byte Offset, or null.
template <UINTN N>
constexpr const AcpiField* AcpiFieldAt(const AcpiField (&Fields)[N], UINTN Offset) {
    for (const AcpiField& field : Fields) {
        if (Offset >= field.Offset && Offset < static_cast<UINTN>(field.Offset) + field.Width) {
            return &field;
        }
    }
    return nullptr;
}
