// The test rig fails a test whose code leaks a pool buffer, frees one twice or frees a pointer
// the pool never handed out.
#include <gtest/gtest-spi.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

TEST(PoolTracking, TheRigFailsATestOnALeakADoubleFreeAndAForeignFree) {
    EXPECT_NONFATAL_FAILURE(
        {
            testing_support::Rig rig;
            void* buffer = nullptr;
            rig.firmware.AllocatePool(EfiBootServicesData, 24, &buffer);
        },
        "pool buffers never freed:\n#1 24 bytes, type 4");
    EXPECT_NONFATAL_FAILURE(
        {
            testing_support::Rig rig;
            void* buffer = nullptr;
            rig.firmware.AllocatePool(EfiBootServicesData, 8, &buffer);
            rig.firmware.FreePool(buffer);
            rig.firmware.FreePool(buffer);
        },
        "FreePool of a buffer already freed");
    EXPECT_NONFATAL_FAILURE(
        {
            testing_support::Rig rig;
            UINT8 local[8];
            rig.firmware.FreePool(local);
        },
        "FreePool of a pointer the pool never handed out");
}

TEST(PoolTracking, AFreedAddressHandedOutAgainMayBeFreedAgain) {
    testing_support::Rig rig;
    for (int i = 0; i < 64; ++i) {
        void* buffer = nullptr;
        ASSERT_EQ(rig.firmware.AllocatePool(EfiBootServicesData, 16, &buffer), EFI_SUCCESS);
        EXPECT_EQ(rig.firmware.FreePool(buffer), EFI_SUCCESS);
    }
    EXPECT_TRUE(rig.firmware.PoolFaults().empty());
}

// Several buffers live at once, freed in an order unrelated to their addresses: each free finds
// its own buffer, the rest stay listed, and only the second free of one is a fault.
TEST(PoolTracking, BuffersFreedOutOfOrderAreEachFreedOnce) {
    model::DriverRig rig;
    std::vector<void*> buffers(6, nullptr);
    for (size_t i = 0; i < buffers.size(); ++i) {
        ASSERT_EQ(rig.firmware.AllocatePool(EfiBootServicesData, 16 + 40 * i, &buffers[i]),
                  EFI_SUCCESS);
    }
    for (size_t i : {3, 0, 5}) {
        EXPECT_EQ(rig.firmware.FreePool(buffers[i]), EFI_SUCCESS);
    }
    std::vector<const void*> live;
    for (const auto& [pointer, buffer] : rig.firmware.OutstandingPool()) {
        EXPECT_EQ(pointer, buffer.bytes.data());
        live.push_back(pointer);
    }
    std::vector<const void*> expected = {buffers[1], buffers[2], buffers[4]};
    std::sort(expected.begin(), expected.end(), std::less<const void*>());
    EXPECT_EQ(live, expected);
    EXPECT_EQ(rig.firmware.FreePool(buffers[0]), EFI_INVALID_PARAMETER);
    for (size_t i : {4, 1, 2}) {
        EXPECT_EQ(rig.firmware.FreePool(buffers[i]), EFI_SUCCESS);
    }
    EXPECT_TRUE(rig.firmware.OutstandingPool().empty());
    EXPECT_EQ(rig.firmware.PoolFaults(),
              std::vector<std::string>{"FreePool of a buffer already freed"});
}

} // namespace
