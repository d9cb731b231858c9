// The storage-file walk and its stop rules, the board xHCI SSDT, and the in-place DSDT patch as
// the loader reaches it.
#include "tests/test_support.h"

#include "tests/acpi_fixtures.h"

using acpi_fixtures::At;
using acpi_fixtures::ChecksumValid;
using acpi_fixtures::Join;
using acpi_fixtures::Table;
using acpi_fixtures::Text;
using testing_support::Rig;

namespace {

// Runs the storage-file walk, the board xHCI SSDT search and the patch of an already installed
// DSDT against model firmware volumes, and judges them by the trace of section reads and installs
// and by the bytes in model memory. A test first adds its volumes, preinstalled tables and hooks,
// then calls Start() or Load(), since the walk acts on whatever is there when it runs. A DSDT
// found in the storage file is not installed; it sets off the patch of the installed one, which is
// reached through the FADT. Several tests also check that no pool buffer is left allocated.
const std::string FILE1 = model::GuidText(ACPI_TABLE_STORAGE_FILE1_GUID);
const std::string FILE2 = model::GuidText(ACPI_TABLE_STORAGE_FILE2_GUID);

class TableStorageTest : public ::testing::Test {
protected:
    // Missing protocols are named before the platform protocols are installed. The HPET switch is
    // on, so an HPET would not be dropped for that reason.
    void Start(const std::vector<std::string>& missing = {}) {
        rig.firmware.SetMissing(missing);
        rig.firmware.InstallPlatformProtocols();
        rig.Attach();
        Module().Config.ChipsetConfig[CHIPSET_CONFIG_HPET_ENABLE] = 1;
    }
    std::vector<std::string> Reads() { return rig.trace.Matching("Fv.ReadSection"); }
    std::vector<std::string> Installs() { return rig.trace.Matching("AcpiTable.Install"); }
    // The index follows install order and counts preinstalled tables as well. The pointer leads
    // into model memory, not to a copy, so later patches show through it; at() throws if there is
    // no such table.
    const uint8_t* Installed(size_t i) {
        const model::InstalledTable& t = rig.firmware.InstalledTables().at(i);
        return rig.firmware.Memory().Map(t.address, t.length);
    }
    Rig rig;
};

TEST_F(TableStorageTest, WalkSkipsMarkedTablesAndStopsAtTheFirstRejectedInstall) {
    rig.firmware.AddFirmwareVolume(
        {{FILE1,
          {Table("FACP", std::vector<uint8_t>(80, 0)), Table("SSDT", {}, "xh_boardA"),
           Table("MCFG"), Table("BERT"), Table("SRAT"), Table("SLIT")}}});
    // Only the BERT is refused. SRAT and SLIT come after it in the file, so an install of either
    // would show that the walk went on.
    rig.firmware.acpiInstallStatus = [](size_t, const uint8_t* table, UINTN) {
        return At(std::vector<uint8_t>(table, table + 4), 0) == "BERT" ? EFI_ACCESS_DENIED
                                                                       : EFI_SUCCESS;
    };
    Start();
    EXPECT_EQ(InstallStorageFileTables(&ACPI_TABLE_STORAGE_FILE1_GUID), EFI_SUCCESS);
    std::vector<std::string> reads = Reads();
    // Instances 0 to 3 are FACP, SSDT, MCFG and BERT. The xHCI SSDT is read but not installed and
    // uses up no key, so the MCFG gets key 2. The refused install ends the walk, yet the function
    // still returns EFI_SUCCESS.
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_NE(reads[3].find("instance=3"), std::string::npos);
    EXPECT_EQ(Installs(),
              (std::vector<std::string>{"AcpiTable.Install FACP len=116 -> SUCCESS key=1",
                                        "AcpiTable.Install MCFG len=36 -> SUCCESS key=2",
                                        "AcpiTable.Install BERT len=36 -> ACCESS_DENIED"}));
    EXPECT_TRUE(rig.firmware.OutstandingPool().empty());
    EXPECT_EQ(rig.firmware.BadFrees(), 0u);
}

TEST_F(TableStorageTest, TheSecondOfTwoVolumesIsUsedAndBothHandleBuffersAreFreed) {
    rig.firmware.AddFirmwareVolume({{FILE2, {Table("MCFG")}}});
    rig.firmware.AddFirmwareVolume({{FILE1, {Table("MCFG"), Table("BGRT")}}});
    Start();
    EXPECT_EQ(InstallStorageFileTables(&ACPI_TABLE_STORAGE_FILE1_GUID), EFI_SUCCESS);
    EXPECT_TRUE(rig.trace.Has("Fv.ReadFile vol=0 " + FILE1 + " -> NOT_FOUND"));
    // rfind() with position 0 matches only at the start of the text, so each read has to come from
    // volume 1.
    for (const std::string& read : Reads()) {
        EXPECT_EQ(read.rfind("Fv.ReadSection vol=1", 0), 0u) << read;
    }
    EXPECT_EQ(Installs().size(), 2u);
    EXPECT_EQ(rig.trace.Count("LocateHandleBuffer"), 2u);
    EXPECT_TRUE(rig.firmware.OutstandingPool().empty());
}

TEST_F(TableStorageTest, NothingIsReadWithoutAFileOrSectionsOrTheAcpiTableProtocol) {
    rig.firmware.AddFirmwareVolume({{FILE2, {}}});
    Start();
    EXPECT_EQ(InstallStorageFileTables(&ACPI_TABLE_STORAGE_FILE2_GUID), EFI_SUCCESS);
    EXPECT_EQ(Reads().size(), 1u); // instance 0: NOT_FOUND
    EXPECT_EQ(InstallStorageFileTables(&ACPI_TABLE_STORAGE_FILE1_GUID), EFI_SUCCESS);
    // The trace adds up over both calls: the count stays at 1 because FILE1 is in no volume and so
    // no section of it is asked for.
    EXPECT_EQ(Reads().size(), 1u);

    // A rig of its own, because the ACPI table protocol is marked missing before the protocols are
    // installed. The volume does hold an installable MCFG, so the lack of reads comes from the
    // missing protocol.
    Rig other;
    other.firmware.AddFirmwareVolume({{FILE1, {Table("MCFG")}}});
    other.firmware.SetMissing({"acpi_table"});
    other.firmware.InstallPlatformProtocols();
    other.Attach();
    EXPECT_EQ(InstallStorageFileTables(&ACPI_TABLE_STORAGE_FILE1_GUID), EFI_SUCCESS);
    EXPECT_FALSE(other.trace.Has("Fv.ReadSection"));
    EXPECT_TRUE(other.firmware.OutstandingPool().empty());
}

TEST_F(TableStorageTest, SectionSizeAndTableLengthBoundWhatIsInstalled) {
    std::vector<uint8_t> padded = Table("MCFG", std::vector<uint8_t>(24, 0x11));
    padded.resize(padded.size() + 40, 0xCC); // the section is longer than the table
    std::vector<uint8_t> truncated = Table("SRAT", std::vector<uint8_t>(24, 0x11));
    Write32(truncated.data(), ACPI_HEADER_LENGTH, 400); // the table claims more than is there
    rig.firmware.AddFirmwareVolume({{FILE1, {padded, truncated, Table("SLIT")}}});
    Start();
    InstallStorageFileTables(&ACPI_TABLE_STORAGE_FILE1_GUID);
    // The MCFG section is 36 + 24 + 40 = 100 bytes, but only the 60 that its Length names are
    // installed. The SRAT holds 60 bytes and claims 400, so it is passed over, and unlike a
    // refused install this does not end the walk.
    EXPECT_EQ(Installs(),
              (std::vector<std::string>{"AcpiTable.Install MCFG len=60 -> SUCCESS key=1",
                                        "AcpiTable.Install SLIT len=36 -> SUCCESS key=2"}));
    // Three sections, then the read of instance 3 that finds nothing and ends the walk.
    EXPECT_EQ(Reads().size(), 4u);
}

TEST_F(TableStorageTest, BoardXhciSsdtIsTheFirstMatchAndKeepsItsStoredHeader) {
    std::vector<uint8_t> first = Table("SSDT", {0x01}, "xh_mtq01");
    std::vector<uint8_t> second = Table("SSDT", {0x02}, "xh_mtq01");
    rig.firmware.AddFirmwareVolume({{FILE2, {Table("SSDT", {}, "xh_other"), first, second}}});
    // The token holds the eight OemTableId characters as one 64-bit number, so it is read from the
    // table in the same way.
    rig.firmware.SetPcd(PCD_BOARD_XHCI_SSDT_ID, Read64(first.data(), ACPI_HEADER_OEM_TABLE_ID));
    Start();
    InstallBoardXhciSsdt();
    ASSERT_EQ(rig.firmware.InstalledTables().size(), 1u);
    // The comparison starts at byte 10, after the checksum, and takes in the single body byte at
    // 36. That byte is 0x01 in the first match and 0x02 in the second, so it tells which one was
    // installed.
    EXPECT_EQ(std::vector<uint8_t>(Installed(0) + 10, Installed(0) + 37),
              std::vector<uint8_t>(first.begin() + 10, first.end()));
    // xh_other and the first xh_mtq01; the search ends there and the second xh_mtq01 is not read.
    EXPECT_EQ(Reads().size(), 2u);
    EXPECT_EQ(rig.trace.Count("Pcd.Get64 0x120"), 3u); // once up front, then per section
    EXPECT_TRUE(rig.firmware.OutstandingPool().empty());

    // The general loop leaves every xHCI SSDT out.
    InstallStorageFileTables(&ACPI_TABLE_STORAGE_FILE2_GUID);
    EXPECT_EQ(rig.firmware.InstalledTables().size(), 1u);
}

TEST_F(TableStorageTest, BoardXhciSsdtWithTokenZeroSearchesNothing) {
    // The stored id is eight NUL bytes and would equal a zero token, so the token has to be
    // checked before any search begins.
    rig.firmware.AddFirmwareVolume({{FILE2, {Table("SSDT", {}, std::string(8, '\0'))}}});
    Start();
    InstallBoardXhciSsdt();
    EXPECT_FALSE(rig.trace.Has("LocateHandleBuffer"));
    EXPECT_FALSE(rig.trace.Has("Fv."));
}

// --- The installed DSDT ------------------------------------------------------------------------

const std::vector<uint8_t> DSDT_BODY = Join({{0x5B, 0x80},
                                             Text("GNVS"),
                                             {0x00, 0x0C, 0x00, 0x00, 0xFF, 0xFF, 0x0B, 0x55, 0xAA},
                                             {0x14, 0x08},
                                             Text("_AC1"),
                                             {0x00}});

class InstalledDsdtTest : public TableStorageTest {
protected:
    // The installed DSDT and FADT have to be in place before this call, because the walk patches
    // as soon as it meets the storage DSDT. The MCFG behind it shows that the walk carries on
    // afterwards.
    void Load(const std::vector<uint8_t>& storageDsdt = Table("DSDT")) {
        rig.firmware.AddFirmwareVolume({{FILE1, {storageDsdt, Table("MCFG")}}});
        Start();
        // Both values are what the patch works from: the address goes into the GNVS region, and
        // the zero switch has _AC1 renamed to XAC1.
        Driver().NvsProtocol.Area = 0x7A000000;
        Module().Config.SystemConfig[0x2C5] = 0;
        InstallStorageFileTables(&ACPI_TABLE_STORAGE_FILE1_GUID);
    }
    // Takes as many bytes as the table's own Length says, so it suits only tables whose Length is
    // right. The result is a snapshot that later patches do not change.
    std::vector<uint8_t> InstalledCopy(size_t i) {
        const uint8_t* t = Installed(i);
        return {t, t + Read32(t, ACPI_HEADER_LENGTH)};
    }
};

TEST_F(InstalledDsdtTest, IsPatchedInPlaceWithItsChecksumRenewedAndTheStoredOneNeverInstalled) {
    rig.firmware.PreinstallTable(Table("DSDT", DSDT_BODY), "preinstalled#0");
    rig.firmware.PreinstallTable(Table("FACP", std::vector<uint8_t>(208, 0)), "preinstalled#1");
    Load();
    std::vector<uint8_t> dsdt = InstalledCopy(0);
    // In DSDT_BODY the region's address follows the 0x0C prefix at offset 8, its length follows
    // the 0x0B prefix at offset 13, and _AC1 starts at offset 17. The stored 0xFFFF0000 and 0xAA55
    // become the NVS address and 0x726.
    EXPECT_EQ(Read32(dsdt.data(), 36 + 8), 0x7A000000u);
    EXPECT_EQ(Read16(dsdt.data(), 36 + 13), 0x726);
    EXPECT_EQ(At(dsdt, 36 + 17), "XAC1");
    EXPECT_TRUE(ChecksumValid(dsdt.data()));
    // Keys 1 and 2 went to the preinstalled tables, so the MCFG gets 3. No DSDT is listed, as the
    // storage copy must not be installed.
    EXPECT_EQ(Installs(),
              (std::vector<std::string>{"AcpiTable.Install MCFG len=36 -> SUCCESS key=3"}));
    EXPECT_TRUE(rig.firmware.OutstandingPool().empty()); // the FADT copy is freed
}

// The pass tells whether a GNVS region was there to point at the NVS area.
struct GnvsRegionCase {
    // Becomes the last part of the test name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* what;
    std::vector<uint8_t> body;
    DsdtPatchOutcome outcome;
};

class InstalledDsdtRegionTest : public InstalledDsdtTest,
                                public ::testing::WithParamInterface<GnvsRegionCase> {};

TEST_P(InstalledDsdtRegionTest, PatchSaysWhetherAGnvsRegionWasFixed) {
    rig.firmware.PreinstallTable(Table("DSDT", GetParam().body), "preinstalled#0");
    rig.firmware.PreinstallTable(Table("FACP", std::vector<uint8_t>(208, 0)), "preinstalled#1");
    Load();
    // Load() has already patched the table once, so this is a second pass. It must still report
    // Patched for the first case: the first pass replaces the region's values but leaves the
    // opcode, name and prefixes it is recognised by.
    EXPECT_EQ(PatchInstalledDsdt(), GetParam().outcome);
    EXPECT_TRUE(ChecksumValid(InstalledCopy(0).data()));
}

// OtherForm also has a region named GNVS, but its address and length are single bytes behind 0x0A
// prefixes, so there is no room for a 32-bit address and it counts as no region.
INSTANTIATE_TEST_SUITE_P(
    Regions, InstalledDsdtRegionTest,
    ::testing::Values(GnvsRegionCase{"DwordWordForm", DSDT_BODY, DsdtPatchOutcome::Patched},
                      GnvsRegionCase{"None", Join({{0x14, 0x08}, Text("_AC1"), {0x00}}),
                                     DsdtPatchOutcome::NoNvsRegion},
                      GnvsRegionCase{
                          "OtherForm",
                          Join({{0x5B, 0x80}, Text("GNVS"), {0x00, 0x0A, 0x00, 0x0A, 0x55}}),
                          DsdtPatchOutcome::NoNvsRegion}),
    [](const ::testing::TestParamInfo<GnvsRegionCase>& info) { return info.param.what; });

// The storage DSDT is never installed and only its signature is read: a section cut short (four
// bytes, or a header whose Length runs past the section) still patches the installed DSDT.
class StorageDsdtCutShortTest : public InstalledDsdtTest,
                                public ::testing::WithParamInterface<uint32_t> {};

TEST_P(StorageDsdtCutShortTest, StillPatchesTheInstalledDsdt) {
    std::vector<uint8_t> storageDsdt = Text("DSDT");
    if (GetParam() != 0) {
        // This section is 44 bytes long: a Length of 4000 runs past its end and 20 is less than
        // the header itself.
        storageDsdt = Table("DSDT", std::vector<uint8_t>(8, 0));
        Write32(storageDsdt.data(), ACPI_HEADER_LENGTH, GetParam());
    }
    rig.firmware.PreinstallTable(Table("DSDT", DSDT_BODY), "preinstalled#0");
    rig.firmware.PreinstallTable(Table("FACP", std::vector<uint8_t>(208, 0)), "preinstalled#1");
    Load(storageDsdt);
    std::vector<uint8_t> dsdt = InstalledCopy(0);
    EXPECT_EQ(Read32(dsdt.data(), 36 + 8), 0x7A000000u);
    EXPECT_EQ(At(dsdt, 36 + 17), "XAC1");
    EXPECT_TRUE(ChecksumValid(dsdt.data()));
    EXPECT_EQ(Installs(),
              (std::vector<std::string>{"AcpiTable.Install MCFG len=36 -> SUCCESS key=3"}));
}

// 0: a section of the four signature bytes only; otherwise the Length the header claims.
INSTANTIATE_TEST_SUITE_P(Sections, StorageDsdtCutShortTest, ::testing::Values(0u, 4000u, 20u));

TEST(InstalledDsdt, WithoutASoundFadtOrDsdtNothingIsPatched) {
    std::vector<uint8_t> fadt = Table("FACP", std::vector<uint8_t>(208, 0));
    std::vector<uint8_t> dsdt = Table("DSDT", DSDT_BODY);
    std::vector<uint8_t> hugeDsdt = dsdt;
    // The table really has 36 + 22 = 58 bytes, so a Length of 1 MiB reaches far beyond the memory
    // behind it.
    Write32(hugeDsdt.data(), ACPI_HEADER_LENGTH, 0x100000);
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> preinstalled; // in install order
        size_t dsdtIndex;
        bool clearFadtDsdtField;
    };
    // Each row breaks one link on the way from the FADT to the DSDT. A bare FACP is 36 bytes long
    // and ends before the DSDT field at offset 40.
    const Case cases[] = {
        {"no FADT", {dsdt}, 0, false},
        {"FADT DSDT field 0", {dsdt, fadt}, 0, true},
        {"FADT too short for the field", {dsdt, Table("FACP")}, 0, false},
        {"DSDT Length past its memory", {hugeDsdt, fadt}, 0, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        for (const auto& table : c.preinstalled) {
            rig.firmware.PreinstallTable(table, "preinstalled");
        }
        if (c.clearFadtDsdtField) {
            // Index 1 is the FADT, so a row that sets clearFadtDsdtField has to list it second.
            const model::InstalledTable& f = rig.firmware.InstalledTables()[1];
            Write32(rig.firmware.Memory().Map(f.address, f.length), 40, 0);
        }
        const model::InstalledTable& installed = rig.firmware.InstalledTables()[c.dsdtIndex];
        // Mapped by the size of the built table, because the header in one of the rows claims far
        // more. The pointer stays on live memory and is compared again after the walk.
        const uint8_t* t = rig.firmware.Memory().Map(installed.address, dsdt.size());
        std::vector<uint8_t> before(t, t + dsdt.size());
        rig.firmware.AddFirmwareVolume({{FILE1, {Table("DSDT"), Table("MCFG")}}});
        rig.firmware.InstallPlatformProtocols();
        rig.Attach();
        // With an area address and a switched-off _AC1 a patch would change bytes, so an unchanged
        // table shows that none took place.
        Driver().NvsProtocol.Area = 0x7A000000;
        Module().Config.SystemConfig[0x2C5] = 0;
        InstallStorageFileTables(&ACPI_TABLE_STORAGE_FILE1_GUID);
        EXPECT_EQ(std::vector<uint8_t>(t, t + dsdt.size()), before) << c.what;
        EXPECT_EQ(rig.trace.Count("AcpiTable.Install"), 1u) << c.what; // only the MCFG
        EXPECT_TRUE(rig.firmware.OutstandingPool().empty()) << c.what;
    }
}

} // namespace
