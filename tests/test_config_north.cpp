// NorthConfig from "Setup": defaults, the user's choices over them, and byte 0x7A cleared.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/config_test_support.h"

using namespace config_testing;

namespace {

// Bytes the defaults leave alone.
const std::vector<Range> NOT_DEFAULTED = {
    {0x000, 0x03F}, {0x07A, 0x07F}, {0x09A, 0x09A}, {0x0BB, 0x0BC}, {0x0DA, 0x0DC}, {0x1A4, 0x1A4},
    {0x1D1, 0x1D1}, {0x1FB, 0x1FB}, {0x262, 0x262}, {0x265, 0x265}, {0x27C, 0x27C},
};
// Bytes that keep their defaults when a source is given.
const std::vector<Range> KEEP_DEFAULTS = {
    {0x041, 0x079}, {0x084, 0x094}, {0x0A9, 0x0AB}, {0x0B0, 0x0B7}, {0x0C1, 0x0C1}, {0x0C6, 0x0C6},
    {0x153, 0x154}, {0x158, 0x163}, {0x167, 0x169}, {0x173, 0x173}, {0x191, 0x191}, {0x193, 0x196},
    {0x1A9, 0x1BA}, {0x1BC, 0x1BF}, {0x1D2, 0x1D3}, {0x1D6, 0x1D6}, {0x1E0, 0x1E4}, {0x1E6, 0x1E8},
    {0x216, 0x216}, {0x223, 0x223}, {0x263, 0x264}, {0x266, 0x266}, {0x277, 0x278}, {0x27D, 0x295},
    {0x298, 0x298}, {0x29A, 0x2AE},
};

TEST(NorthConfigConversion, WithoutSourceTheDefaultsStand) {
    GuardedRecord record(NORTH_CONFIG_SIZE, 0xEE);
    Write32(record.data(), 0, NORTH_CONFIG_SIGNATURE);
    RunConfigHooks(NorthConfigHookList, nullptr, record.data(), nullptr);
    ASSERT_TRUE(record.GuardsIntact());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), 4), "NBSD");
    const uint8_t c7[] = {1, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < sizeof(c7); ++i) {
        EXPECT_EQ(record[0xC7 + i], c7[i]) << i;
    }
    EXPECT_EQ(record[0x171], 1);
    EXPECT_EQ(record.U16(0x0F2), 1);
    EXPECT_EQ(record.U16(0x0F4), 2);
    EXPECT_EQ(record.U16(0x0F6), 3);
    EXPECT_EQ(record[0x279], 1);
    EXPECT_EQ(record[0x07A], 0); // the second hook
    EXPECT_EQ(Read32(record.data(), 0x1BC), 0x2710u);
    EXPECT_EQ(record.U16(0x1EE), 0x30C8);
    // Exactly the not-defaulted bytes keep what was there; 0x7A is the second hook's.
    for (size_t d = 4; d < NORTH_CONFIG_SIZE; ++d) {
        if (d != 0x07A) {
            EXPECT_EQ(record[d] == 0xEE, InRanges(NOT_DEFAULTED, d)) << std::hex << d;
        }
    }
}

// The copied bytes, found from the record alone, are exactly those the layouts do not keep at
// their defaults; chosen rows, the far bytes and the crossed pair come from their own offsets.
TEST(NorthConfigConversion, SourceReplacesEveryByteButTheKeptDefaults) {
    std::vector<int> map = SourceMap(NorthConfigHookList, NORTH_CONFIG_SIZE);
    for (size_t d = 0; d < NORTH_CONFIG_SIZE; ++d) {
        bool copied = !InRanges(NOT_DEFAULTED, d) && !InRanges(KEEP_DEFAULTS, d) && d != 0x279;
        copied = copied || d == 0x07F || d == 0x27C;
        EXPECT_EQ(map[d] >= 0, copied) << std::hex << d;
    }
    const std::pair<size_t, int> rows[] = {
        {0x040, 0x101B}, {0x07F, 0x102B}, {0x080, 0x81B}, {0x0C4, 0x030}, {0x0C7, 0x89A},
        {0x0CD, 0x8A0},  {0x0E0, 0x742},  {0x0E1, 0x742}, {0x0E2, 0x742}, {0x0E3, 0x745},
        {0x0E4, 0x745},  {0x0E5, 0x745},  {0x0E9, 0x7B2}, {0x103, 0x7CC}, {0x117, 0x76B},
        {0x14F, 0x7A3},  {0x171, 0x7D9},  {0x18D, 0x7E1}, {0x18E, 0x7E0}, {0x190, 0x1036},
        {0x192, 0x101A}, {0x197, 0x1018}, {0x224, 0x84B}, {0x260, 0x887}, {0x261, 0x84A},
        {0x27A, 0x2C7},  {0x27B, 0x2C5},  {0x27C, 0x6F4}, {0x299, 0x81A},
    };
    for (auto [d, s] : rows) {
        EXPECT_EQ(map[d], s) << std::hex << d;
    }
    // No "Setup" byte feeds two record bytes, but for the two one-for-all fields; the bytes
    // beside those two are not read at all.
    for (int s = 0; s < static_cast<int>(SETUP_VARIABLE_SIZE); ++s) {
        auto uses = std::count(map.begin(), map.end(), s);
        if (s == 0x742 || s == 0x745) {
            EXPECT_EQ(uses, 3);
        } else {
            EXPECT_LE(uses, 1) << std::hex << s;
        }
    }
    for (int s : {0x743, 0x744, 0x746, 0x747}) {
        EXPECT_EQ(std::count(map.begin(), map.end(), s), 0);
    }
    EXPECT_EQ(*std::max_element(map.begin(), map.end()), 0x1036);
}

TEST(NorthConfigConversion, KeptDefaultsAndFixedBytesWithASource) {
    std::vector<uint8_t> source = PatternImage();
    std::vector<uint8_t> record = RunList(NorthConfigHookList, NORTH_CONFIG_SIZE, &source);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(Read16(record.data(), 0x158 + 2 * i), 0x846);
    }
    EXPECT_EQ(record[0x153], 0x32);
    EXPECT_EQ(record[0x1E6], 0x50);
    EXPECT_EQ(record[0x1E7], 0x5A);
    EXPECT_EQ(record[0x1E8], 0x64);
    EXPECT_EQ(record[0x281], 1);
    EXPECT_EQ(record[0x282], 2);
    EXPECT_EQ(record[0x283], 2);
    EXPECT_EQ(record[0x279], 0);
    EXPECT_EQ(record[0x07A], 0);
}

} // namespace
