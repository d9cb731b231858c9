// The NVS fill from the configuration records: its gated groups, the MSR 0xCE gates, the
// computed fields, the root ports and the tail.
#include "tests/test_nvs_fixture.h"

#include "driver/nvs/nvs_field_tables.h"

using nvs_testing::FillPattern;
using nvs_testing::NvsTest;
using testing_support::Bytes;

namespace {

// Fills a fresh NVS area from patterned configuration records and checks which bytes the fill
// writes, keeps or clears. SetUp patterns the records and then saves the area's defaults; each
// test overrides the few bytes it is about, runs FillFromConfiguration and compares NVS bytes with
// their source bytes or with those defaults. Gate bytes must be set by a test that depends on
// them, because the pattern leaves arbitrary non-zero values there. Tests that fill more than once
// work on the same area, so a byte the fill leaves alone still holds its earlier value.
class NvsConfigurationTest : public NvsTest {
protected:
    void SetUp() override {
        NvsTest::SetUp();
        // Each record gets its own seed, so the same offset holds a different value in each of
        // them and a copy from the wrong record shows.
        FillPattern(Sc(), SYSTEM_CONFIG_SIZE, 3);
        FillPattern(Nc(), NORTH_CONFIG_SIZE, 5);
        FillPattern(Cpu(), SETUP_BUFFER_SIZE, 9);
        FillPattern(Cc(), CHIPSET_CONFIG_SIZE, 11);
        FillPattern(Zo(), SETUP_BUFFER_SIZE, 13);
        Module().Chipset.Series = CHIPSET_SERIES_LP;
        Module().Chipset.Generation = CHIPSET_GENERATION_1;
        // Must follow the base SetUp, which allocates the area, and precede any fill, or the saved
        // image would not be the defaults.
        defaults = Image();
    }
    // The bytes that the copy steps of a stage write, as the area holds them now or in `image`.
    static std::vector<uint8_t> Destinations(nvs::FillStage stage,
                                             const std::vector<uint8_t>& image) {
        std::vector<uint8_t> out;
        for (const nvs::FillStep& step : nvs::CONFIGURATION_FILL_STEPS) {
            // Computed steps of the same stage are passed over, so the fields they write need
            // expectations of their own. The test also comes before step.Copies is used below.
            if (step.Stage != stage || step.Kind != nvs::StepKind::Copies) {
                continue;
            }
            for (const CopyRow& row : step.Copies->Copies) {
                // Last() is the row's final byte, not one past it, hence the + 1.
                out.insert(out.end(), image.begin() + row.First, image.begin() + row.Last() + 1);
            }
        }
        return out;
    }
    std::vector<uint8_t> defaults;
};

TEST_F(NvsConfigurationTest, GroupTwoOffKeepsItsDefaults) {
    Sc()[0x2D4] = 0;
    Cpu()[0x529] = 0;
    // Bits 32 and 33 would open both MSR gates if the group ran. NVS[0xBF] and NVS[0xC0] would
    // then take the pattern bytes 140 and 147, so finding 1 and 1 shows that the group was
    // skipped.
    rig.hardware.SetMsr(0xCE, 0x300000000ull);
    FillFromConfiguration();
    std::vector<uint8_t> image = Image();
    EXPECT_EQ(Destinations(nvs::FillStage::SwitchedBySc2D4, image),
              Destinations(nvs::FillStage::SwitchedBySc2D4, defaults));
    EXPECT_EQ(At(0xBF, 2), Bytes({1, 1})); // their defaults, not the MSR-gated values
    // The group's switch is tested before the MSR is touched, so a switched-off group costs no
    // read.
    EXPECT_FALSE(rig.trace.Has("Msr.Read"));
    EXPECT_EQ(Read32(nvs, 0xEA), 500u);
    EXPECT_EQ(At(0x2D2, 5), Bytes({10, 10, 10, 10, 10}));
    EXPECT_EQ(nvs[0xB8], 0);            // group 1 still copies SystemConfig[0x2D4]
    EXPECT_EQ(nvs[0xFE], Cpu()[0x52A]); // CpuConfig[0x529] is not 1
}

TEST_F(NvsConfigurationTest, GroupTwoOnCopiesItsFieldsAndClearsNvsFe) {
    Sc()[0x2D4] = 1;
    FillFromConfiguration();
    EXPECT_EQ(nvs[0xB8], 1);
    EXPECT_EQ(At(0xB9, 2), Bytes({Sc()[0x2D5], 0})); // widened from u8
    EXPECT_EQ(Read32(nvs, 0xEA), Read32(Sc(), 0x2DD));
    // Not a straight block copy: SystemConfig[0x3A5] lands last, after 0x3A7.
    EXPECT_EQ(At(0xE0, 5),
              Bytes({Sc()[0x3A3], Sc()[0x3A4], Sc()[0x3A6], Sc()[0x3A7], Sc()[0x3A5]}));
    EXPECT_EQ(Read16(nvs, 0x37B), Read16(Sc(), 0x2EA));
    EXPECT_EQ(nvs[0x6E2], Sc()[0x4BD]);
    // CpuConfig[0x529] holds the pattern value 77 here, not 1, so this zero is due to group 2
    // alone.
    EXPECT_EQ(nvs[0xFE], 0);
}

TEST_F(NvsConfigurationTest, NvsFeIsClearedByCpuConfig529) {
    Sc()[0x2D4] = 0;
    Cpu()[0x529] = 1;
    FillFromConfiguration();
    EXPECT_EQ(nvs[0xFE], 0);
}

TEST_F(NvsConfigurationTest, Msr0xCEGatesNvsBfAndC0) {
    struct Case {
        uint64_t msr;
        bool bf;
        bool c0;
    };
    // NVS[0xBF] is copied when bits 33 and 34 together read 1 or 2, and cleared when they read 0
    // or 3; NVS[0xC0] needs only bit 32. 0x600000000 sets both upper bits, giving 3, so it closes
    // the first gate right after two cases that opened it, which shows that the old value is
    // cleared and not kept.
    const Case cases[] = {
        {0x000000000ull, false, false}, {0x200000000ull, true, false},
        {0x400000000ull, true, false},  {0x600000000ull, false, false},
        {0x100000000ull, false, true},  {0x7FFFFFFFFull, false, true},
    };
    Sc()[0x2D4] = 1;
    for (const Case& c : cases) {
        rig.hardware.SetMsr(0xCE, c.msr);
        // Cleared for each case so that the count of two reads below belongs to one fill.
        rig.trace.Clear();
        FillFromConfiguration();
        EXPECT_EQ(nvs[0xBF], c.bf ? Sc()[0x2EC] : 0) << model::Hex(c.msr);
        EXPECT_EQ(nvs[0xC0], c.c0 ? Sc()[0x2ED] : 0) << model::Hex(c.msr);
        EXPECT_EQ(rig.trace.Count("Msr.Read 0xCE"), 2u);
    }
}

TEST_F(NvsConfigurationTest, GroupFourOffKeepsItsDefaults) {
    Sc()[0x418] = 0;
    FillFromConfiguration();
    std::vector<uint8_t> image = Image();
    EXPECT_EQ(Destinations(nvs::FillStage::SwitchedBySc418, image),
              Destinations(nvs::FillStage::SwitchedBySc418, defaults));
    EXPECT_EQ(Read16(nvs, 0x36E), 16720);
    EXPECT_EQ(nvs[0x353], 0); // group 3 copies the gate itself
}

TEST_F(NvsConfigurationTest, GroupFourGatedRunsAreClearedWhenTheirGateIsNotOne) {
    Sc()[0x418] = 1;
    // 2 shows that the runs need a gate of exactly 1, not just a non-zero one. The gate byte
    // itself is copied whatever its value.
    for (UINT8 gate : {0, 2}) {
        Sc()[0x438] = gate;
        Sc()[0x4B1] = gate;
        // Filled with 0xEE so that the zeros expected below must have been written by the fill.
        SetBytes(nvs + 0x65D, 0xEE, 11);
        SetBytes(nvs + 0x6CA, 0xEE, 5);
        FillFromConfiguration();
        EXPECT_EQ(At(0x65D, 11), Bytes({gate, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(At(0x6CA, 5), Bytes({gate, 0, 0, 0, 0}));
    }
    Sc()[0x438] = 1;
    Sc()[0x4B1] = 1;
    FillFromConfiguration();
    EXPECT_EQ(At(0x65E, 10), std::vector<uint8_t>(Sc() + 0x439, Sc() + 0x443));
    EXPECT_EQ(At(0x6CB, 4), std::vector<uint8_t>(Sc() + 0x4B2, Sc() + 0x4B6));
    EXPECT_EQ(Read16(nvs, 0x36E), Read16(Sc(), 0x433));
    EXPECT_EQ(Read32(nvs, 0x6CF), Read32(Sc(), 0x4B6));
}

TEST_F(NvsConfigurationTest, SystemConfig3A9GoesNowhere) {
    Sc()[0x2D4] = 1;
    Sc()[0x3A9] = 0;
    FillFromConfiguration();
    std::vector<uint8_t> before = Image();
    Sc()[0x3A9] = 0x5A;
    FillFromConfiguration();
    // The two fills differ only in SystemConfig[0x3A9], so equal images show that no NVS byte
    // depends on it.
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(nvs[0x69], 0);
}

TEST_F(NvsConfigurationTest, PackedFieldsTakeRawValuesAndTruncateToTheirWidth) {
    SetBytes(Sc(), 0, SYSTEM_CONFIG_SIZE);
    SetBytes(Nc(), 0, NORTH_CONFIG_SIZE);
    SetBytes(Cc(), 0, CHIPSET_CONFIG_SIZE);
    Sc()[0x3C3] = 0x1F; // spills past bit 7 and is cut off
    Sc()[0x3C2] = 0x03;
    // These four ones supply bits 0, 1, 4 and 7 of NVS[0x219]; with bits 2 and 3 from the byte
    // below, the word is 0x9F.
    for (UINTN offset : {0x1D2, 0x1D3, 0x1E4, 0x1D4}) {
        Sc()[offset] = 1;
    }
    Sc()[0x1E3] = 3; // bits 2 and 3
    for (UINTN offset : {0x1D5, 0x1D6, 0x1D7, 0x1D8, 0x1D9, 0x1DB, 0x1DC, 0x1DD}) {
        Sc()[offset] = 1;
    }
    Sc()[0x2BA] = 0xFF; // bits 9..16, of which bit 16 falls outside the u16
    Nc()[0xC7] = 1;
    Nc()[0xC9] = 0x11; // bit 4, and bit 8 cut off
    Nc()[0xC8] = 3;    // bits 6 and 7
    Nc()[0xCA] = 0;
    // Preset to ones to show that old bits do not survive: 3 << 6 leaves 0xC0, with the six low
    // bits cleared.
    nvs[0x205] = 0xFF;
    FillFromConfiguration();
    // 0x1F << 4 is 0x1F0, cut to 0xF0; the 0x03 fills the low bits.
    EXPECT_EQ(nvs[0x203], 0xF3);
    EXPECT_EQ(Read16(nvs, 0x219), 0x9F);
    // 0xFF << 9 is 0x1FE00, cut to 0xFE00. The eight ones add 0x1DF, so only bit 5 stays clear.
    EXPECT_EQ(Read16(nvs, 0x21B), 0xFFDF);
    EXPECT_EQ(nvs[0x28F], 0x18); // bit 0 clear: SystemConfig[0x15] is 0
    EXPECT_EQ(nvs[0x205], 0xC0);
}

TEST_F(NvsConfigurationTest, Nvs28FBitZeroFollowsTwoSetupBytesAndKeepsTheOtherBits) {
    // NorthConfig bytes also feed NVS[0x28F], so pattern values there would disturb the bits this
    // test expects to be kept.
    SetBytes(Nc(), 0, NORTH_CONFIG_SIZE);
    Sc()[0x15] = 1;
    Sc()[0x2E] = 1;
    nvs[0x28F] = 0x80;
    FillFromConfiguration();
    EXPECT_EQ(nvs[0x28F], 0x81);
    Sc()[0x2E] = 2;
    nvs[0x28F] = 0xFF;
    FillFromConfiguration();
    EXPECT_EQ(nvs[0x28F], 0xFE);
}

TEST_F(NvsConfigurationTest, Nvs622ChoosesBySystemConfig282) {
    Sc()[0x282] = 6;
    FillFromConfiguration();
    EXPECT_EQ(nvs[0x622], Sc()[0x288]);
    Sc()[0x282] = 5;
    FillFromConfiguration();
    EXPECT_EQ(nvs[0x622], Sc()[0x287]);
}

TEST_F(NvsConfigurationTest, DeviceEnableWord289) {
    struct Case {
        std::vector<std::pair<char, UINTN>> set; // record ('S', 'C', 'N') and offset
        uint32_t expected;
    };
    // Two chipset bytes share SystemConfig[0x19]: 0x6A9 yields bit 2 and 0x6AB bit 17, each in
    // combination with it. The second case leaves 0x19 at 0 and expects no bit, although the fill
    // before it set bit 2, so the word is built anew each time.
    const Case cases[] = {
        {{{'C', 0x6A9}, {'S', 0x19}}, 0x4},
        {{{'C', 0x6A9}}, 0x0},
        {{{'S', 0x18}}, 0x1},
        {{{'C', 0x6AB}, {'S', 0x19}}, 1u << 17},
        {{{'C', 0x6AB}, {'C', 0x6A9}, {'S', 0x19}}, (1u << 17) | 4},
        {{{'C', 0x556}, {'S', 0x22}}, 1u << 8},
        {{{'C', 0x6A8}, {'S', 0x20}}, 1u << 19},
        {{{'N', 0x171}, {'S', 0x4E4}}, 1u << 20},
        {{{'S', 0x21}}, 1u << 7},
        {{{'S', 0x16}}, 1u << 10},
    };
    for (const Case& c : cases) {
        // All three records are zeroed because the comparison is with the whole word, and any
        // leftover pattern byte could add bits.
        SetBytes(Sc(), 0, SYSTEM_CONFIG_SIZE);
        SetBytes(Nc(), 0, NORTH_CONFIG_SIZE);
        SetBytes(Cc(), 0, CHIPSET_CONFIG_SIZE);
        for (auto [record, offset] : c.set) {
            (record == 'S' ? Sc() : record == 'C' ? Cc() : Nc())[offset] = 1;
        }
        FillFromConfiguration();
        EXPECT_EQ(Read32(nvs, 0x289), c.expected) << model::Hex(c.expected);
    }
    // A raw value wider than one bit spills into its neighbours.
    SetBytes(Sc(), 0, SYSTEM_CONFIG_SIZE);
    // 3 << 9 is 0x600, whose upper bit is the one SystemConfig[0x16] sets; 0x82 at shift 0 reaches
    // bit 7, which belongs to SystemConfig[0x21]. Together they make 0x682.
    Sc()[0x17] = 3;
    Sc()[0x18] = 0x82;
    FillFromConfiguration();
    EXPECT_EQ(Read32(nvs, 0x289), 0x682u);
}

TEST_F(NvsConfigurationTest, RootPortsFollowTheChipsetsCount) {
    struct Case {
        UINT32 series;
        UINT32 generation;
        UINTN ports;
    };
    for (const Case& c : {Case{CHIPSET_SERIES_LP, CHIPSET_GENERATION_1, 12},
                          Case{CHIPSET_SERIES_H, CHIPSET_GENERATION_2, 24}}) {
        // Without this, the first 12 bytes of the 24-port case could pass on what the 12-port case
        // left behind.
        SetBytes(nvs + 0x78, 0, 24);
        Module().Chipset.Series = c.series;
        Module().Chipset.Generation = c.generation;
        FillFromConfiguration();
        for (UINTN i = 0; i < 24; ++i) {
            EXPECT_EQ(nvs[0x78 + i], i < c.ports ? Cc()[0x41C + i] : 0) << c.ports << " " << i;
        }
        // The byte just past the 24 port slots, 0x78 + 24, must stay untouched.
        EXPECT_EQ(nvs[0x90], 0);
    }
}

TEST_F(NvsConfigurationTest, Nvs627HasABitPerNonZeroChipsetByte) {
    SetBytes(Cc() + 0x56E, 0, 32);
    // The last of the 32 bytes: 0x58D - 0x56E is 31, hence bit 31.
    Cc()[0x58D] = 1;
    FillFromConfiguration();
    EXPECT_EQ(Read32(nvs, 0x627), 0x80000000u);
    Cc()[0x58D] = 0;
    Write32(nvs, 0x627, 0);
    // Values other than 1 still give one bit each: 0x56E sets bit 0 and 0x570 bit 2, making 5.
    Cc()[0x56E] = 7;
    Cc()[0x570] = 0x80;
    FillFromConfiguration();
    EXPECT_EQ(Read32(nvs, 0x627), 0x5u);
}

TEST_F(NvsConfigurationTest, DeviceBlocksOnlyWhenChipsetConfig66EIsSet) {
    Cc()[0x66E] = 0;
    FillFromConfiguration();
    // The range stops before 0x5EE, a separate field that takes SystemConfig[0xD].
    EXPECT_EQ(At(0x431, 0x5EE - 0x431), std::vector<uint8_t>(0x5EE - 0x431, 0));
    EXPECT_EQ(At(0x6E3, 0x70B - 0x6E3), std::vector<uint8_t>(0x70B - 0x6E3, 0));
    // 2 rather than 1, since any non-zero value tried here has to switch the blocks on.
    Cc()[0x66E] = 2;
    FillFromConfiguration();
    EXPECT_EQ(nvs[0x6E3], 1);
    EXPECT_EQ(nvs[0x5DF], 3);
}

TEST_F(NvsConfigurationTest, TailAndAlwaysCopiedFields) {
    // No gate is set first, so SystemConfig[0x2D4] and SystemConfig[0x418] hold the pattern values
    // 227 and 200.
    FillFromConfiguration();
    EXPECT_EQ(nvs[0x60E], Cc()[0x561]);
    EXPECT_EQ(nvs[0x27E], Cc()[0x68E]);
    EXPECT_EQ(nvs[0x5EE], Sc()[0xD]);
    EXPECT_EQ(nvs[0x65B], Sc()[0x4A3]);
    EXPECT_EQ(nvs[0xFC], Zo()[0x6C9]);
    EXPECT_EQ(At(0x206, 3), Bytes({Nc()[0xCB], Nc()[0xCC], Nc()[0xCD]}));
    EXPECT_EQ(Read16(nvs, 0x38E), Read16(Cc(), 0x6AF));
    EXPECT_EQ(Read16(nvs, 0x3E3), Read16(Sc(), 0x2B6)); // last of the fifteen words
    EXPECT_EQ(nvs[0x725], Sc()[0x4E8]);
    EXPECT_EQ(Read32(nvs, 0x66F), Read32(Sc(), 0x4A8));
    EXPECT_EQ(nvs[0x353], Sc()[0x418]);
}

} // namespace
