// The short names the rename rule tables are written in, so that each row reads like a line of
// its table: the AML opcodes a rule tests (ACPI 6.5, 20.2.5), the gates and the plain action. The
// SystemConfig switches that gate rules are the record's own names (driver/config/system_config.h).
#pragma once

#include "driver/acpi/acpi_tables.h"
#include "driver/config/system_config.h"

namespace rename_rows {

constexpr UINT8 NAME_OP = 0x08;
constexpr UINT8 METHOD_OP = 0x14;
constexpr UINT8 OP_REGION_OP = 0x80; // second byte of 0x5B 0x80

constexpr RuleGate ZERO = RuleGate::WhenZero;
constexpr RuleGate NOT_ZERO = RuleGate::WhenNotZero;
constexpr RuleGate NONE = RuleGate::Always;
constexpr RuleAction RENAME = RuleAction::Rename;

// Every gate of a rule table names a byte of SystemConfig, so that the scan reads its gates from
// the record without a check of its own: each table proves it where it is written.
template <UINTN N> constexpr bool GatesInsideSystemConfig(const RenameRule (&rules)[N]) {
    for (const RenameRule& rule : rules) {
        if (rule.Gate != RuleGate::Always && rule.GateOffset >= SYSTEM_CONFIG_SIZE) {
            return false;
        }
    }
    return true;
}

} // namespace rename_rows
