// GPIO pad validity by series, the ownership register and bits, and driving a pad's output high.
#include "tests/test_support.h"

#include "driver/chipset/chipset_device_ids.h"
#include "driver/chipset/chipset_identity.h"
#include "driver/chipset/gpio_pads.h"

using testing_support::Rig;

namespace {

// The id packs a series byte (0x02 for LP, 0x01 for H), a group byte and a 16-bit pad number: 0x15
// is 21. The tests also use it on H, as an id of the wrong series.
constexpr GpioPadId BOARD_PAD = 0x02000015; // LP, group 0, pad 21

class GpioTest : public ::testing::Test {
protected:
    // Can be called repeatedly in one test to switch the chipset. The device id has to be in place
    // before Attach, and the trace is cleared last so that accesses made during setup don't count
    // in the checks that follow.
    void OnSeries(uint32_t series, uint32_t generation = CHIPSET_GENERATION_1) {
        uint16_t id =
            series == CHIPSET_SERIES_UNKNOWN ? 0x1234 : FirstDeviceIdOf(series, generation);
        rig.hardware.SetPci16(0, 31, 0, 0x02, id);
        rig.Attach();
        rig.trace.Clear();
    }
    // Counts reads and writes alike, since the last OnSeries cleared the trace.
    size_t MmioAccesses() const { return rig.trace.Count("Mmio."); }
    Rig rig;
};

// An unknown series still gets a table, with as many groups as H has. The validity test below
// shows that this makes no pad valid there.
TEST_F(GpioTest, TheGroupTableFollowsTheSeries) {
    const struct {
        uint32_t series;
        uint64_t count;
    } cases[] = {{CHIPSET_SERIES_LP, 8}, {CHIPSET_SERIES_H, 10}, {CHIPSET_SERIES_UNKNOWN, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.series);
        OnSeries(c.series);
        RowList<GpioGroupDescriptor> table = GetGpioGroupTable();
        ASSERT_NE(table.Rows, nullptr);
        EXPECT_EQ(table.Count, c.count);
    }
}

// Most groups are probed in pairs, the last pad and the one after it, so an off-by-one in a
// group's pad count shows up: with 8 pads, 7 is valid and 8 is not.
TEST_F(GpioTest, PadValidityOnEachSeries) {
    const struct {
        uint32_t series;
        GpioPadId pad;
        bool valid;
    } cases[] = {
        {CHIPSET_SERIES_LP, BOARD_PAD, true},
        {CHIPSET_SERIES_LP, 0x02060007, true}, // group 6 has 8 pads
        {CHIPSET_SERIES_LP, 0x02060008, false},
        {CHIPSET_SERIES_LP, 0x0207000B, true}, // group 7 has 12
        {CHIPSET_SERIES_LP, 0x0207000C, false},
        {CHIPSET_SERIES_LP, 0x02080000, false}, // no group 8 on LP
        {CHIPSET_SERIES_LP, 0x01000015, false}, // an H id
        {CHIPSET_SERIES_H, BOARD_PAD, false},
        {CHIPSET_SERIES_H, 0x01000015, true},
        {CHIPSET_SERIES_H, 0x0104000C, true}, // group 4 has 13 pads
        {CHIPSET_SERIES_H, 0x0104000D, false},
        {CHIPSET_SERIES_H, 0x0109000B, true}, // the last group, 12 pads
        {CHIPSET_SERIES_H, 0x010A0000, false},
        {CHIPSET_SERIES_H, 0x0100FFFF, false},
        {CHIPSET_SERIES_UNKNOWN, 0x01000000, false},
        {CHIPSET_SERIES_UNKNOWN, 0x03000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.series << " " << std::hex << c.pad);
        OnSeries(c.series);
        EXPECT_EQ(IsGpioPadValid(c.pad), c.valid);
    }
}

// Eight pads share a dword, four bits each. Pad 21 is in dword 21 / 8 = 2, which is 8 bytes on, at
// shift 21 % 8 * 4 = 20. In 0xFFEFFFFF that nibble is 0xE, and its low two bits give owner 2.
TEST_F(GpioTest, OwnershipComesFromTheNibbleOfThePad) {
    const struct {
        uint32_t series;
        GpioPadId pad;
        uint64_t address;
        uint32_t registerValue;
        uint32_t owner;
    } cases[] = {
        // Pad 21: third pad of the third dword, bits 21..20; the nibble's upper bits are ignored.
        {CHIPSET_SERIES_LP, BOARD_PAD, 0xFDAF0028, 0xFFEFFFFF, 2},
        {CHIPSET_SERIES_LP, BOARD_PAD, 0xFDAF0028, 0x00D00000, 1},
        {CHIPSET_SERIES_LP, 0x02060007, 0xFDAC0030, 0x30000000, 3},
        {CHIPSET_SERIES_H, 0x01010003, 0xFDAF002C, 0x0000C000, 0},
        {CHIPSET_SERIES_H, 0x01070011, 0xFDAE0060, 0x00000010, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pad << " " << c.registerValue);
        OnSeries(c.series);
        rig.hardware.SetMmio32(c.address, c.registerValue);
        // An owner has two bits and can't be 0xDEAD, so a call that never stores its result is
        // noticed.
        UINT32 owner = 0xDEAD;
        EXPECT_EQ(GetGpioPadOwnership(c.pad, &owner), EFI_SUCCESS);
        EXPECT_EQ(owner, c.owner);
        // Comparing the whole list also proves that there is a single read and no write.
        EXPECT_EQ(rig.trace.Matching("Mmio."),
                  (std::vector<std::string>{"Mmio.Read32 " + model::Hex(c.address) + " = " +
                                            model::Hex(c.registerValue)}));
    }
}

TEST_F(GpioTest, AnInvalidPadReadsNoOwnershipAndLeavesTheOutValue) {
    for (uint32_t series : {CHIPSET_SERIES_H, CHIPSET_SERIES_UNKNOWN}) {
        SCOPED_TRACE(series);
        OnSeries(series);
        UINT32 owner = 0xDEAD;
        EXPECT_EQ(GetGpioPadOwnership(BOARD_PAD, &owner), EFI_INVALID_PARAMETER);
        // The caller's variable must keep its old value on failure, not be zeroed.
        EXPECT_EQ(owner, 0xDEADu);
        EXPECT_EQ(MmioAccesses(), 0u);
    }
    // The pad is valid on LP, so the null pointer alone causes this refusal, and it must come
    // before the register is read.
    OnSeries(CHIPSET_SERIES_LP);
    EXPECT_EQ(GetGpioPadOwnership(BOARD_PAD, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(MmioAccesses(), 0u);
}

// A pad's configuration takes 8 bytes, so pad 21 lies 21 * 8 = 0xA8 past its group's start at
// 0x400. The three start values have bit 0 clear, bit 0 already set, and every other bit set, so a
// lost or altered neighbouring bit would show.
TEST_F(GpioTest, OutputHighSetsOnlyBitZeroOfThePadConfiguration) {
    for (uint32_t before : {0x44000200u, 0x44000201u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(before);
        OnSeries(CHIPSET_SERIES_LP);
        rig.hardware.SetMmio32(0xFDAF04A8, before);
        SetGpioPadOutputHigh(BOARD_PAD);
        // One read and then one write are expected even when bit 0 is already set.
        EXPECT_EQ(
            rig.trace.Matching("Mmio."),
            (std::vector<std::string>{"Mmio.Read32 0xFDAF04A8 = " + model::Hex(before),
                                      "Mmio.Write32 0xFDAF04A8 = " + model::Hex(before | 1)}));
    }
    // H group 5 pad 2: port 0xAE, offset 0x5E8 + 0x10.
    OnSeries(CHIPSET_SERIES_H, CHIPSET_GENERATION_2);
    SetGpioPadOutputHigh(0x01050002);
    // The test puts no value in this register beforehand, so 1 means that bit 0 alone was added.
    EXPECT_EQ(rig.hardware.Mmio32(0xFDAE05F8), 1u);
}

// The trace is the only evidence used here: a group or pad number past its table must be rejected
// before an address is formed from it and accessed.
TEST_F(GpioTest, OutputHighOfAnInvalidPadTouchesNoRegister) {
    const struct {
        uint32_t series;
        GpioPadId pad;
    } cases[] = {
        {CHIPSET_SERIES_H, BOARD_PAD},
        {CHIPSET_SERIES_UNKNOWN, BOARD_PAD},
        {CHIPSET_SERIES_LP, 0x02FF0000}, // a group far past the table
        {CHIPSET_SERIES_LP, 0x0200FFFF}, // a pad far past its group
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.series << " " << std::hex << c.pad);
        OnSeries(c.series);
        SetGpioPadOutputHigh(c.pad);
        EXPECT_EQ(MmioAccesses(), 0u);
    }
}

} // namespace
