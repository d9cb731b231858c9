// The byte-wise AML scan that hides objects by renaming them, and the actions of its rules.
//
// There is no AML parser here: a rule matches where its 4-character name stands, optionally with
// a given opcode a fixed distance before it (NameOp 0x08, MethodOp 0x14 before a one- or two-byte
// package length, OpRegionOp's second byte 0x80; ACPI 6.5, 20.2.5). Every byte an action reads or
// writes lies below the table's own Length.
#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "driver/core/driver_state.h"

namespace {

constexpr UINTN NAME_SIZE = 4;
constexpr UINT8 HIDDEN_MARK = 'X';

bool NameMatches(const UINT8* at, const RenameRule& rule) {
    return at[0] == static_cast<UINT8>(rule.Name[0]) && at[1] == static_cast<UINT8>(rule.Name[1]) &&
           at[2] == static_cast<UINT8>(rule.Name[2]) && at[3] >= static_cast<UINT8>(rule.Name[3]) &&
           at[3] <= static_cast<UINT8>(rule.LastName[3]);
}

bool GateHolds(const RenameRule& rule) {
    if (rule.Gate == RuleGate::Always) {
        return true;
    }
    UINT8 value = Read8(Module().Config.SystemConfig, rule.GateOffset);
    return rule.Gate == RuleGate::WhenZero ? value == 0 : value != 0;
}

// Renames every "_DEP" that begins within the window after a processor name.
void HideProcessorDependencies(UINT8* table, UINTN length, UINTN p) {
    for (UINTN q = p; q <= p + PROCESSOR_DEPENDENCY_WINDOW && q + NAME_SIZE <= length; ++q) {
        if (Read32(table, q) == FourCc("_DEP")) {
            Write8(table, q, HIDDEN_MARK);
        }
    }
}

// OperationRegion (GNVS, SystemMemory, DWordConst, WordConst): the offset and length are written
// only where those exact encodings stand, so that a region encoded otherwise is not overwritten
// across its neighbouring opcodes.
void FixNvsRegion(UINT8* table, UINTN length, UINTN p) {
    if (p + NVS_REGION_LENGTH + 2 > length ||
        table[p + NVS_REGION_OFFSET - 1] != AML_DWORD_PREFIX ||
        table[p + NVS_REGION_LENGTH - 1] != AML_WORD_PREFIX) {
        return;
    }
    Write32(table, p + NVS_REGION_OFFSET, static_cast<UINT32>(Driver().NvsProtocol.Area));
    Write16(table, p + NVS_REGION_LENGTH, static_cast<UINT16>(GLOBAL_NVS_AREA_SIZE));
}

} // namespace

void ApplyRenameRules(UINT8* Table, const RenameRuleTable& Rules) {
    UINTN length = Read32(Table, ACPI_HEADER_LENGTH);
    // Set when "_EJ0" is hidden, used up by the next hidden "_STA"; lives for one pass.
    bool pending = false;
    for (UINTN p = 0; p + NAME_SIZE <= length; ++p) {
        for (UINTN r = 0; r < Rules.Count; ++r) {
            const RenameRule& rule = Rules.Rules[r];
            if (!NameMatches(Table + p, rule)) {
                continue;
            }
            // Names of one table are distinct, so the first match is the only one.
            bool opcodeHolds = rule.Distance == 0 ||
                               (p >= rule.Distance && Table[p - rule.Distance] == rule.Opcode);
            if (opcodeHolds && GateHolds(rule)) {
                switch (rule.Action) {
                case RuleAction::Rename:
                    Write8(Table, p, HIDDEN_MARK);
                    break;
                case RuleAction::RenameAndSetPending:
                    Write8(Table, p, HIDDEN_MARK);
                    pending = true;
                    break;
                case RuleAction::RenameIfPendingAndClear:
                    if (pending) {
                        Write8(Table, p, HIDDEN_MARK);
                        pending = false;
                    }
                    break;
                case RuleAction::HideProcessorDependencies:
                    HideProcessorDependencies(Table, length, p);
                    break;
                case RuleAction::FixNvsRegion:
                    FixNvsRegion(Table, length, p);
                    break;
                }
            }
            break;
        }
    }
}
