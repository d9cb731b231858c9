#include "bench/read_baselines.h"

#include <immintrin.h>

namespace bench {

namespace {

uint64_t SumTail(const uint8_t* bytes, size_t at, size_t length) {
    uint64_t total = 0;
    for (; at < length; ++at) {
        total += bytes[at];
    }
    return total;
}

} // namespace

// Four named accumulators rather than an array: with an array GCC keeps the sums in memory, a
// load, an add and a store for every 16 bytes, which reads at half the speed.
uint64_t ReadSse2(const uint8_t* bytes, size_t length) {
    __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
    size_t at = 0;
    for (; at + 64 <= length; at += 64) {
        const __m128i* v = reinterpret_cast<const __m128i*>(bytes + at);
        s0 = _mm_add_epi64(s0, _mm_loadu_si128(v));
        s1 = _mm_add_epi64(s1, _mm_loadu_si128(v + 1));
        s2 = _mm_add_epi64(s2, _mm_loadu_si128(v + 2));
        s3 = _mm_add_epi64(s3, _mm_loadu_si128(v + 3));
    }
    __m128i all = _mm_add_epi64(_mm_add_epi64(s0, s1), _mm_add_epi64(s2, s3));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(all)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(all, all))) +
           SumTail(bytes, at, length);
}

__attribute__((target("avx2"))) uint64_t ReadAvx2(const uint8_t* bytes, size_t length) {
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    size_t at = 0;
    for (; at + 128 <= length; at += 128) {
        const __m256i* v = reinterpret_cast<const __m256i*>(bytes + at);
        s0 = _mm256_add_epi64(s0, _mm256_loadu_si256(v));
        s1 = _mm256_add_epi64(s1, _mm256_loadu_si256(v + 1));
        s2 = _mm256_add_epi64(s2, _mm256_loadu_si256(v + 2));
        s3 = _mm256_add_epi64(s3, _mm256_loadu_si256(v + 3));
    }
    __m256i all = _mm256_add_epi64(_mm256_add_epi64(s0, s1), _mm256_add_epi64(s2, s3));
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(all), _mm256_extracti128_si256(all, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half))) +
           SumTail(bytes, at, length);
}

bool HasAvx2() {
    return __builtin_cpu_supports("avx2");
}

} // namespace bench
