// The row walkers the conversions are written in: kept ranges at the edges of, and outside, the
// range that is zeroed; and the compile-time image of rows of values.
#include <gtest/gtest.h>

#include <vector>

#include "driver/config/record_tables.h"

namespace {

// Byte i of the result: 0 where [first..last] zeroes it and no kept range holds it, else 0xEE.
template <UINTN N>
std::vector<UINT8> Expected(UINTN size, UINTN first, UINTN last, const ByteRange (&keep)[N]) {
    std::vector<UINT8> bytes(size, 0xEE);
    for (UINTN i = first; i <= last; ++i) {
        bool kept = false;
        for (const ByteRange& range : keep) {
            kept = kept || (i >= range.First && i <= range.Last);
        }
        if (!kept) {
            bytes[i] = 0;
        }
    }
    return bytes;
}

template <UINTN N> void ExpectZeroed(UINTN first, UINTN last, const ByteRange (&keep)[N]) {
    ASSERT_TRUE(RangesAscending(keep));
    std::vector<UINT8> record(64, 0xEE);
    ZeroRangeExcept(record.data(), first, last, RowsOf(keep));
    EXPECT_EQ(record, Expected(64, first, last, keep)) << "[" << first << ".." << last << "]";
}

TEST(ZeroRangeExcept, ZeroesTheGapsBetweenKeptRangesOnly) {
    constexpr ByteRange inside[] = {{12, 13}, {20, 20}, {21, 25}};
    ExpectZeroed(10, 30, inside);
    constexpr ByteRange atTheEdges[] = {{10, 11}, {29, 30}};
    ExpectZeroed(10, 30, atTheEdges);
    constexpr ByteRange straddling[] = {{5, 12}, {28, 40}};
    ExpectZeroed(10, 30, straddling);
    constexpr ByteRange outside[] = {{0, 3}, {50, 60}};
    ExpectZeroed(10, 30, outside);
    constexpr ByteRange everything[] = {{0, 63}};
    ExpectZeroed(10, 30, everything);
    constexpr ByteRange oneByte[] = {{17, 17}};
    ExpectZeroed(17, 17, oneByte);
    ExpectZeroed(16, 18, oneByte);
}

TEST(ZeroRangeExcept, KeptRangesMustAscendApart) {
    constexpr ByteRange overlapping[] = {{4, 8}, {8, 9}};
    constexpr ByteRange descending[] = {{10, 12}, {4, 5}};
    constexpr ByteRange reversed[] = {{6, 5}};
    static_assert(!RangesAscending(overlapping));
    static_assert(!RangesAscending(descending));
    static_assert(!RangesAscending(reversed));
}

TEST(ImageOf, HoldsWhatTheRowsWriteOverZeros) {
    using namespace records;
    constexpr ValueRow rows[] = {
        Value(0, U8, 0x12),       Each(2, 5, U8, 7),      Value(6, U16, 0xABCD),
        Each(8, 15, U32, 0xFFFF), Value(16, U64, 0x1234), Value(31, U8, 1),
    };
    constexpr RecordImage<32> image = ImageOf<32>(rows);
    std::vector<UINT8> written(32, 0);
    WriteValues(written.data(), RowsOf(rows));
    EXPECT_EQ(std::vector<UINT8>(image.Bytes, image.Bytes + 32), written);
}

} // namespace
