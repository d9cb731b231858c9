// Chipset series, generation, stepping and root ports from the bridge's ids, the caching of
// determined results, and the sideband bridge read.
#include "tests/test_support.h"

#include <set>

#include "driver/chipset/chipset_device_ids.h"
#include "driver/chipset/chipset_identity.h"

using testing_support::Rig;

namespace {

// Gives the model PCI bridge at 0:31.0 a device id and a revision, and checks the series,
// generation, stepping and root port count derived from them. The read trace shows which results
// are cached: a recognised value is kept, an unknown one is looked up again at the next call.
// Board() sets the registers and attaches the rig, so each board starts with nothing determined.
// The last tests cover ReadSidebandBridgeByte(), which uncovers the hidden function 0:31.1 for one
// read and then hides it again.
constexpr uint16_t UNKNOWN_ID = 0x1234;
// The space at the end keeps r=0x2 from also matching registers such as 0x20.
const std::string DEVICE_ID_READ = "Pci.Read16 0:31.0 r=0x2 ";
const std::string REVISION_READ = "Pci.Read8 0:31.0 r=0x8 ";

class ChipsetIdentityTest : public ::testing::Test {
protected:
    // Attaching comes last and starts the caches afresh, which lets one test go through several
    // boards. Changing the registers alone, as some tests do, leaves determined results in place.
    void Board(uint16_t deviceId, uint8_t revision) {
        rig.hardware.SetPci16(0, 31, 0, 0x00, 0xACB0);
        rig.hardware.SetPci16(0, 31, 0, 0x02, deviceId);
        rig.hardware.SetPci8(0, 31, 0, 0x08, revision);
        rig.Attach();
    }
    Rig rig;
};

// The ids are taken from the driver's own table, so these tests follow changes to it.
uint16_t H1() {
    return FirstDeviceIdOf(CHIPSET_SERIES_H, CHIPSET_GENERATION_1);
}
uint16_t H2() {
    return FirstDeviceIdOf(CHIPSET_SERIES_H, CHIPSET_GENERATION_2);
}
uint16_t Lp() {
    return FirstDeviceIdOf(CHIPSET_SERIES_LP, CHIPSET_GENERATION_1);
}
// The last id of a class shows that the lookup covers the whole row and not just its first entry.
// A class without a row gives 0xFFFF.
uint16_t LastIdOf(ChipsetDeviceClass wanted) {
    for (const ChipsetDeviceIdClass& row : CHIPSET_DEVICE_ID_CLASSES) {
        if (row.Class == wanted) {
            return row.Ids[row.Ids.Count - 1];
        }
    }
    return 0xFFFF;
}

TEST(ChipsetDeviceIds, ClassesHaveTheirSizesAndNoIdIsSharedOrAbsent) {
    const RowList<ChipsetDeviceIdClass>& classes = CHIPSET_DEVICE_ID_CLASSES;
    // An ASSERT, because the next lines index the three rows.
    ASSERT_EQ(classes.Count, 3u);
    EXPECT_EQ(classes[0].Ids.Count, 21u);
    EXPECT_EQ(classes[1].Ids.Count, 13u);
    EXPECT_EQ(classes[2].Ids.Count, 13u);
    std::set<uint16_t> seen;
    for (const ChipsetDeviceIdClass& row : classes) {
        for (uint16_t id : row.Ids) {
            // An absent PCI function reads as 0xFFFF, so as a listed id it would make a missing
            // bridge look like a known chipset.
            EXPECT_NE(id, 0xFFFF);
            // One set serves all the rows, so an id repeated in another class fails as well as one
            // repeated within its own.
            EXPECT_TRUE(seen.insert(id).second) << std::hex << id;
        }
    }
}

TEST(ChipsetDeviceIds, FirstDeviceIdOfAnUnknownPairIsTheAbsentId) {
    EXPECT_EQ(FirstDeviceIdOf(CHIPSET_SERIES_LP, CHIPSET_GENERATION_2), 0xFFFF);
    EXPECT_EQ(FirstDeviceIdOf(CHIPSET_SERIES_UNKNOWN, CHIPSET_GENERATION_UNKNOWN), 0xFFFF);
}

struct IdentityCase {
    const char* name;
    uint16_t deviceId;
    uint8_t revision;
    uint32_t series;
    uint32_t generation;
    uint32_t stepping;
    uint8_t rootPorts;
};

TEST_F(ChipsetIdentityTest, DeviceIdAndRevisionGiveSeriesGenerationSteppingAndRootPorts) {
    // Series 3, generation 3 and stepping 65 mean unknown. A revision has a meaning only within
    // its class: 0x10 is stepping 1 for H of the first generation, unknown for the second, and
    // 0x23 for LP. An unknown stepping does not affect the root port count.
    const IdentityCase cases[] = {
        {"H1 0x10", H1(), 0x10, 1, 1, 1, 20},
        {"H1 0x20", H1(), 0x20, 1, 1, 2, 20},
        {"H1 0x30", H1(), 0x30, 1, 1, 3, 20},
        {"H1 last id 0x31", LastIdOf(CHIPSET_CLASS_H_FIRST_GENERATION), 0x31, 1, 1, 4, 20},
        {"H1 0x21", H1(), 0x21, 1, 1, 65, 20},
        {"H1 0x00", H1(), 0x00, 1, 1, 65, 20},
        {"H2 0x00", H2(), 0x00, 1, 2, 0x40, 24},
        {"H2 last id 0x00", LastIdOf(CHIPSET_CLASS_H_SECOND_GENERATION), 0x00, 1, 2, 0x40, 24},
        {"H2 0x10", H2(), 0x10, 1, 2, 65, 24},
        {"LP 0x10", Lp(), 0x10, 2, 1, 0x23, 12},
        {"LP 0x11", Lp(), 0x11, 2, 1, 0x24, 12},
        {"LP 0x20", Lp(), 0x20, 2, 1, 0x25, 12},
        {"LP last id 0x21", LastIdOf(CHIPSET_CLASS_LP), 0x21, 2, 1, 0x26, 12},
        {"LP 0x30", Lp(), 0x30, 2, 1, 65, 12},
        {"LP 0x00", Lp(), 0x00, 2, 1, 65, 12},
        {"no class", UNKNOWN_ID, 0x10, 3, 3, 65, 0},
        {"absent bridge", 0xFFFF, 0xFF, 3, 3, 65, 0},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Board(c.deviceId, c.revision);
        EXPECT_EQ(GetChipsetSeries(), c.series);
        EXPECT_EQ(GetChipsetGeneration(), c.generation);
        EXPECT_EQ(GetChipsetStepping(), c.stepping);
        EXPECT_EQ(GetRootPortCount(), c.rootPorts);
    }
}

TEST_F(ChipsetIdentityTest, RootPortCountReadsTheDeviceIdOnlyAsOftenAsItsSeriesNeeds) {
    // LP: one count for every generation, so the series' read is the only one.
    Board(Lp(), 0x20);
    EXPECT_EQ(GetRootPortCount(), 12u);
    EXPECT_EQ(rig.trace.Count(DEVICE_ID_READ), 1u);
    // H: the generation decides, so it is read as well.
    Board(H2(), 0x00);
    // Drops what has been traced so far, so the two reads counted below belong to this board: one
    // for the series, one for the generation.
    rig.trace.Clear();
    EXPECT_EQ(GetRootPortCount(), 24u);
    EXPECT_EQ(rig.trace.Count(DEVICE_ID_READ), 2u);
}

TEST_F(ChipsetIdentityTest, DeterminedResultsAreReadOnce) {
    Board(Lp(), 0x20);
    EXPECT_EQ(GetChipsetSeries(), 2u);
    EXPECT_EQ(GetChipsetGeneration(), 1u);
    EXPECT_EQ(GetChipsetStepping(), 0x25u);
    size_t idReads = rig.trace.Count(DEVICE_ID_READ);
    size_t revisionReads = rig.trace.Count(REVISION_READ);
    // Series, generation and stepping each read the device id once, and only the stepping reads
    // the revision.
    EXPECT_EQ(idReads, 3u); // each cache reads for itself

    // Another chipset now would not be seen: the caches keep what they determined.
    rig.hardware.SetPci16(0, 31, 0, 0x02, H2());
    rig.hardware.SetPci8(0, 31, 0, 0x08, 0x00);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(GetChipsetSeries(), 2u);
        EXPECT_EQ(GetChipsetGeneration(), 1u);
        EXPECT_EQ(GetChipsetStepping(), 0x25u);
        // Worked out from the cached series. A fresh read would find the H chipset of the second
        // generation and give 24.
        EXPECT_EQ(GetRootPortCount(), 12u);
    }
    EXPECT_EQ(rig.trace.Count(DEVICE_ID_READ), idReads);
    EXPECT_EQ(rig.trace.Count(REVISION_READ), revisionReads);
}

