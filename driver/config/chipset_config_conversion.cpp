// ChipsetConfig from "Setup": defaults, then the user's choices over them. The per-entry arrays
// use as many entries as the running chipset has; the entries past its count stay zero.
#include "driver/chipset/chipset_identity.h"
#include "driver/config/conversion_tables.h"
#include "driver/config/hook_lists.h"
#include "driver/config/record_tables.h"

namespace {

using namespace records;

// Fixed defaults. Every other byte stays 0 unless an array default sets it.
// clang-format off
constexpr ValueRow CHIPSET_CONFIG_DEFAULTS[] = {
    //   first  last   width value
    Each(0x008, 0x008, 1, 1),
    Each(0x00B, 0x00B, 1, 1),
    Each(0x00D, 0x00D, 1, 1),
    Each(0x00F, 0x012, 1, 1),
    Each(0x015, 0x015, 1, 1),
    Each(0x01A, 0x01A, 1, 1),
    Each(0x01C, 0x01C, 1, 1),
    Each(0x020, 0x020, 1, 1),
    Each(0x022, 0x022, 1, 1),
    Each(0x023, 0x023, 1, 0xFF),
    Each(0x024, 0x024, 1, 1),
    Each(0x044, 0x045, 1, 1),
    Each(0x047, 0x047, 1, 1),
    Each(0x082, 0x08B, 1, 1),
    Each(0x08F, 0x08F, 1, 1),
    Each(0x350, 0x350, 1, 1),
    Each(0x352, 0x352, 1, 6),
    Each(0x353, 0x353, 1, 4),
    Each(0x354, 0x354, 1, 8),
    Each(0x355, 0x355, 1, 2),
    Each(0x356, 0x356, 1, 0xA),
    Each(0x357, 0x35B, 1, 2),
    Each(0x554, 0x554, 1, 1),
    Each(0x556, 0x556, 1, 2),
    Each(0x557, 0x557, 1, 1),
    Each(0x55D, 0x55D, 1, 2),
    Each(0x55E, 0x55E, 1, 4),
    Each(0x562, 0x562, 1, 2),
    Each(0x66C, 0x66C, 1, 1),
    Each(0x66E, 0x66E, 1, 1),
    Each(0x673, 0x679, 1, 1),
    Each(0x67A, 0x67B, 2, 0xBBBB),
    Each(0x67C, 0x67D, 2, 0xBBBB),
    Each(0x67E, 0x67F, 2, 0xCCCC),
    Each(0x680, 0x682, 1, 0xE),
    Each(0x683, 0x685, 1, 0xD),
    Each(0x686, 0x687, 1, 0xA),
    Each(0x688, 0x688, 1, 9),
    Each(0x689, 0x689, 1, 0xA),
    Each(0x68A, 0x68B, 1, 1),
    Each(0x68D, 0x68D, 1, 1),
    Each(0x68F, 0x68F, 1, 1),
    Each(0x6A1, 0x6A2, 1, 1),
    Each(0x6A9, 0x6A9, 1, 1),
    Each(0x6AC, 0x6AC, 1, 1),
    Each(0x6AD, 0x6AD, 1, 0xE),
    Each(0x6B4, 0x6B5, 1, 1),
    Each(0x6B8, 0x6B8, 1, 1),
    Each(0x6BA, 0x6BC, 1, 1),
    Each(0x6BE, 0x6BE, 1, 1),
    Each(0x6C0, 0x6C0, 1, 1),
    Each(0x6CA, 0x6CA, 1, 1),
    Each(0x6CC, 0x6CC, 1, 1),
    Each(0x6D1, 0x6D1, 1, 1),
    Each(0x6D5, 0x6D5, 1, 2),
    Each(0x6D7, 0x6D8, 2, 0x210),
    Each(0x6D9, 0x6DA, 2, 0x280),
    Each(0x6DB, 0x6DC, 2, 0x1E),
    Each(0x6DD, 0x6DE, 2, 0x80),
    Each(0x6DF, 0x6E0, 2, 0xA0),
    Each(0x6E1, 0x6E2, 2, 0x1E),
    Each(0x6E3, 0x6E4, 2, 0x30),
    Each(0x6E5, 0x6E6, 2, 0x40),
    Each(0x6E7, 0x6E8, 2, 0x1E),
    Each(0x6E9, 0x6EA, 2, 0xC8),
    Each(0x6EB, 0x6EC, 2, 0x7D0),
    Each(0x6ED, 0x6EE, 2, 0xC8),
    Each(0x6EF, 0x6F0, 2, 0x7D0),
    Each(0x6F1, 0x6F2, 2, 0xC8),
    Each(0x6F3, 0x6F4, 2, 0xC8),
    Each(0x6F8, 0x6FA, 1, 1),
    Each(0x704, 0x704, 1, 1),
    Each(0x70A, 0x70B, 1, 1),
    Each(0x70C, 0x70C, 1, 2),
    Each(0x70D, 0x70D, 1, 3),
    Each(0x711, 0x711, 1, 1),
    Each(0x712, 0x712, 1, 2),
    Each(0x713, 0x713, 1, 3),
    Each(0x734, 0x734, 1, 0x37),
    Each(0x735, 0x735, 1, 0x47),
    Each(0x736, 0x736, 1, 0x4B),
    Each(0x737, 0x737, 1, 0x64),
    Each(0x738, 0x738, 1, 0x5F),
    Each(0x739, 0x739, 1, 0x77),
    Each(0x73A, 0x73A, 1, 1),
    Each(0x73B, 0x73B, 1, 5),
    Each(0x73C, 0x73C, 1, 0xA),
    Each(0x73D, 0x73D, 1, 1),
    Each(0x73F, 0x743, 1, 1),
    Each(0x747, 0x747, 1, 0x48),
    Each(0x748, 0x748, 1, 0x41),
    Each(0x74C, 0x74D, 1, 1),
    Each(0x74F, 0x74F, 1, 1),
    Each(0x754, 0x754, 1, 1),
    Each(0x755, 0x755, 1, 2),
};
// clang-format on

// The group arrays: the default of each entry in use, and where its copy comes from.
// clang-format off
constexpr ArrayRow CHIPSET_CONFIG_GROUPS[] = {
    //    array  width count                   default source  one for all
    Array(0x028, 1, EntryCount::Group16Of12, 1, 0x8F0),
    Array(0x038, 1, EntryCount::Group10Of6, 1, 0x900),
    Array(0x049, 1, EntryCount::Group8Of3, 1, 0x910),
    Array(0x051, 1, EntryCount::Group8Of3, 0, 0x918),
    Array(0x059, 1, EntryCount::Group8Of3, 1, 0x920),
    Array(0x061, 1, EntryCount::Group8Of3, 0, 0x928),
    Array(0x069, 1, EntryCount::Group8Of3, 0, 0x930),
    Array(0x071, 1, EntryCount::Group8Of3, 0, 0x938),
    Array(0x079, 1, EntryCount::Group8Of3, 0, 0x940),
    Array(0x092, 1, EntryCount::Group8Of3, 0, 0x958),
    Array(0x09A, 1, EntryCount::Group8Of3, 0, 0x960),
    Array(0x0A2, 2, EntryCount::Group8Of3, 0x271, 0x968),
    Array(0x0B2, 1, EntryCount::Group8Of3, 0xF, 0x978),
};
// clang-format on

// After the group defaults and before any copy, for every series: an H chipset keeps 14 ones in
// the 16/12 group until its copy fills all 16.
// clang-format off
constexpr ValueRow CHIPSET_CONFIG_AFTER_GROUP_DEFAULTS[] = {
    Each(0x036, 0x037, 1, 0),
};
// clang-format on

// The 44 root-port arrays, one entry per port. Three take one "Setup" byte for every port.
// clang-format off
constexpr ArrayRow CHIPSET_CONFIG_ROOT_PORTS[] = {
    //    array  width count                 default source  one for all
    Array(0x0C8, 1, EntryCount::RootPorts, 1, 0x98D),
    Array(0x0E0, 1, EntryCount::RootPorts, 0, 0x9A5, true),
    Array(0x0F8, 1, EntryCount::RootPorts, 0, 0x9BD),
    Array(0x110, 1, EntryCount::RootPorts, 0, 0x9D5),
    Array(0x128, 1, EntryCount::RootPorts, 0, 0x9ED),
    Array(0x140, 1, EntryCount::RootPorts, 0, 0xA05),
    Array(0x158, 1, EntryCount::RootPorts, 0, 0xA1D),
    Array(0x170, 1, EntryCount::RootPorts, 0, 0xA35),
    Array(0x188, 1, EntryCount::RootPorts, 0, 0xA4D),
    Array(0x1A0, 1, EntryCount::RootPorts, 0, 0xA65),
    Array(0x1B8, 1, EntryCount::RootPorts, 0, 0xA7D),
    Array(0x1D0, 1, EntryCount::RootPorts, 1, 0xA95),
    Array(0x1E8, 1, EntryCount::RootPorts, 0, 0xAAD),
    Array(0x200, 1, EntryCount::RootPorts, 1, 0xAC5),
    Array(0x218, 1, EntryCount::RootPorts, 0, 0xADD, true),
    Array(0x230, 1, EntryCount::RootPorts, 0, 0xAF5),
    Array(0x248, 1, EntryCount::RootPorts, 0, 0xB0D, true),
    Array(0x260, 1, EntryCount::RootPorts, 1, 0xB25),
    Array(0x278, 1, EntryCount::RootPorts, 0, 0xF83),
    Array(0x290, 1, EntryCount::RootPorts, 2, 0xB3D),
    Array(0x2A8, 1, EntryCount::RootPorts, 5, 0xB55),
    Array(0x2C0, 1, EntryCount::RootPorts, 7, 0xB6D),
    Array(0x2D8, 1, EntryCount::RootPorts, 6, 0xB85),
    Array(0x2F0, 1, EntryCount::RootPorts, 2, 0xB9D),
    Array(0x308, 1, EntryCount::RootPorts, 0, 0xBB5),
    Array(0x320, 2, EntryCount::RootPorts, 0, 0xEFD),
    Array(0x35C, 1, EntryCount::RootPorts, 0, 0xD12),
    Array(0x374, 2, EntryCount::RootPorts, 0xA, 0xD2A),
    Array(0x3A4, 1, EntryCount::RootPorts, 1, 0xFCB),
    Array(0x3BC, 2, EntryCount::RootPorts, 0xA, 0xF9B),
    Array(0x3EC, 1, EntryCount::RootPorts, 1, 0xFE3),
    Array(0x404, 1, EntryCount::RootPorts, 4, 0xD5A),
    Array(0x41C, 1, EntryCount::RootPorts, 1, 0xBD9),
    Array(0x434, 1, EntryCount::RootPorts, 0, 0xBF1),
    Array(0x44C, 1, EntryCount::RootPorts, 2, 0xC09),
    Array(0x464, 1, EntryCount::RootPorts, 2, 0xC21),
    Array(0x47C, 1, EntryCount::RootPorts, 2, 0xC39),
    Array(0x494, 1, EntryCount::RootPorts, 2, 0xC51),
    Array(0x4AC, 2, EntryCount::RootPorts, 0x3C, 0xC69),
    Array(0x4DC, 2, EntryCount::RootPorts, 0x3C, 0xC99),
    Array(0x50C, 1, EntryCount::RootPorts, 0, 0xCC9),
    Array(0x524, 1, EntryCount::RootPorts, 0, 0xCE1),
    Array(0x53C, 1, EntryCount::RootPorts, 0, 0xCF9),
    Array(0x71A, 1, EntryCount::RootPorts, 0, 0xEE3),
};
// clang-format on

// Fixed copies, ChipsetConfig[first..last] <- Setup[first..last].
// clang-format off
constexpr CopyRow CHIPSET_CONFIG_COPIES[] = {
    //   ChipsetConfig    Setup
    Copy(0x001, 0x001, 0x1006, 0x1006),
    Copy(0x002, 0x002, 0xFFE, 0xFFE),
    Copy(0x003, 0x003, 0x031, 0x031),
    Copy(0x007, 0x009, 0x8D1, 0x8D3),
    Copy(0x00B, 0x01C, 0x8D4, 0x8E5),
    Copy(0x01E, 0x024, 0x8E6, 0x8EC),
    Copy(0x027, 0x027, 0x8EF, 0x8EF),
    Copy(0x042, 0x042, 0x90A, 0x90A),
    Copy(0x043, 0x043, 0x033, 0x033),
    Copy(0x044, 0x048, 0x90B, 0x90F),
    Copy(0x081, 0x081, 0x957, 0x957),
    Copy(0x082, 0x08D, 0x948, 0x953),
    Copy(0x08F, 0x08F, 0x955, 0x955),
    Copy(0x090, 0x090, 0x8CD, 0x8CD),
    Copy(0x091, 0x091, 0x956, 0x956),
    Copy(0x0BA, 0x0BB, 0x980, 0x981),
    Copy(0x0BC, 0x0BC, 0xF2D, 0xF2D),
    Copy(0x0BD, 0x0C7, 0x982, 0x98C),
    Copy(0x350, 0x35B, 0xBCD, 0xBD8),
    Copy(0x554, 0x554, 0xD11, 0xD11),
    Copy(0x556, 0x58D, 0xD72, 0xDA9),
    Copy(0x66C, 0x66E, 0xE88, 0xE8A),
    Copy(0x66F, 0x689, 0x035, 0x04F),
    Copy(0x68A, 0x6BC, 0xE8B, 0xEBD),
    Copy(0x6BD, 0x6BD, 0x26D, 0x26D),
    Copy(0x6BE, 0x6C4, 0x272, 0x278),
    Copy(0x6C6, 0x6D2, 0x27A, 0x286),
    Copy(0x6D3, 0x6D3, 0x288, 0x288), // the crossed pair
    Copy(0x6D4, 0x6D4, 0x287, 0x287),
    Copy(0x6D5, 0x6F4, 0x289, 0x2A8),
    Copy(0x6F5, 0x6F6, 0x2AA, 0x2AB),
    Copy(0x6F7, 0x719, 0xEBE, 0xEE0),
    Copy(0x733, 0x733, 0x6B3, 0x6B3),
    Copy(0x734, 0x73F, 0x2AD, 0x2B8),
    Copy(0x740, 0x748, 0x2BC, 0x2C4),
    Copy(0x749, 0x749, 0x02C, 0x02C),
    Copy(0x74B, 0x74F, 0x5C6, 0x5CA),
    Copy(0x750, 0x750, 0x888, 0x888),
    Copy(0x751, 0x752, 0x88A, 0x88B),
    Copy(0x753, 0x753, 0x4AB, 0x4AB),
    Copy(0x754, 0x754, 0x4B2, 0x4B2),
    Copy(0x755, 0x755, 0x448, 0x448),
    Copy(0x758, 0x758, 0x441, 0x441),
};
// clang-format on

static_assert(ValueRowsFit(CHIPSET_CONFIG_DEFAULTS, CHIPSET_CONFIG_SIZE));
static_assert(ValueRowsFit(CHIPSET_CONFIG_AFTER_GROUP_DEFAULTS, CHIPSET_CONFIG_SIZE));
// The check uses each kind's full room, not the running chipset's count, so it holds for every
// series: the u16 array at 0x0A2 has room for 8 entries and ends at 0x0B1, just before the array
// at 0x0B2.
static_assert(ArrayRowsFit(CHIPSET_CONFIG_GROUPS, CHIPSET_CONFIG_SIZE));
// Room here is 24 ports for each array, on the source side too, except that an array with one
// source for all needs just that one field. The last array covers 0x71A..0x731.
static_assert(ArrayRowsFit(CHIPSET_CONFIG_ROOT_PORTS, CHIPSET_CONFIG_SIZE));
static_assert(RowsOf(CHIPSET_CONFIG_ROOT_PORTS).Count == 44);
// Copy names the "Setup" image as source, so the source limit is SETUP_VARIABLE_SIZE.
static_assert(CopyRowsFit(CHIPSET_CONFIG_COPIES, CHIPSET_CONFIG_SIZE));
// With no shared destination byte, the order of the copy rows does not affect the result. The rows
// are compared with each other, not with the two array tables, so a new row also has to be held
// against those by hand.
static_assert(CopyRowsDisjoint(CHIPSET_CONFIG_COPIES));

// The entries in use on the running chipset; an unrecognised series uses none.
EntryCounts ChipsetEntryCounts() {
    // Zero means no entry in use, so a kind that is not set below is skipped by both array
    // walkers. Units3 stays that way, as no array of this record uses it.
    EntryCounts counts = {};
    UINT32 series = GetChipsetSeries();
    // These zeros are what an unrecognised series keeps: its group arrays get neither defaults nor
    // copies, while the fixed defaults and fixed copies still apply.
    UINTN groups[3] = {0, 0, 0};
    if (series == CHIPSET_SERIES_H) {
        // These equal the room EntryRoom gives each kind, so on H the group arrays are filled to
        // their last entry.
        groups[0] = 16, groups[1] = 10, groups[2] = 8;
    } else if (series == CHIPSET_SERIES_LP) {
        // The unused tail of each array is left untouched: the u16 array at 0x0A2 gets three
        // entries in 0x0A2..0x0A7, and 0x0A8..0x0B1 is not written.
        groups[0] = 12, groups[1] = 6, groups[2] = 3;
    }
    // The slot is the enumerator's value, the same index EntryCounts::Of reads, so the order of
    // EntryCount and the size of Used have to stay in step.
    counts.Used[static_cast<UINT8>(EntryCount::Group16Of12)] = groups[0];
    counts.Used[static_cast<UINT8>(EntryCount::Group10Of6)] = groups[1];
    counts.Used[static_cast<UINT8>(EntryCount::Group8Of3)] = groups[2];
    // The count is taken once for the whole hook: it is cached and the same at every call.
    counts.Used[static_cast<UINT8>(EntryCount::RootPorts)] = GetRootPortCount();
    // The root-port count goes in as it was returned. EntryCounts::Of cuts it to 24 when a walker
    // asks, so a larger count cannot run into the next array.
    return counts;
}

} // namespace

