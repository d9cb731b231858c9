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

} // namespace rename_rows
