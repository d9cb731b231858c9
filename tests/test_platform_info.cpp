// The HOB walk and the platform information lookup.
#include "tests/test_support.h"

#include <cstring>

#include "driver/core/platform_info.h"

using testing_support::Rig;

namespace {

constexpr EFI_GUID OTHER_GUID = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};

std::vector<uint8_t> Record(uint8_t marker) {
    std::vector<uint8_t> data(0x100, 0);
    data[0] = marker;
    return data;
}

class PlatformInfoTest : public ::testing::Test {
protected:
    EFI_STATUS Locate(std::optional<std::vector<uint8_t>> hobs) {
        rig.firmware.SetHobList(std::move(hobs));
        rig.Attach();
        return LocatePlatformInfo(&record);
    }
    Rig rig;
    const UINT8* record = nullptr;
};

TEST_F(PlatformInfoTest, SkipsAnotherGuidAndFindsTheSecondHob) {
    auto hobs = model::HobListBuilder()
                    .Add(0x0001, std::vector<uint8_t>(48, 0)) // a handoff HOB
                    .AddGuid(OTHER_GUID, Record(0xAA))
                    .AddGuid(PLATFORM_INFO_HOB_GUID, Record(0xBB))
                    .End();
    ASSERT_EQ(Locate(hobs), EFI_SUCCESS);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[0], 0xBB);
    // In place: the HOB's address plus 24.
    uint64_t hob = rig.firmware.HobListAddress() + 56 + 24 + 0x100;
    EXPECT_EQ(record, rig.firmware.PhysToPtr(hob + 24, 1));
}

TEST_F(PlatformInfoTest, TheFirstOfTwoMatchingHobsWins) {
    auto hobs = model::HobListBuilder()
                    .AddGuid(PLATFORM_INFO_HOB_GUID, Record(1))
                    .AddGuid(PLATFORM_INFO_HOB_GUID, Record(2))
                    .End();
    ASSERT_EQ(Locate(hobs), EFI_SUCCESS);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[0], 1);
}

TEST_F(PlatformInfoTest, ListEndingBeforeAMatchLeavesThePointerNull) {
    auto hobs = model::HobListBuilder().AddGuid(OTHER_GUID, Record(1)).End();
    std::vector<uint8_t> tail =
        model::HobListBuilder().AddGuid(PLATFORM_INFO_HOB_GUID, Record(3)).End();
    hobs.insert(hobs.end(), tail.begin(), tail.end()); // after the end marker: never reached
    EXPECT_EQ(Locate(hobs), EFI_SUCCESS);
    EXPECT_EQ(record, nullptr);
}

TEST_F(PlatformInfoTest, NoHobListIsNotFound) {
    EXPECT_EQ(Locate(std::nullopt), EFI_NOT_FOUND);
    EXPECT_EQ(record, nullptr);
}

TEST_F(PlatformInfoTest, MalformedListsEndTheWalk) {
    struct Case {
        const char* what;
        std::vector<uint8_t> hobs;
    };
    std::vector<uint8_t> guidBytes(16);
    std::memcpy(guidBytes.data(), &PLATFORM_INFO_HOB_GUID, 16);
    Case cases[] = {
        // A zero-length HOB would never advance.
        {"zero length", model::HobListBuilder().AddRaw({0x01, 0, 0, 0, 0, 0, 0, 0}).Unterminated()},
        // Shorter than its own generic header.
        {"length 4", model::HobListBuilder().AddRaw({0x01, 0, 4, 0, 0, 0, 0, 0}).Unterminated()},
        // No end marker: the walk runs out of memory and stops there.
        {"unterminated", model::HobListBuilder().AddGuid(OTHER_GUID, {}).Unterminated()},
        // A GUID HOB too short to hold its GUID is not matched.
        {"short guid hob",
         model::HobListBuilder()
             .AddRaw({0x04, 0, 16, 0, 0, 0, 0, 0})
             .AddRaw(std::vector<uint8_t>(guidBytes.begin(), guidBytes.begin() + 8))
             .End()},
    };
    for (Case& c : cases) {
        record = nullptr;
        EXPECT_EQ(Locate(c.hobs), EFI_SUCCESS) << c.what;
        EXPECT_EQ(record, nullptr) << c.what;
    }
}

TEST_F(PlatformInfoTest, AHobTooShortForTheRecordCountsAsNone) {
    // The HOB's own length must cover every field its readers take (up to 0xDA); a shorter one
    // would be completed from whatever follows it, here the end-of-list HOB's 0xFF bytes. The
    // builder pads a HOB to a multiple of 8 bytes, as HOBs are: 216 data bytes make a HOB of 240
    // (short of 24 + 0xDB), 217 one of 248.
    struct Case {
        size_t dataBytes;
        bool found;
    } cases[] = {{1, false}, {216, false}, {217, true}, {PLATFORM_INFO_SIZE, true}};
    for (const Case& c : cases) {
        record = nullptr;
        std::vector<uint8_t> data(c.dataBytes, 0);
        auto hobs = model::HobListBuilder().AddGuid(PLATFORM_INFO_HOB_GUID, data).End();
        hobs.resize(hobs.size() + 0x100, 0xFF); // mapped bytes after the list
        EXPECT_EQ(Locate(hobs), EFI_SUCCESS) << c.dataBytes;
        EXPECT_EQ(record != nullptr, c.found) << c.dataBytes;
    }
}

TEST_F(PlatformInfoTest, RecordAtTheVeryEndOfMemoryIsTreatedAsAbsent) {
    // A HOB whose data would run past the mapped HOB memory: the readers' extent is not there.
    std::vector<uint8_t> hob(24 + 8, 0);
    hob[0] = 4;
    hob[2] = static_cast<uint8_t>(hob.size());
    std::memcpy(hob.data() + 8, &PLATFORM_INFO_HOB_GUID, 16);
    std::vector<uint8_t> page(4096 - hob.size(), 0);
    page.insert(page.end(), hob.begin(), hob.end()); // last bytes of the region's only page
    page[0] = 0x01;
    page[2] = static_cast<uint8_t>((4096 - hob.size()) & 0xFF);
    page[3] = static_cast<uint8_t>((4096 - hob.size()) >> 8);
    EXPECT_EQ(Locate(page), EFI_SUCCESS);
    EXPECT_EQ(record, nullptr);
}

} // namespace
