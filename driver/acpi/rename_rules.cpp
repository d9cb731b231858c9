// The byte-wise AML scan that hides objects by renaming them, and the actions of its rules.
//
// There is no AML parser here: a rule matches where its 4-character name stands, optionally with
// a given opcode a fixed distance before it (NameOp 0x08, MethodOp 0x14 before a one- or two-byte
// package length, OpRegionOp's second byte 0x80; ACPI 6.5, 20.2.5). Every byte an action reads or
// writes lies below the table's own Length: the table comes as a bounded view of that Length,
// checked once, and the scan reads its bytes directly, keeping below the length itself.
//
// The scan visits every position in ascending order, but most positions cannot start a match, and
// DSDTs run to hundreds of KiB. So the positions are first filtered 64 bytes at a time with SSE2
// (part of every x86-64 processor): a position is a candidate when its byte is the first character
// of a rule whose gate is open and one more byte fits that rule (its opcode at the rule's distance
// before, or the name's second character after).
//
// Real AML has a candidate every 100 to 150 bytes (the "_" names of Name and Method declarations),
// so about a quarter of the blocks hold one, in no pattern a branch predictor can learn. A block
// without one is passed at once; a block's first two candidates are tested without a branch
// each: the rules' prefixes are hashed into a table where each has a slot of its own (the hash
// factor is searched for when the rule table is compiled: rename_scan_plan.h), and one probe with
// one compare tells whether the name there may be an open rule's. Only a block where one may be,
// or with more than two candidates, takes a branch to the full check of its candidates one by
// one, in order. An action's writes can make or unmake matches
// further on, so after any write the filter starts again at the next position, on the bytes as
// they now stand.
//
// The plan holds a form for each combination of the gates, so a pass reads its gate bytes and
// prepares nothing. The filter comes in two forms. The exact one tests each rule's pair of bytes.
// The loose one tests the first byte against all the rules' first characters at once, as one masked
// compare (the bits they share), and likewise the byte at each distance against all the values
// wanted there: it lets through more candidates, which the probe turns away, for fewer instructions
// per byte. A pass takes the loose form when its open rules fit it, and the exact one otherwise;
// of the shipped tables' gate combinations only the DSDT's with the processor rule open need the
// exact form. Each form is one copy of the filter loop in the image, sized for the widest plan
// those combinations make; a narrower plan repeats one of its tests, which gives the same result.
#include <emmintrin.h>

#include "driver/acpi/acpi_state.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/acpi/rename_scan_plan.h"
#include "driver/config/config_records.h"
#include "driver/core/byte_view.h"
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

using namespace rename_scan;

constexpr UINT8 HIDDEN_MARK = 'X';
constexpr UINTN BLOCK = 64;

// A pass: the table's plan and the form its gates pick.
struct Pass {
    const RenameRule* Rules;
    const RenameScanPlan& Plan;
    const ScanForm& Form;
    UINT16 OpenRules;
    UINT32 OpenSlots;
    UINT32 IdleSlots;
    // The slots a name may be looked up in: while no "_EJ0" is pending, a rule that acts only
    // then cannot act, and a slot of such rules alone is closed.
    UINT32 SlotsFor(bool pending) const { return pending ? OpenSlots : IdleSlots; }
};

