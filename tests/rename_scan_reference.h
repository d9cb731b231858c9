// The rename scan written the plain way: every position, every rule in turn. It is the yardstick
// the driver's scan is held to (tests) and timed against (bench/), so it lives outside driver/;
// bench/scalar_rename_scan.h reuses its pieces.
#pragma once

#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "driver/module/module_state.h"
#include "driver/nvs/global_nvs_area.h"

namespace rename_reference {

inline bool NameAt(const UINT8* at, const RenameRule& rule) {
    for (int i = 0; i < 3; ++i) {
        if (at[i] != static_cast<UINT8>(rule.Name[i])) {
            return false;
        }
    }
    return at[3] >= static_cast<UINT8>(rule.Name[3]) &&
           at[3] <= static_cast<UINT8>(rule.LastName[3]);
}

inline bool GateOpen(const RenameRule& rule) {
    if (rule.Gate == RuleGate::Always) {
        return true;
    }
    UINT8 value = Module().Config.SystemConfig[rule.GateOffset];
    return rule.Gate == RuleGate::WhenZero ? value == 0 : value != 0;
}

// The action of a rule whose name, opcode and gate hold at p.
inline void ApplyAction(const RenameRule& rule, UINT8* table, UINTN length, UINTN p,
                        bool& pending) {
    switch (rule.Action) {
    case RuleAction::Rename:
        table[p] = 'X';
        break;
    case RuleAction::RenameAndSetPending:
        table[p] = 'X';
        pending = true;
        break;
    case RuleAction::RenameIfPendingAndClear:
        if (pending) {
            table[p] = 'X';
            pending = false;
        }
        break;
    case RuleAction::HideProcessorDependencies:
        for (UINTN q = p; q <= p + PROCESSOR_DEPENDENCY_WINDOW && q + 4 <= length; ++q) {
            if (table[q] == '_' && table[q + 1] == 'D' && table[q + 2] == 'E' &&
                table[q + 3] == 'P') {
                table[q] = 'X';
            }
        }
        break;
    case RuleAction::FixNvsRegion:
        if (p + NVS_REGION_LENGTH + 2 <= length &&
            table[p + NVS_REGION_OFFSET - 1] == AML_DWORD_PREFIX &&
            table[p + NVS_REGION_LENGTH - 1] == AML_WORD_PREFIX) {
            Write32(table, p + NVS_REGION_OFFSET, static_cast<UINT32>(Driver().NvsProtocol.Area));
            Write16(table, p + NVS_REGION_LENGTH, static_cast<UINT16>(GLOBAL_NVS_AREA_SIZE));
        }
        break;
    }
}

inline bool OpcodeHolds(const UINT8* table, UINTN p, const RenameRule& rule) {
    return rule.Distance == 0 || (p >= rule.Distance && table[p - rule.Distance] == rule.Opcode);
}

// Scans Table (its own Length) exactly as ApplyRenameRules is defined to.
inline void ApplyRenameRulesPlain(UINT8* table, const RenameRuleTable& rules) {
    UINTN length = Read32(table, ACPI_HEADER_LENGTH);
    bool pending = false;
    for (UINTN p = 0; p + 4 <= length; ++p) {
        for (UINTN r = 0; r < rules.Count; ++r) {
            const RenameRule& rule = rules.Rows[r];
            if (!NameAt(table + p, rule)) {
                continue;
            }
            if (OpcodeHolds(table, p, rule) && GateOpen(rule)) {
                ApplyAction(rule, table, length, p, pending);
            }
            break;
        }
    }
}

} // namespace rename_reference
