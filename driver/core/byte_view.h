// The bounded view through which the driver reads every structure it did not lay out itself:
// HOBs, variables' data, the platform information record, storage-file sections, installed ACPI
// tables, and the fields of the configuration records that code reads by name. A view is a base
// and a length.
//
// A field is read only when it lies wholly inside the view. A read past the end answers 0, as a
// failed firmware read does in this driver (a failed variable or processor-information read
// leaves its buffer zeroed): a caller to whom a missing field and a stored 0 mean the same simply
// reads; one to whom they differ asks Holds() first, once for the fields it needs. A view over
// memory that is not there (a null base) has length 0, so its every read answers 0. A view over a
// writable image (MutableByteView) writes the same way: a field past the end is left out, never
// written.
//
// A view holds nothing but its base and length, and every member is always inlined, so that the
// bounds cost the image little: a field at a constant offset costs one compare, which the
// compiler drops where an earlier check (Holds, or the length the view was made with) implies
// it. Where a structure's several fields are written, the writer asks At() once for the
// structure's extent and writes through that pointer (the MADT's Local APIC entries, the FADT's
// sleep registers, the table header).
//
// Rows of the driver's record tables read their records (the configuration records, the "Setup"
// image, the platform information record) through pointers to the whole record, without a check
// per field: every row is proven at compile time to lie inside its record (the copy and array
// rows in record_tables.h, the NVS fill's gates, choices, packed parts and root ports in
// nvs_field_tables.h, the rename rules' gates in rename_rule_rows.h), and the platform record's
// pointer is the view's At() of its whole extent.
//
// The driver's own images of fixed layout (the NVS area, its stack buffers) are read and written
// with the plain helpers of bytes.h: their offsets are checked against their layouts at compile
// time.
#pragma once

#include "driver/core/bytes.h"

template <typename Byte> class BoundedBytes;
using ByteView = BoundedBytes<const UINT8>;
using MutableByteView = BoundedBytes<UINT8>;

template <typename Byte> class BoundedBytes {
    static constexpr bool IsReadOnly = __is_same(Byte, const UINT8);

public:
    constexpr BoundedBytes() = default;
    [[gnu::always_inline]] BoundedBytes(Byte* base, UINTN length)
        : base_(base), length_(base == nullptr ? 0 : length) {}
    // A whole record of the driver's own, of its declared size.
    template <UINTN N>
    [[gnu::always_inline]] constexpr BoundedBytes(Byte (&record)[N]) : base_(record), length_(N) {}
    // A writable view reads as a read-only one of the same bytes.
    [[gnu::always_inline]] operator ByteView() const requires(!IsReadOnly) {
        return ByteView(base_, length_);
    }

    [[gnu::always_inline]] UINTN Length() const { return length_; }
    // The first byte, valid for Length() bytes (null in an empty view): for a block operation
    // over the whole view, or a loop that keeps below Length() itself (the AML scan).
    [[gnu::always_inline]] Byte* Data() const { return base_; }
    // Whether [Offset, Offset + Width) lies inside the view; a range whose end wraps does not.
    // (With a constant offset and width the overflow test folds away: one compare remains.)
    [[gnu::always_inline]] bool Holds(UINTN Offset, UINTN Width) const {
        UINTN end = 0;
        return !__builtin_add_overflow(Offset, Width, &end) && end <= length_;
    }
    // The first byte of [Offset, Offset + Width), checked once, for a block operation or a loop
    // that keeps inside Width itself; null when the range is not inside.
    [[gnu::always_inline]] Byte* At(UINTN Offset, UINTN Width) const {
        return Holds(Offset, Width) ? base_ + Offset : nullptr;
    }
    // [Offset, Offset + Length) as a view of its own, or an empty view when it is not inside.
    [[gnu::always_inline]] BoundedBytes Sub(UINTN Offset, UINTN Length) const {
        return Holds(Offset, Length) ? BoundedBytes(base_ + Offset, Length) : BoundedBytes();
    }

    [[gnu::always_inline]] UINT8 Read8(UINTN Offset) const { return Read<UINT8>(Offset); }
    [[gnu::always_inline]] UINT16 Read16(UINTN Offset) const { return Read<UINT16>(Offset); }
    [[gnu::always_inline]] UINT32 Read32(UINTN Offset) const { return Read<UINT32>(Offset); }
    [[gnu::always_inline]] UINT64 Read64(UINTN Offset) const { return Read<UINT64>(Offset); }
    // A field of 1, 2, 4 or 8 bytes, for table-driven code that names widths by byte count.
    [[gnu::always_inline]] UINT64 ReadWidth(UINTN Offset, UINTN Width) const {
        return Holds(Offset, Width) ? ::ReadWidth(base_, Offset, Width) : 0;
    }
    // Whether the Length bytes at Offset are those of Bytes; false when they are not all inside.
    [[gnu::always_inline]] bool Equals(UINTN Offset, const void* Bytes, UINTN Length) const {
        return Holds(Offset, Length) && SameBytes(base_ + Offset, Bytes, Length);
    }

    [[gnu::always_inline]] void Write8(UINTN Offset, UINT8 Value) const requires(!IsReadOnly) {
        Write(Offset, Value);
    }
    [[gnu::always_inline]] void Write16(UINTN Offset, UINT16 Value) const requires(!IsReadOnly) {
        Write(Offset, Value);
    }
    [[gnu::always_inline]] void Write32(UINTN Offset, UINT32 Value) const requires(!IsReadOnly) {
        Write(Offset, Value);
    }
    [[gnu::always_inline]] void Write64(UINTN Offset, UINT64 Value) const requires(!IsReadOnly) {
        Write(Offset, Value);
    }

private:
    template <typename Value> [[gnu::always_inline]] Value Read(UINTN Offset) const {
        return Holds(Offset, sizeof(Value)) ? ReadField<Value>(base_, Offset) : Value{0};
    }
    template <typename Value> [[gnu::always_inline]] void Write(UINTN Offset, Value value) const {
        if (Holds(Offset, sizeof(Value))) {
            WriteField(base_, Offset, value);
        }
    }

    Byte* base_ = nullptr;
    UINTN length_ = 0;
};
