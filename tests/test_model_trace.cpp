// The models' call record: a trace set not to record keeps nothing and formats nothing, and the
// models behave the same either way.
#include <gtest/gtest.h>

#include "driver/core/efi_guids.h"
#include "model/firmware_model.h"
#include "model/hardware_model.h"
#include "model/trace.h"

namespace {

// Checks that a trace can be switched off without side effects, first on the trace alone and then
// through the models that write to it. An entry may be text or a callable producing it; the
// counter shows that the callable runs only while recording, and entries kept before the switch
// stay.
TEST(ModelTrace, NotRecordingKeepsAndFormatsNothing) {
    model::Trace trace;
    int formatted = 0;
    auto entry = [&] {
        ++formatted;
        return std::string("Call -> SUCCESS");
    };
    trace.Add(entry);
    trace.Add("Plain entry");
    EXPECT_EQ(trace.Entries().size(), 2u);
    EXPECT_EQ(formatted, 1);

    trace.SetRecording(false);
    trace.Add(entry);
    trace.Add("Plain entry");
    EXPECT_EQ(trace.Entries().size(), 2u);
    EXPECT_EQ(formatted, 1);
}

TEST(ModelTrace, ModelCallsAnswerTheSameWithoutRecording) {
    for (bool recording : {true, false}) {
        model::Trace trace;
        // Set before the models are built, so nothing they do from construction on is recorded.
        trace.SetRecording(recording);
        model::HardwareModel hardware(trace);
        model::FirmwareModel firmware(trace, hardware);
        firmware.SetPcd(7, 0x1234);
        firmware.InstallPlatformProtocols();
        void* pcd = nullptr;
        ASSERT_EQ(firmware.LocateProtocol(&PCD_PROTOCOL_GUID, nullptr, &pcd), EFI_SUCCESS);
        EXPECT_EQ(firmware.PcdGet32(pcd, 7), 0x1234u);
        // For AllocateMaxAddress this is the upper limit going in and the page's address coming
        // out. It is not page-aligned, so it cannot itself be a result.
        EFI_PHYSICAL_ADDRESS address = 0xFFFFFFFF;
        ASSERT_EQ(firmware.AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 1, &address),
                  EFI_SUCCESS);
        EXPECT_NE(address, 0xFFFFFFFFu);
        EXPECT_EQ(trace.Entries().empty(), !recording);
    }
}

} // namespace
