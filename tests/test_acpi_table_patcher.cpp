// The table patcher: header identity per signature, the OEM table id, the processor generation,
// the version mask per signature, the HPET base, and buffers that do not hold a whole table.
#include "tests/test_support.h"

#include "tests/acpi_fixtures.h"

using acpi_fixtures::At;
using acpi_fixtures::Join;
using acpi_fixtures::Table;
using testing_support::Rig;

namespace {

// Runs PatchAcpiTable() on tables built in memory and checks the bytes it leaves, the version mask
// it answers with and the rule and inputs it records. The fixture supplies what the result depends
// on: platform information bytes, a processor signature in the model hardware and the module
// configuration. A test changes some of these, patches a fresh copy of a stored table through
// Patch() or OemTableId(), and compares the outcome with the stored bytes or an expected string.
constexpr uint32_t FIRST_KIND = 0x000906E0;  // second generation at steppings 4 to 10
constexpr uint32_t SECOND_KIND = 0x000A0650; // second generation at every stepping
constexpr uint32_t OTHER = 0x000506E3;

class TablePatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.firmware.InstallPlatformProtocols();
        rig.Attach();
        SetInfo(2, 8);
        rig.hardware.SetCpuSignature(SECOND_KIND | 2);
    }
    // Also points the driver back at info, so a call undoes an earlier PlatformInfo = nullptr.
    void SetInfo(uint8_t form, uint8_t suffix) {
        info[PLATFORM_INFO_OEM_TABLE_ID_FORM] = form;
        info[PLATFORM_INFO_OEM_TABLE_ID_SUFFIX] = suffix;
        Driver().PlatformInfo = info;
    }
    // EFI_SUCCESS is expected even for a table that must not be installed: the refusal shows only
    // in the version mask. The record stays in decision for the test to look at afterwards.
    EFI_ACPI_TABLE_VERSION Patch(std::vector<uint8_t>& table) {
        EXPECT_EQ(PatchAcpiTable(table.data(), table.size(), &decision), EFI_SUCCESS);
        return decision.Version;
    }
    TableDecision decision = {};
    // Patches a fresh table, by default a FACP because its OemTableId is rewritten, and returns
    // all eight bytes so that the NUL padding is compared too.
    std::string OemTableId(const char* signature = "FACP") {
        std::vector<uint8_t> table = Table(signature, std::vector<uint8_t>(8, 0));
        Patch(table);
        return At(table, ACPI_HEADER_OEM_TABLE_ID, 8);
    }
    Rig rig;
    uint8_t info[0x100] = {};
};

TEST_F(TablePatcherTest, HeaderIdentityFollowsTheSignature) {
    struct Case {
        const char* signature;
        bool oemId;    // gets "VELDO "
        bool identity; // gets OemTableId, CreatorId and CreatorRevision
        EFI_ACPI_TABLE_VERSION version;
    };
    // Versions are bit masks: 14 is 2 + 4 + 8 for ACPI 1.0b, 2.0 and 3.0, 2 is 1.0b alone, and 1
    // is EFI_ACPI_TABLE_VERSION_NONE. So the FACS and the DSDT both keep their headers, but only
    // the FACS is to be installed.
    const Case cases[] = {
        {"FACS", false, false, 14}, {"DSDT", false, false, 1}, {"SSDT", true, false, 14},
        {"PSDT", true, false, 2},   {"FACP", true, true, 14},  {"MCFG", true, true, 14},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> stored = Table(c.signature, std::vector<uint8_t>(16, 0x5A));
        std::vector<uint8_t> table = stored;
        EXPECT_EQ(Patch(table), c.version) << c.signature;
        EXPECT_EQ(At(table, ACPI_HEADER_OEM_ID, 6), c.oemId ? "VELDO " : "STORED") << c.signature;
        EXPECT_EQ(At(table, ACPI_HEADER_OEM_TABLE_ID, 8),
                  c.identity ? std::string("PNR-MTQ\0", 8) : "STORETBL")
            << c.signature;
        EXPECT_EQ(At(table, ACPI_HEADER_CREATOR_ID), c.identity ? "MSFT" : "STOR") << c.signature;
        EXPECT_EQ(Read32(table.data(), ACPI_HEADER_CREATOR_REVISION), c.identity ? 95u : 7u);
        // Nothing else changes: not the checksum, not the body.
        for (size_t i = 0; i < table.size(); ++i) {
            // Bytes 10 to 23 are OemId and OemTableId, 28 to 35 CreatorId and CreatorRevision. The
            // OEM revision at 24 to 27 lies between them and must stay as stored.
            bool header = (i >= 10 && i < 24) || (i >= 28 && i < 36);
            if (!header) {
                EXPECT_EQ(table[i], stored[i]) << c.signature << " byte " << i;
            }
        }
    }
}

