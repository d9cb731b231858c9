// The start-up sequence: step order, both early returns, and what each leaves behind.
#include "tests/test_support.h"

#include "driver/core/bytes.h"

using testing_support::Rig;

namespace {

// Runs the driver's entry point against a modelled firmware and checks the returned status, the
// calls recorded in the trace and the state left in the driver. Each test first shapes the
// firmware, by hiding a protocol, replacing the HOB list or making a service fail, and then calls
// Run, which installs the platform protocols before it enters the driver. That order matters,
// because the start-up sequence only sees settings made before Run. SetUp supplies a HOB list
// without entries, so a test that sets nothing else gets an empty board.
class DriverEntryTest : public ::testing::Test {
protected:
    void SetUp() override { rig.firmware.SetHobList(model::HobListBuilder().End()); }
    EFI_STATUS Run() {
        rig.firmware.InstallPlatformProtocols();
        return rig.RunEntry();
    }
    Rig rig;
};

TEST_F(DriverEntryTest, SucceedsOnAnEmptyBoardAndLeavesTheEventBehind) {
    EXPECT_EQ(Run(), EFI_SUCCESS);
    // The one open event is the End-of-DXE event, which still waits for its signal when the entry
    // returns.
    EXPECT_EQ(rig.firmware.OpenEvents(), 1u);
    EXPECT_EQ(rig.firmware.OutstandingPool().size(), 0u);
}

TEST_F(DriverEntryTest, MissingMpServicesReturnsItsStatusAndCallsNothingAfterwards) {
    rig.firmware.SetMissing({"mp_services"});
    EXPECT_EQ(Run(), EFI_NOT_FOUND);
    // The searches below start at this position, so calls made before the failed lookup do not
    // count against the driver.
    size_t lookup = rig.trace.IndexOf("LocateProtocol mp_services");
    ASSERT_NE(lookup, model::Trace::npos);
    for (const char* call : {"AllocatePages", "CreateEventEx", "InstallProtocol", "SetVariable",
                             "AcpiTable.Install", "FindConfigurationTable"}) {
        EXPECT_EQ(rig.trace.IndexOf(call, lookup), model::Trace::npos) << call;
    }
}

TEST_F(DriverEntryTest, MissingHobListReturnsNotFoundBeforeAnyEventProtocolOrTable) {
    rig.firmware.SetHobList(std::nullopt);
    EXPECT_EQ(Run(), EFI_NOT_FOUND);
    EXPECT_TRUE(rig.trace.Has("AllocatePages alloc=1 type=10 pages=1"));
    // The pattern for one page also matches a trace line with pages=16. Ruling out the 16-page
    // request here leaves the NVS area as the allocation seen above.
    for (const char* call : {"CreateEventEx", "InstallProtocol", "SetVariable", "Fv.",
                             "AcpiTable.Install", "AllocatePages alloc=1 type=10 pages=16"}) {
        EXPECT_FALSE(rig.trace.Has(call)) << call;
    }
}

TEST_F(DriverEntryTest, AHobListWithoutPlatformInfoStillStartsWithANullRecord) {
    rig.firmware.SetHobList(model::HobListBuilder().AddGuid(EFI_HOB_LIST_GUID, {1, 2}).End());
    EXPECT_EQ(Run(), EFI_SUCCESS);
    EXPECT_EQ(Driver().PlatformInfo, nullptr);
}

TEST_F(DriverEntryTest, FailedNvsAllocationReturnsItsStatusAndPublishesNothing) {
    // Only the one-page request fails, which is the NVS area. Its status becomes the entry's
    // status and the area address stays 0.
    rig.firmware.failAllocatePages = [](UINTN pages, EFI_MEMORY_TYPE) { return pages == 1; };
    EXPECT_EQ(Run(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Driver().NvsProtocol.Area, 0u);
    for (const char* call :
         {"FindConfigurationTable", "CreateEventEx", "InstallProtocol", "SetVariable"}) {
        EXPECT_FALSE(rig.trace.Has(call)) << call;
    }
}

TEST_F(DriverEntryTest, FailingLaterServicesStillEndInSuccess) {
    rig.firmware.failInstallProtocol = true;
    rig.firmware.failSetVariable = true;
    // Failing only the 16-page request lets the NVS area succeed, since losing that area would end
    // the start-up early.
    rig.firmware.failAllocatePages = [](UINTN pages, EFI_MEMORY_TYPE) { return pages == 16; };
    rig.firmware.acpiInstallStatus = [](size_t, const uint8_t*, UINTN) {
        return EFI_OUT_OF_RESOURCES;
    };
    EXPECT_EQ(Run(), EFI_SUCCESS);
}

TEST_F(DriverEntryTest, S3VariableHoldsTheAddressOfNvsByte724) {
    ASSERT_EQ(Run(), EFI_SUCCESS);
    ASSERT_EQ(rig.firmware.VariablesWritten().size(), 1u);
    const model::Variable& v = rig.firmware.VariablesWritten()[0];
    EXPECT_EQ(v.name, u"ZubEntryS3Addr");
    EXPECT_TRUE(SameGuid(v.guid, GLOBAL_NVS_AREA_PROTOCOL_GUID));
    EXPECT_EQ(v.attributes, 7u);
    ASSERT_EQ(v.data.size(), 8u);
    // The variable stores an address, not the contents: an area at 0x7F000000 gives 0x7F000724.
    EXPECT_EQ(Read64(v.data.data(), 0), Driver().NvsProtocol.Area + 0x724);
}

TEST_F(DriverEntryTest, NvsAreaAndReservationAreAcpiNvsBelow4GiB) {
    ASSERT_EQ(Run(), EFI_SUCCESS);
    // alloc=1 is AllocateMaxAddress, type=10 EfiACPIMemoryNVS.
    EXPECT_TRUE(rig.trace.Has("AllocatePages alloc=1 type=10 pages=1 max=0xFFFFFFFF -> SUCCESS"));
    size_t reserve = rig.trace.IndexOf("AllocatePages alloc=1 type=10 pages=16 max=0xFFFFFFFF");
    ASSERT_NE(reserve, model::Trace::npos);
    // 0xFFFFFFFF is the ceiling passed in with the request, so finding it here would mean that the
    // allocated address was never stored.
    EXPECT_NE(Driver().ReservedNvsBuffer, 0xFFFFFFFFu);
    EXPECT_LT(Driver().ReservedNvsBuffer + 16 * 4096 - 1, 0x100000000ull);
    EXPECT_LT(Driver().NvsProtocol.Area, 0x100000000ull);
    // Published on a new handle with the address of the protocol instance.
    EXPECT_TRUE(rig.trace.Has("InstallProtocol global_nvs handle=new -> SUCCESS"));
    EXPECT_EQ(rig.firmware.InstalledInterface(GLOBAL_NVS_AREA_PROTOCOL_GUID),
              &Driver().NvsProtocol);
}

TEST_F(DriverEntryTest, StepsRunInTheirOrder) {
    ASSERT_EQ(Run(), EFI_SUCCESS);
    const char* order[] = {
        "Cpuid 0x1",
        "LocateProtocol mp_services",
        "Mp.GetNumberOfProcessors",
        "AllocatePages alloc=1 type=10 pages=1",
        "FindConfigurationTable hob_list",
        "CreateEventEx type=0x200 tpl=8 context=null group=end_of_dxe",
        "LocateProtocol cpu_io2",
        "InstallProtocol global_nvs",
        "AllocatePages alloc=1 type=10 pages=16",
        "SetVariable ZubEntryS3Addr",
    };
    size_t at = 0;
    for (const char* step : order) {
        // Each search starts one past the previous match, so other calls may lie between the steps
        // but no step may come early.
        size_t next = rig.trace.IndexOf(step, at);
        ASSERT_NE(next, model::Trace::npos) << step << " missing or out of order";
        at = next + 1;
    }
}

TEST_F(DriverEntryTest, EndOfDxeRunsOnceAndClosesItsEvent) {
    ASSERT_EQ(Run(), EFI_SUCCESS);
    rig.SignalEndOfDxe();
    rig.SignalEndOfDxe();
    EXPECT_EQ(rig.trace.Count("CloseEvent"), 1u);
    EXPECT_EQ(rig.firmware.OpenEvents(), 0u);
}

} // namespace
