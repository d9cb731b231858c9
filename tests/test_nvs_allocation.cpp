// The NVS area's allocation and its defaults.
#include "tests/test_nvs_fixture.h"

using nvs_testing::NvsTest;
using testing_support::Bytes;

namespace {

// Checks the NVS area as the fixture leaves it: where its page was allocated, which default bytes
// it holds, and that the rest of the page is untouched. A last test without the fixture makes the
// allocation fail and looks at the protocol afterwards.
TEST_F(NvsTest, AllocationAsksForOneAcpiNvsPageBelow4GiB) {
    EXPECT_EQ(rig.trace.Count("AllocatePages"), 1u);
    // Allocation type 1 is AllocateMaxAddress and memory type 10 is EfiACPIMemoryNVS, so the limit
    // applies to the page's last byte.
    EXPECT_TRUE(rig.trace.Has("AllocatePages alloc=1 type=10 pages=1 max=0xFFFFFFFF -> SUCCESS"));
    EXPECT_LT(Driver().NvsProtocol.Area + EFI_PAGE_SIZE, 0x100000000ull);
}

TEST_F(NvsTest, DefaultsImageHasItsFieldsLittleEndianAndNothingElse) {
    // Fingerprint of the whole defaults table: 221 fields, 210 bytes non-zero, byte sum 8616.
    std::vector<uint8_t> image = Image();
    // The count and the sum cover the whole image, so a stray or missing byte outside the ranges
    // compared below still shows.
    size_t nonZero = 0;
    size_t sum = 0;
    for (uint8_t b : image) {
        nonZero += b != 0;
        sum += b;
    }
    EXPECT_EQ(nonZero, 210u);
    EXPECT_EQ(sum, 8616u);

    EXPECT_EQ(At(0x12, 7), Bytes({55, 71, 95, 1, 5, 10, 119}));
    EXPECT_EQ(At(0xB8, 4), Bytes({1, 0, 0, 1}));
    EXPECT_EQ(At(0xC3, 2), Bytes({0x90, 0x01}));
    // Little-endian: 0xF4 + 0x01 * 256 = 500.
    EXPECT_EQ(At(0xEA, 4), Bytes({0xF4, 0x01, 0x00, 0x00}));
    EXPECT_EQ(At(0x26A, 2), Bytes({0x94, 0x11}));
    EXPECT_EQ(At(0x2E3, 18),
              Bytes({1, 63, 71, 103, 100, 95, 1, 80, 55, 100, 95, 97, 1, 80, 55, 100, 95, 97}));
    EXPECT_EQ(At(0x322, 9), Bytes({0xA0, 0x0F, 0, 0, 0x30, 0x75, 0, 0, 20}));
    EXPECT_EQ(At(0x33D, 6), Bytes({0xB0, 0x04, 0xB0, 0x04, 0xE8, 0x03}));
    EXPECT_EQ(At(0x36E, 6), Bytes({0x50, 0x41, 16, 0x50, 0x41, 0}));
    EXPECT_EQ(At(0x69C, 5), Bytes({63, 71, 103, 97, 100}));
    EXPECT_EQ(At(0x6E1, 1), Bytes({1}));
}

TEST_F(NvsTest, BytesOfThePageBeyondTheAreaAreNotTouched) {
    // The model hands out pages filled with 0xA5.
    const UINT8* page =
        static_cast<const UINT8*>(rig.firmware.PhysToPtr(Driver().NvsProtocol.Area, EFI_PAGE_SIZE));
    ASSERT_NE(page, nullptr);
    for (UINTN i = GLOBAL_NVS_AREA_SIZE; i < EFI_PAGE_SIZE; ++i) {
        ASSERT_EQ(page[i], 0xA5) << i;
    }
}

TEST(NvsAllocation, AFailingAllocationReturnsItsStatusAndLeavesTheProtocolNull) {
    testing_support::Rig rig;
    rig.Attach();
    // Refuses each request whatever its size or type, so the first allocation already fails.
    rig.firmware.failAllocatePages = [](UINTN, EFI_MEMORY_TYPE) { return true; };
    GlobalNvsProtocol protocol{};
    EXPECT_EQ(AllocateGlobalNvsArea(&protocol), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(protocol.Area, 0u);
}

} // namespace
