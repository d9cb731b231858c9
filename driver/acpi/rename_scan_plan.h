// The rename scan's plan of a rule table, made when the table is compiled (PlanRenameScan in a
// constant expression), so that a scan prepares nothing: it reads the table's gate bytes, which
// pick one of the plan's forms, and runs. driver/acpi/rename_rules.cpp says how the scan uses it.
//
// A plan holds, for the whole table, a hash factor that gives each of its names' prefixes (first
// three characters) a slot of its own, and each slot's rules and range of last characters; and,
// for each combination of its gate bytes (each 0 or not 0), a form: the rules and slots that are
// open, and the filter's terms, grouped for the exact filter and merged for the loose one.
#pragma once

#include <stdint.h>

#include "driver/acpi/acpi_tables.h"

namespace rename_scan {

constexpr UINTN NAME_SIZE = 4;
// Sizes of a plan; a rule table beyond them gets none and is scanned position by position.
constexpr UINTN MAX_PLAN_RULES = 16;
constexpr UINTN MAX_GATES = 4; // distinct gate bytes
constexpr UINTN COMBINATIONS = UINTN{1} << MAX_GATES;
constexpr UINTN MAX_FORMS = 8; // distinct forms of the combinations
constexpr UINTN MAX_TERMS = 8;
constexpr UINTN MAX_PRIMARY = 3;    // conditions that share the primary first byte
constexpr UINTN MAX_SINGLES = 2;    // other (first byte, condition) pairs
constexpr UINTN MAX_NEAR = 3;       // distinct distances the loose filter tests
constexpr UINTN MAX_LOOSE_BITS = 2; // bits a masked compare may leave out: four values pass
constexpr UINTN SLOT_BITS = 5;
constexpr UINTN SLOTS = UINTN{1} << SLOT_BITS; // a slot for each prefix, no probing
constexpr UINT32 HASH_TRIES = 512;             // factors tried, at compile time

// A byte that must stand at Offset from a candidate position.
struct ByteAt {
    int8_t Offset;
    UINT8 Value;
    constexpr bool operator==(const ByteAt&) const = default;
};
// One way a position can be a candidate: its own byte, and one more byte near it.
struct Term {
    UINT8 First;
    ByteAt Other;
    constexpr bool operator==(const Term&) const = default;
};
// Bytes v with (v & Mask) == Value: a set of byte values that agree on the bits of Mask.
struct MaskedByte {
    int8_t Offset;
    UINT8 Mask;
    UINT8 Value;
    constexpr bool operator==(const MaskedByte&) const = default;
};

// The filter of one or more combinations of the gate bytes. Most rules of a table begin with the
// same character, so the terms of the commonest first byte share its comparison (the primary
// group); the few others are tested pair by pair (the singles). The loose form tests the first byte
// and the bytes at each distance as masked sets; at most the last of those sets is wider than one
// value.
struct ScanForm {
    UINT8 TermCount; // 0: every rule is closed
    bool Filtered;   // false: too many terms, every position gets the full check
    bool Loose;
    UINT8 Behind; // bytes the filter reads before a position
    UINT8 PrimaryByte;
    UINT8 PrimaryCount;
    UINT8 SingleCount;
    UINT8 NearCount;
    ByteAt Primary[MAX_PRIMARY];
    Term Singles[MAX_SINGLES];
    MaskedByte LooseFirst;
    MaskedByte Near[MAX_NEAR];
    constexpr bool operator==(const ScanForm&) const = default;
};

} // namespace rename_scan

struct RenameScanPlan {
    bool Planned; // false: the table did not fit a plan
    UINT8 GateCount;
    UINT16 GateOffset[rename_scan::MAX_GATES]; // SystemConfig offsets; bit i of a form's index
    UINT32 HashFactor;
    // A slot's prefix with the least last character of its rules' names above it, how far the
    // greatest lies above that one, and its rules (see NameMayMatch in rename_rules.cpp).
    UINT32 SlotKey[rename_scan::SLOTS];
    UINT8 SlotSpan[rename_scan::SLOTS];
    UINT16 SlotRules[rename_scan::SLOTS];
    // For each combination of the gate bytes: its open rules (one bit a rule, in table order from
    // the lowest), the slots that hold one, those of them that hold one that may act while no
    // "_EJ0" is pending, and its form among the distinct ones.
    UINT16 OpenRules[rename_scan::COMBINATIONS];
    UINT32 OpenSlots[rename_scan::COMBINATIONS];
    UINT32 IdleSlots[rename_scan::COMBINATIONS];
    UINT8 FormIndex[rename_scan::COMBINATIONS];
    rename_scan::ScanForm Forms[rename_scan::MAX_FORMS];
};