TEST_F(TablePatcherTest, OemTableIdFromGenerationAndPlatformInfo) {
    struct Case {
        uint8_t form, suffix;
        uint32_t cpu;
        std::string expected;
    };
    // Of the forms tried here only 2 adds a suffix to the generation code: 8 gives "-MTQ" and 3
    // gives "-NVH". Forms 0 and 1 leave NULs after the three letters even though the suffix byte
    // is 8.
    const Case cases[] = {
        {2, 8, SECOND_KIND, std::string("PNR-MTQ\0", 8)},
        {2, 3, SECOND_KIND, std::string("PNR-NVH\0", 8)},
        {2, 8, OTHER, std::string("DWT-MTQ\0", 8)},
        {1, 8, SECOND_KIND, std::string("PNR\0\0\0\0\0", 8)},
        {0, 8, OTHER, std::string("DWT\0\0\0\0\0", 8)},
    };
    for (const Case& c : cases) {
        SetInfo(c.form, c.suffix);
        rig.hardware.SetCpuSignature(c.cpu);
        EXPECT_EQ(OemTableId(), c.expected) << int(c.form) << "/" << int(c.suffix);
    }
    // No platform information record: the bare code.
    Driver().PlatformInfo = nullptr;
    rig.hardware.SetCpuSignature(SECOND_KIND);
    EXPECT_EQ(OemTableId(), std::string("PNR\0\0\0\0\0", 8));
}

TEST_F(TablePatcherTest, FirstKindSignaturesAreSecondGenerationOnlyInTheSteppingWindow) {
    SetInfo(1, 0);
    struct Case {
        uint32_t signature;
        const char* code;
    };
    // The window includes both ends: steppings 4 and 10 give PNR, 3 and 11 give DWT. The last row
    // is 0x000916E5, which is 0x000906E0 at stepping 5 once bits 13:12 are masked out.
    const Case cases[] = {
        {FIRST_KIND | 3, "DWT"},
        {FIRST_KIND | 4, "PNR"},
        {FIRST_KIND | 10, "PNR"},
        {FIRST_KIND | 11, "DWT"},
        {0x000806E0 | 4, "PNR"},
        {SECOND_KIND | 0, "PNR"},
        {SECOND_KIND | 15, "PNR"},
        {0x000A0660 | 9, "PNR"},
        {OTHER, "DWT"},
        // Processor type bits (13:12) are not part of the key.
        {FIRST_KIND | 0x1000 | 5, "PNR"},
    };
    for (const Case& c : cases) {
        rig.hardware.SetCpuSignature(c.signature);
        EXPECT_EQ(OemTableId().substr(0, 3), c.code) << std::hex << c.signature;
    }
}

