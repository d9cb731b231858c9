// SSDT selection by stored OemTableId: xHCI tables, the two thermal tables and their rules, and
// the RTD3 family with its switch, tokens and board list.
#include "tests/test_support.h"

#include "tests/acpi_fixtures.h"

using acpi_fixtures::At;
using acpi_fixtures::Join;
using acpi_fixtures::Table;
using acpi_fixtures::Text;
using testing_support::Rig;

namespace {

class SsdtSelectionTest : public ::testing::Test {
protected:
    void Start() {
        rig.firmware.InstallPlatformProtocols();
        rig.Attach();
        Driver().PlatformInfo = info;
        for (UINTN offset : {0x2C5, 0x2C6, 0x2C7}) {
            Module().Config.SystemConfig[offset] = 1;
        }
    }
    EFI_ACPI_TABLE_VERSION Select(std::vector<uint8_t>& table) {
        decision = {};
        decision.Version = ACPI_VERSIONS_1_0B_TO_3_0;
        SelectSsdt(WholeTable(MutableByteView(table.data(), table.size())), &decision);
        return decision.Version;
    }
    TableDecision decision = {};
    Rig rig;
    uint8_t info[0x100] = {};
};

// _AC1 as a method with a one-byte package length (MethodOp two bytes before), then _AC1 with a
// two-byte one (three bytes before), _AL4, _PSV and _CRT.
const std::vector<uint8_t> THERMAL_BODY = Join({{0x14, 0x08},
                                                Text("_AC1"),
                                                {0x14, 0x48, 0x01},
                                                Text("_AC1"),
                                                {0x08},
                                                Text("_AL4"),
                                                {0x14, 0x48, 0x01},
                                                Text("_PSV"),
                                                {0x14, 0x48, 0x01},
                                                Text("_CRT")});
constexpr size_t AC1_NEAR = 36 + 2, AC1_FAR = 36 + 9, AL4 = 36 + 14, PSV = 36 + 21, CRT = 36 + 28;

TEST_F(SsdtSelectionTest, TokenPicksOneThermalTableAndItsRulesHideTheSwitchedOffObjects) {
    rig.firmware.SetPcd(PCD_THERMAL_TABLE_MTQ, 1);
    Start();
    Module().Config.SystemConfig[0x2C5] = 0;
    Module().Config.SystemConfig[0x2C7] = 0;
    std::vector<uint8_t> mtq = Table("SSDT", THERMAL_BODY, "Ther_Mtq");
    EXPECT_EQ(Select(mtq), 14u);
    EXPECT_EQ(At(mtq, AC1_NEAR), "_AC1");
    EXPECT_EQ(At(mtq, AC1_FAR), "XAC1");
    EXPECT_EQ(At(mtq, AL4), "_AL4"); // only the second table knows _AL4
    EXPECT_EQ(At(mtq, PSV), "_PSV"); // passive cooling stays on
    EXPECT_EQ(At(mtq, CRT), "XCRT");

    // The record names the rule and what it read: the token, then the three switches the scan
    // gates on.
    EXPECT_EQ(decision.Rule, TableRule::ThermalMtq);
    ASSERT_EQ(decision.InputCount, 4u);
    EXPECT_EQ(decision.Inputs[0].Kind, DecisionInputKind::PcdBool);
    EXPECT_EQ(decision.Inputs[0].Where, PCD_THERMAL_TABLE_MTQ);
    EXPECT_EQ(decision.Inputs[0].Value, 1u);
    for (UINTN i = 1; i < 4; ++i) {
        EXPECT_EQ(decision.Inputs[i].Kind, DecisionInputKind::SystemConfig);
        EXPECT_EQ(decision.Inputs[i].Where, 0x2C4 + i);
        EXPECT_EQ(decision.Inputs[i].Value, i == 2 ? 1u : 0u);
    }

    std::vector<uint8_t> ghx = Table("SSDT", THERMAL_BODY, "Ther_Ghx");
    EXPECT_EQ(Select(ghx), EFI_ACPI_TABLE_VERSION_NONE);
    EXPECT_EQ(ghx, Table("SSDT", THERMAL_BODY, "Ther_Ghx"));
    // Not chosen, so not scanned: only the token was read.
    EXPECT_EQ(decision.Rule, TableRule::ThermalGhx);
    EXPECT_EQ(decision.InputCount, 1u);
}

TEST_F(SsdtSelectionTest, WithTheTokenFalseTheSecondThermalTableIsChosen) {
    Start();
    Module().Config.SystemConfig[0x2C5] = 0;
    std::vector<uint8_t> ghx = Table("SSDT", THERMAL_BODY, "Ther_Ghx");
    EXPECT_EQ(Select(ghx), 14u);
    EXPECT_EQ(At(ghx, AC1_NEAR), "XAC1");
    EXPECT_EQ(At(ghx, AC1_FAR), "_AC1");
    EXPECT_EQ(At(ghx, AL4), "XAL4");
    EXPECT_EQ(At(ghx, CRT), "_CRT");

    std::vector<uint8_t> mtq = Table("SSDT", THERMAL_BODY, "Ther_Mtq");
    EXPECT_EQ(Select(mtq), EFI_ACPI_TABLE_VERSION_NONE);
    EXPECT_EQ(mtq, Table("SSDT", THERMAL_BODY, "Ther_Mtq"));

    // All cooling switches on: the chosen table stays as stored.
    Module().Config.SystemConfig[0x2C5] = 1;
    ghx = Table("SSDT", THERMAL_BODY, "Ther_Ghx");
    EXPECT_EQ(Select(ghx), 14u);
    EXPECT_EQ(ghx, Table("SSDT", THERMAL_BODY, "Ther_Ghx"));
}

TEST_F(SsdtSelectionTest, InstallationByIdTokenSwitchAndBoard) {
    struct Case {
        const char* id;
        uint8_t rtd3;
        UINTN token; // set TRUE; 0 for none
        uint16_t board;
        EFI_ACPI_TABLE_VERSION expected;
        TableRule rule;
    };
    using enum TableRule;
    const Case cases[] = {
        {"xh_board", 1, PCD_THERMAL_TABLE_MTQ, 0, 1, XhciSsdt},
        {"GHX3Rtd3", 1, 306, 0, 14, Rtd3Token},
        {"GHX3Rtd3", 0, 306, 0, 1, Rtd3Switch},
        {"GHX3Rtd3", 1, 307, 0, 1, Rtd3Token},
        {"GHX7Rtd3", 1, 307, 0, 14, Rtd3Token},
        {"GHXRRtd3", 1, 308, 0, 14, Rtd3Token},
        {"GH10Rtd3", 1, 309, 0, 14, Rtd3Token},
        {"GH11Rtd3", 1, 310, 0, 14, Rtd3Token},
        {"MTBKRtd3", 1, 311, 0, 14, Rtd3Token},
        {"MTQ_Rtd3", 1, 312, 0, 14, Rtd3Token},
        {"MTQ_Rtd3", 2, 312, 0, 1, Rtd3Switch},
        {"GH31Rtd3", 1, 0, 0, 1, Rtd3Never},
        {"OEM_RTD3", 1, 0, 0x06, 14, Rtd3Board},
        {"OEM_RTD3", 1, 0, 0x14, 1, Rtd3Board},
        {"OEM_RTD3", 1, 0, 0x51, 1, Rtd3Board},
        {"OEM_RTD3", 0, 0, 0x06, 1, Rtd3Switch},
        {"Cpu0Ist ", 0, 0, 0, 14, OtherSsdt},
    };
    for (const Case& c : cases) {
        Rig fresh;
        if (c.token != 0) {
            fresh.firmware.SetPcd(c.token, 1);
        }
        fresh.firmware.InstallPlatformProtocols();
        fresh.Attach();
        Module().Config.SystemConfig[SYSTEM_CONFIG_RTD3] = c.rtd3;
        Write16(info, PLATFORM_INFO_BOARD_ID, c.board);
        Driver().PlatformInfo = info;
        // A body that the thermal rules would change if it were scanned.
        std::vector<uint8_t> stored = Table("SSDT", THERMAL_BODY, c.id);
        std::vector<uint8_t> table = stored;
        TableDecision decision = {};
        decision.Version = ACPI_VERSIONS_1_0B_TO_3_0;
        SelectSsdt(WholeTable(MutableByteView(table.data(), table.size())), &decision);
        EXPECT_EQ(decision.Version, c.expected)
            << c.id << " rtd3=" << int(c.rtd3) << " token=" << c.token;
        EXPECT_EQ(decision.Rule, c.rule) << c.id << " rtd3=" << int(c.rtd3);
        EXPECT_EQ(table, stored) << c.id;
    }
    // Without the platform information record the generic RTD3 table stays out.
    Start();
    Module().Config.SystemConfig[SYSTEM_CONFIG_RTD3] = 1;
    Driver().PlatformInfo = nullptr;
    std::vector<uint8_t> oem = Table("SSDT", {}, "OEM_RTD3");
    EXPECT_EQ(Select(oem), EFI_ACPI_TABLE_VERSION_NONE);
    EXPECT_EQ(decision.Rule, TableRule::Rtd3Board);
    EXPECT_NE(FindDecisionInput(decision, DecisionInputKind::NoPlatformInfo), nullptr);
}

} // namespace
