// A module state with a freshly allocated NVS area and helpers to read and write its fields and
// the configuration records, for the NVS tests.
#pragma once

#include "tests/test_support.h"

#include "driver/core/bytes.h"
#include "driver/nvs/global_nvs_area.h"

namespace nvs_testing {

class NvsTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.Attach();
        ASSERT_EQ(AllocateGlobalNvsArea(&Driver().NvsProtocol), EFI_SUCCESS);
        nvs = GlobalNvsArea();
        ASSERT_NE(nvs, nullptr);
    }

    UINT8* Sc() { return Module().Config.SystemConfig; }
    UINT8* Nc() { return startup.NorthConfig; }
    UINT8* Cpu() { return startup.CpuConfig; }
    UINT8* Cc() { return Module().Config.ChipsetConfig; }
    UINT8* Zo() { return Module().Config.ZoConfig; }

    void FillFromConfiguration() {
        ConfigState& c = Module().Config;
        FillNvsFromConfiguration(nvs, c.SystemConfig, startup.NorthConfig, startup.CpuConfig,
                                 c.ChipsetConfig, c.ZoConfig);
    }
    StartupRecords startup = {};
    std::vector<uint8_t> Image() const { return {nvs, nvs + GLOBAL_NVS_AREA_SIZE}; }
    std::vector<uint8_t> At(UINTN offset, UINTN length) const {
        return {nvs + offset, nvs + offset + length};
    }

    testing_support::Rig rig;
    UINT8* nvs = nullptr;
};

// Every byte of a record set to a pattern that differs from byte to byte and is never 0.
inline void FillPattern(UINT8* record, UINTN size, UINT8 seed) {
    for (UINTN i = 0; i < size; ++i) {
        record[i] = static_cast<UINT8>((i * 7 + seed) % 255 + 1);
    }
}

} // namespace nvs_testing