// A const at namespace scope is local to its source file unless it was declared extern before.
// Including conversion_tables.h supplies that declaration, and the definitions stand outside the
// unnamed namespace for the same reason.
const RowList<ValueRow> CHIPSET_CONFIG_DEFAULT_RUNS = RowsOf(CHIPSET_CONFIG_DEFAULTS);
// To trace a byte, take the entry index from the base and apply it to the source: 0x0A6 is entry
// (0x0A6 - 0x0A2) / 2 = 2, which comes from Setup[0x968 + 4] = Setup[0x96C].
const RowList<ArrayRow> CHIPSET_CONFIG_GROUP_ROWS = RowsOf(CHIPSET_CONFIG_GROUPS);
// These override the group defaults, so a reader working out a default has to look here last:
// 0x036 is 1 by its group row and 0 by this one.
const RowList<ValueRow> CHIPSET_CONFIG_AFTER_GROUP_DEFAULT_RUNS =
    RowsOf(CHIPSET_CONFIG_AFTER_GROUP_DEFAULTS);
// OneSourceForAll changes the trace: 0x0E5 is port 5 of the array at 0x0E0, yet it comes from
// Setup[0x9A5], not Setup[0x9AA].
const RowList<ArrayRow> CHIPSET_CONFIG_ROOT_PORT_ROWS = RowsOf(CHIPSET_CONFIG_ROOT_PORTS);
// Bytes keep their distance from the start of the run: 0x58B lies 0x35 into the run at 0x556 and
// comes from Setup[0xD72 + 0x35] = Setup[0xDA7]. The GUID texts at 0x58E..0x66B are in no table
// here, so the conversion leaves them as it found them.
const RowList<CopyRow> CHIPSET_CONFIG_COPY_RUNS = RowsOf(CHIPSET_CONFIG_COPIES);

