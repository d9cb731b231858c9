#include "sim/fadt_rules.h"

#include "driver/acpi/fadt_layout.h"
#include "driver/config/system_config.h"
#include "sim/nvs_map.h"

namespace sim {

namespace {

// What a rule reads besides the table itself.
enum class FadtRead { SystemConfig, Chipset, Policy };
struct FadtReadRow {
    FadtRead kind;
    uint16_t offset; // SystemConfig offset
};

// The update's rules as driver/acpi/fadt_update.cpp applies them, one row per field or bit.
struct FadtRule {
    uint16_t offset;
    uint64_t mask; // 0: the whole field
    const char* name;
    const char* rule;
    std::vector<FadtReadRow> reads;
};

constexpr FadtReadRow ASPM_A = {FadtRead::SystemConfig, SYSTEM_CONFIG_ASPM_A};
constexpr FadtReadRow ASPM_B = {FadtRead::SystemConfig, SYSTEM_CONFIG_ASPM_B};
constexpr FadtReadRow S0_IDLE = {FadtRead::SystemConfig, SYSTEM_CONFIG_LOW_POWER_S0_IDLE};
constexpr FadtReadRow POWER_BUTTON = {FadtRead::SystemConfig, SYSTEM_CONFIG_POWER_BUTTON};
constexpr FadtReadRow CHIPSET = {FadtRead::Chipset, 0};
constexpr FadtReadRow POLICY = {FadtRead::Policy, 0};

const char REVISION_5_ACCESS[] =
    "the End-of-DXE update writes its AccessSize in a FADT of Revision 5 only";
const char REVISION_5_SLEEP[] = "the End-of-DXE update writes it in a FADT of Revision 5 only: "
                                "system I/O, 8 bits, dword access, at PM1a_EVT_BLK (+ 4 for the "
                                "control register)";

const FadtRule FADT_RULES[] = {
    {FADT_PREFERRED_PM_PROFILE,
     0,
     "Preferred_PM_Profile",
     "the End-of-DXE update writes 1 (Desktop) in every FADT",
     {}},
    {FADT_P_LVL3_LAT,
     0,
     "P_LVL3_LAT",
     "the End-of-DXE update writes 57 when the platform policy protocol is present with bit 3 of "
     "its block's byte 1 set, and leaves it as stored otherwise",
     {POLICY}},
    {FADT_IAPC_BOOT_ARCH,
     FADT_IAPC_BOOT_ARCH_PCIE_ASPM_CONTROLS,
     "PCIe ASPM Controls",
     "the End-of-DXE update sets it when SystemConfig[0x5] is 0, when SystemConfig[0x6] is 0, "
     "or when SystemConfig[0x6] is 2 on a first-generation chipset of an early stepping (LP "
     "below 0x25, any other series below 3); it never clears it",
     {ASPM_A, ASPM_B, CHIPSET}},
    {FADT_FLAGS,
     FADT_FLAG_DCK_CAP,
     "DCK_CAP",
     "the End-of-DXE update clears it when SystemConfig[0x15] (low-power S0 idle) is not 0 and "
     "leaves it as stored otherwise; it never sets it",
     {S0_IDLE}},
    {FADT_FLAGS,
     FADT_FLAG_LOW_POWER_S0_IDLE_CAPABLE,
     "LOW_POWER_S0_IDLE_CAPABLE",
     "the End-of-DXE update sets it when SystemConfig[0x15] (low-power S0 idle) is not 0 and "
     "clears it when it is 0",
     {S0_IDLE}},
    {FADT_FLAGS,
     FADT_FLAG_PWR_BUTTON,
     "PWR_BUTTON",
     "the End-of-DXE update sets it when SystemConfig[0x15] is 1 and SystemConfig[0x2E] is 1, "
     "and clears it otherwise",
     {S0_IDLE, POWER_BUTTON}},
    {FADT_RESET_REG, 0, "RESET_REG", REVISION_5_ACCESS, {}},
    {FADT_X_PM1A_EVT_BLK, 0, "X_PM1a_EVT_BLK", REVISION_5_ACCESS, {}},
    {FADT_X_PM1B_EVT_BLK, 0, "X_PM1b_EVT_BLK", REVISION_5_ACCESS, {}},
    {FADT_X_PM1A_CNT_BLK, 0, "X_PM1a_CNT_BLK", REVISION_5_ACCESS, {}},
    {FADT_X_PM1B_CNT_BLK, 0, "X_PM1b_CNT_BLK", REVISION_5_ACCESS, {}},
    {FADT_X_PM2_CNT_BLK, 0, "X_PM2_CNT_BLK", REVISION_5_ACCESS, {}},
    {FADT_X_PM_TMR_BLK, 0, "X_PM_TMR_BLK", REVISION_5_ACCESS, {}},
    {FADT_X_GPE0_BLK, 0, "X_GPE0_BLK", REVISION_5_ACCESS, {}},
    {FADT_X_GPE1_BLK, 0, "X_GPE1_BLK", REVISION_5_ACCESS, {}},
    {FADT_SLEEP_CONTROL_REG, 0, "SLEEP_CONTROL_REG", REVISION_5_SLEEP, {}},
    {FADT_SLEEP_STATUS_REG, 0, "SLEEP_STATUS_REG", REVISION_5_SLEEP, {}},
};

// ACPI 6.5, 5.2.9, Table 5.10: the Fixed ACPI Description Table Fixed Feature Flags, by bit.
const char* const FADT_FLAG_NAMES[] = {
    "WBINVD",
    "WBINVD_FLUSH",
    "PROC_C1",
    "P_LVL2_UP",
    "PWR_BUTTON",
    "SLP_BUTTON",
    "FIX_RTC",
    "RTC_S4",
    "TMR_VAL_EXT",
    "DCK_CAP",
    "RESET_REG_SUP",
    "SEALED_CASE",
    "HEADLESS",
    "CPU_SW_SLP",
    "PCI_EXP_WAK",
    "USE_PLATFORM_CLOCK",
    "S4_RTC_STS_VALID",
    "REMOTE_POWER_ON_CAPABLE",
    "FORCE_APIC_CLUSTER_MODEL",
    "FORCE_APIC_PHYSICAL_DESTINATION_MODE",
    "HW_REDUCED_ACPI",
    "LOW_POWER_S0_IDLE_CAPABLE",
    "PERSISTENT_CPU_CACHES (bit 22)",
    "PERSISTENT_CPU_CACHES (bit 23)",
};
// ACPI 6.5, 5.2.9.3, Table 5.11: IA-PC Boot Architecture Flags, by bit.
const char* const IAPC_BOOT_ARCH_NAMES[] = {
    "LEGACY_DEVICES",       "8042", "VGA Not Present", "MSI Not Supported", "PCIe ASPM Controls",
    "CMOS RTC Not Present",
};

// The flag bits that changed between two values, by name: "set LOW_POWER_S0_IDLE_CAPABLE,
// cleared DCK_CAP".
template <size_t N>
std::string FlagChanges(uint64_t before, uint64_t after, const char* const (&names)[N]) {
    std::string set, cleared;
    for (size_t bit = 0; bit < 64; ++bit) {
        uint64_t mask = uint64_t{1} << bit;
        if ((before & mask) == (after & mask)) {
            continue;
        }
        std::string name = bit < N ? names[bit] : "bit " + std::to_string(bit) + " (reserved)";
        std::string& list = (after & mask) != 0 ? set : cleared;
        list += (list.empty() ? "" : ", ") + name;
    }
    std::string text = set.empty() ? "" : "set " + set;
    if (!cleared.empty()) {
        text += (text.empty() ? "cleared " : "; cleared ") + cleared;
    }
    return text;
}

const FadtRule* RuleFor(size_t offset, uint64_t mask) {
    for (const FadtRule& rule : FADT_RULES) {
        if (rule.offset == offset && rule.mask == mask) {
            return &rule;
        }
    }
    return nullptr;
}

std::string ReadText(const FadtReadRow& read, const FadtInputs& inputs) {
    switch (read.kind) {
    case FadtRead::SystemConfig:
        if (read.offset >= inputs.systemConfig.size()) {
            return "";
        }
        return "SystemConfig[" + Hex(read.offset) + "] = " + Hex(inputs.systemConfig[read.offset]) +
               " (" + OriginOf(nvs::SC, read.offset) + ")";
    case FadtRead::Chipset:
        return inputs.chipset.empty() ? "" : "chipset " + inputs.chipset;
    case FadtRead::Policy:
        if (!inputs.policyKnown) {
            return "";
        }
        return inputs.policyByte1 ? "the policy block's byte 1 is " + Hex(*inputs.policyByte1)
                                  : "there is no platform policy protocol";
    }
    return "";
}

} // namespace

FadtInputs FadtInputsOf(const SimulationResult& result, const model::Board* board) {
    FadtInputs inputs;
    for (const Record& record : result.records) {
        if (record.name == "SystemConfig") {
            inputs.systemConfig = record.bytes;
        }
    }
    if (board != nullptr) {
        inputs.policyKnown = true;
        inputs.policyByte1 = board->policyByte1;
        if (board->chipsetDeviceId) {
            inputs.chipset = "0:31.0 device id " + Hex(*board->chipsetDeviceId) + ", revision " +
                             Hex(board->chipsetRevision);
        }
    }
    return inputs;
}

std::string FadtFlagChanges(size_t offset, uint64_t before, uint64_t after) {
    if (offset == FADT_FLAGS) {
        return FlagChanges(before, after, FADT_FLAG_NAMES);
    }
    return offset == FADT_IAPC_BOOT_ARCH ? FlagChanges(before, after, IAPC_BOOT_ARCH_NAMES) : "";
}

std::optional<std::string> FadtRuleText(size_t offset, uint64_t mask) {
    const FadtRule* rule = RuleFor(offset, mask);
    return rule == nullptr ? std::nullopt : std::optional<std::string>(rule->rule);
}

std::string FadtRuleValues(size_t offset, uint64_t mask, const FadtInputs& inputs) {
    const FadtRule* rule = RuleFor(offset, mask);
    std::string text;
    for (const FadtReadRow& read : rule == nullptr ? std::vector<FadtReadRow>{} : rule->reads) {
        std::string one = ReadText(read, inputs);
        text += one.empty() ? "" : (text.empty() ? "" : ", ") + one;
    }
    return text;
}

std::string
FadtChangeExplanation(size_t offset, size_t size, uint64_t before, uint64_t after,
                      const std::vector<std::pair<std::string, const FadtInputs*>>& runs) {
    std::vector<const FadtRule*> rules;
    if (const FadtRule* whole = RuleFor(offset, 0)) {
        rules.push_back(whole);
    }
    for (size_t bit = 0; bit < size * 8 && bit < 64; ++bit) {
        uint64_t mask = uint64_t{1} << bit;
        const FadtRule* rule = RuleFor(offset, mask);
        if ((before & mask) != (after & mask) && rule != nullptr) {
            rules.push_back(rule);
        }
    }
    std::string text;
    for (const FadtRule* rule : rules) {
        text += "      " + std::string(rule->name) + ": " + rule->rule + "\n";
        for (const auto& [name, inputs] : runs) {
            std::string values =
                inputs == nullptr ? "" : FadtRuleValues(offset, rule->mask, *inputs);
            if (!values.empty()) {
                text += "        " + name + ": " + values + "\n";
            }
        }
    }
    return text;
}

} // namespace sim
