// The byte-wise AML scan that hides objects by renaming them, and the actions of its rules.
//
// There is no AML parser here: a rule matches where its 4-character name stands, optionally with
// a given opcode a fixed distance before it (NameOp 0x08, MethodOp 0x14 before a one- or two-byte
// package length, OpRegionOp's second byte 0x80; ACPI 6.5, 20.2.5). Every byte an action reads or
// writes lies below the table's own Length.
//
// The scan visits every position in ascending order, but most positions cannot start a match, and
// DSDTs run to hundreds of KiB. So the positions are first filtered 64 bytes at a time with SSE2
// (part of every x86-64 processor): a position is a candidate when its byte is the first character
// of a rule whose gate is open and one more byte fits that rule (its opcode at the rule's distance
// before, or the name's second character after).
//
// Real AML has a candidate every 30 to 60 bytes (the "_" names of Name and Method declarations),
// so about half the blocks hold one, in no pattern a branch predictor can learn. A block's first
// two candidates are therefore tested without a branch each: the open rules' prefixes are hashed
// into a table where each has a slot of its own (the hash factor is searched for when the pass is
// prepared), and one probe with one compare tells whether the name there may be an open rule's.
// Only a block where one may be, or with more than two candidates, takes a branch to the full
// check of its candidates one by one, in order. An action's writes can make or unmake matches
// further on, so after any write the filter starts again at the next position, on the bytes as
// they now stand.
//
// The filter comes in two forms. The exact one tests each rule's pair of bytes. The loose one
// tests the first byte against all the rules' first characters at once, as one masked compare
// (the bits they share), and likewise the byte at each distance against all the values wanted
// there: it lets through more candidates, which the probe turns away, for fewer instructions
// per byte. A pass takes the loose form when its open rules fit it, and the exact one otherwise;
// of the shipped tables' gate combinations only the DSDT's with the processor rule open need the
// exact form. Each form is one copy of the filter loop in the image, sized for the widest plan
// those combinations make; a narrower plan repeats one of its tests, which gives the same result.
#include <emmintrin.h>

#include "driver/acpi/acpi_state.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/config/config_records.h"
#include "driver/core/bytes.h"
#include "driver/core/driver_state.h"
#include "driver/nvs/global_nvs_area.h"