// Hook list C's one step. It writes only the bytes its tables name, so the record has to be zero
// on entry for the rest to read as 0. Record must hold CHIPSET_CONFIG_SIZE bytes and a non-null
// Source SETUP_VARIABLE_SIZE bytes, the sizes the tables were checked against. Nothing is reported
// back: without a source the record simply ends up with defaults.
void ConvertSetupToChipsetConfig(EFI_RUNTIME_SERVICES*, UINT8* Record, const UINT8* Source, UINTN) {
    // One set of counts serves defaults and copies alike, so both cover the same entries.
    EntryCounts counts = ChipsetEntryCounts();
    // These decide what a failed "Setup" read leads to: bytes 0x01C and 0x66E become 1, so the
    // HPET table is still installed and the NVS device blocks are still filled.
    WriteValues(Record, RowsOf(CHIPSET_CONFIG_DEFAULTS));
    WriteArrayDefaults(Record, RowsOf(CHIPSET_CONFIG_GROUPS), counts);
    // This has to follow the group defaults, which on H would put the ones back into 0x036 and
    // 0x037, and precede CopyArrays, whose entries 14 and 15 it would wipe. On LP the group ends
    // at 0x033, so it changes nothing on a zeroed record.
    WriteValues(Record, RowsOf(CHIPSET_CONFIG_AFTER_GROUP_DEFAULTS));
    // Ports past the count get no default: with 6 ports, the array at 0x2C0 holds 7 in
    // 0x2C0..0x2C5 and is left alone from 0x2C6 on.
    WriteArrayDefaults(Record, RowsOf(CHIPSET_CONFIG_ROOT_PORTS), counts);
    // CopyFromSetup would skip a null image by itself, but CopyArrays reads its source without a
    // test, so the return has to come before both.
    if (Source == nullptr) {
        return;
    }
    // A copied byte replaces the default even when it is 0: Setup[0x8E5] = 0 turns 0x01C from 1 to
    // 0. All the fixed defaults lie inside copied runs, so none of them outlives a successful
    // read.
    CopyFromSetup(Record, Source, RowsOf(CHIPSET_CONFIG_COPIES));
    // On H the 16/12 group takes Setup[0x8F0..0x8FF], which gives 0x036 and 0x037 their values. On
    // LP it takes 12 bytes, up to Setup[0x8FB].
    CopyArrays(Record, Source, RowsOf(CHIPSET_CONFIG_GROUPS), counts);
    // The root-port arrays share no byte with the groups or the fixed copies, so the three copy
    // steps could run in any order, as long as they follow the defaults.
    CopyArrays(Record, Source, RowsOf(CHIPSET_CONFIG_ROOT_PORTS), counts);
}
