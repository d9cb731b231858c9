// The ACPI table checksum (ACPI 6.5, 5.2.6): the byte that makes all Length bytes of a table sum
// to zero modulo 256.
#include <emmintrin.h>

#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"

namespace {

// The sum modulo 256 of Length bytes. The DSDT runs to hundreds of KiB, so the bytes are added 16
// at a time in SSE2 byte lanes (each lane also modulo 256, which is all the checksum needs), on
// 16-byte aligned loads once the head is done.
UINT8 ByteSum(const UINT8* bytes, UINTN length) {
    UINT8 head = 0;
    UINTN i = 0;
    for (; i < length && (reinterpret_cast<UINTN>(bytes + i) & 15) != 0; ++i) {
        head = static_cast<UINT8>(head + bytes[i]);
    }
    const __m128i* at = reinterpret_cast<const __m128i*>(bytes + i);
    const __m128i* end = at + (length - i) / 16;
    // Each 16 bytes is one add from memory, into two running sums taken in turn, so the adds
    // do not all wait on each other; a step takes 128 bytes, so the loop count costs little.
    __m128i lanes0 = _mm_setzero_si128();
    __m128i lanes1 = _mm_setzero_si128();
    for (const __m128i* stop = at + (end - at) / 8 * 8; at != stop; at += 8) {
#pragma GCC unroll 4
        for (UINTN k = 0; k < 8; k += 2) {
            lanes0 = _mm_add_epi8(lanes0, _mm_load_si128(at + k));
            lanes1 = _mm_add_epi8(lanes1, _mm_load_si128(at + k + 1));
        }
    }
    for (; at < end; ++at) {
        lanes0 = _mm_add_epi8(lanes0, _mm_load_si128(at));
    }
    lanes0 = _mm_add_epi8(lanes0, lanes1);
    i = static_cast<UINTN>(reinterpret_cast<const UINT8*>(at) - bytes);
    // Sum of the 16 lanes: two partial sums of eight each.
    __m128i halves = _mm_sad_epu8(lanes0, _mm_setzero_si128());
    UINT8 sum = static_cast<UINT8>(head + _mm_cvtsi128_si32(halves) +
                                   _mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
    for (; i < length; ++i) {
        sum = static_cast<UINT8>(sum + bytes[i]);
    }
    return sum;
}

} // namespace

void SetAcpiChecksum(UINT8* Table, UINTN Length) {
    Write8(Table, ACPI_HEADER_CHECKSUM, 0);
    Write8(Table, ACPI_HEADER_CHECKSUM, static_cast<UINT8>(0x100 - ByteSum(Table, Length)));
}