TEST_F(ChipsetIdentityTest, AnUnrecognisedChipsetIsReadAgainAtEveryCall) {
    Board(UNKNOWN_ID, 0x10);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(GetChipsetSeries(), 3u);
    }
    EXPECT_EQ(rig.trace.Count(DEVICE_ID_READ), 3u);
    // The unknown value is stored, but it does not count as determined, so the next call reads the
    // id again.
    EXPECT_EQ(Module().Chipset.Series, 3u);

    // Once the id is known, the next call determines and keeps it.
    rig.hardware.SetPci16(0, 31, 0, 0x02, H1());
    EXPECT_EQ(GetChipsetSeries(), 1u);
    EXPECT_EQ(GetChipsetGeneration(), 1u);
    EXPECT_EQ(Module().Chipset.Series, 1u);
    EXPECT_EQ(Module().Chipset.Generation, 1u);
}

TEST_F(ChipsetIdentityTest, AnUnknownSteppingIsNotKeptButTheSeriesIs) {
    Board(H1(), 0x21);
    EXPECT_EQ(GetChipsetSeries(), 1u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(GetChipsetStepping(), 65u);
    }
    EXPECT_EQ(rig.trace.Count(REVISION_READ), 3u);
    EXPECT_EQ(Module().Chipset.Stepping, 65u);
    EXPECT_EQ(Module().Chipset.Series, 1u);

    rig.hardware.SetPci8(0, 31, 0, 0x08, 0x31);
    EXPECT_EQ(GetChipsetStepping(), 4u);
    EXPECT_EQ(GetChipsetStepping(), 4u);
    // Three reads gave an unknown stepping and the fourth found 4. The fifth call was answered
    // from the cache.
    EXPECT_EQ(rig.trace.Count(REVISION_READ), 4u);
}

