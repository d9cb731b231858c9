// The in-place patch of the installed DSDT: objects the setup switches off are hidden and the
// GNVS operation region is pointed at the Global NVS area.
#include "driver/acpi/acpi_state.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/acpi/rename_rule_rows.h"
#include "driver/acpi/rename_scan_plan.h"
#include "driver/core/driver_state.h"
#include "driver/core/firmware_services.h"

namespace {

using namespace rename_rows;

// clang-format off
constexpr RenameRule DSDT_RULES[] = {
    // Name  Last    Opcode        Dist Gate    Switch                           Action
    {"_AC0", "_AC0", METHOD_OP,    3, ZERO,     SYSTEM_CONFIG_ACTIVE_COOLING,    RENAME},
    {"_AC1", "_AC9", METHOD_OP,    2, ZERO,     SYSTEM_CONFIG_ACTIVE_COOLING,    RENAME},
    {"_AL0", "_AL9", NAME_OP,      1, ZERO,     SYSTEM_CONFIG_ACTIVE_COOLING,    RENAME},
    {"_TC1", "_TC1", METHOD_OP,    2, ZERO,     SYSTEM_CONFIG_PASSIVE_COOLING,   RENAME},
    {"_TC2", "_TC2", METHOD_OP,    2, ZERO,     SYSTEM_CONFIG_PASSIVE_COOLING,   RENAME},
    {"_TSP", "_TSP", METHOD_OP,    2, ZERO,     SYSTEM_CONFIG_PASSIVE_COOLING,   RENAME},
    {"_PSL", "_PSL", METHOD_OP,    3, ZERO,     SYSTEM_CONFIG_PASSIVE_COOLING,   RENAME},
    {"_PSV", "_PSV", METHOD_OP,    3, ZERO,     SYSTEM_CONFIG_PASSIVE_COOLING,   RENAME},
    {"_CRT", "_CRT", METHOD_OP,    3, ZERO,     SYSTEM_CONFIG_CRITICAL_TRIP,     RENAME},
    {"_EJ0", "_EJ0", METHOD_OP,    3, NOT_ZERO, SYSTEM_CONFIG_LOW_POWER_S0_IDLE, RuleAction::RenameAndSetPending},
    {"_STA", "_STA", METHOD_OP,    3, NOT_ZERO, SYSTEM_CONFIG_LOW_POWER_S0_IDLE, RuleAction::RenameIfPendingAndClear},
    {"_DCK", "_DCK", METHOD_OP,    3, NOT_ZERO, SYSTEM_CONFIG_LOW_POWER_S0_IDLE, RENAME},
    {"_EDL", "_EDL", NAME_OP,      1, NOT_ZERO, SYSTEM_CONFIG_LOW_POWER_S0_IDLE, RENAME},
    {"CPU0", "CPU7", 0,            0, ZERO,     SYSTEM_CONFIG_LOW_POWER_S0_IDLE, RuleAction::HideProcessorDependencies},
    {"GNVS", "GNVS", OP_REGION_OP, 1, NONE,     0,                               RuleAction::FixNvsRegion},
};
// clang-format on
constexpr RenameScanPlan DSDT_SCAN_PLAN = PlanRenameScan(DSDT_RULES);
static_assert(DSDT_SCAN_PLAN.Planned, "the DSDT rules must fit the scan's plan");
static_assert(GatesInsideSystemConfig(DSDT_RULES));

} // namespace

constinit const RenameRuleTable DSDT_RENAME_RULES = RuleTableOf(DSDT_RULES, DSDT_SCAN_PLAN);

DsdtPatchOutcome PatchInstalledDsdt() {
    MutableByteView fadt;
    UINTN fadtKey = 0;
    EFI_STATUS status = GetFadtCopy(&fadt, &fadtKey);
    if (EFI_ERROR(status) || fadt.Data() == nullptr) {
        return DsdtPatchOutcome::NoFadt;
    }
    // Without the field (it reads as 0), or with a 0 in it, there is no installed DSDT to patch.
    UINT32 dsdtAddress = fadt.Read32(FADT_DSDT);
    Firmware().FreePool(fadt.Data());
    if (dsdtAddress == 0) {
        return DsdtPatchOutcome::NoDsdtAddress;
    }
    MutableByteView dsdt = MapAcpiTable(dsdtAddress);
    if (dsdt.Read32(ACPI_HEADER_SIGNATURE) != FourCc("DSDT")) {
        return DsdtPatchOutcome::NotADsdt;
    }
    Acpi().NvsRegionFixed = false;
    ApplyRenameRules(dsdt, DSDT_RENAME_RULES);
    // The table is already installed, so nothing else will fix its checksum; the operating
    // system and ACPI tools check it.
    SetAcpiChecksum(dsdt.Data(), dsdt.Length());
    return Acpi().NvsRegionFixed ? DsdtPatchOutcome::Patched : DsdtPatchOutcome::NoNvsRegion;
}