namespace {

// This file is compiled for speed for the filter loop's sake; the code that runs once per pass or
// per action is compiled for size. (The image is built with clang; the host compilers may ignore
// the hint.)
#if defined(__clang__)
#define SIZE_OVER_SPEED __attribute__((minsize, noinline))
#else
#define SIZE_OVER_SPEED __attribute__((noinline))
#endif

constexpr UINTN NAME_SIZE = 4;
constexpr UINT8 HIDDEN_MARK = 'X';

// Sizes of the filter; a rule table beyond them is scanned position by position instead.
constexpr UINTN MAX_PLAN_RULES = 64;
constexpr UINTN MAX_TERMS = 8;
constexpr UINTN MAX_PRIMARY = 3;    // conditions that share the primary first byte
constexpr UINTN MAX_SINGLES = 2;    // other (first byte, condition) pairs
constexpr UINTN MAX_NEAR = 3;       // distinct distances the loose filter tests
constexpr UINTN MAX_LOOSE_BITS = 2; // bits a masked compare may leave out: four values pass
constexpr UINTN SLOT_BITS = 6;
constexpr UINTN PREFIX_SLOTS = UINTN{1} << SLOT_BITS; // a slot for each open prefix, no probing
constexpr UINT32 HASH_TRIES = 64; // factors tried before the table is scanned without a plan
constexpr UINTN BLOCK = 64;

// A byte that must stand at Offset from a candidate position.
struct ByteAt {
    int64_t Offset;
    UINT8 Value;
};
// One way a position can be a candidate: its own byte, and one more byte near it.
struct Term {
    UINT8 First;
    ByteAt Other;
};
// Bytes v with (v & Mask) == Value: a set of byte values that agree on the bits of Mask.
struct MaskedByte {
    int64_t Offset;
    UINT8 Mask;
    UINT8 Value;
};

// The rule table prepared for one pass: gates evaluated (the configuration does not change during
// a scan), the rules of each prefix that has an open one in a slot of their own, and the filter's
// terms. Most rules of a table begin with the same character, so the terms of the commonest first
// byte share its comparison (the primary group); the few others are tested pair by pair (the
// singles).
struct ScanPlan {
    const RenameRule* Rules;
    bool Open[MAX_PLAN_RULES];
    // The rules of each slot's prefix, one bit a rule: in table order from the lowest bit.
    UINT64 SlotRules[PREFIX_SLOTS];
    // A slot's prefix with the least last character of its open rules' names above it, and how
    // far the greatest lies above that one (see NameMayMatch).
    UINT32 SlotKey[PREFIX_SLOTS];
    UINT8 SlotSpan[PREFIX_SLOTS];
    UINT32 HashFactor;
    Term Terms[MAX_TERMS];
    UINTN TermCount;
    UINT8 PrimaryByte;
    ByteAt Primary[MAX_PRIMARY];
    UINTN PrimaryCount;
    Term Singles[MAX_SINGLES];
    UINTN SingleCount;
    // The loose form: the first byte, and the bytes at each distance; at most the last of those
    // sets is wider than one value.
    MaskedByte LooseFirst;
    MaskedByte Near[MAX_NEAR];
    UINTN NearCount;
    bool Loose;
    UINTN Behind; // bytes the filter reads before a position
    bool Filtered;
};

UINT32 PrefixOf(const char* name) {
    return static_cast<UINT32>(static_cast<UINT8>(name[0])) |
           (static_cast<UINT32>(static_cast<UINT8>(name[1])) << 8) |
           (static_cast<UINT32>(static_cast<UINT8>(name[2])) << 16);
}

// The slot of the name that a 4-byte word begins, from its first three bytes: the factor is a
// multiple of 256, so the fourth byte drops out of the product.
inline UINTN SlotOf(const ScanPlan& plan, UINT32 word) {
    return (word * plan.HashFactor) >> (32 - SLOT_BITS);
}

bool GateHolds(const RenameRule& rule) {
    if (rule.Gate == RuleGate::Always) {
        return true;
    }
    UINT8 value = Read8(Config().SystemConfig, rule.GateOffset);
    return rule.Gate == RuleGate::WhenZero ? value == 0 : value != 0;
}

bool SameTerm(const Term& a, const Term& b) {
    return a.First == b.First && a.Other.Offset == b.Other.Offset && a.Other.Value == b.Other.Value;
}

// Splits the terms into the primary group and the singles; false when they do not fit.
bool GroupTerms(ScanPlan& plan) {
    UINTN best = 0;
    plan.PrimaryByte = plan.Terms[0].First; // called with at least one term
    for (UINTN t = 0; t < plan.TermCount; ++t) {
        UINTN count = 0;
        for (UINTN u = 0; u < plan.TermCount; ++u) {
            count += plan.Terms[u].First == plan.Terms[t].First ? 1 : 0;
        }
        if (count > best) {
            best = count;
            plan.PrimaryByte = plan.Terms[t].First;
        }
    }
    plan.PrimaryCount = 0;
    plan.SingleCount = 0;
    for (UINTN t = 0; t < plan.TermCount; ++t) {
        const Term& term = plan.Terms[t];
        if (term.First == plan.PrimaryByte) {
            if (plan.PrimaryCount == MAX_PRIMARY) {
                return false;
            }
            plan.Primary[plan.PrimaryCount++] = term.Other;
        } else {
            if (plan.SingleCount == MAX_SINGLES) {
                return false;
            }
            plan.Singles[plan.SingleCount++] = term;
        }
    }
    return true;
}

// Widens set to admit value as well; false when it would then admit more than four values.
bool Admit(MaskedByte& set, UINT8 value) {
    set.Mask = static_cast<UINT8>(set.Mask & ~(set.Value ^ value));
    set.Value = static_cast<UINT8>(set.Value & set.Mask);
    UINTN free = 0;
    for (UINT8 bit = 1; bit != 0; bit = static_cast<UINT8>(bit << 1)) {
        free += (set.Mask & bit) == 0 ? 1 : 0;
    }
    return free <= MAX_LOOSE_BITS;
}

// The loose form of the terms; false when a set of values would be too wide or there are too
// many distances.
bool LoosenTerms(ScanPlan& plan) {
    plan.LooseFirst = {0, 0xFF, plan.Terms[0].First};
    plan.NearCount = 0;
    for (UINTN t = 0; t < plan.TermCount; ++t) {
        const Term& term = plan.Terms[t];
        if (!Admit(plan.LooseFirst, term.First)) {
            return false;
        }
        UINTN n = 0;
        while (n < plan.NearCount && plan.Near[n].Offset != term.Other.Offset) {
            ++n;
        }
        if (n == plan.NearCount) {
            if (n == MAX_NEAR) {
                return false;
            }
            plan.Near[plan.NearCount++] = {term.Other.Offset, 0xFF, term.Other.Value};
        } else if (!Admit(plan.Near[n], term.Other.Value)) {
            return false;
        }
    }
    // The loop masks only the last set: a wider one goes there, and two wider ones do not fit.
    UINTN wide = plan.NearCount;
    for (UINTN n = 0; n < plan.NearCount; ++n) {
        if (plan.Near[n].Mask != 0xFF) {
            if (wide != plan.NearCount) {
                return false;
            }
            wide = n;
        }
    }
    if (wide != plan.NearCount) {
        MaskedByte swap = plan.Near[wide];
        plan.Near[wide] = plan.Near[plan.NearCount - 1];
        plan.Near[plan.NearCount - 1] = swap;
    }
    return true;
}

// False when the rule table does not fit a plan; the caller then uses the plain scan.
SIZE_OVER_SPEED bool Prepare(const RenameRuleTable& rules, ScanPlan& plan) {
    if (rules.Count > MAX_PLAN_RULES) {
        return false;
    }
    plan.Rules = rules.Rows;
    plan.TermCount = 0;
    plan.Behind = 0;
    plan.Filtered = true;
    plan.Loose = false;
    for (UINTN r = 0; r < rules.Count; ++r) {
        plan.Open[r] = GateHolds(rules.Rows[r]);
    }
    // A hash factor that gives each prefix with an open rule a slot of its own, so that a look-up
    // is one probe; a prefix with no open rule is left out, since no name of it can lead to an
    // action in this pass. While searching, a slot's key holds the prefix that took it.
    static_assert(PREFIX_SLOTS <= 64 && MAX_PLAN_RULES <= 64, "slots and rules are 64-bit masks");
    UINT64 used = 0;
    plan.HashFactor = 0;
    for (UINT32 attempt = 0; attempt < HASH_TRIES && plan.HashFactor == 0; ++attempt) {
        plan.HashFactor = ((0x9E3779B1u + attempt * 0x6A09E668u) | 1) << 8;
        used = 0;
        for (UINTN r = 0; r < rules.Count; ++r) {
            UINT32 prefix = PrefixOf(rules.Rows[r].Name);
            UINTN slot = SlotOf(plan, prefix);
            if (!plan.Open[r]) {
                continue;
            }
            if ((used >> slot & 1) != 0 && plan.SlotKey[slot] != prefix) {
                plan.HashFactor = 0;
            }
            plan.SlotKey[slot] = prefix;
            used |= UINT64{1} << slot;
        }
    }
    if (plan.HashFactor == 0) {
        return false;
    }
    // Each slot's rules, and its key: the prefix with the least last character of its open rules
    // above it, and how far their greatest lies above that one (see NameMayMatch). An empty slot
    // gets the prefix of one in use, which no word that hashes to it can equal (with no slot in
    // use the pass ends before a look-up).
    UINT8 low[PREFIX_SLOTS];
    for (UINTN s = 0; s < PREFIX_SLOTS; ++s) {
        plan.SlotRules[s] = 0;
        low[s] = 0xFF;
        plan.SlotSpan[s] = 0;
    }
    for (UINTN r = 0; r < rules.Count; ++r) {
        const RenameRule& rule = rules.Rows[r];
        UINTN slot = SlotOf(plan, PrefixOf(rule.Name));
        if ((used >> slot & 1) == 0 || plan.SlotKey[slot] != PrefixOf(rule.Name)) {
            continue;
        }
        plan.SlotRules[slot] |= UINT64{1} << r;
        UINT8 first = static_cast<UINT8>(rule.Name[3]);
        UINT8 last = static_cast<UINT8>(rule.LastName[3]);
        low[slot] = plan.Open[r] && first < low[slot] ? first : low[slot];
        // The greatest last character for now; the span once the least is known.
        plan.SlotSpan[slot] =
            plan.Open[r] && last > plan.SlotSpan[slot] ? last : plan.SlotSpan[slot];
    }
    UINT32 spare = used != 0 ? plan.SlotKey[__builtin_ctzll(used)] : 0;
    for (UINTN s = 0; s < PREFIX_SLOTS; ++s) {
        bool inUse = (used >> s & 1) != 0;
        plan.SlotKey[s] = inUse ? plan.SlotKey[s] | (static_cast<UINT32>(low[s]) << 24) : spare;
        plan.SlotSpan[s] = inUse ? static_cast<UINT8>(plan.SlotSpan[s] - low[s]) : 0;
    }
    for (UINTN r = 0; r < rules.Count; ++r) {
        const RenameRule& rule = rules.Rows[r];
        if (!plan.Open[r]) {
            continue; // this rule cannot act anywhere in this pass
        }
        // The opcode the rule tests, or else the name's second character.
        Term term = {static_cast<UINT8>(rule.Name[0]),
                     rule.Distance != 0 ? ByteAt{-static_cast<int64_t>(rule.Distance), rule.Opcode}
                                        : ByteAt{1, static_cast<UINT8>(rule.Name[1])}};
        bool known = false;
        for (UINTN t = 0; t < plan.TermCount; ++t) {
            known = known || SameTerm(plan.Terms[t], term);
        }
        if (!known && plan.TermCount == MAX_TERMS) {
            plan.Filtered = false;
        } else if (!known) {
            plan.Terms[plan.TermCount++] = term;
        }
        if (rule.Distance > plan.Behind) {
            plan.Behind = rule.Distance;
        }
    }
    if (plan.Filtered && plan.TermCount != 0) {
        plan.Loose = LoosenTerms(plan);
        plan.Filtered = plan.Loose || GroupTerms(plan);
    }
    return true;
}

// Renames every "_DEP" that begins within the window after a processor name.
bool HideProcessorDependencies(UINT8* table, UINTN length, UINTN p) {
    bool wrote = false;
    for (UINTN q = p; q <= p + PROCESSOR_DEPENDENCY_WINDOW && q + NAME_SIZE <= length; ++q) {
        if (Read32(table, q) == FourCc("_DEP")) {
            Write8(table, q, HIDDEN_MARK);
            wrote = true;
        }
    }
    return wrote;
}

// OperationRegion (GNVS, SystemMemory, DWordConst, WordConst): the offset and length are written
// only where those exact encodings stand, so that a region encoded otherwise is not overwritten
// across its neighbouring opcodes.
bool FixNvsRegion(UINT8* table, UINTN length, UINTN p) {
    if (p + NVS_REGION_LENGTH + 2 > length ||
        table[p + NVS_REGION_OFFSET - 1] != AML_DWORD_PREFIX ||
        table[p + NVS_REGION_LENGTH - 1] != AML_WORD_PREFIX) {
        return false;
    }
    Write32(table, p + NVS_REGION_OFFSET, static_cast<UINT32>(Driver().NvsProtocol.Area));
    Write16(table, p + NVS_REGION_LENGTH, static_cast<UINT16>(GLOBAL_NVS_AREA_SIZE));
    Acpi().NvsRegionFixed = true;
    return true;
}

// Out of line: actions are rare, and the filter's constants stay in registers around the rest.
SIZE_OVER_SPEED bool ApplyAction(const RenameRule& rule, UINT8* table, UINTN length, UINTN p,
                                 bool& pending) {
    switch (rule.Action) {
    case RuleAction::Rename:
        Write8(table, p, HIDDEN_MARK);
        return true;
    case RuleAction::RenameAndSetPending:
        Write8(table, p, HIDDEN_MARK);
        pending = true;
        return true;
    case RuleAction::RenameIfPendingAndClear:
        if (!pending) {
            return false;
        }
        Write8(table, p, HIDDEN_MARK);
        pending = false;
        return true;
    case RuleAction::HideProcessorDependencies:
        return HideProcessorDependencies(table, length, p);
    case RuleAction::FixNvsRegion:
        return FixNvsRegion(table, length, p);
    }
    return false;
}

// Whether the name at p (p + 4 <= length) may be one of an open rule's: its prefix is a slot's
// and its last character lies in the range of the slot's open rules. Without a branch: word - key
// is 0 in its low three bytes only for the slot's own prefix, and then holds in its top byte how
// far the last character lies above the group's least; rotated, it is at most the span only then.
inline bool NameMayMatch(const ScanPlan& plan, const UINT8* table, UINTN p) {
    UINT32 word = Read32(table, p);
    UINTN slot = SlotOf(plan, word);
    UINT32 distance = word - plan.SlotKey[slot];
    return ((distance << 8) | (distance >> 24)) <= plan.SlotSpan[slot];
}

// The full check of one position (p + 4 <= length): the first rule in table order whose name
// stands at p decides; its opcode test and gate must hold. True when the table was written.
inline __attribute__((always_inline)) bool CheckPosition(const ScanPlan& plan, UINT8* table,
                                                         UINTN length, UINTN p, bool& pending) {
    if (!NameMayMatch(plan, table, p)) {
        return false;
    }
    UINT8 last = table[p + NAME_SIZE - 1];
    for (UINT64 group = plan.SlotRules[SlotOf(plan, Read32(table, p))]; group != 0;
         group &= group - 1) {
        UINTN r = __builtin_ctzll(group);
        const RenameRule& rule = plan.Rules[r];
        if (last < static_cast<UINT8>(rule.Name[3]) ||
            last > static_cast<UINT8>(rule.LastName[3])) {
            continue;
        }
        // Names of one table are distinct, so the first match is the only one.
        bool opcodeHolds =
            rule.Distance == 0 || (p >= rule.Distance && table[p - rule.Distance] == rule.Opcode);
        return opcodeHolds && plan.Open[r] && ApplyAction(rule, table, length, p, pending);
    }
    return false;
}

// The full check of a block's candidates in ascending order; out of line, as few blocks need it.
// Returns where the scan goes on: after the block, or right after a position whose action wrote to
// the table, since the filter's view of what follows may then be out of date.
SIZE_OVER_SPEED UINTN CheckCandidates(const ScanPlan& plan, UINT8* table, UINTN length, UINTN block,
                                      UINT64 mask, bool& pending) {
    for (; mask != 0; mask &= mask - 1) {
        UINTN candidate = block + __builtin_ctzll(mask);
        if (CheckPosition(plan, table, length, candidate, pending)) {
            return candidate + 1;
        }
    }
    return block + BLOCK;
}

inline __m128i BytesAt(const UINT8* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The exact form's constants, held in registers for the whole run of blocks. Missing primary
// conditions and singles repeat the first one (with no singles, a single is made of the primary
// byte and its first condition).
struct Filter {
    __m128i primaryByte;
    __m128i primaryWant[MAX_PRIMARY];
    int64_t primaryOffset[MAX_PRIMARY];
    __m128i singleByte[MAX_SINGLES];
    __m128i singleWant[MAX_SINGLES];
    int64_t singleOffset[MAX_SINGLES];

    explicit Filter(const ScanPlan& plan) {
        primaryByte = _mm_set1_epi8(static_cast<char>(plan.PrimaryByte));
        for (UINTN i = 0; i < MAX_PRIMARY; ++i) {
            const ByteAt& near = plan.Primary[i < plan.PrimaryCount ? i : 0];
            primaryWant[i] = _mm_set1_epi8(static_cast<char>(near.Value));
            primaryOffset[i] = near.Offset;
        }
        for (UINTN i = 0; i < MAX_SINGLES; ++i) {
            Term single = i < plan.SingleCount ? plan.Singles[i]
                          : plan.SingleCount   ? plan.Singles[0]
                                               : Term{plan.PrimaryByte, plan.Primary[0]};
            singleByte[i] = _mm_set1_epi8(static_cast<char>(single.First));
            singleWant[i] = _mm_set1_epi8(static_cast<char>(single.Other.Value));
            singleOffset[i] = single.Other.Offset;
        }
    }

    // The candidates among the 16 positions at `at`, one byte lane each.
    __m128i Candidates16(const UINT8* at) const {
        __m128i bytes = BytesAt(at);
        __m128i fits = _mm_cmpeq_epi8(BytesAt(at + primaryOffset[0]), primaryWant[0]);
        for (UINTN i = 1; i < MAX_PRIMARY; ++i) {
            fits =
                _mm_or_si128(fits, _mm_cmpeq_epi8(BytesAt(at + primaryOffset[i]), primaryWant[i]));
        }
        __m128i found = _mm_and_si128(_mm_cmpeq_epi8(bytes, primaryByte), fits);
        for (UINTN i = 0; i < MAX_SINGLES; ++i) {
            found = _mm_or_si128(
                found, _mm_and_si128(_mm_cmpeq_epi8(bytes, singleByte[i]),
                                     _mm_cmpeq_epi8(BytesAt(at + singleOffset[i]), singleWant[i])));
        }
        return found;
    }
};

// The loose form's constants; the first byte and the last distance are masked (a mask of all ones
// where the set is one value). Missing distances repeat the first one, so that the plan's last
// set, the one that may be wide, stays last: a set tested unmasked admits a part of what it does
// masked, so the result is the same.
struct LooseFilter {
    __m128i firstMask;
    __m128i firstWant;
    __m128i lastMask;
    __m128i nearWant[MAX_NEAR];
    int64_t nearOffset[MAX_NEAR];

    explicit LooseFilter(const ScanPlan& plan) {
        firstMask = _mm_set1_epi8(static_cast<char>(plan.LooseFirst.Mask));
        firstWant = _mm_set1_epi8(static_cast<char>(plan.LooseFirst.Value));
        UINTN missing = MAX_NEAR - plan.NearCount;
        for (UINTN i = 0; i < MAX_NEAR; ++i) {
            const MaskedByte& near = plan.Near[i < missing ? 0 : i - missing];
            nearWant[i] = _mm_set1_epi8(static_cast<char>(near.Value));
            nearOffset[i] = near.Offset;
            if (i == MAX_NEAR - 1) {
                lastMask = _mm_set1_epi8(static_cast<char>(near.Mask));
            }
        }
    }

    __m128i Near(const UINT8* at, UINTN i) const {
        __m128i bytes = BytesAt(at + nearOffset[i]);
        if (i == MAX_NEAR - 1) {
            bytes = _mm_and_si128(bytes, lastMask);
        }
        return _mm_cmpeq_epi8(bytes, nearWant[i]);
    }

    __m128i Candidates16(const UINT8* at) const {
        __m128i fits = Near(at, 0);
        for (UINTN i = 1; i < MAX_NEAR; ++i) {
            fits = _mm_or_si128(fits, Near(at, i));
        }
        __m128i first = _mm_cmpeq_epi8(_mm_and_si128(BytesAt(at), firstMask), firstWant);
        return _mm_and_si128(first, fits);
    }
};

inline UINT64 Mask16(__m128i v) {
    return static_cast<UINT32>(_mm_movemask_epi8(v)) & 0xFFFFu;
}

// The filtered part of the scan, from position `from` (at least Behind), block by block: a block
// whose candidates may hold an open rule's name has them checked in ascending order, and the scan
// goes on after the block, or right after a position whose action wrote to the table. It stops
// where a block and the name that starts at its last position would no longer lie below the
// table's end (which also covers the one byte read after a position), and returns that position.
template <typename FilterForm>
UINTN ScanFiltered(const ScanPlan& plan, UINT8* table, UINTN length, UINTN from, bool& pending) {
    constexpr UINTN REACH = BLOCK + NAME_SIZE - 1; // bytes a block's positions read from its start
    if (length < REACH || from > length - REACH) {
        return from;
    }
    const FilterForm filter(plan);
    const UINT8* at = table + from;
    const UINT8* const last = table + (length - REACH); // the last block that fits
    while (at <= last) {
        __m128i c0 = filter.Candidates16(at);
        __m128i c1 = filter.Candidates16(at + 16);
        __m128i c2 = filter.Candidates16(at + 32);
        __m128i c3 = filter.Candidates16(at + 48);
        // The block's mask at once: a block has candidates often enough that testing for any
        // first and building the mask after costs more.
        UINT64 mask = Mask16(c0) | (Mask16(c1) << 16) | (Mask16(c2) << 32) | (Mask16(c3) << 48);
        // The first two candidates at once, without a branch each; the block's last position
        // stands in for a missing one (a position that is no candidate may be tested: it only
        // sends the block to the full check, which tests the candidates alone). The full check
        // skips the candidates the quick test turned away before the first it did not.
        constexpr UINT64 STAND_IN = UINT64{1} << (BLOCK - 1);
        UINT64 second = mask & (mask - 1);
        UINT64 third = second & (second - 1);
        UINTN block = static_cast<UINTN>(at - table);
        bool firstMay = NameMayMatch(plan, table, block + __builtin_ctzll(mask | STAND_IN));
        bool secondMay = NameMayMatch(plan, table, block + __builtin_ctzll(second | STAND_IN));
        UINTN attention = static_cast<UINTN>(firstMay) | static_cast<UINTN>(secondMay) |
                          static_cast<UINTN>(third != 0);
        at = __builtin_expect(attention == 0, 1)
                 ? at + BLOCK
                 : table + CheckCandidates(plan, table, length, block,
                                           firstMay    ? mask
                                           : secondMay ? second
                                                       : third,
                                           pending);
    }
    return static_cast<UINTN>(at - table);
}

// Rule tables too large for a plan, or whose prefixes no hash factor tried gives slots of their
// own: every position, every rule in turn.
SIZE_OVER_SPEED void ScanEveryPosition(UINT8* table, UINTN length, const RenameRuleTable& rules) {
    bool pending = false;
    for (UINTN p = 0; p + NAME_SIZE <= length; ++p) {
        for (UINTN r = 0; r < rules.Count; ++r) {
            const RenameRule& rule = rules.Rows[r];
            UINT32 word = Read32(table, p);
            UINT8 last = static_cast<UINT8>(word >> 24);
            if ((word & 0x00FFFFFFu) != PrefixOf(rule.Name) ||
                last < static_cast<UINT8>(rule.Name[3]) ||
                last > static_cast<UINT8>(rule.LastName[3])) {
                continue;
            }
            bool opcodeHolds = rule.Distance == 0 ||
                               (p >= rule.Distance && table[p - rule.Distance] == rule.Opcode);
            if (opcodeHolds && GateHolds(rule)) {
                ApplyAction(rule, table, length, p, pending);
            }
            break;
        }
    }
}

// The positions the filter does not cover, checked one by one: those of a table no plan fits, or
// whose look-behind would start before the table, or too near its end for a block.
SIZE_OVER_SPEED void CheckEachPosition(const ScanPlan& plan, UINT8* table, UINTN length, UINTN from,
                                       UINTN to, bool& pending) {
    UINTN end = length < NAME_SIZE ? 0 : length - NAME_SIZE + 1; // positions whose name fits
    end = to < end ? to : end;
    for (UINTN p = from; p < end;) {
        UINTN count = end - p < BLOCK ? end - p : BLOCK;
        UINTN next =
            CheckCandidates(plan, table, length, p, ~UINT64{0} >> (BLOCK - count), pending);
        p = next < p + count ? next : p + count;
    }
}

} // namespace

void ApplyRenameRules(UINT8* Table, const RenameRuleTable& Rules) {
    UINTN length = Read32(Table, ACPI_HEADER_LENGTH);
    ScanPlan plan;
    if (!Prepare(Rules, plan)) {
        ScanEveryPosition(Table, length, Rules);
        return;
    }
    if (plan.TermCount == 0) {
        return; // every gate is closed: no rule can act
    }
    // Set when "_EJ0" is hidden, used up by the next hidden "_STA"; lives for one pass.
    bool pending = false;
    UINTN p = 0;
    if (plan.Filtered) {
        CheckEachPosition(plan, Table, length, 0, plan.Behind, pending);
        p = plan.Behind;
        p = plan.Loose ? ScanFiltered<LooseFilter>(plan, Table, length, p, pending)
                       : ScanFiltered<Filter>(plan, Table, length, p, pending);
    }
    CheckEachPosition(plan, Table, length, p, length, pending);
}