TEST_F(ChipsetIdentityTest, SteppingReadsTheRevisionThenTheDeviceId) {
    Board(Lp(), 0x11);
    rig.trace.Clear();
    EXPECT_EQ(GetChipsetStepping(), 0x24u);
    ASSERT_EQ(rig.trace.Entries().size(), 2u);
    EXPECT_EQ(rig.trace.Entries()[0], "Pci.Read8 0:31.0 r=0x8 = 0x11");
    // Only the start is compared, because the value read depends on the id table.
    EXPECT_EQ(rig.trace.Entries()[1].rfind(DEVICE_ID_READ, 0), 0u);
}

TEST_F(ChipsetIdentityTest, RootPortCountOfAnUnrecognisedChipsetAsksTheSeriesEachTime) {
    Board(UNKNOWN_ID, 0);
    EXPECT_EQ(GetRootPortCount(), 0u);
    EXPECT_EQ(GetRootPortCount(), 0u);
    // One read for each call: with an unknown series the count is 0 and the generation is not
    // asked for.
    EXPECT_EQ(rig.trace.Count(DEVICE_ID_READ), 2u);
}

class SidebandBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The id at offset 0 tells whether the function is visible: it reads as 0xACB0 when shown
        // and as 0xFFFF when hidden.
        rig.hardware.SetPci16(0, 31, 1, 0x00, 0xACB0);
        rig.hardware.SetPci8(0, 31, 1, 0x60, 0xA6);
        rig.Attach();
    }
    Rig rig;
};

TEST_F(SidebandBridgeTest, AVisibleFunctionIsReadWithoutTheHidingWrites) {
    rig.hardware.SetSidebandHidden(false);
    UINT8 value = 0;
    EXPECT_EQ(ReadSidebandBridgeByte(0x60, 1, &value), EFI_SUCCESS);
    EXPECT_EQ(value, 0xA6);
    EXPECT_EQ(rig.trace.Entries(), (std::vector<std::string>{"Pci.Read16 0:31.1 r=0x0 = 0xACB0",
                                                             "Pci.Read8 0:31.1 r=0x60 = 0xA6"}));
    EXPECT_FALSE(rig.hardware.SidebandHidden());
}

TEST_F(SidebandBridgeTest, AHiddenFunctionIsShownForExactlyOneReadAndHiddenAgain) {
    rig.hardware.SetSidebandHidden(true);
    UINT8 value = 0;
    EXPECT_EQ(ReadSidebandBridgeByte(0x60, 1, &value), EFI_SUCCESS);
    EXPECT_EQ(value, 0xA6);
    // The order matters: 0xFFFF reveals that the function is hidden, 0 written to 0xE1 uncovers
    // it, the byte is read, and 1 hides it again. Without the last write it would stay visible.
    EXPECT_EQ(rig.trace.Entries(), (std::vector<std::string>{"Pci.Read16 0:31.1 r=0x0 = 0xFFFF",
                                                             "Pci.Write8 0:31.1 r=0xE1 = 0x0",
                                                             "Pci.Read8 0:31.1 r=0x60 = 0xA6",
                                                             "Pci.Write8 0:31.1 r=0xE1 = 0x1"}));
    EXPECT_TRUE(rig.hardware.SidebandHidden());
}

TEST_F(SidebandBridgeTest, ArgumentsTheByteCannotServeTouchNoRegister) {
    rig.hardware.SetSidebandHidden(true);
    // A marker value: each refused call has to leave the output as it was.
    UINT8 value = 0x5A;
    EXPECT_EQ(ReadSidebandBridgeByte(0x60, 2, &value), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ReadSidebandBridgeByte(0x60, 0, &value), EFI_INVALID_PARAMETER);
    // Configuration space ends at 0xFFF, so 0x1000 is the first offset outside it.
    EXPECT_EQ(ReadSidebandBridgeByte(0x1000, 1, &value), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ReadSidebandBridgeByte(0x60, 1, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(value, 0x5A);
    // The arguments are checked before the id is read, so not even the visibility probe appears in
    // the trace.
    EXPECT_TRUE(rig.trace.Entries().empty());
    EXPECT_TRUE(rig.hardware.SidebandHidden());
}

} // namespace
