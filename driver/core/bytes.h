// Byte-image helpers: every record of the driver is a packed little-endian byte image, read and
// written through these, at any offset and without alignment.
#pragma once

#include "driver/core/efi_types.h"

// x86-64 stores integers little-endian, so a field is one unaligned load or store of its width:
// __builtin_memcpy of a constant size is that instruction, with no call and no library behind it.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte images are little-endian");

template <typename Value> inline Value ReadField(const void* base, UINTN offset) {
    Value value;
    __builtin_memcpy(&value, static_cast<const UINT8*>(base) + offset, sizeof(value));
    return value;
}
template <typename Value> inline void WriteField(void* base, UINTN offset, Value value) {
    __builtin_memcpy(static_cast<UINT8*>(base) + offset, &value, sizeof(value));
}

inline UINT8 Read8(const void* base, UINTN offset) {
    return static_cast<const UINT8*>(base)[offset];
}
inline UINT16 Read16(const void* base, UINTN offset) {
    return ReadField<UINT16>(base, offset);
}
inline UINT32 Read32(const void* base, UINTN offset) {
    return ReadField<UINT32>(base, offset);
}
inline UINT64 Read64(const void* base, UINTN offset) {
    return ReadField<UINT64>(base, offset);
}
inline void Write8(void* base, UINTN offset, UINT8 value) {
    static_cast<UINT8*>(base)[offset] = value;
}
inline void Write16(void* base, UINTN offset, UINT16 value) {
    WriteField(base, offset, value);
}
inline void Write32(void* base, UINTN offset, UINT32 value) {
    WriteField(base, offset, value);
}
inline void Write64(void* base, UINTN offset, UINT64 value) {
    WriteField(base, offset, value);
}

// Reads or writes a field of 1, 2, 4 or 8 bytes; table-driven code names widths by byte count.
inline UINT64 ReadWidth(const void* base, UINTN offset, UINTN width) {
    switch (width) {
    case 1:
        return Read8(base, offset);
    case 2:
        return Read16(base, offset);
    case 4:
        return Read32(base, offset);
    default:
        return Read64(base, offset);
    }
}
inline void WriteWidth(void* base, UINTN offset, UINTN width, UINT64 value) {
    switch (width) {
    case 1:
        Write8(base, offset, static_cast<UINT8>(value));
        break;
    case 2:
        Write16(base, offset, static_cast<UINT16>(value));
        break;
    case 4:
        Write32(base, offset, static_cast<UINT32>(value));
        break;
    default:
        Write64(base, offset, value);
        break;
    }
}

// Copies and comparisons are the compiler's own block operations: a short block of constant
// length becomes a few moves at its site, anything else a call to memmove or memcmp, which the
// firmware binding provides (the driver has no C library). A fill stays a byte loop: a loop of
// constant count is shorter in the image than a call to memset.
inline void CopyBytes(void* destination, const void* source, UINTN length) {
    __builtin_memmove(destination, source, length);
}
inline void SetBytes(void* destination, UINT8 value, UINTN length) {
    UINT8* d = static_cast<UINT8*>(destination);
    for (UINTN i = 0; i < length; ++i) {
        d[i] = value;
    }
}
inline bool SameBytes(const void* a, const void* b, UINTN length) {
    return __builtin_memcmp(a, b, length) == 0;
}

// Four ASCII characters as the little-endian u32 an ACPI signature or AML name is stored as.
// Always inlined, so that FourCc("DSDT") is a constant at its site rather than a call that reads
// the literal from the image.
[[gnu::always_inline]] constexpr UINT32 FourCc(const char (&text)[5]) {
    return static_cast<UINT32>(static_cast<UINT8>(text[0])) |
           (static_cast<UINT32>(static_cast<UINT8>(text[1])) << 8) |
           (static_cast<UINT32>(static_cast<UINT8>(text[2])) << 16) |
           (static_cast<UINT32>(static_cast<UINT8>(text[3])) << 24);
}
