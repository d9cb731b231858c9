// One sentence per rule that decides a table, from what the driver recorded of the decision:
// run's skipped list, explain and the HTML page all say a rule this way.
#include "sim/table_rules.h"

#include <cstdio>

#include "driver/acpi/acpi_tables.h"
#include "driver/core/platform_info.h"
#include "sim/nvs_map.h"
#include "sim/run_warnings.h"

namespace sim {

namespace {

// Without the protocol the recorded value is not looked at, and the text gives the reason for the
// FALSE instead.
std::string PcdBoolText(bool pcdProtocol, uint64_t token, uint64_t value) {
    if (!pcdProtocol) {
        return "there is no PCD protocol: PCD " + std::to_string(token) + " reads FALSE";
    }
    return "PCD " + std::to_string(token) + " is " + (value != 0 ? "TRUE" : "FALSE");
}

// Gives the byte's offset, its value and, from OriginOf, where that value comes from. Any record
// other than SC is called ChipsetConfig, so a caller may pass only SC or CC.
std::string SwitchText(nvs::Record record, size_t offset, uint64_t value) {
    std::string name = record == nvs::SC ? "SystemConfig" : "ChipsetConfig";
    return name + "[" + Hex(offset) + "] is " + Hex(value) + " (" + OriginOf(record, offset) + ")";
}

// A record offset below 0x100 as the platform information record's fields are written: 0x04.
std::string ByteOffsetText(size_t offset) {
    // Two digits at least, so offset 4 gives "0x04". The buffer has room for the prefix, five
    // digits and the terminator; snprintf cuts off anything longer.
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02zX", offset);
    return text;
}

// Words one recorded input as a line of its own. An empty string means that the input has no line,
// and DecisionValues drops it.
std::string InputText(bool pcdProtocol, const ::TableDecision& d, const DecisionInput& input) {
    switch (input.Kind) {
    case DecisionInputKind::SectionSize:
    case DecisionInputKind::TableLength:
        return ""; // told together, below
    case DecisionInputKind::SystemConfig:
        return SwitchText(nvs::SC, input.Where, input.Value);
    case DecisionInputKind::ChipsetConfig:
        return SwitchText(nvs::CC, input.Where, input.Value);
    case DecisionInputKind::PcdBool:
        return PcdBoolText(pcdProtocol, input.Where, input.Value);
    case DecisionInputKind::Pcd64:
        return "PCD " + std::to_string(input.Where) + " is " + Hex(input.Value);
    case DecisionInputKind::BoardId:
        // The board list decides only by leaving the table out: a listed board is one whose
        // table was not admitted.
        return "board id " + Hex(input.Value) +
               (d.Version == EFI_ACPI_TABLE_VERSION_NONE ? " is listed" : " is not listed");
    case DecisionInputKind::NoPlatformInfo:
        return "there is no PlatformInfo HOB: the board is unknown";
    case DecisionInputKind::DsdtPatch:
        return DsdtPatchText(input.Value);
    }
    // Reached only by a kind that has no case above; its input then silently gets no line, so a
    // new DecisionInputKind needs a case here.
    return "";
}

} // namespace

// States the condition the rule tests, in most cases without saying how it came out for this
// table; DecisionValues gives the values that settled it. PCD tokens and record offsets are mostly
// taken from the inputs the driver recorded, so the sentence follows what was really read.
std::string RuleSentence(const ::TableDecision& d, const std::string& signature,
                         const std::string& id) {
    // The input's Where in decimal, as PCD tokens are written; whereHex does the same for record
    // offsets. An input the driver did not record shows as "?", so a missing one never stops the
    // sentence.
    auto where = [&](DecisionInputKind kind) {
        const DecisionInput* input = FindDecisionInput(d, kind);
        return input == nullptr ? std::string("?") : std::to_string(input->Where);
    };
    auto whereHex = [&](DecisionInputKind kind) {
        const DecisionInput* input = FindDecisionInput(d, kind);
        return input == nullptr ? std::string("?") : Hex(input->Where);
    };
    // A mask of EFI_ACPI_TABLE_VERSION_NONE is how a decision says that the table was left out.
    bool installed = d.Version != EFI_ACPI_TABLE_VERSION_NONE;
    switch (d.Rule) {
    case TableRule::NotWholeTable:
        return "the section does not hold the whole table its header describes";
    case TableRule::NoRule:
        return "no rule of the patcher leaves out a table with the signature " + signature;
    case TableRule::StorageDsdt:
        return "a storage DSDT is never installed: its pass patches the DSDT the installed FADT "
               "names";
    case TableRule::Psdt:
        return "a PSDT is installed for ACPI 1.0B only";
    case TableRule::HpetSwitch:
        return "the HPET table is installed when ChipsetConfig[" +
               whereHex(DecisionInputKind::ChipsetConfig) + "] is not 0";
    // The token comes from the constant, not through where(), so this sentence needs no recorded
    // input.
    case TableRule::XhciSsdt:
        return "an SSDT whose OemTableId begins with \"xh_\" is never installed by the storage "
               "walk; the board xHCI walk installs the one PCD " +
               std::to_string(PCD_BOARD_XHCI_SSDT_ID) + " names";
    // The two rules share a sentence but want opposite values of their PCD: ThermalMtq installs on
    // TRUE, ThermalGhx on FALSE. The scan is mentioned only for a table that was admitted.
    case TableRule::ThermalMtq:
    case TableRule::ThermalGhx: {
        bool mtq = d.Rule == TableRule::ThermalMtq;
        return "\"" + id + "\" is installed when PCD " + where(DecisionInputKind::PcdBool) +
               " is " + (mtq ? "TRUE" : "FALSE") +
               (installed ? ", and then scanned with its thermal rule table" : "");
    }
    case TableRule::Rtd3Switch:
        return "an RTD3 SSDT is installed only when SystemConfig[" +
               whereHex(DecisionInputKind::SystemConfig) + "] = 1";
    case TableRule::Rtd3Token:
        return "\"" + id + "\" is installed when PCD " + where(DecisionInputKind::PcdBool) +
               " is TRUE";
    case TableRule::Rtd3Board:
        return "\"" + id + "\" is installed when the board id PlatformInfo[" +
               ByteOffsetText(PLATFORM_INFO_BOARD_ID) +
               "] is none of the boards with their own RTD3 table";
    case TableRule::Rtd3Never:
        return "\"" + id + "\" has no token and is never installed";
    case TableRule::OtherSsdt:
        return "an SSDT with any other OemTableId is installed as stored";
    case TableRule::BoardXhciSsdt:
        return "the board xHCI SSDT: the one whose OemTableId PCD " +
               where(DecisionInputKind::Pcd64) + " names, installed as stored without patching";
    }
    // A rule without a case above is still reported, by its number.
    return "rule " + std::to_string(static_cast<int>(d.Rule));
}

// NONE is handled first because it has no bit to look up in the list below.
std::string MaskText(uint32_t version) {
    if (version == EFI_ACPI_TABLE_VERSION_NONE) {
        return std::to_string(version) + " (EFI_ACPI_TABLE_VERSION_NONE: not installed)";
    }
    static const struct {
        EFI_ACPI_TABLE_VERSION bit;
        const char* name;
    } VERSIONS[] = {{EFI_ACPI_TABLE_VERSION_1_0B, "1.0B"},
                    {EFI_ACPI_TABLE_VERSION_2_0, "2.0"},
                    {EFI_ACPI_TABLE_VERSION_3_0, "3.0"},
                    {EFI_ACPI_TABLE_VERSION_4_0, "4.0"},
                    {EFI_ACPI_TABLE_VERSION_5_0, "5.0"}};
    std::vector<std::string> names;
    // Collects the bits that have a name. A mask with any other bit set is printed as a bare
    // number, since a list of versions would then be incomplete.
    uint32_t known = 0;
    for (const auto& v : VERSIONS) {
        known |= v.bit;
        if ((version & v.bit) != 0) {
            names.push_back(v.name);
        }
    }
    if (names.empty() || (version & ~known) != 0) {
        return std::to_string(version);
    }
    std::string list = "ACPI " + names[0];
    // Commas between the names and "and" before the last. For 14, which is 2 + 4 + 8, this gives
    // "ACPI 1.0B, 2.0 and 3.0"; for 2 the loop does not run and the text ends in " only".
    for (size_t i = 1; i < names.size(); ++i) {
        list += (i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return std::to_string(version) + " (" + list + (names.size() == 1 ? " only)" : ")");
}

// The two sizes come first and share a line, because they mean something only against each other;
// the other inputs follow in the order the driver recorded them.
std::vector<std::string> DecisionValues(const ::TableDecision& d, bool pcdProtocol) {
    std::vector<std::string> values;
    const DecisionInput* length = FindDecisionInput(d, DecisionInputKind::TableLength);
    const DecisionInput* size = FindDecisionInput(d, DecisionInputKind::SectionSize);
    // With just one of the two recorded neither is shown, as InputText returns nothing for both
    // kinds.
    if (length != nullptr && size != nullptr) {
        values.push_back("Length " + std::to_string(length->Value) + ", section " +
                         std::to_string(size->Value) + " bytes");
    }
    // InputCount is the bound: only the first InputCount entries of Inputs are read.
    for (UINTN i = 0; i < d.InputCount; ++i) {
        std::string text = InputText(pcdProtocol, d, d.Inputs[i]);
        if (!text.empty()) {
            values.push_back(text);
        }
    }
    return values;
}

} // namespace sim
