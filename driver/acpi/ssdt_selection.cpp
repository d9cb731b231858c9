// Which SSDTs of the storage files are installed, decided by their stored OemTableId, and the
// hiding of switched-off cooling objects in the chosen thermal SSDT.
#include "driver/acpi/acpi_tables.h"
#include "driver/acpi/rename_rule_rows.h"
#include "driver/acpi/rename_scan_plan.h"
#include "driver/config/config_records.h"
#include "driver/core/driver_state.h"
#include "driver/core/pcd_access.h"
#include "driver/core/platform_info.h"

namespace {

using namespace rename_rows;

// clang-format off
constexpr RenameRule THERMAL_MTQ_RULES[] = {
    // Name  Last    Opcode     Dist Gate Switch                         Action
    {"_AC0", "_AC3", METHOD_OP, 3, ZERO, SYSTEM_CONFIG_ACTIVE_COOLING,   RENAME},
    {"_AL0", "_AL3", NAME_OP,   1, ZERO, SYSTEM_CONFIG_ACTIVE_COOLING,   RENAME},
    {"_TC1", "_TC2", METHOD_OP, 2, ZERO, SYSTEM_CONFIG_PASSIVE_COOLING,  RENAME},
    {"_TSP", "_TSP", METHOD_OP, 2, ZERO, SYSTEM_CONFIG_PASSIVE_COOLING,  RENAME},
    {"_PSL", "_PSL", METHOD_OP, 3, ZERO, SYSTEM_CONFIG_PASSIVE_COOLING,  RENAME},
    {"_PSV", "_PSV", METHOD_OP, 3, ZERO, SYSTEM_CONFIG_PASSIVE_COOLING,  RENAME},
    {"_CRT", "_CRT", METHOD_OP, 3, ZERO, SYSTEM_CONFIG_CRITICAL_TRIP,    RENAME},
};

// _AC0 has a row of its own here because its distance is 3 while _AC1 to _AC4 use 2; merging them
// into one range, as the other thermal table does for _AC0 to _AC3, would give some of the methods
// the wrong distance.
constexpr RenameRule THERMAL_GHX_RULES[] = {
    // Name  Last    Opcode     Dist Gate Switch                         Action
    {"_AC0", "_AC0", METHOD_OP, 3, ZERO, SYSTEM_CONFIG_ACTIVE_COOLING,   RENAME},
    {"_AC1", "_AC4", METHOD_OP, 2, ZERO, SYSTEM_CONFIG_ACTIVE_COOLING,   RENAME},
    {"_AL0", "_AL4", NAME_OP,   1, ZERO, SYSTEM_CONFIG_ACTIVE_COOLING,   RENAME},
    {"_TC1", "_TC2", METHOD_OP, 2, ZERO, SYSTEM_CONFIG_PASSIVE_COOLING,  RENAME},
    {"_TSP", "_TSP", METHOD_OP, 2, ZERO, SYSTEM_CONFIG_PASSIVE_COOLING,  RENAME},
    {"_PSL", "_PSL", METHOD_OP, 3, ZERO, SYSTEM_CONFIG_PASSIVE_COOLING,  RENAME},
    {"_PSV", "_PSV", METHOD_OP, 3, ZERO, SYSTEM_CONFIG_PASSIVE_COOLING,  RENAME},
    {"_CRT", "_CRT", METHOD_OP, 3, ZERO, SYSTEM_CONFIG_CRITICAL_TRIP,    RENAME},
};

constexpr RenameScanPlan THERMAL_MTQ_SCAN_PLAN = PlanRenameScan(THERMAL_MTQ_RULES);
constexpr RenameScanPlan THERMAL_GHX_SCAN_PLAN = PlanRenameScan(THERMAL_GHX_RULES);
static_assert(THERMAL_MTQ_SCAN_PLAN.Planned && THERMAL_GHX_SCAN_PLAN.Planned,
              "the thermal rules must fit the scan's plan");
static_assert(GatesInsideSystemConfig(THERMAL_MTQ_RULES) &&
              GatesInsideSystemConfig(THERMAL_GHX_RULES));

// The token column is read only for rows with Rtd3Condition::Token, so the 0 in the last two rows
// is never looked up.
constexpr Rtd3Rule RTD3_RULES[] = {
    // OemTableId  installed when              token
    {"GHX3Rtd3", Rtd3Condition::Token,          306},
    {"GHX7Rtd3", Rtd3Condition::Token,          307},
    {"GHXRRtd3", Rtd3Condition::Token,          308},
    {"GH10Rtd3", Rtd3Condition::Token,          309},
    {"GH11Rtd3", Rtd3Condition::Token,          310},
    {"MTBKRtd3", Rtd3Condition::Token,          311},
    {"MTQ_Rtd3", Rtd3Condition::Token,          312},
    {"OEM_RTD3", Rtd3Condition::BoardNotListed, 0},
    {"GH31Rtd3", Rtd3Condition::Never,          0},
};
// clang-format on

// Boards that carry their RTD3 description in one of the named SSDTs rather than "OEM_RTD3".
constexpr UINT16 BOARDS_WITHOUT_OEM_RTD3[] = {0x04, 0x05, 0x09, 0x0B, 0x0C, 0x14, 0x1B, 0x20,
                                              0x21, 0x23, 0x43, 0x44, 0x45, 0x46, 0x48, 0x51};

bool IdIs(const UINT8* header, const char* id, UINTN length) {
    return SameBytes(header + ACPI_HEADER_OEM_TABLE_ID, id, length);
}

bool OemRtd3Wanted(TableDecision* decision) {
    // Without the platform information record the board is unknown: the generic RTD3 table is
    // not installed.
    ByteView info = PlatformInfoRecord();
    if (info.Length() == 0) {
        NoteDecisionInput(decision, DecisionInputKind::NoPlatformInfo, 0, 0);
        return false;
    }
    UINT16 board = info.Read16(PLATFORM_INFO_BOARD_ID);
    NoteDecisionInput(decision, DecisionInputKind::BoardId, PLATFORM_INFO_BOARD_ID, board);
    for (UINT16 listed : BOARDS_WITHOUT_OEM_RTD3) {
        if (listed == board) {
            return false;
        }
    }
    return true;
}

bool PcdTokenIsTrue(TableDecision* decision, UINT16 token) {
    BOOLEAN value = ReadPcdBool(token);
    NoteDecisionInput(decision, DecisionInputKind::PcdBool, token, value);
    return value != 0;
}

// The chosen table is scanned: the switches its rule table gates on are what the scan reads.
void SelectThermal(MutableByteView table, TableDecision* decision, TableRule rule, bool chosen,
                   const RenameRuleTable& rules) {
    if (!chosen) {
        DecideTable(decision, rule, EFI_ACPI_TABLE_VERSION_NONE);
        return;
    }
    DecideTable(decision, rule, ACPI_VERSIONS_1_0B_TO_3_0);
    ByteView systemConfig(Config().SystemConfig);
    for (const RenameRule& row : rules) {
        if (row.Gate != RuleGate::Always) {
            NoteDecisionInput(decision, DecisionInputKind::SystemConfig, row.GateOffset,
                              systemConfig.Read8(row.GateOffset));
        }
    }
    ApplyRenameRules(table, rules);
}

// Each case records its rule with a version of none before testing the condition, so a refusal is
// already complete when this returns false. On true the caller still has to set the version.
bool Rtd3Wanted(const Rtd3Rule& rule, TableDecision* decision) {
    switch (rule.Condition) {
    case Rtd3Condition::Token:
        DecideTable(decision, TableRule::Rtd3Token, EFI_ACPI_TABLE_VERSION_NONE);
        return PcdTokenIsTrue(decision, rule.Token);
    case Rtd3Condition::BoardNotListed:
        DecideTable(decision, TableRule::Rtd3Board, EFI_ACPI_TABLE_VERSION_NONE);
        return OemRtd3Wanted(decision);
    case Rtd3Condition::Never:
        DecideTable(decision, TableRule::Rtd3Never, EFI_ACPI_TABLE_VERSION_NONE);
        return false;
    }
    return false;
}

} // namespace

