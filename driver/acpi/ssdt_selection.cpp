// Which SSDTs of the storage files are installed, decided by their stored OemTableId, and the
// hiding of switched-off cooling objects in the chosen thermal SSDT.
#include "driver/acpi/acpi_tables.h"
#include "driver/acpi/rename_rule_rows.h"
#include "driver/core/bytes.h"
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

bool IdIs(const UINT8* table, const char* id, UINTN length) {
    return SameBytes(table + ACPI_HEADER_OEM_TABLE_ID, id, length);
}

bool OemRtd3Wanted() {
    // Without the platform information record the board is unknown: the generic RTD3 table is
    // not installed.
    const UINT8* info = Driver().PlatformInfo;
    if (info == nullptr) {
        return false;
    }
    UINT16 board = Read16(info, PLATFORM_INFO_BOARD_ID);
    for (UINT16 listed : BOARDS_WITHOUT_OEM_RTD3) {
        if (listed == board) {
            return false;
        }
    }
    return true;
}

void SelectThermal(UINT8* table, EFI_ACPI_TABLE_VERSION* version, bool chosen,
                   const RenameRuleTable& rules) {
    if (!chosen) {
        *version = EFI_ACPI_TABLE_VERSION_NONE;
        return;
    }
    ApplyRenameRules(table, rules);
}

} // namespace

constinit const RowList<Rtd3Rule> RTD3_SSDT_RULES = RowsOf(RTD3_RULES);
constinit const RowList<UINT16> BOARDS_WITHOUT_OEM_RTD3_SSDT = RowsOf(BOARDS_WITHOUT_OEM_RTD3);

constinit const RenameRuleTable THERMAL_MTQ_RENAME_RULES = RowsOf(THERMAL_MTQ_RULES);
constinit const RenameRuleTable THERMAL_GHX_RENAME_RULES = RowsOf(THERMAL_GHX_RULES);

void SelectSsdt(UINT8* Table, EFI_ACPI_TABLE_VERSION* Version) {
    if (IdIs(Table, "xh_", 3)) {
        *Version = EFI_ACPI_TABLE_VERSION_NONE;
        return;
    }
    if (IdIs(Table, "Ther_Mtq", 8)) {
        SelectThermal(Table, Version, ReadPcdBool(PCD_THERMAL_TABLE_MTQ) != 0,
                      THERMAL_MTQ_RENAME_RULES);
        return;
    }
    if (IdIs(Table, "Ther_Ghx", 8)) {
        SelectThermal(Table, Version, ReadPcdBool(PCD_THERMAL_TABLE_MTQ) == 0,
                      THERMAL_GHX_RENAME_RULES);
        return;
    }
    for (const Rtd3Rule& rule : RTD3_RULES) {
        if (!IdIs(Table, rule.OemTableId, 8)) {
            continue;
        }
        *Version = EFI_ACPI_TABLE_VERSION_NONE;
        if (Read8(Module().Config.SystemConfig, SYSTEM_CONFIG_RTD3) != 1) {
            return;
        }
        bool wanted = false;
        switch (rule.Condition) {
        case Rtd3Condition::Token:
            wanted = ReadPcdBool(rule.Token) != 0;
            break;
        case Rtd3Condition::BoardNotListed:
            wanted = OemRtd3Wanted();
            break;
        case Rtd3Condition::Never:
            break;
        }
        if (wanted) {
            *Version = ACPI_VERSIONS_1_0B_TO_3_0;
        }
        return;
    }
}
