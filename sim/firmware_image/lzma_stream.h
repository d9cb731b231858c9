// The LZMA stream of the LZMA GUID-defined section: a 13-byte header (the properties byte, the
// dictionary size as u32, the uncompressed size as u64) and the LZMA1 data, as liblzma reads and
// writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace fwimage {

// A stream that cannot be decoded or encoded; the message says why, without a place (the caller
// adds the section's offset).
class LzmaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr size_t LZMA_HEADER_SIZE = 13;

// Decodes a stream whose header carries its uncompressed size (a firmware decoder allocates that
// size before it decodes, so "unknown" is refused), at most limit bytes long. Throws LzmaError.
std::vector<uint8_t> LzmaDecode(std::span<const uint8_t> stream, uint64_t limit);

// Encodes data as a stream with the real uncompressed size in its header and no end marker.
std::vector<uint8_t> LzmaEncode(std::span<const uint8_t> data);

} // namespace fwimage
