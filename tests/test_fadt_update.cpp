// The End-of-DXE FADT update: field rules, revision 5 fields, the reinstall walk and its ends.
#include "tests/test_support.h"

#include <optional>

#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"

using testing_support::Rig;

namespace {

// Runs UpdateFadt over tables in modelled memory and checks the changed fields, the checksums and
// the order in which tables are fetched and reinstalled. MakeFadt and MakeTable build raw bytes,
// and FadtBoard registers them as installed and hands back an index for reading them later. Start
// has to follow the changes to protocol availability, and it sets a default configuration and
// chipset, so a test that needs another chipset calls Chipset after Start. Results are read from
// the installed tables themselves, and the trace shows how the walk restarted and where it ended.
struct FadtShape {
    UINT8 revision = 5;
    UINT32 length = 268;
    UINT16 iapcBootArch = 0;
    UINT32 flags = 0;
    UINT32 pm1aEvtBlk = 0x1800;
    UINT16 pLvl3Lat = 1001;
};

std::vector<uint8_t> MakeFadt(const FadtShape& shape) {
    std::vector<uint8_t> t(shape.length, 0);
    Write32(t.data(), ACPI_HEADER_SIGNATURE, FourCc("FACP"));
    Write32(t.data(), ACPI_HEADER_LENGTH, shape.length);
    Write8(t.data(), ACPI_HEADER_REVISION, shape.revision);
    // A field is written only if it fits completely. With length 116 the flags at offset 112 still
    // fit, while a 44-byte table gets none of these four fields.
    auto put = [&](UINTN offset, UINTN width, UINT64 value) {
        if (offset + width <= shape.length) {
            WriteWidth(t.data(), offset, width, value);
        }
    };
    put(FADT_PM1A_EVT_BLK, 4, shape.pm1aEvtBlk);
    put(FADT_P_LVL3_LAT, 2, shape.pLvl3Lat);
    put(FADT_IAPC_BOOT_ARCH, 2, shape.iapcBootArch);
    put(FADT_FLAGS, 4, shape.flags);
    return t;
}

// The array reference accepts only literals of four characters plus the terminator, so a signature
// of the wrong length does not compile.
std::vector<uint8_t> MakeTable(const char (&signature)[5]) {
    std::vector<uint8_t> t(ACPI_HEADER_SIZE, 0);
    Write32(t.data(), ACPI_HEADER_SIGNATURE, FourCc(signature));
    Write32(t.data(), ACPI_HEADER_LENGTH, ACPI_HEADER_SIZE);
    return t;
}

// A board with installed tables; one per test or per table case.
struct FadtBoard {
    // The returned index is the table's place in the installed list and is what Installed, Tail
    // and ChecksumValid expect.
    UINTN Add(const std::vector<uint8_t>& table) {
        rig.firmware.PreinstallTable(table, "preinstalled");
        return rig.firmware.InstalledTables().size() - 1;
    }
    // Installs the protocols, attaches a fresh module state and gives it the configuration.
    void Start(UINT8 aspmA = 1, UINT8 aspmB = 1, UINT8 lowPowerIdle = 0, UINT8 powerButton = 0) {
        rig.firmware.InstallPlatformProtocols();
        rig.Attach();
        // These bytes have to be written after Attach, which would otherwise replace the module
        // state that holds them.
        UINT8* config = Module().Config.SystemConfig;
        config[0x05] = aspmA;
        config[0x06] = aspmB;
        config[0x15] = lowPowerIdle;
        config[0x2E] = powerButton;
        Chipset(CHIPSET_SERIES_LP, CHIPSET_GENERATION_1, 0x26);
    }
    void Chipset(UINT32 series, UINT32 generation, UINT32 stepping) {
        Module().Chipset.Series = series;
        Module().Chipset.Generation = generation;
        Module().Chipset.Stepping = stepping;
    }
    uint8_t* Installed(UINTN index) {
        const model::InstalledTable& t = rig.firmware.InstalledTables()[index];
        return rig.firmware.Memory().Map(t.address, t.length);
    }
    // The bytes of the table's memory region past its Length.
    std::vector<uint8_t> Tail(UINTN index) {
        const model::InstalledTable& t = rig.firmware.InstalledTables()[index];
        // The region may be larger than the table, so a write past the table's Length shows up
        // here.
        const auto& bytes = rig.firmware.Memory().RegionAt(t.address)->bytes;
        return {bytes.begin() + t.length, bytes.end()};
    }
    // An ACPI table is valid when all bytes within its Length, the checksum byte included, add up
    // to 0 modulo 256.
    bool ChecksumValid(UINTN index) {
        const model::InstalledTable& t = rig.firmware.InstalledTables()[index];
        uint8_t sum = 0;
        for (UINT32 i = 0; i < t.length; ++i) {
            sum = static_cast<uint8_t>(sum + Installed(index)[i]);
        }
        return sum == 0;
    }
    std::vector<std::string> GetTableCalls() { return rig.trace.Matching("AcpiSdt.GetAcpiTable"); }

