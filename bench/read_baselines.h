// How fast this machine reads a buffer: the yardsticks the rename scan's bandwidth is measured
// against. Each sums the buffer's 64-bit words in four vector accumulators that stay in
// registers, so that the loop is one load and one add per vector.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

uint64_t ReadSse2(const uint8_t* bytes, size_t length);
// Needs AVX2 (HasAvx2).
uint64_t ReadAvx2(const uint8_t* bytes, size_t length);
bool HasAvx2();

} // namespace bench
