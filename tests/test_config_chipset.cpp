// ChipsetConfig from "Setup": defaults and copies, the per-entry arrays sized by the chipset.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/chipset/chipset_identity.h"
#include "tests/config_test_support.h"
#include "tests/test_support.h"

using namespace config_testing;

namespace {

// Checks what ChipsetConfigHookList writes for five series and generation pairs, first with no
// source and then from a patterned "Setup" image. A table row gives the pair and how many entries
// its arrays use; the fixture puts the pair into the module state, the list runs on a record, and
// the record is compared with the row's counts. Slots past a count must be zero in both runs. A
// last test maps record bytes back to "Setup" offsets on the largest chipset, so a byte taken from
// the wrong place shows up.
struct Chipset {
    const char* name;
    UINT32 series, generation;
    // Entries in use, out of the 16, 10, 8 and 24 slots that the record lays out on every chipset.
    size_t group16, group10, group8, ports;
};
// The group counts follow the series, while the port count needs the generation too: series H has
// 24, 20 or 0 ports with the same 16, 10 and 8 groups. The largest row must stay first, because
// the last test takes CHIPSETS[0].
const Chipset CHIPSETS[] = {
    {"H gen 2", CHIPSET_SERIES_H, CHIPSET_GENERATION_2, 16, 10, 8, 24},
    {"H gen 1", CHIPSET_SERIES_H, CHIPSET_GENERATION_1, 16, 10, 8, 20},
    {"H, unrecognised gen", CHIPSET_SERIES_H, CHIPSET_GENERATION_UNKNOWN, 16, 10, 8, 0},
    {"LP", CHIPSET_SERIES_LP, CHIPSET_GENERATION_1, 12, 6, 3, 12},
    {"unrecognised", CHIPSET_SERIES_UNKNOWN, CHIPSET_GENERATION_UNKNOWN, 0, 0, 0, 0},
};

class ChipsetConfigConversion : public ::testing::Test {
protected:
    // Must run before the hook list: the expected counts hold only while the module state carries
    // the same row's pair.
    void Use(const Chipset& chipset) {
        rig.Attach();
        Module().Chipset.Series = chipset.series;
        Module().Chipset.Generation = chipset.generation;
    }
    testing_support::Rig rig;
};

TEST_F(ChipsetConfigConversion, DefaultsPerChipset) {
    for (const Chipset& c : CHIPSETS) {
        SCOPED_TRACE(c.name);
        Use(c);
        std::vector<uint8_t> r = RunList(ChipsetConfigHookList, CHIPSET_CONFIG_SIZE, nullptr);
        // The 16/12 group loses its last two defaults on every series.
        for (size_t i = 0; i < 16; ++i) {
            // The cap of 14 matters only where the group has 16 entries: series H expects ones in
            // slots 0 to 13 and zeros in 14 and 15, while LP stays at min(12, 14) = 12. Copies
            // have no such cap.
            EXPECT_EQ(r[0x028 + i], i < std::min<size_t>(c.group16, 14) ? 1 : 0) << i;
        }
        for (size_t i = 0; i < 10; ++i) {
            EXPECT_EQ(r[0x038 + i], i < c.group10 ? 1 : 0) << i;
        }
        for (size_t i = 0; i < 8; ++i) {
            bool used = i < c.group8;
            EXPECT_EQ(r[0x049 + i], used ? 1 : 0) << i;
            EXPECT_EQ(r[0x051 + i], 0) << i;
            EXPECT_EQ(r[0x059 + i], used ? 1 : 0) << i;
            // These entries are 16 bits wide, hence the doubled index: eight of them fill 0x0A2 to
            // 0x0B1, right up to the next array. On LP only the words at 0x0A2, 0x0A4 and 0x0A6
            // hold 0x271.
            EXPECT_EQ(Read16(r.data(), 0x0A2 + 2 * i), used ? 0x271 : 0) << i;
            EXPECT_EQ(r[0x0B2 + i], used ? 0xF : 0) << i;
        }
        // All 24 slots are visited whatever the port count, so a default written too far is
        // caught: with 20 ports, slots 20 to 23 must be zero.
        for (size_t i = 0; i < 24; ++i) {
            bool used = i < c.ports;
            EXPECT_EQ(r[0x0C8 + i], used ? 1 : 0) << i;
            EXPECT_EQ(r[0x290 + i], used ? 2 : 0) << i;
            EXPECT_EQ(r[0x2C0 + i], used ? 7 : 0) << i;
            EXPECT_EQ(Read16(r.data(), 0x374 + 2 * i), used ? 0xA : 0) << i;
            EXPECT_EQ(r[0x404 + i], used ? 4 : 0) << i;
            EXPECT_EQ(Read16(r.data(), 0x4DC + 2 * i), used ? 0x3C : 0) << i;
        }
        // Fixed defaults hold on every chipset; nothing is copied.
        EXPECT_EQ(r[0x008], 1);
        EXPECT_EQ(r[0x023], 0xFF);
        EXPECT_EQ(r[0x356], 0xA);
        EXPECT_EQ(Read16(r.data(), 0x67A), 0xBBBB);
        EXPECT_EQ(Read16(r.data(), 0x67E), 0xCCCC);
        EXPECT_EQ(Read16(r.data(), 0x6D7), 0x210);
        EXPECT_EQ(Read16(r.data(), 0x6F3), 0xC8);
        EXPECT_EQ(r[0x739], 0x77);
        EXPECT_EQ(r[0x755], 2);
        // This byte is filled by a copy alone, from "Setup" 0x1006, so it stays zero without a
        // source.
        EXPECT_EQ(r[0x001], 0);
    }
}

TEST_F(ChipsetConfigConversion, CopiesPerChipset) {
    const std::vector<uint8_t> s = PatternImage();
    for (const Chipset& c : CHIPSETS) {
        SCOPED_TRACE(c.name);
        Use(c);
        std::vector<uint8_t> r = RunList(ChipsetConfigHookList, CHIPSET_CONFIG_SIZE, &s);
        // The source has a byte for every slot, even those the chipset lacks, so a zero here shows
        // that the copy stops at the chipset's count.
        auto entry = [](bool used, int value) { return used ? value : 0; };
        for (size_t i = 0; i < 16; ++i) {
            EXPECT_EQ(r[0x028 + i], entry(i < c.group16, s[0x8F0 + i])) << i;
        }
        for (size_t i = 0; i < 10; ++i) {
            EXPECT_EQ(r[0x038 + i], entry(i < c.group10, s[0x900 + i])) << i;
        }
        for (size_t i = 0; i < 8; ++i) {
            bool used = i < c.group8;
            EXPECT_EQ(r[0x049 + i], entry(used, s[0x910 + i])) << i;
            EXPECT_EQ(r[0x079 + i], entry(used, s[0x940 + i])) << i;
            EXPECT_EQ(r[0x09A + i], entry(used, s[0x960 + i])) << i;
            EXPECT_EQ(Read16(r.data(), 0x0A2 + 2 * i),
                      entry(used, Read16(s.data(), 0x968 + 2 * i)));
            EXPECT_EQ(r[0x0B2 + i], entry(used, s[0x978 + i])) << i;
        }
        for (size_t i = 0; i < 24; ++i) {
            bool used = i < c.ports;
            EXPECT_EQ(r[0x0C8 + i], entry(used, s[0x98D + i])) << i;
            EXPECT_EQ(r[0x0E0 + i], entry(used, s[0x9A5])) << i; // one byte for every port
            EXPECT_EQ(r[0x218 + i], entry(used, s[0xADD])) << i;
            EXPECT_EQ(r[0x248 + i], entry(used, s[0xB0D])) << i;
            EXPECT_EQ(r[0x260 + i], entry(used, s[0xB25 + i])) << i;
            // The arrays on either side read back to back, from 0xB25 to 0xB3C and then from
            // 0xB3D, so the 24 record bytes between them cannot be part of one long run; they come
            // from 0xF83 to 0xF9A.
            EXPECT_EQ(r[0x278 + i], entry(used, s[0xF83 + i])) << i; // not the neighbours' run
            EXPECT_EQ(r[0x290 + i], entry(used, s[0xB3D + i])) << i;
            EXPECT_EQ(Read16(r.data(), 0x320 + 2 * i),
                      entry(used, Read16(s.data(), 0xEFD + 2 * i)));
            EXPECT_EQ(Read16(r.data(), 0x3BC + 2 * i),
                      entry(used, Read16(s.data(), 0xF9B + 2 * i)));
            EXPECT_EQ(Read16(r.data(), 0x4DC + 2 * i),
                      entry(used, Read16(s.data(), 0xC99 + 2 * i)));
            EXPECT_EQ(r[0x53C + i], entry(used, s[0xCF9 + i])) << i;
            EXPECT_EQ(r[0x71A + i], entry(used, s[0xEE3 + i])) << i;
        }
        // Fixed copies apply on every chipset, the far ones and the crossed pair included.
        const std::pair<size_t, size_t> fixed[] = {
            {0x001, 0x1006}, {0x002, 0xFFE}, {0x003, 0x031}, {0x0BC, 0xF2D}, {0x043, 0x033},
            {0x090, 0x8CD},  {0x554, 0xD11}, {0x66F, 0x035}, {0x6BD, 0x26D}, {0x6D3, 0x288},
            {0x6D4, 0x287},  {0x733, 0x6B3}, {0x749, 0x02C}, {0x753, 0x4AB}, {0x758, 0x441},
        };
        // The crossed pair is 0x6D3 and 0x6D4, which take 0x288 and 0x287; copying them as one
        // two-byte run would swap the values.
        for (auto [d, from] : fixed) {
            EXPECT_EQ(r[d], s[from]) << std::hex << d;
        }
        // The end is exclusive, so this covers 0x58E to 0x66B, which stays zero even with a full
        // source.
        EXPECT_TRUE(
            std::all_of(r.begin() + 0x58E, r.begin() + 0x66C, [](uint8_t b) { return b == 0; }));
    }
}

// The bytes no path writes, listed independently of the tables.
const std::vector<Range> NEVER_WRITTEN = {
    {0x000, 0x000},
    {0x004, 0x006},
    {0x00A, 0x00A},
    {0x08E, 0x08E},
    {0x555, 0x555},
    {0x58E, 0x66B},
    {0x6C5, 0x6C5},
    {0x732, 0x732},
    {0x74A, 0x74A},
    {0x756, 0x757},
    {0x759, 0x759},
    // Left out of the list above, yet no default or copy covers them either: the copies around
    // them go [0x00B..0x01C], [0x01E..0x024], [0x027]. No reader uses them.
    {0x01D, 0x01D},
    {0x025, 0x026},
};

// On the largest chipset, every byte but those no path writes follows the source, each from its
// own "Setup" byte, except the three one-for-all arrays.
TEST_F(ChipsetConfigConversion, EveryByteButTheUnwrittenFollowsTheSource) {
    // Only this row uses every slot of every array. On a smaller chipset the unused slots would
    // have no source either and would fail the comparison with NEVER_WRITTEN.
    Use(CHIPSETS[0]);
    std::vector<int> map = SourceMap(ChipsetConfigHookList, CHIPSET_CONFIG_SIZE);
    for (size_t d = 0; d < CHIPSET_CONFIG_SIZE; ++d) {
        // A negative entry means that no "Setup" byte reaches this record byte. Comparing both
        // ways catches an extra copy as well as a lost one.
        EXPECT_EQ(map[d] < 0, InRanges(NEVER_WRITTEN, d)) << std::hex << d;
    }
    for (int s = 0; s < static_cast<int>(SETUP_VARIABLE_SIZE); ++s) {
        // Counting starts at offset 0, so the negative entries never count. The 24 uses are one
        // for each port of this chipset.
        auto uses = std::count(map.begin(), map.end(), s);
        if (s == 0x9A5 || s == 0xADD || s == 0xB0D) {
            EXPECT_EQ(uses, 24);
        } else {
            EXPECT_LE(uses, 1) << std::hex << s;
        }
    }
    EXPECT_EQ(*std::max_element(map.begin(), map.end()), 0x1006);
}

} // namespace
