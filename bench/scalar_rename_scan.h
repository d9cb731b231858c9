// The rename scan as a competent engineer writes it without vectors, the yardstick the driver's
// scan is held to: the gates evaluated once per pass, and two tables of the open rules, one by
// their names' first character and one by their second, so that a position is looked at further
// only where both its first two bytes fit an open rule (one load, one AND and a branch per byte).
// It gives the same bytes as the every-rule scan: names of one table are distinct, so skipping
// the closed rules changes nothing.
#pragma once

#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "tests/rename_scan_reference.h"

namespace bench {

class ScalarRenameScan {
public:
    // False when the table has more rules than a mask holds.
    bool Run(UINT8* table, const RenameRuleTable& rules) {
        if (rules.Count > 64) {
            return false;
        }
        for (UINTN b = 0; b < 256; ++b) {
            byFirst_[b] = 0;
            bySecond_[b] = 0;
        }
        for (UINTN r = 0; r < rules.Count; ++r) {
            if (rename_reference::GateOpen(rules.Rows[r])) {
                byFirst_[static_cast<UINT8>(rules.Rows[r].Name[0])] |= UINT64{1} << r;
                bySecond_[static_cast<UINT8>(rules.Rows[r].Name[1])] |= UINT64{1} << r;
            }
        }
        UINTN length = Read32(table, ACPI_HEADER_LENGTH);
        bool pending = false;
        for (UINTN p = 0; p + 4 <= length; ++p) {
            UINT64 open = byFirst_[table[p]] & bySecond_[table[p + 1]];
            if (__builtin_expect(open == 0, 1)) {
                continue;
            }
            for (; open != 0; open &= open - 1) {
                const RenameRule& rule = rules.Rows[__builtin_ctzll(open)];
                if (rename_reference::NameAt(table + p, rule)) {
                    if (rename_reference::OpcodeHolds(table, p, rule)) {
                        rename_reference::ApplyAction(rule, table, length, p, pending);
                    }
                    break;
                }
            }
        }
        return true;
    }

private:
    UINT64 byFirst_[256];
    UINT64 bySecond_[256];
};

} // namespace bench