TEST_F(TablePatcherTest, HpetBaseFollowsTheSidebandByteOrTheTableIsDropped) {
    std::vector<uint8_t> stored = Table("HPET", std::vector<uint8_t>(20, 0x77));
    rig.hardware.SetPci8(0, 31, 1, 0x60, 0x06);

    std::vector<uint8_t> table = stored;
    Module().Config.ChipsetConfig[CHIPSET_CONFIG_HPET_ENABLE] = 0;
    EXPECT_EQ(Patch(table), EFI_ACPI_TABLE_VERSION_NONE);
    EXPECT_EQ(Read64(table.data(), HPET_BASE_ADDRESS + GAS_ADDRESS), 0x7777777777777777ull);
    EXPECT_EQ(decision.Rule, TableRule::HpetSwitch);
    // The switch alone decides here, so it is the only input recorded, and the base address keeps
    // its 0x77 filler.
    ASSERT_EQ(decision.InputCount, 1u);
    EXPECT_EQ(decision.Inputs[0].Kind, DecisionInputKind::ChipsetConfig);
    EXPECT_EQ(decision.Inputs[0].Where, CHIPSET_CONFIG_HPET_ENABLE);

    Module().Config.ChipsetConfig[CHIPSET_CONFIG_HPET_ENABLE] = 1;
    table = stored;
    EXPECT_EQ(Patch(table), 14u);
    // The address structure takes bytes 40 to 51 and its 64-bit address bytes 44 to 51, so the
    // checks on bytes 40 and 52 catch a write that starts too early or runs too far.
    EXPECT_EQ(Read64(table.data(), HPET_BASE_ADDRESS + GAS_ADDRESS), 0xFED02000ull);
    EXPECT_EQ(table[40], 0x77); // the rest of the address structure stays
    EXPECT_EQ(table[52], 0x77); // Event Timer Block ID is not touched

    // An HPET too short for its Base Address keeps its body as stored.
    std::vector<uint8_t> shortHpet = Table("HPET", std::vector<uint8_t>(12, 0x77));
    // This table is 36 + 12 = 48 bytes long, but the address would end at 52. It is still
    // installed; only the body is compared, as the header may be rewritten.
    table = shortHpet;
    EXPECT_EQ(Patch(table), 14u);
    EXPECT_EQ(std::vector<uint8_t>(table.begin() + 36, table.end()),
              std::vector<uint8_t>(shortHpet.begin() + 36, shortHpet.end()));
}

TEST_F(TablePatcherTest, ABufferThatDoesNotHoldTheWholeTableIsLeftAloneAndNotInstalled) {
    // The first table is 44 bytes long and claims 200; the second has a full 36-byte header but
    // claims only 20, less than that header.
    std::vector<uint8_t> longer = Table("FACP", std::vector<uint8_t>(8, 0));
    Write32(longer.data(), ACPI_HEADER_LENGTH, 200);
    std::vector<uint8_t> tiny = Table("FACP");
    Write32(tiny.data(), ACPI_HEADER_LENGTH, 20);
    for (const std::vector<uint8_t>& stored : {longer, tiny}) {
        std::vector<uint8_t> table = stored;
        EXPECT_EQ(Patch(table), EFI_ACPI_TABLE_VERSION_NONE);
        EXPECT_EQ(table, stored);
        EXPECT_EQ(decision.Rule, TableRule::NotWholeTable);
        EXPECT_EQ(FindDecisionInput(decision, DecisionInputKind::TableLength)->Value,
                  Read32(stored.data(), ACPI_HEADER_LENGTH));
        EXPECT_EQ(FindDecisionInput(decision, DecisionInputKind::SectionSize)->Value,
                  stored.size());
    }
    // Twenty bytes cannot hold the 36-byte header, so here the buffer size alone has to rule the
    // table out.
    std::vector<uint8_t> header(20, 0);
    EXPECT_EQ(Patch(header), EFI_ACPI_TABLE_VERSION_NONE);
    EXPECT_EQ(decision.Rule, TableRule::NotWholeTable);
}

TEST_F(TablePatcherTest, ASectionLongerThanItsTableIsPatchedOnlyAsFarAsTheTablesLength) {
    // The chosen thermal table with active cooling off: its "_AC0" method is hidden, and the
    // same bytes after the table's Length, still in the section, are not the table's.
    const std::vector<uint8_t> method = Join({{0x14, 0x09, 0x00}, acpi_fixtures::Text("_AC0")});
    rig.firmware.SetPcd(PCD_THERMAL_TABLE_MTQ, 1);
    Module().Config.SystemConfig[SYSTEM_CONFIG_ACTIVE_COOLING] = 0;
    std::vector<uint8_t> section = Table("SSDT", method, "Ther_Mtq");
    section.insert(section.end(), method.begin(), method.end());
    EXPECT_EQ(Patch(section), 14u);
    EXPECT_EQ(At(section, ACPI_HEADER_SIZE + 3), "XAC0");
    EXPECT_EQ(At(section, ACPI_HEADER_SIZE + method.size() + 3), "_AC0");
}

TEST_F(TablePatcherTest, EveryTableAsksForTheProcessorCounts) {
    std::vector<uint8_t> table = Table("FACS");
    Patch(table);
    EXPECT_EQ(rig.trace.Count("LocateProtocol mp_services"), 1u);
}

} // namespace
