#include "sim/firmware_image/lzma_stream.h"

#include <lzma.h>

#include "driver/core/bytes.h"

namespace fwimage {
namespace {

constexpr size_t SIZE_FIELD = 5;
constexpr uint64_t UNKNOWN_SIZE = ~0ull;
// Preset 6 is xz's default: a 8 MiB dictionary. A firmware decoder decodes into the whole output
// buffer, so the dictionary size costs it nothing.
constexpr uint32_t PRESET = 6;

struct Stream {
    lzma_stream s = LZMA_STREAM_INIT;
    ~Stream() { lzma_end(&s); }
};

// Runs a coder over all of its input into out, which holds exactly the expected output.
lzma_ret RunAll(lzma_stream& s, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    return lzma_code(&s, LZMA_FINISH);
}

} // namespace

std::vector<uint8_t> LzmaDecode(std::span<const uint8_t> stream, uint64_t limit) {
    if (stream.size() < LZMA_HEADER_SIZE) {
        throw LzmaError("the LZMA stream is shorter than its 13-byte header");
    }
    uint64_t size = Read64(stream.data(), SIZE_FIELD);
    if (size == UNKNOWN_SIZE) {
        throw LzmaError("the LZMA header gives no uncompressed size");
    }
    if (size > limit) {
        throw LzmaError("the LZMA header's uncompressed size " + std::to_string(size) +
                        " is over the limit of " + std::to_string(limit) + " bytes");
    }
    Stream coder;
    // The memory limit covers the dictionary the header asks for.
    if (lzma_alone_decoder(&coder.s, 1ull << 30) != LZMA_OK) {
        throw LzmaError("liblzma cannot start a decoder");
    }
    std::vector<uint8_t> out(size);
    lzma_ret ret = RunAll(coder.s, stream, out);
    if (ret == LZMA_OK && coder.s.avail_out == 0) {
        // The whole declared size came out; a stream that ends without a marker stops here.
        return out;
    }
    if (ret != LZMA_STREAM_END || coder.s.avail_out != 0) {
        throw LzmaError(ret == LZMA_MEMLIMIT_ERROR  ? "the LZMA dictionary is over 1 GiB"
                        : ret == LZMA_OPTIONS_ERROR ? "the LZMA header's properties are not valid"
                                                    : "the LZMA data is corrupt or cut short");
    }
    return out;
}

std::vector<uint8_t> LzmaEncode(std::span<const uint8_t> data) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, PRESET)) {
        throw LzmaError("liblzma has no preset " + std::to_string(PRESET));
    }
    // LZMA1EXT without LZMA_LZMA1EXT_ALLOW_EOPM writes no end-of-payload marker: the header
    // says the size.
    options.ext_flags = 0;
    options.ext_size_low = static_cast<uint32_t>(data.size());
    options.ext_size_high = static_cast<uint32_t>(data.size() >> 32);
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Stream coder;
    if (lzma_raw_encoder(&coder.s, filters) != LZMA_OK) {
        throw LzmaError("liblzma cannot start an encoder");
    }
    std::vector<uint8_t> out(LZMA_HEADER_SIZE + lzma_stream_buffer_bound(data.size()));
    out[0] = static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
    Write32(out.data(), 1, options.dict_size);
    Write64(out.data(), SIZE_FIELD, data.size());
    coder.s.next_in = data.data();
    coder.s.avail_in = data.size();
    coder.s.next_out = out.data() + LZMA_HEADER_SIZE;
    coder.s.avail_out = out.size() - LZMA_HEADER_SIZE;
    if (lzma_code(&coder.s, LZMA_FINISH) != LZMA_STREAM_END) {
        throw LzmaError("liblzma could not encode the data");
    }
    out.resize(out.size() - coder.s.avail_out);
    return out;
}

} // namespace fwimage