bool GateHolds(const RenameRule& rule) {
    if (rule.Gate == RuleGate::Always) {
        return true;
    }
    UINT8 value = Read8(Config().SystemConfig, rule.GateOffset);
    return rule.Gate == RuleGate::WhenZero ? value == 0 : value != 0;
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

// Whether the name at p (p + 4 <= length) may be one of an open rule's: its prefix is an open
// slot's and its last character lies in the range of the slot's rules. Without a branch: word -
// key is 0 in its low three bytes only for the slot's own prefix, and then holds in its top byte
// how far the last character lies above the group's least; rotated, it is at most the span only
// then.
inline bool NameMayMatch(const Pass& pass, UINT32 slots, const UINT8* table, UINTN p) {
    UINT32 word = Read32(table, p);
    UINTN slot = SlotOf(pass.Plan.HashFactor, word);
    UINT32 distance = word - pass.Plan.SlotKey[slot];
    bool inRange = ((distance << 8) | (distance >> 24)) <= pass.Plan.SlotSpan[slot];
    return inRange & ((slots >> slot & 1) != 0);
}

// The full check of one position (p + 4 <= length): the first rule in table order whose name
// stands at p decides; its opcode test and gate must hold. True when the table was written.
inline __attribute__((always_inline)) bool CheckPosition(const Pass& pass, UINT8* table,
                                                         UINTN length, UINTN p, bool& pending) {
    if (!NameMayMatch(pass, pass.SlotsFor(pending), table, p)) {
        return false;
    }
    UINT8 last = table[p + NAME_SIZE - 1];
    for (UINTN group = pass.Plan.SlotRules[SlotOf(pass.Plan.HashFactor, Read32(table, p))];
         group != 0; group &= group - 1) {
        UINTN r = __builtin_ctzll(group);
        const RenameRule& rule = pass.Rules[r];
        if (last < static_cast<UINT8>(rule.Name[3]) ||
            last > static_cast<UINT8>(rule.LastName[3])) {
            continue;
        }
        // Names of one table are distinct, so the first match is the only one.
        bool opcodeHolds =
            rule.Distance == 0 || (p >= rule.Distance && table[p - rule.Distance] == rule.Opcode);
        bool open = (pass.OpenRules >> r & 1) != 0;
        return opcodeHolds && open && ApplyAction(rule, table, length, p, pending);
    }
    return false;
}

// The full check of a block's candidates in ascending order; out of line, as few blocks need it.
// Returns where the scan goes on: after the block, or right after a position whose action wrote to
// the table, since the filter's view of what follows may then be out of date.
SIZE_OVER_SPEED UINTN CheckCandidates(const Pass& pass, UINT8* table, UINTN length, UINTN block,
                                      UINT64 mask, bool& pending) {
    for (; mask != 0; mask &= mask - 1) {
        UINTN candidate = block + __builtin_ctzll(mask);
        if (CheckPosition(pass, table, length, candidate, pending)) {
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

    explicit Filter(const ScanForm& plan) {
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

    explicit LooseFilter(const ScanForm& plan) {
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
UINTN ScanFiltered(const Pass& pass, UINT8* table, UINTN length, UINTN from, bool& pending) {
    constexpr UINTN REACH = BLOCK + NAME_SIZE - 1; // bytes a block's positions read from its start
    if (length < REACH || from > length - REACH) {
        return from;
    }
    const FilterForm filter(pass.Form);
    const UINT8* at = table + from;
    const UINT8* const last = table + (length - REACH); // the last block that fits
    UINT32 slots = pass.SlotsFor(pending); // changes only with an action, in the full check
    while (at <= last) {
        __m128i c0 = filter.Candidates16(at);
        __m128i c1 = filter.Candidates16(at + 16);
        __m128i c2 = filter.Candidates16(at + 32);
        __m128i c3 = filter.Candidates16(at + 48);
        // The block's mask at once: a block has candidates often enough that testing for any
        // first and building the mask after costs more.
        UINT64 mask = Mask16(c0) | (Mask16(c1) << 16) | (Mask16(c2) << 32) | (Mask16(c3) << 48);
        if (mask == 0) {
            at += BLOCK;
            continue;
        }
        // The first two candidates at once, without a branch each; the block's last position
        // stands in for a missing one (a position that is no candidate may be tested: it only
        // sends the block to the full check, which tests the candidates alone). The full check
        // skips the candidates the quick test turned away before the first it did not.
        constexpr UINT64 STAND_IN = UINT64{1} << (BLOCK - 1);
        UINT64 second = mask & (mask - 1);
        UINT64 third = second & (second - 1);
        UINTN block = static_cast<UINTN>(at - table);
        bool firstMay = NameMayMatch(pass, slots, table, block + __builtin_ctzll(mask | STAND_IN));
        bool secondMay =
            NameMayMatch(pass, slots, table, block + __builtin_ctzll(second | STAND_IN));
        UINTN attention = static_cast<UINTN>(firstMay) | static_cast<UINTN>(secondMay) |
                          static_cast<UINTN>(third != 0);
        if (__builtin_expect(attention == 0, 1)) {
            at += BLOCK;
            continue;
        }
        at = table + CheckCandidates(pass, table, length, block,
                                     firstMay    ? mask
                                     : secondMay ? second
                                                 : third,
                                     pending);
        slots = pass.SlotsFor(pending);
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
SIZE_OVER_SPEED void CheckEachPosition(const Pass& pass, UINT8* table, UINTN length, UINTN from,
                                       UINTN to, bool& pending) {
    UINTN end = length < NAME_SIZE ? 0 : length - NAME_SIZE + 1; // positions whose name fits
    end = to < end ? to : end;
    for (UINTN p = from; p < end;) {
        UINTN count = end - p < BLOCK ? end - p : BLOCK;
        UINTN next =
            CheckCandidates(pass, table, length, p, ~UINT64{0} >> (BLOCK - count), pending);
        p = next < p + count ? next : p + count;
    }
}

} // namespace

void ApplyRenameRules(MutableByteView Table, const RenameRuleTable& Rules) {
    // The view's bounds are the scan's: every read and write below keeps inside [0, length).
    UINT8* table = Table.Data();
    UINTN length = Table.Length();
    if (Rules.Plan == nullptr || !Rules.Plan->Planned) {
        ScanEveryPosition(table, length, Rules);
        return;
    }
    // The gates as the configuration holds them for the whole pass: bit i of the form's index is
    // set when the plan's gate byte i is not 0.
    const RenameScanPlan& plan = *Rules.Plan;
    UINTN combination = 0;
    // Gate offsets lie inside SystemConfig: the rule tables prove it (GatesInsideSystemConfig).
    for (UINTN gate = 0; gate < plan.GateCount; ++gate) {
        combination |= static_cast<UINTN>(Read8(Config().SystemConfig, plan.GateOffset[gate]) != 0)
                       << gate;
    }
    const Pass pass = {Rules.Rows,
                       plan,
                       plan.Forms[plan.FormIndex[combination]],
                       plan.OpenRules[combination],
                       plan.OpenSlots[combination],
                       plan.IdleSlots[combination]};
    if (pass.Form.TermCount == 0) {
        return; // every gate is closed: no rule can act
    }
    // Set when "_EJ0" is hidden, used up by the next hidden "_STA"; lives for one pass.
    bool pending = false;
    UINTN p = 0;
    if (pass.Form.Filtered) {
        CheckEachPosition(pass, table, length, 0, pass.Form.Behind, pending);
        p = pass.Form.Behind;
        p = pass.Form.Loose ? ScanFiltered<LooseFilter>(pass, table, length, p, pending)
                            : ScanFiltered<Filter>(pass, table, length, p, pending);
    }
    CheckEachPosition(pass, table, length, p, length, pending);
}
