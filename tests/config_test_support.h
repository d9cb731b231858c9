// Helpers for the configuration tests: "Setup" images with recognisable bytes and a record
// buffer with guard bytes on both sides, so that a write outside the record shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/config/config_records.h"
#include "driver/config/hook_lists.h"
#include "driver/core/bytes.h"

namespace config_testing {

// Never zero, and different at offsets that lie less than 255 apart in one 256-byte block.
inline uint8_t PatternByte(size_t offset) {
    return static_cast<uint8_t>(1 + (offset * 131 + (offset >> 8) * 17) % 255);
}
inline std::vector<uint8_t> PatternImage(size_t size = SETUP_VARIABLE_SIZE) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) {
        image[i] = PatternByte(i);
    }
    return image;
}
// Differs from PatternImage at every byte, and is never zero either.
inline std::vector<uint8_t> OtherPatternImage(size_t size = SETUP_VARIABLE_SIZE) {
    std::vector<uint8_t> image = PatternImage(size);
    for (uint8_t& b : image) {
        b = static_cast<uint8_t>(b % 255 + 1);
    }
    return image;
}

// A record of `size` bytes between two guard areas.
class GuardedRecord {
public:
    static constexpr size_t GUARD = 64;
    static constexpr uint8_t GUARD_BYTE = 0xA5;
    explicit GuardedRecord(size_t size, uint8_t fill = 0)
        : size_(size), bytes_(size + 2 * GUARD, GUARD_BYTE) {
        std::fill(bytes_.begin() + GUARD, bytes_.begin() + GUARD + size, fill);
    }
    uint8_t* data() { return bytes_.data() + GUARD; }
    uint8_t operator[](size_t offset) const { return bytes_[GUARD + offset]; }
    uint16_t U16(size_t offset) const { return Read16(bytes_.data() + GUARD, offset); }
    size_t size() const { return size_; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < GUARD; ++i) {
            if (bytes_[i] != GUARD_BYTE || bytes_[GUARD + size_ + i] != GUARD_BYTE) {
                return false;
            }
        }
        return true;
    }

private:
    size_t size_;
    std::vector<uint8_t> bytes_;
};

// Runs a hook list on a fresh record (filled with `fill`) and returns the record's bytes.
inline std::vector<uint8_t> RunList(const ConfigHookList& list, size_t size,
                                    const std::vector<uint8_t>* source, uint8_t fill = 0) {
    GuardedRecord record(size, fill);
    std::vector<uint8_t> image;
    if (source != nullptr) {
        image = *source;
        image.resize(SETUP_BUFFER_SIZE, 0);
    }
    RunConfigHooks(list, nullptr, record.data(), source ? image.data() : nullptr);
    EXPECT_TRUE(record.GuardsIntact()) << "a hook wrote outside its record";
    if (source != nullptr) {
        image.resize(source->size());
        EXPECT_EQ(image, *source) << "a hook wrote its source";
    }
    return std::vector<uint8_t>(record.data(), record.data() + size);
}

// Where every record byte is copied from: the "Setup" offset, or -1 for a byte that does not
// follow the source. Found from four runs: two sources that differ at every byte tell which bytes
// are copied; a source holding each offset's low byte and one holding its high byte tell from
// where.
inline std::vector<int> SourceMap(const ConfigHookList& list, size_t size) {
    std::vector<uint8_t> a = PatternImage(), b = OtherPatternImage();
    std::vector<uint8_t> low(SETUP_VARIABLE_SIZE), high(SETUP_VARIABLE_SIZE);
    for (size_t i = 0; i < SETUP_VARIABLE_SIZE; ++i) {
        low[i] = static_cast<uint8_t>(i);
        high[i] = static_cast<uint8_t>(i >> 8);
    }
    std::vector<uint8_t> ra = RunList(list, size, &a), rb = RunList(list, size, &b);
    std::vector<uint8_t> rl = RunList(list, size, &low), rh = RunList(list, size, &high);
    std::vector<int> map(size, -1);
    for (size_t d = 0; d < size; ++d) {
        if (ra[d] != rb[d]) {
            map[d] = rh[d] << 8 | rl[d];
            EXPECT_EQ(ra[d], a[map[d]]) << "byte " << d;
        }
    }
    return map;
}

struct Range {
    size_t first, last;
};
inline bool InRanges(const std::vector<Range>& ranges, size_t offset) {
    for (const Range& r : ranges) {
        if (offset >= r.first && offset <= r.last) {
            return true;
        }
    }
    return false;
}

} // namespace config_testing
