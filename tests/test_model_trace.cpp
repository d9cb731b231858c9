// The models' call record: a trace set not to record keeps nothing and formats nothing, and the
// models behave the same either way.
#include <gtest/gtest.h>

#include "driver/core/efi_guids.h"
#include "model/firmware_model.h"
#include "model/hardware_model.h"
#include "model/trace.h"

namespace {

TEST(ModelTrace, NotRecordingKeepsAndFormatsNothing) {
    model::Trace trace;
    int formatted = 0;
    // Add also takes a callable that builds the text. Counting its runs shows whether an entry was
    // formatted, which the number of entries alone would not.
    auto entry = [&] {
        ++formatted;
        return std::string("Call -> SUCCESS");
    };
    trace.Add(entry);
    trace.Add("Plain entry");
    EXPECT_EQ(trace.Entries().size(), 2u);
    EXPECT_EQ(formatted, 1);

    // Switching recording off keeps the earlier entries, so the count stays at 2 and does not fall
    // to 0.
    trace.SetRecording(false);
    trace.Add(entry);
    trace.Add("Plain entry");
    EXPECT_EQ(trace.Entries().size(), 2u);
    EXPECT_EQ(formatted, 1);
}

TEST(ModelTrace, ModelCallsAnswerTheSameWithoutRecording) {
    for (bool recording : {true, false}) {
        model::Trace trace;
        // This comes before the models are built, so that nothing they do during set-up can leave
        // an entry in the silent run.
        trace.SetRecording(recording);
        model::HardwareModel hardware(trace);
        model::FirmwareModel firmware(trace, hardware);
        firmware.SetPcd(7, 0x1234);
        firmware.InstallPlatformProtocols();
        void* pcd = nullptr;
        ASSERT_EQ(firmware.LocateProtocol(&PCD_PROTOCOL_GUID, nullptr, &pcd), EFI_SUCCESS);
        EXPECT_EQ(firmware.PcdGet32(pcd, 7), 0x1234u);
        // With AllocateMaxAddress this is both input and output: the highest address allowed going
        // in, the block's base coming out. A page-aligned base can't equal 0xFFFFFFFF, so a
        // changed value shows that the call wrote its result.
        EFI_PHYSICAL_ADDRESS address = 0xFFFFFFFF;
        ASSERT_EQ(firmware.AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 1, &address),
                  EFI_SUCCESS);
        EXPECT_NE(address, 0xFFFFFFFFu);
        // This checks both runs: the silent one must have no entries, the recording one at least
        // one.
        EXPECT_EQ(trace.Entries().empty(), !recording);
    }
}

// Each getter answers the board's value at its own width, and the trace says what it answered.
TEST(ModelTrace, PcdGettersTraceTheValueAtTheirWidth) {
    model::Trace trace;
    model::HardwareModel hardware(trace);
    model::FirmwareModel firmware(trace, hardware);
    // The low byte is 0 while the higher ones are not, so each width gives a different part: 0x00,
    // 0x1900, 0x3C7D1900, then the whole value. It also makes the BOOLEAN false for a nonzero
    // value.
    firmware.SetPcd(0xCF, 0x4C14682C3C7D1900);
    firmware.InstallPlatformProtocols();
    void* pcd = nullptr;
    ASSERT_EQ(firmware.LocateProtocol(&PCD_PROTOCOL_GUID, nullptr, &pcd), EFI_SUCCESS);
    EXPECT_EQ(firmware.PcdGet8(pcd, 0xCF), 0x00u);
    EXPECT_EQ(firmware.PcdGet16(pcd, 0xCF), 0x1900u);
    EXPECT_EQ(firmware.PcdGet32(pcd, 0xCF), 0x3C7D1900u);
    EXPECT_EQ(firmware.PcdGet64(pcd, 0xCF), 0x4C14682C3C7D1900u);
    EXPECT_EQ(firmware.PcdGetBool(pcd, 0xCF), 0); // the low byte is 0
    // These entries come from the getter calls above. Values are traced without leading zeros, so
    // the 8-bit 0x00 appears as 0x0.
    for (const char* line :
         {"Pcd.Get8 0xCF = 0x0", "Pcd.Get16 0xCF = 0x1900", "Pcd.Get32 0xCF = 0x3C7D1900",
          "Pcd.Get64 0xCF = 0x4C14682C3C7D1900", "Pcd.GetBool 0xCF = 0x0"}) {
        EXPECT_TRUE(trace.Has(line)) << line;
    }
}

} // namespace