// The row arrays have internal linkage, so these objects are what gives other source files access
// to them. constinit makes the compiler reject any initializer that would have to run at startup.
constinit const RowList<Rtd3Rule> RTD3_SSDT_RULES = RowsOf(RTD3_RULES);
constinit const RowList<UINT16> BOARDS_WITHOUT_OEM_RTD3_SSDT = RowsOf(BOARDS_WITHOUT_OEM_RTD3);

constinit const RenameRuleTable THERMAL_MTQ_RENAME_RULES =
    RuleTableOf(THERMAL_MTQ_RULES, THERMAL_MTQ_SCAN_PLAN);
constinit const RenameRuleTable THERMAL_GHX_RENAME_RULES =
    RuleTableOf(THERMAL_GHX_RULES, THERMAL_GHX_SCAN_PLAN);

namespace {

// The two thermal tables: one is installed, chosen by the PCD token PCD_THERMAL_TABLE_MTQ.
struct ThermalTable {
    // Eight ID characters plus the terminator of the string literal; only the eight are compared.
    char OemTableId[9];
    TableRule Rule;
    bool WhenMtqToken; // installed when the token reads this
    const RenameRuleTable* Rules;
};
// clang-format off
constexpr ThermalTable THERMAL_TABLES[] = {
    // OemTableId  rule                    token  scanned with
    {"Ther_Mtq",   TableRule::ThermalMtq,  true,  &THERMAL_MTQ_RENAME_RULES},
    {"Ther_Ghx",   TableRule::ThermalGhx,  false, &THERMAL_GHX_RENAME_RULES},
};
// clang-format on

} // namespace

void SelectSsdt(MutableByteView Table, TableDecision* Decision) {
    // The ids are compared through the header's one check; a view without a whole header keeps
    // the version mask it came with, as an id no rule names does.
    const UINT8* header = Table.At(0, ACPI_HEADER_SIZE);
    if (header == nullptr) {
        return;
    }
    if (IdIs(header, "xh_", 3)) {
        DecideTable(Decision, TableRule::XhciSsdt, EFI_ACPI_TABLE_VERSION_NONE);
        return;
    }
    for (const ThermalTable& thermal : THERMAL_TABLES) {
        if (IdIs(header, thermal.OemTableId, 8)) {
            bool chosen = PcdTokenIsTrue(Decision, PCD_THERMAL_TABLE_MTQ) == thermal.WhenMtqToken;
            SelectThermal(Table, Decision, thermal.Rule, chosen, *thermal.Rules);
            return;
        }
    }
    for (const Rtd3Rule& rule : RTD3_RULES) {
        if (!IdIs(header, rule.OemTableId, 8)) {
            continue;
        }
        UINT8 rtd3 = ByteView(Config().SystemConfig).Read8(SYSTEM_CONFIG_RTD3);
        NoteDecisionInput(Decision, DecisionInputKind::SystemConfig, SYSTEM_CONFIG_RTD3, rtd3);
        if (rtd3 != 1) {
            DecideTable(Decision, TableRule::Rtd3Switch, EFI_ACPI_TABLE_VERSION_NONE);
            return;
        }
        if (Rtd3Wanted(rule, Decision)) {
            Decision->Version = ACPI_VERSIONS_1_0B_TO_3_0;
        }
        return;
    }
    DecideTable(Decision, TableRule::OtherSsdt, Decision->Version);
}
