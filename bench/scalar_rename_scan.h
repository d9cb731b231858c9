// The rename scan as an engineer would first write it without vectors, the second yardstick of
// the driver's scan: the gates evaluated once per pass, a table of the open rules for every first
// byte, and at each position only the rules its byte can start. It gives the same bytes as the
// every-rule scan (names of one table are distinct, so skipping the closed rules changes nothing).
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
        for (UINT64& mask : byFirst_) {
            mask = 0;
        }
        for (UINTN r = 0; r < rules.Count; ++r) {
            if (rename_reference::GateOpen(rules.Rows[r])) {
                byFirst_[static_cast<UINT8>(rules.Rows[r].Name[0])] |= UINT64{1} << r;
            }
        }
        UINTN length = Read32(table, ACPI_HEADER_LENGTH);
        bool pending = false;
        for (UINTN p = 0; p + 4 <= length; ++p) {
            for (UINT64 open = byFirst_[table[p]]; open != 0; open &= open - 1) {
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
};

} // namespace bench
