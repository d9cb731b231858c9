// The short names the rename rule tables are written in, so that each row reads like a line of
// its table: the SystemConfig switches that gate rules, the AML opcodes a rule tests (ACPI 6.5,
// 20.2.5), the gates and the plain action.
#pragma once

#include "driver/acpi/acpi_tables.h"

namespace rename_rows {

constexpr UINT16 ACTIVE_COOLING = 0x2C5;
constexpr UINT16 PASSIVE_COOLING = 0x2C6;
constexpr UINT16 CRITICAL_TRIP = 0x2C7;
constexpr UINT16 LOW_POWER_S0_IDLE = 0x15;

constexpr UINT8 NAME_OP = 0x08;
constexpr UINT8 METHOD_OP = 0x14;
constexpr UINT8 OP_REGION_OP = 0x80; // second byte of 0x5B 0x80

constexpr RuleGate ZERO = RuleGate::WhenZero;
constexpr RuleGate NOT_ZERO = RuleGate::WhenNotZero;
constexpr RuleGate NONE = RuleGate::Always;
constexpr RuleAction RENAME = RuleAction::Rename;

} // namespace rename_rows