namespace rename_scan {

constexpr UINT32 PrefixOf(const char* name) {
    return static_cast<UINT32>(static_cast<UINT8>(name[0])) |
           (static_cast<UINT32>(static_cast<UINT8>(name[1])) << 8) |
           (static_cast<UINT32>(static_cast<UINT8>(name[2])) << 16);
}

// The slot of the name that a 4-byte word begins, from its first three bytes: the factor is a
// multiple of 256, so the fourth byte drops out of the product.
constexpr UINTN SlotOf(UINT32 factor, UINT32 word) {
    return static_cast<UINT32>(word * factor) >> (32 - SLOT_BITS);
}

// Splits the terms into the primary group and the singles; false when they do not fit.
constexpr bool GroupTerms(ScanForm& form, const Term* terms) {
    UINTN best = 0;
    form.PrimaryByte = terms[0].First; // called with at least one term
    for (UINTN t = 0; t < form.TermCount; ++t) {
        UINTN count = 0;
        for (UINTN u = 0; u < form.TermCount; ++u) {
            count += terms[u].First == terms[t].First ? 1 : 0;
        }
        if (count > best) {
            best = count;
            form.PrimaryByte = terms[t].First;
        }
    }
    form.PrimaryCount = 0;
    form.SingleCount = 0;
    for (UINTN t = 0; t < form.TermCount; ++t) {
        const Term& term = terms[t];
        if (term.First == form.PrimaryByte) {
            if (form.PrimaryCount == MAX_PRIMARY) {
                return false;
            }
            form.Primary[form.PrimaryCount++] = term.Other;
        } else {
            if (form.SingleCount == MAX_SINGLES) {
                return false;
            }
            form.Singles[form.SingleCount++] = term;
        }
    }
    return true;
}

// Widens set to admit value as well; false when it would then admit more than four values.
constexpr bool Admit(MaskedByte& set, UINT8 value) {
    set.Mask = static_cast<UINT8>(set.Mask & ~(set.Value ^ value));
    set.Value = static_cast<UINT8>(set.Value & set.Mask);
    UINTN free = 0;
    for (UINTN bit = 0; bit < 8; ++bit) {
        free += (set.Mask >> bit & 1) == 0 ? 1 : 0;
    }
    return free <= MAX_LOOSE_BITS;
}

// The loose form of the terms; false when a set of values would be too wide or there are too
// many distances.
constexpr bool LoosenTerms(ScanForm& form, const Term* terms) {
    form.LooseFirst = {0, 0xFF, terms[0].First};
    form.NearCount = 0;
    for (UINTN t = 0; t < form.TermCount; ++t) {
        const Term& term = terms[t];
        if (!Admit(form.LooseFirst, term.First)) {
            return false;
        }
        UINTN n = 0;
        while (n < form.NearCount && form.Near[n].Offset != term.Other.Offset) {
            ++n;
        }
        if (n == form.NearCount) {
            if (n == MAX_NEAR) {
                return false;
            }
            form.Near[form.NearCount++] = {term.Other.Offset, 0xFF, term.Other.Value};
        } else if (!Admit(form.Near[n], term.Other.Value)) {
            return false;
        }
    }
    // The loop masks only the last set: a wider one goes there, and two wider ones do not fit.
    UINTN wide = form.NearCount;
    for (UINTN n = 0; n < form.NearCount; ++n) {
        if (form.Near[n].Mask != 0xFF) {
            if (wide != form.NearCount) {
                return false;
            }
            wide = n;
        }
    }
    if (wide != form.NearCount) {
        MaskedByte swap = form.Near[wide];
        form.Near[wide] = form.Near[form.NearCount - 1];
        form.Near[form.NearCount - 1] = swap;
    }
    return true;
}

constexpr bool GateOpen(const RenameRule& rule, const RenameScanPlan& plan, UINTN combination) {
    if (rule.Gate == RuleGate::Always) {
        return true;
    }
    UINTN gate = 0;
    while (plan.GateOffset[gate] != rule.GateOffset) {
        ++gate;
    }
    bool notZero = (combination >> gate & 1) != 0;
    return rule.Gate == RuleGate::WhenNotZero ? notZero : !notZero;
}

// The form of one combination; its open rules and slots go to the plan.
constexpr ScanForm MakeForm(const RenameRule* rules, UINTN count, RenameScanPlan& plan,
                            UINTN combination) {
    ScanForm form{};
    form.Filtered = true;
    Term terms[MAX_TERMS]{};
    for (UINTN r = 0; r < count; ++r) {
        const RenameRule& rule = rules[r];
        if (!GateOpen(rule, plan, combination)) {
            continue; // this rule cannot act anywhere in a pass with these gates
        }
        plan.OpenRules[combination] |= static_cast<UINT16>(1u << r);
        UINT32 slot = UINT32{1} << SlotOf(plan.HashFactor, PrefixOf(rule.Name));
        plan.OpenSlots[combination] |= slot;
        plan.IdleSlots[combination] |=
            rule.Action != RuleAction::RenameIfPendingAndClear ? slot : 0;
        // The opcode the rule tests, or else the name's second character.
        Term term = {
            static_cast<UINT8>(rule.Name[0]),
            rule.Distance != 0
                ? ByteAt{static_cast<int8_t>(-static_cast<int>(rule.Distance)), rule.Opcode}
                : ByteAt{1, static_cast<UINT8>(rule.Name[1])}};
        bool known = false;
        for (UINTN t = 0; t < form.TermCount; ++t) {
            known = known || terms[t] == term;
        }
        if (!known && form.TermCount == MAX_TERMS) {
            form.Filtered = false;
        } else if (!known) {
            terms[form.TermCount++] = term;
        }
        if (rule.Distance > form.Behind) {
            form.Behind = rule.Distance;
        }
    }
    if (form.Filtered && form.TermCount != 0) {
        form.Loose = LoosenTerms(form, terms);
        form.Filtered = form.Loose || GroupTerms(form, terms);
    }
    return form;
}

// A hash factor that gives each prefix of the table a slot of its own, so that a look-up is one
// probe; 0 when none of those tried does.
constexpr UINT32 FindHashFactor(const RenameRule* rules, UINTN count) {
    for (UINT32 attempt = 0; attempt < HASH_TRIES; ++attempt) {
        UINT32 factor = ((0x9E3779B1u + attempt * 0x6A09E668u) | 1) << 8;
        bool distinct = true;
        for (UINTN r = 0; r < count && distinct; ++r) {
            for (UINTN u = 0; u < r && distinct; ++u) {
                UINT32 a = PrefixOf(rules[r].Name), b = PrefixOf(rules[u].Name);
                distinct = a == b || SlotOf(factor, a) != SlotOf(factor, b);
            }
        }
        if (distinct) {
            return factor;
        }
    }
    return 0;
}

} // namespace rename_scan

