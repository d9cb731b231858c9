// The models on exhausted memory: every allocation they cannot satisfy fails with the status a
// firmware gives, and the driver, run with less and less memory, neither crashes nor leaks and
// reports what it could not do.
#include "tests/test_support.h"

#include "model/board.h"
#include "tests/acpi_fixtures.h"
#include "tests/sim_command_support.h"

using acpi_fixtures::Table;
using testing_support::Rig;

namespace {

constexpr uint64_t PAGE = 0x1000;

class ModelExhaustionTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.firmware.InstallPlatformProtocols();
        LocateProtocolInterface(EFI_ACPI_TABLE_PROTOCOL_GUID, &acpiTable);
    }
    void LocateProtocolInterface(const EFI_GUID& guid, void** interface) {
        ASSERT_EQ(rig.firmware.LocateProtocol(&guid, nullptr, interface), EFI_SUCCESS);
    }
    model::PhysicalMemory& Memory() { return rig.firmware.Memory(); }
    Rig rig;
    void* acpiTable = nullptr;
};

TEST_F(ModelExhaustionTest, PoolAndPagesShareTheFreeSpaceAndRefuseWhatItCannotHold) {
    void* buffer = &buffer;
    EXPECT_EQ(rig.firmware.AllocatePool(EfiBootServicesData, SIZE_MAX, &buffer),
              EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(buffer, nullptr);
    EFI_PHYSICAL_ADDRESS address = 0xFFFFFFFF;
    // Pages * 4 KiB overflows: refused, not wrapped round to a small block.
    EXPECT_EQ(
        rig.firmware.AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 1ull << 52, &address),
        EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(address, 0xFFFFFFFFu);

    Memory().LimitFreeSpace(3 * PAGE);
    EXPECT_EQ(rig.firmware.AllocatePool(EfiBootServicesData, 4 * PAGE, &buffer),
              EFI_OUT_OF_RESOURCES);
    ASSERT_EQ(rig.firmware.AllocatePool(EfiBootServicesData, PAGE, &buffer), EFI_SUCCESS);
    EXPECT_EQ(rig.firmware.AllocatePages(AllocateAnyPages, EfiACPIMemoryNVS, 3, &address),
              EFI_OUT_OF_RESOURCES); // the pool holds one of the three pages
    EXPECT_EQ(rig.firmware.FreePool(buffer), EFI_SUCCESS);
    EXPECT_EQ(rig.firmware.AllocatePages(AllocateAnyPages, EfiACPIMemoryNVS, 3, &address),
              EFI_SUCCESS);
    EXPECT_EQ(Memory().FreeSpace(), 0u);
}

TEST_F(ModelExhaustionTest, ATableThatCannotBeCopiedIsRefusedAndNothingIsInstalled) {
    std::vector<uint8_t> ssdt = Table("SSDT", std::vector<uint8_t>(3 * PAGE, 0));
    Memory().LimitFreeSpace(2 * PAGE);
    UINTN key = 77;
    EXPECT_EQ(rig.firmware.AcpiInstallTable(acpiTable, ssdt.data(), ssdt.size(), &key),
              EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(key, 77u);
    EXPECT_EQ(rig.firmware.PreinstallTable(ssdt, "preinstalled#0"), 0u);
    EXPECT_TRUE(rig.firmware.InstalledTables().empty());
    EXPECT_EQ(rig.trace.Matching("AcpiTable.Install").back(),
              "AcpiTable.Install SSDT len=" + std::to_string(ssdt.size()) + " -> OUT_OF_RESOURCES");

    // The HOB list too: the configuration table is then without one.
    EXPECT_FALSE(rig.firmware.SetHobList(std::vector<uint8_t>(3 * PAGE, 0)));
    EFI_PHYSICAL_ADDRESS hobs = 1;
    EXPECT_EQ(rig.firmware.FindConfigurationTable(&EFI_HOB_LIST_GUID, &hobs), EFI_NOT_FOUND);
    EXPECT_EQ(hobs, 0u);
}

TEST(ModelExhaustion, ASectionWithoutPoolToReadItIntoIsNotRead) {
    const EFI_GUID& file = ACPI_TABLE_STORAGE_FILE1_GUID;
    Rig rig;
    rig.firmware.AddFirmwareVolume({{model::GuidText(file), {std::vector<uint8_t>(2 * PAGE, 1)}}});
    rig.firmware.InstallPlatformProtocols();
    void* volume = nullptr;
    ASSERT_EQ(rig.firmware.LocateProtocol(&EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, nullptr, &volume),
              EFI_SUCCESS);
    rig.firmware.Memory().LimitFreeSpace(PAGE);
    void* buffer = nullptr;
    UINTN size = 5;
    UINT32 authentication = 0;
    EXPECT_EQ(rig.firmware.FvReadSection(volume, &file, EFI_SECTION_RAW, 0, &buffer, &size,
                                         &authentication),
              EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_TRUE(rig.trace.Has("Fv.ReadSection vol=0 " + model::GuidText(file) +
                              " instance=0 -> OUT_OF_RESOURCES"));
}

TEST(ModelExhaustion, AFullVariableStoreRefusesTheWrite) {
    model::Trace trace;
    model::VariableStore store(trace);
    store.LimitSpace(2 * 5 + 8); // "Test" with its null and 8 bytes
    const uint64_t data = 0x1122334455667788;
    EXPECT_EQ(store.SetVariable(u"Test", &SETUP_VARIABLE_GUID, 7, 8, &data), EFI_SUCCESS);
    EXPECT_EQ(store.SetVariable(u"Test", &SETUP_VARIABLE_GUID, 7, 1, &data), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(store.VariablesWritten().size(), 1u);
}

// The default board with every amount of free memory from none to enough: at each the driver
// ends with SUCCESS or with the allocation's status, hands every pool buffer back, and every
// table it could not install is one whose install (or read) the model refused.
TEST(DriverOnExhaustedMemory, EveryShortageEndsCleanlyWithTruthfulStatuses) {
    model::Board board = sim_report_test::LoadBoard("default");
    uint64_t needed = 0;
    size_t fullInstalls = 0;
    {
        Rig rig;
        model::ApplyBoard(board, rig.firmware, rig.hardware);
        uint64_t before = rig.firmware.Memory().FreeSpace();
        ASSERT_EQ(rig.RunEntry(), EFI_SUCCESS);
        rig.SignalEndOfDxe();
        needed = before - rig.firmware.Memory().FreeSpace();
        fullInstalls = rig.firmware.InstalledTables().size();
    }
    bool sawRefusedInstall = false;
    for (uint64_t free = 0; free <= needed + 4 * PAGE; free += PAGE / 2) {
        SCOPED_TRACE("free bytes: " + std::to_string(free));
        Rig rig; // fails the test on a leaked or wrongly freed pool buffer
        rig.trace.SetRecording(false);
        model::ApplyBoard(board, rig.firmware, rig.hardware);
        rig.firmware.Memory().LimitFreeSpace(free);
        EFI_STATUS status = rig.RunEntry();
        rig.SignalEndOfDxe();
        ASSERT_TRUE(status == EFI_SUCCESS || status == EFI_OUT_OF_RESOURCES) << model::Hex(status);
        if (status == EFI_OUT_OF_RESOURCES) {
            EXPECT_EQ(Driver().NvsProtocol.Area, 0u); // no area, nothing published
            EXPECT_EQ(rig.firmware.InstalledInterface(GLOBAL_NVS_AREA_PROTOCOL_GUID), nullptr);
            continue;
        }
        for (const model::FirmwareModel::SectionRead& read : rig.firmware.SectionsRead()) {
            if (read.installCalled && read.installStatus != EFI_SUCCESS) {
                EXPECT_EQ(read.installStatus, EFI_OUT_OF_RESOURCES) << read.source;
                sawRefusedInstall = true;
            }
        }
        if (free >= needed) {
            EXPECT_EQ(rig.firmware.InstalledTables().size(), fullInstalls);
        }
    }
    EXPECT_TRUE(sawRefusedInstall) << "no shortage fell on a table install";
}

TEST(BoardOnExhaustedMemory, WhatDoesNotFitIsTheBoardsMessageNotACrash) {
    model::Board board;
    board.preinstalled = {{"first.aml", Table("SSDT", std::vector<uint8_t>(PAGE, 0))},
                          {"second.aml", Table("SSDT", std::vector<uint8_t>(PAGE, 0))}};
    struct Case {
        uint64_t free;
        std::string message;
    };
    // The HOB list takes a page and its guard page; each table two pages and a guard page.
    const Case cases[] = {
        {0, "the board's HOB list ("},
        {2 * PAGE + 3 * PAGE + PAGE, "the board's acpi.preinstalled: \"second.aml\" (4132 bytes)"},
    };
    for (const Case& c : cases) {
        model::DriverRig rig;
        rig.firmware.Memory().LimitFreeSpace(c.free);
        try {
            model::ApplyBoard(board, rig.firmware, rig.hardware);
            ADD_FAILURE() << "no error with " << c.free << " bytes free";
        } catch (const model::BoardError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("does not fit in the firmware memory"),
                      std::string::npos)
                << e.what();
        }
    }
}

} // namespace
