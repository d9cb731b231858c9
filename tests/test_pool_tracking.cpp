// The test rig fails a test whose code leaks a pool buffer, frees one twice or frees a pointer
// the pool never handed out.
#include <gtest/gtest-spi.h>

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

} // namespace
