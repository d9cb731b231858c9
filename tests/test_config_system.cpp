// SystemConfig from "Setup": copy runs only.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/config_test_support.h"

using namespace config_testing;

namespace {

// The bytes no run writes, listed independently of the copy table.
const std::vector<Range> NEVER_WRITTEN = {
    {0x000, 0x004}, {0x009, 0x00C}, {0x02F, 0x02F}, {0x033, 0x03E}, {0x040, 0x043},
    {0x133, 0x136}, {0x19D, 0x1A0}, {0x207, 0x20A}, {0x271, 0x274}, {0x287, 0x288},
    {0x298, 0x298}, {0x2B9, 0x2BB}, {0x2CA, 0x2CA}, {0x316, 0x320}, {0x356, 0x36A},
    {0x38E, 0x3A2}, {0x454, 0x4A2}, {0x4A5, 0x4A5}, {0x4AC, 0x4B0}, {0x4E2, 0x4E7},
};

TEST(SystemConfigConversion, WithoutSourceWritesNothing) {
    std::vector<uint8_t> record = RunList(SystemConfigHookList, SYSTEM_CONFIG_SIZE, nullptr, 0x5A);
    EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0x5A; }));
}

// Every byte's source, found from the record alone, against what the layouts say: the written
// bytes are exactly the complement of the never-written list, 1064 of them, each from its own
// "Setup" byte, moved by 1 or 2 at the front, by 0x0F in the middle and back by 5 at the end,
// apart from the far single bytes.
TEST(SystemConfigConversion, EveryByteComesFromWhereTheLayoutsSay) {
    std::vector<int> map = SourceMap(SystemConfigHookList, SYSTEM_CONFIG_SIZE);
    const std::map<size_t, int> far = {
        {0x00E, 0xF2E}, {0x031, 0x002}, {0x032, 0x003}, {0x03F, 0x033}, {0x4E8, 0x103B}};
    size_t written = 0;
    int highest = -1;
    for (size_t d = 0; d < SYSTEM_CONFIG_SIZE; ++d) {
        SCOPED_TRACE(testing::Message() << "SystemConfig[0x" << std::hex << d << "]");
        ASSERT_EQ(map[d] < 0, InRanges(NEVER_WRITTEN, d));
        if (map[d] < 0) {
            continue;
        }
        ++written;
        highest = std::max(highest, map[d]);
        int shift = static_cast<int>(d) - map[d];
        if (far.count(d)) {
            EXPECT_EQ(map[d], far.at(d));
        } else if (d < 0x044) {
            EXPECT_TRUE(shift == 1 || shift == 2) << shift;
        } else if (d < 0x4A3) {
            EXPECT_EQ(shift, 0x0F);
        } else {
            EXPECT_EQ(shift, -5);
        }
    }
    EXPECT_EQ(written, 1064u);
    EXPECT_EQ(highest, 0x103B);
    // The fields other subsystems test.
    const std::pair<size_t, int> read_elsewhere[] = {{0x05, 0x004},  {0x06, 0x005},  {0x15, 0x013},
                                                     {0x2E, 0x02C},  {0x2C5, 0x2B6}, {0x2C6, 0x2B7},
                                                     {0x2C7, 0x2B8}, {0x3BF, 0x3B0}};
    for (auto [d, s] : read_elsewhere) {
        EXPECT_EQ(map[d], s) << std::hex << d;
    }
    // The four bytes at +0x5E of each 106-byte block are not copied.
    for (int s : {0x124, 0x18E, 0x1F8, 0x262}) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(std::count(map.begin(), map.end(), s + k), 0) << std::hex << s + k;
        }
    }
}

} // namespace