    Rig rig;
};

class FadtUpdateTest : public ::testing::Test, public FadtBoard {};

TEST(FadtUpdate, PcieAspmBitFollowsConfigurationAndChipset) {
    struct Case {
        UINT8 aspmA, aspmB;
        UINT32 series, generation, stepping;
        bool set;
    };
    // A zero in either ASPM byte sets the bit whatever the chipset is. Otherwise the rows with B
    // at 2 show where the stepping matters: LP generation 1 sets it at 0x24 but not at 0x25, and H
    // generation 1 at 2 but not at 3. H generation 2 and an unknown chipset leave it clear, as
    // does B at 1 or 3 with stepping 0x23.
    const Case cases[] = {
        {0, 1, CHIPSET_SERIES_H, 2, 0x40, true},
        {1, 0, CHIPSET_SERIES_H, 2, 0x40, true},
        {1, 1, CHIPSET_SERIES_LP, 1, 0x23, false},
        {1, 2, CHIPSET_SERIES_LP, 1, 0x24, true},
        {1, 2, CHIPSET_SERIES_LP, 1, 0x25, false},
        {1, 2, CHIPSET_SERIES_H, 1, 2, true},
        {1, 2, CHIPSET_SERIES_H, 1, 3, false},
        {1, 2, CHIPSET_SERIES_H, 2, 0x40, false},
        {1, 2, CHIPSET_SERIES_UNKNOWN, CHIPSET_GENERATION_UNKNOWN, 65, false},
        {1, 3, CHIPSET_SERIES_LP, 1, 0x23, false},
    };
    for (const Case& c : cases) {
        FadtBoard board;
        // The two low bits are set beforehand to show that the update adds 0x10 and keeps its
        // neighbours.
        board.Add(MakeFadt({.iapcBootArch = 0x0003}));
        board.Start(c.aspmA, c.aspmB);
        board.Chipset(c.series, c.generation, c.stepping);
        ASSERT_EQ(UpdateFadt(), EFI_SUCCESS);
        EXPECT_EQ(Read16(board.Installed(0), FADT_IAPC_BOOT_ARCH), c.set ? 0x0013 : 0x0003)
            << int(c.aspmA) << "/" << int(c.aspmB) << " series " << c.series << " gen "
            << c.generation << " stepping " << c.stepping;
    }
}

TEST(FadtUpdate, FlagsFollowLowPowerIdleAndPowerButtonAndProfileIsDesktop) {
    constexpr UINT32 PWR = FADT_FLAG_PWR_BUTTON, DCK = FADT_FLAG_DCK_CAP,
                     LPI = FADT_FLAG_LOW_POWER_S0_IDLE_CAPABLE, OTHER = 1u << 0;
    struct Case {
        UINT8 lowPowerIdle, powerButton;
        UINT32 stored, expected;
    };
    // A nonzero idle setting sets the S0 idle flag and clears the docking flag, while 0 clears the
    // idle flag and keeps docking as stored. The power button flag ends up set only when both
    // settings are 1: idle 2 or 0 clears it even with the button at 1. Bit 0 stands for the flags
    // that must pass through unchanged.
    const Case cases[] = {
        {2, 1, OTHER | DCK | PWR, OTHER | LPI},
        {0, 1, OTHER | DCK | PWR | LPI, OTHER | DCK},
        {1, 1, OTHER | DCK, OTHER | LPI | PWR},
        {1, 0, OTHER | PWR, OTHER | LPI},
    };
    for (const Case& c : cases) {
        FadtBoard board;
        board.Add(MakeFadt({.flags = c.stored}));
        board.Start(1, 1, c.lowPowerIdle, c.powerButton);
        UpdateFadt();
        EXPECT_EQ(Read32(board.Installed(0), FADT_FLAGS), c.expected)
            << int(c.lowPowerIdle) << "/" << int(c.powerButton);
        EXPECT_EQ(Read8(board.Installed(0), FADT_PREFERRED_PM_PROFILE), 1);
    }
}

TEST(FadtUpdate, PolicyBitSetsLevel3Latency) {
    // Only bit 3 of the policy byte counts. 0x08 lowers the latency to 57, while 0xF7, which has
    // every other bit set, leaves it alone, as does a missing policy. In ACPI a value above 1000
    // means that C3 is not supported.
    const std::pair<std::optional<uint8_t>, UINT16> cases[] = {
        {std::nullopt, 1001}, {0x08, 57}, {0xF7, 1001}};
    for (const auto& [byte1, latency] : cases) {
        FadtBoard board;
        board.rig.firmware.SetPolicyByte1(byte1);
        board.Add(MakeFadt({}));
        board.Start();
        UpdateFadt();
        EXPECT_EQ(Read16(board.Installed(0), FADT_P_LVL3_LAT), latency);
    }
}

TEST_F(FadtUpdateTest, RevisionFiveGetsItsRegistersAndRevisionTwoDoesNot) {
    // Both tables are 268 bytes long, so only the revision can explain the different results.
    UINTN five = Add(MakeFadt({.revision = 5, .pm1aEvtBlk = 0x1800}));
    UINTN two = Add(MakeFadt({.revision = 2}));
    Start();
    ASSERT_EQ(UpdateFadt(), EFI_SUCCESS);

    const uint8_t* t = Installed(five);
    // Each offset is the fourth byte of a 12-byte generic address structure, for example 119 in
    // the one that starts at 116. The codes are 1 for byte, 2 for word and 3 for dword access.
    const std::pair<UINTN, UINT8> accessSizes[] = {{119, 1}, {151, 2}, {163, 2}, {175, 2}, {187, 2},
                                                   {199, 1}, {211, 3}, {223, 1}, {235, 1}};
    for (const auto& [offset, size] : accessSizes) {
        EXPECT_EQ(Read8(t, offset), size) << offset;
    }
    // These are the sleep control and sleep status registers, each in I/O space and 8 bits wide.
    // Control lies at the event block plus 4, 0x1800 + 4 = 0x1804, and status at the block itself.
    EXPECT_EQ(std::vector<uint8_t>(t + 244, t + 268),
              testing_support::Bytes({1, 8, 0, 3, 0x04, 0x18, 0, 0, 0, 0, 0, 0, //
                                      1, 8, 0, 3, 0x00, 0x18, 0, 0, 0, 0, 0, 0}));
    // Revision 2 has the same Length but keeps every byte past Flags.
    const uint8_t* r2 = Installed(two);
    EXPECT_EQ(std::vector<uint8_t>(r2 + 116, r2 + 268), std::vector<uint8_t>(152, 0));

    // Each class reinstalled once; the walk returns right after the second reinstall.
    std::vector<std::string> installs = rig.trace.Matching("AcpiTable.Install FACP");
    ASSERT_EQ(installs.size(), 2u);
    // Searching again from one past the first install finds the second. No table may be fetched
    // after it, because both classes are done by then.
    size_t second = rig.trace.IndexOf("AcpiTable.Install FACP",
                                      rig.trace.IndexOf("AcpiTable.Install FACP") + 1);
    EXPECT_EQ(rig.trace.IndexOf("AcpiSdt.GetAcpiTable", second), model::Trace::npos);
    EXPECT_TRUE(ChecksumValid(five));
    EXPECT_TRUE(ChecksumValid(two));
}

TEST_F(FadtUpdateTest, SleepControlAddressIsSummedInThirtyTwoBits) {
    Add(MakeFadt({.pm1aEvtBlk = 0xFFFFFFFE}));
    Start();
    UpdateFadt();
    // 0xFFFFFFFE + 4 wraps to 2. A 64-bit sum would put 0x100000002 into the eight-byte address
    // field instead.
    EXPECT_EQ(Read64(Installed(0), FADT_SLEEP_CONTROL_REG + GAS_ADDRESS), 2u);
    EXPECT_EQ(Read64(Installed(0), FADT_SLEEP_STATUS_REG + GAS_ADDRESS), 0xFFFFFFFEu);
}

TEST_F(FadtUpdateTest, SingleFadtRestartsOnceThenRunsToTheEnd) {
    Add(MakeTable("SSDT"));
    Add(MakeFadt({}));
    Start();
    ASSERT_EQ(UpdateFadt(), EFI_SUCCESS);
    // Reinstalling the FADT at index 1 sends the walk back to index 0. On the second pass the same
    // FADT belongs to a class already handed back, so the walk goes on until index 2 does not
    // exist.
    EXPECT_EQ(GetTableCalls(), (std::vector<std::string>{"AcpiSdt.GetAcpiTable 0 -> SSDT",
                                                         "AcpiSdt.GetAcpiTable 1 -> FACP",
                                                         "AcpiSdt.GetAcpiTable 0 -> SSDT",
                                                         "AcpiSdt.GetAcpiTable 1 -> FACP",
                                                         "AcpiSdt.GetAcpiTable 2 -> NOT_FOUND"}));
    EXPECT_EQ(rig.trace.Count("AcpiTable.Install FACP"), 1u);
}

TEST_F(FadtUpdateTest, ShortFadtsGetOnlyTheFieldsTheirLengthHolds) {
    // 44: header and DSDT only; 116: ends with Flags; 250: ends inside SLEEP_CONTROL_REG.
    UINTN tiny = Add(MakeFadt({.length = 44}));
    UINTN acpi1 = Add(MakeFadt({.revision = 5, .length = 116, .flags = FADT_FLAG_PWR_BUTTON}));
    UINTN cut = Add(MakeFadt({.revision = 5, .length = 250}));
    // Zero ASPM settings ask for the ASPM bit in every table, which tempts the update to write it
    // into the 44-byte table that has no such field.
    Start(0, 0);
    ASSERT_EQ(UpdateFadt(), EFI_SUCCESS);
    for (UINTN index : {tiny, acpi1, cut}) {
        std::vector<uint8_t> tail = Tail(index);
        EXPECT_EQ(tail, std::vector<uint8_t>(tail.size(), 0)) << "table " << index;
        EXPECT_TRUE(ChecksumValid(index)) << "table " << index;
    }
    // The low power idle setting defaults to 0, which clears the stored power button flag and
    // leaves nothing else set.
    EXPECT_EQ(Read32(Installed(acpi1), FADT_FLAGS), 0u);
    EXPECT_EQ(Read16(Installed(acpi1), FADT_IAPC_BOOT_ARCH),
              FADT_IAPC_BOOT_ARCH_PCIE_ASPM_CONTROLS);
    // This byte at offset 235 lies within 250, so it is written although the sleep control
    // register that starts at 244 is cut off.
    EXPECT_EQ(Read8(Installed(cut), FADT_X_GPE1_BLK + GAS_ACCESS_SIZE), 1);
}

// A second FADT of a class already handed back is changed in place but not reinstalled; its
// checksum must still match its bytes.
TEST_F(FadtUpdateTest, SecondFadtOfAClassKeepsAValidChecksum) {
    Add(MakeFadt({.revision = 2}));
    UINTN second = Add(MakeFadt({.revision = 2}));
    Start();
    UpdateFadt();
    EXPECT_EQ(rig.trace.Count("AcpiTable.Install FACP"), 1u);
    // The profile shows that the second table was really changed, so its checksum had to be
    // renewed without a reinstall.
    EXPECT_EQ(Read8(Installed(second), FADT_PREFERRED_PM_PROFILE), 1);
    EXPECT_TRUE(ChecksumValid(second));
}

TEST_F(FadtUpdateTest, WithoutTheSdtProtocolNothingIsWalked) {
    Add(MakeFadt({}));
    rig.firmware.SetMissing({"acpi_sdt"});
    Start();
    EXPECT_EQ(UpdateFadt(), EFI_SUCCESS);
    EXPECT_TRUE(GetTableCalls().empty());
    // The profile is still 0, so success here means that there was nothing to do, not that a table
    // was updated.
    EXPECT_EQ(Read8(Installed(0), FADT_PREFERRED_PM_PROFILE), 0);
}

TEST_F(FadtUpdateTest, WithoutTheTableProtocolFadtsAreUpdatedInPlaceAndTheWalkEnds) {
    Add(MakeFadt({.revision = 2}));
    Add(MakeFadt({.revision = 5}));
    rig.firmware.SetMissing({"acpi_table"});
    Start();
    EXPECT_EQ(UpdateFadt(), EFI_SUCCESS);
    EXPECT_FALSE(rig.trace.Has("AcpiTable.Install"));
    for (UINTN index : {0u, 1u}) {
        EXPECT_EQ(Read8(Installed(index), FADT_PREFERRED_PM_PROFILE), 1);
        // With no reinstall taking place, the checksum has to be right from the update in place
        // alone.
        EXPECT_TRUE(ChecksumValid(index));
    }
}

TEST_F(FadtUpdateTest, GetAcpiTableErrorEndsTheWalk) {
    Add(MakeTable("SSDT"));
    Add(MakeFadt({}));
    // The error hits the index that holds the FADT. The walk must stop there and not try index 2,
    // yet the update still reports success.
    rig.firmware.acpiGetTableStatus = [](UINTN index) {
        return index == 1 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
    };
    Start();
    EXPECT_EQ(UpdateFadt(), EFI_SUCCESS);
    EXPECT_EQ(GetTableCalls(),
              (std::vector<std::string>{"AcpiSdt.GetAcpiTable 0 -> SSDT",
                                        "AcpiSdt.GetAcpiTable 1 -> DEVICE_ERROR"}));
}

TEST_F(FadtUpdateTest, ATableServiceThatKeepsYieldingFadtsStillEnds) {
    Add(MakeFadt({.revision = 2}));
    // Index lookups never report the end and no second class turns up, so neither of the usual
    // exits applies. The walk needs a bound of its own, which the count below requires to be under
    // 4096 fetches.
    rig.firmware.acpiGetTableSource = [](UINTN) { return 0; }; // every index: the same FADT
    Start();
    EXPECT_EQ(UpdateFadt(), EFI_SUCCESS);
    EXPECT_EQ(rig.trace.Count("AcpiTable.Install FACP"), 1u);
    EXPECT_LT(GetTableCalls().size(), 4096u);
}

} // namespace
