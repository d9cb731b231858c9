// The model's physical memory writes a region's fill out only as far as it is mapped; whoever
// maps or inspects the bytes sees the fill, what was written, and pointers that stay put.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/physical_memory.h"

namespace {

TEST(ModelMemory, FreshPagesReadTheirFillAndKeepWrites) {
    model::PhysicalMemory memory;
    uint64_t base = memory.Allocate(3 * 0x1000, "pages", 0xFFFFFFFF, 0xA5);
    ASSERT_NE(base, 0u);

    uint8_t* middle = memory.Map(base + 0x1800, 16);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(middle, middle + 16), std::vector<uint8_t>(16, 0xA5));
    middle[0] = 0x11;
    middle[15] = 0x22;

    // A wider mapping later leaves the earlier pointer where it was, with its writes.
    uint8_t* whole = memory.Map(base, 3 * 0x1000);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole + 0x1800, middle);
    EXPECT_EQ(memory.AddressOf(middle + 15), base + 0x180F);

    const model::PhysicalMemory::Region* region = memory.RegionAt(base + 0x2FFF);
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(region->bytes.size(), 3u * 0x1000);
    for (size_t i = 0; i < region->bytes.size(); ++i) {
        uint8_t expected = i == 0x1800 ? 0x11 : i == 0x180F ? 0x22 : 0xA5;
        ASSERT_EQ(region->bytes[i], expected) << "at offset " << i;
    }
}

TEST(ModelMemory, CopiesEndInZerosWhereverTheyAreLookedAt) {
    const std::vector<uint8_t> content = {1, 2, 3, 4, 5};
    for (bool mappedFirst : {false, true}) {
        model::PhysicalMemory memory;
        uint64_t base = memory.AllocateCopy(content.data(), content.size(), "acpi");
        if (mappedFirst) {
            uint8_t* copy = memory.Map(base, content.size());
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(copy, copy + 5), content);
            EXPECT_EQ(memory.Map(base + 0x1000, 1), nullptr) << "past the region's page";
        }
        const auto& regions = memory.Regions();
        ASSERT_EQ(regions.size(), 1u);
        const std::vector<uint8_t>& bytes = regions.begin()->second.bytes;
        ASSERT_EQ(bytes.size(), 0x1000u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5), content);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 5, bytes.end()),
                  std::vector<uint8_t>(0x1000 - 5, 0));
    }
}

} // namespace
