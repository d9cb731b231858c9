// The one way the driver holds a constant table: a pointer to its rows and their count, taken
// from the array itself (RowsOf) so that the count can never drift from the rows.
#pragma once

#include "driver/core/efi_types.h"

template <typename Row> struct RowList {
    const Row* Rows;
    UINTN Count;

    constexpr const Row* begin() const { return Rows; }
    constexpr const Row* end() const { return Rows + Count; }
    constexpr const Row& operator[](UINTN i) const { return Rows[i]; }
};

template <typename Row, UINTN N> constexpr RowList<Row> RowsOf(const Row (&rows)[N]) {
    return {rows, N};
}