// The plan of rules[0, count); Planned is false when they do not fit one.
constexpr RenameScanPlan PlanRenameScan(const RenameRule* rules, UINTN count) {
    using namespace rename_scan;
    RenameScanPlan plan{};
    if (count > MAX_PLAN_RULES) {
        return plan;
    }
    for (UINTN r = 0; r < count; ++r) {
        if (rules[r].Gate == RuleGate::Always) {
            continue;
        }
        UINTN gate = 0;
        while (gate < plan.GateCount && plan.GateOffset[gate] != rules[r].GateOffset) {
            ++gate;
        }
        if (gate == MAX_GATES) {
            return plan;
        }
        if (gate == plan.GateCount) {
            plan.GateOffset[plan.GateCount++] = rules[r].GateOffset;
        }
    }
    plan.HashFactor = FindHashFactor(rules, count);
    if (plan.HashFactor == 0) {
        return plan;
    }
    // Each slot's rules and key (an empty slot is never open, so its key is never compared).
    UINT8 low[SLOTS]{};
    UINT32 used = 0;
    for (UINTN r = 0; r < count; ++r) {
        const RenameRule& rule = rules[r];
        UINTN slot = SlotOf(plan.HashFactor, PrefixOf(rule.Name));
        UINT8 first = static_cast<UINT8>(rule.Name[3]);
        UINT8 last = static_cast<UINT8>(rule.LastName[3]);
        bool fresh = (used >> slot & 1) == 0;
        low[slot] = fresh || first < low[slot] ? first : low[slot];
        // The greatest last character for now; the span once the least is known.
        plan.SlotSpan[slot] = fresh || last > plan.SlotSpan[slot] ? last : plan.SlotSpan[slot];
        plan.SlotKey[slot] = PrefixOf(rule.Name);
        plan.SlotRules[slot] |= static_cast<UINT16>(1u << r);
        used |= UINT32{1} << slot;
    }
    for (UINTN s = 0; s < SLOTS; ++s) {
        plan.SlotKey[s] |= static_cast<UINT32>(low[s]) << 24;
        plan.SlotSpan[s] = static_cast<UINT8>(plan.SlotSpan[s] - low[s]);
    }
    UINTN forms = 0;
    for (UINTN combination = 0; combination < (UINTN{1} << plan.GateCount); ++combination) {
        ScanForm form = MakeForm(rules, count, plan, combination);
        UINTN index = 0;
        while (index < forms && !(plan.Forms[index] == form)) {
            ++index;
        }
        if (index == MAX_FORMS) {
            return plan; // Planned stays false
        }
        plan.Forms[index] = form;
        forms = index == forms ? forms + 1 : forms;
        plan.FormIndex[combination] = static_cast<UINT8>(index);
    }
    plan.Planned = true;
    return plan;
}

template <UINTN N> constexpr RenameScanPlan PlanRenameScan(const RenameRule (&rules)[N]) {
    return PlanRenameScan(rules, N);
}

// The table of rows with their plan (made from the same rows).
template <UINTN N>
constexpr RenameRuleTable RuleTableOf(const RenameRule (&rules)[N], const RenameScanPlan& plan) {
    return {rules, N, &plan};
}
