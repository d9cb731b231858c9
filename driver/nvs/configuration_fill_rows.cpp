// The rows of the configuration fill, stage by stage, in the order they run: the copy lists
// (fields are u8 unless a width is given; Run rows name both byte ranges, Field rows one field
// each), the fields written by rule, and the steps that the fill walks.
#include "driver/nvs/nvs_field_tables.h"

namespace nvs {
namespace {

// clang-format off
constexpr CopyRow COPIED_FIRST[] = {
    Run(0x12, 0x13, SC, 0x2BC, 0x2BD),
    Field(0x14, SC, 0x2C0),
    Run(0x15, 0x17, SC, 0x2C2, 0x2C4),
    Field(0x18, SC, 0x2C1),
    Field(0x74, SC, 0x2BF),
    Field(0x75, SC, 0x2BE),
    Field(0xB8, SC, 0x2D4),
};

// NVS[0xBF] and NVS[0xC0], the other two fields this switch covers, depend on MSR 0xCE (below).
constexpr CopyRow COPIED_WITH_SC_2D4[] = {
    Run(0x5F, 0x60, SC, 0x2D7, 0x2D8),
    Widen(0xB9, U16, SC, 0x2D5, U8),
    Field(0xBB, SC, 0x2D6),
    Field(0xBC, SC, 0x2D9),
    Run(0xBD, 0xBE, SC, 0x2DB, 0x2DC),
    Run(0xC1, 0xC2, SC, 0x2EE, 0x2EF),
    Field(0xC3, SC, 0x2F0, U16),
    Run(0xCA, 0xCB, SC, 0x2F9, 0x2FA),
    // SystemConfig[0x3A9], read beside this run, has no NVS field (see FillNvsFromConfiguration).
    Run(0xE0, 0xE1, SC, 0x3A3, 0x3A4),
    Run(0xE2, 0xE3, SC, 0x3A6, 0x3A7),
    Field(0xE4, SC, 0x3A5),
    Run(0xE5, 0xE9, SC, 0x2E1, 0x2E5),
    Field(0xEA, SC, 0x2DD, U32),
    Field(0xEE, SC, 0x2FB),
    Run(0x1F4, 0x1F7, SC, 0x2FE, 0x301),
    Field(0x1F8, SC, 0x303),
    Field(0x1F9, SC, 0x311),
    Field(0x1FC, SC, 0x312, U16),
    Field(0x1FE, SC, 0x314),
    Field(0x1FF, SC, 0x3AB),
    Run(0x26C, 0x26F, SC, 0x36B, 0x36E),
    Field(0x270, SC, 0x370),
    Run(0x271, 0x274, SC, 0x372, 0x375),
    Field(0x275, SC, 0x377),
    Run(0x291, 0x294, SC, 0x304, 0x307),
    Field(0x295, SC, 0x309),
    Field(0x2A3, SC, 0x2E6, U16),
    Field(0x2A5, SC, 0x310),
    Field(0x2A6, SC, 0x2DA),
    Field(0x2AC, SC, 0x302),
    Field(0x2AD, SC, 0x36F),
    Field(0x2AE, SC, 0x376),
    Field(0x2B0, SC, 0x308),
    Run(0x2B3, 0x2B8, SC, 0x315, 0x31A),
    Run(0x2B9, 0x2BC, SC, 0x379, 0x37C),
    Field(0x2BD, SC, 0x37E),
    Run(0x2BE, 0x2C1, SC, 0x380, 0x383),
    Field(0x2C2, SC, 0x385),
    Run(0x2C3, 0x2C6, SC, 0x387, 0x38A),
    Field(0x2C7, SC, 0x38C),
    Field(0x2CE, SC, 0x37D),
    Field(0x2CF, SC, 0x384),
    Field(0x2D0, SC, 0x38B),
    Field(0x2D2, SC, 0x371),
    Field(0x2D3, SC, 0x378),
    Field(0x2D4, SC, 0x37F),
    Field(0x2D5, SC, 0x386),
    Field(0x2D6, SC, 0x38D),
    Field(0x2DA, SC, 0x339),
    Field(0x2DB, SC, 0x340),
    Field(0x2DC, SC, 0x347),
    Field(0x2DD, SC, 0x34E),
    Field(0x2DE, SC, 0x355),
    Run(0x2E3, 0x2F8, SC, 0x321, 0x336),
    Field(0x2F9, SC, 0x338),
    Run(0x2FA, 0x2FD, SC, 0x33A, 0x33D),
    Field(0x2FE, SC, 0x33F),
    Run(0x2FF, 0x302, SC, 0x341, 0x344),
    Field(0x303, SC, 0x346),
    Run(0x304, 0x307, SC, 0x348, 0x34B),
    Field(0x308, SC, 0x34D),
    Run(0x309, 0x30C, SC, 0x34F, 0x352),
    Field(0x30D, SC, 0x354),
    Field(0x318, SC, 0x337),
    Field(0x319, SC, 0x33E),
    Field(0x31A, SC, 0x345),
    Field(0x31B, SC, 0x34C),
    Field(0x31C, SC, 0x353),
    Field(0x31F, SC, 0x31B),
    Field(0x378, SC, 0x3AA),
    Field(0x379, SC, 0x2E8, U16),
    Field(0x37B, SC, 0x2EA, U16),
    Run(0x60F, 0x614, SC, 0x3B9, 0x3BE),
    Field(0x698, SC, 0x2FD),
    Field(0x699, SC, 0x2FC),
    Run(0x69C, 0x6A0, SC, 0x31C, 0x320),
    Field(0x6E0, SC, 0x4BB),
    Field(0x6E2, SC, 0x4BD),
};
// The switch covers 158 fields: these and the two that MSR 0xCE gates.
static_assert(FieldCount(COPIED_WITH_SC_2D4) + 2 == 158);

// NVS[0xFE], computed from CpuConfig, is written between 0x66F and 0x73; the fields are disjoint,
// so the order among them does not matter.
constexpr CopyRow COPIED_SECOND[] = {
    Field(0x66F, SC, 0x4A8, U32),
    Field(0x73, SC, 0x14),
    Run(0x320, 0x321, SC, 0x3E5, 0x3E6),
    Field(0x322, SC, 0x3E7, U32),
    Field(0x326, SC, 0x3EB, U32),
    Field(0x32A, SC, 0x3EF),
    Field(0x32B, SC, 0x3F0, U32),
    Field(0x32F, SC, 0x3F4, U32),
    Run(0x333, 0x334, SC, 0x3F8, 0x3F9),
    Field(0x335, SC, 0x3FA, U16),
    Field(0x337, SC, 0x3FC, U16),
    Field(0x339, SC, 0x3FE, U32),
    Field(0x33D, SC, 0x402, U16),
    Field(0x33F, SC, 0x404, U16),
    Field(0x341, SC, 0x406, U16),
    Run(0x343, 0x344, SC, 0x408, 0x409),
    Field(0x345, SC, 0x40A, U16),
    Field(0x347, SC, 0x40C, U16),
    Field(0x349, SC, 0x40E, U32),
    Field(0x34D, SC, 0x412, U16),
    Field(0x34F, SC, 0x414, U16),
    Field(0x351, SC, 0x416, U16),
    Field(0x353, SC, 0x418),
};

// The two runs that a switch of their own gates follow (RUNS_SWITCHED_BY_SC_438_AND_4B1).
constexpr CopyRow COPIED_WITH_SC_418[] = {
    Field(0x354, SC, 0x419),
    Field(0x355, SC, 0x41A, U16),
    Field(0x357, SC, 0x41C, U32),
    Field(0x35B, SC, 0x420),
    Field(0x35C, SC, 0x421, U16),
    Field(0x35E, SC, 0x423, U32),
    Field(0x362, SC, 0x427),
    Field(0x363, SC, 0x428, U16),
    Field(0x365, SC, 0x42A, U32),
    Run(0x369, 0x36D, SC, 0x42E, 0x432),
    Field(0x36E, SC, 0x433, U16),
    Field(0x370, SC, 0x435),
    Field(0x371, SC, 0x436, U16),
    Field(0x65D, SC, 0x438),
    Field(0x6CA, SC, 0x4B1),
    Field(0x6CF, SC, 0x4B6, U32),
    Field(0x6E1, SC, 0x4BC),
};
constexpr CopyRow COPIED_OR_ZEROED_BY_SC_438[] = {Run(0x65E, 0x667, SC, 0x439, 0x442)};
constexpr CopyRow COPIED_OR_ZEROED_BY_SC_4B1[] = {Run(0x6CB, 0x6CE, SC, 0x4B2, 0x4B5)};

constexpr CopyRow COPIED_THIRD[] = {
    Field(0x61A, SC, 0x451),
    Field(0x65C, CC, 0x46),
    Run(0xB5, 0xB7, SC, 0x3BF, 0x3C1),
    Field(0x20A, SC, 0x3C5, U16),
    Field(0x20C, SC, 0x3CB, U16),
    Field(0x20E, SC, 0x3C9, U16),
    Field(0x210, SC, 0x3C7, U16),
    Field(0x215, SC, 0x3DE, U16),
    Field(0x217, SC, 0x3E0, U16),
    Field(0x28D, SC, 0x3CD, U16),
    Field(0x212, SC, 0x3CF, U16),
    Field(0x214, SC, 0x3D1),
    Field(0x204, SC, 0x3C4),
    Field(0x268, SC, 0x2A),
    Field(0x619, SC, 0x3E2),
    Field(0x4D, SC, 0x5),
    Field(0x2CD, SC, 0x27),
    Field(0xFC, ZO, 0x6C9),
    Run(0x206, 0x208, NC, 0xCB, 0xCD),
    Field(0xFD, SC, SYSTEM_CONFIG_LOW_POWER_S0_IDLE),
    Field(0x69A, SC, 0x4AF),
    Field(0x209, SC, 0x25),
    Field(0x21D, SC, 0x26),
    Field(0x269, SC, 0x2B),
    Field(0x26A, SC, 0x2C, U16),
    Field(0x37D, SC, 0x27C),
    Field(0x3BB, SC, 0x281),
    Field(0x623, SC, 0x27D),
    Field(0x624, SC, 0x27E, U16),
    Field(0x626, SC, 0x280),
    Field(0x37E, SC, 0x282),
    Field(0x3BC, SC, 0x283),
    Field(0x388, SC, 0x284),
    Field(0x389, SC, 0x285, U16),
    Run(0x37F, 0x381, SC, 0x289, 0x28B),
    Field(0x382, SC, 0x290),
    Field(0x3C2, SC, 0x28D),
    Field(0x385, SC, 0x28E),
    Field(0x3C3, SC, 0x28F),
    Run(0x417, 0x418, SC, 0x296, 0x297),
    Field(0x38B, SC, 0x294),
    Field(0x38C, SC, 0x293),
    Field(0x390, SC, 0x295),
    Field(0x38E, CC, 0x6AF, U16),
    Field(0x38D, CC, 0x6B1),
    Field(0x391, CC, 0x6AE),
    Field(0x6BD, CC, 0x732),
    Field(0x3C6, SC, 0x299),
    Run(0x3C7, 0x3E4, SC, 0x29A, 0x2B7, U16),
    Field(0x725, SC, 0x4E8),
    Field(0x27F, SC, 0x3F),
    Run(0x3E5, 0x3E6, SC, 0x443, 0x444),
    Field(0x3EF, SC, 0x445),
    Field(0x3F1, SC, 0x446, U16),
    Field(0x3F3, SC, 0x448, U16),
    Field(0x3F6, SC, 0x44A),
    Field(0x400, SC, 0x44B, U16),
    Field(0x402, SC, 0x44D, U16),
    Field(0x405, SC, 0x44F),
};
// The tail: copies on either side of the mask and the GUID fields.
constexpr CopyRow TAIL_BEFORE_MASK[] = {Field(0x60E, CC, 0x561)};
// A list of its own because the rows of one list are copied in one step, and these are placed
// after the mask and GUID steps. None of the other copy lists writes these three fields.
constexpr CopyRow TAIL_AFTER_GUIDS[] = {
    Field(0x27E, CC, 0x68E),
    Field(0x5EE, SC, 0xD),
    Field(0x65B, SC, 0x4A3),
};
// clang-format on

static_assert(CopyRowsFit(TAIL_BEFORE_MASK, GLOBAL_NVS_AREA_SIZE));
static_assert(CopyRowsFit(TAIL_AFTER_GUIDS, GLOBAL_NVS_AREA_SIZE));
static_assert(CopyRowsFit(COPIED_FIRST, GLOBAL_NVS_AREA_SIZE));
static_assert(CopyRowsFit(COPIED_WITH_SC_2D4, GLOBAL_NVS_AREA_SIZE));
static_assert(CopyRowsFit(COPIED_SECOND, GLOBAL_NVS_AREA_SIZE));
static_assert(CopyRowsFit(COPIED_WITH_SC_418, GLOBAL_NVS_AREA_SIZE));
static_assert(CopyRowsFit(COPIED_OR_ZEROED_BY_SC_438, GLOBAL_NVS_AREA_SIZE));
static_assert(CopyRowsFit(COPIED_OR_ZEROED_BY_SC_4B1, GLOBAL_NVS_AREA_SIZE));
static_assert(CopyRowsFit(COPIED_THIRD, GLOBAL_NVS_AREA_SIZE));

// ---- Fields written by rule ---------------------------------------------------------------

constexpr UINT32 MSR_PLATFORM_INFO = 0xCE;
constexpr Gate SC_2D4_ON = RecordIs(SC, 0x2D4, 1);
constexpr Gate SC_418_ON = RecordIs(SC, 0x418, 1);

constexpr GatedCopies COPIED_FIRST_STEP = {ALWAYS, ALWAYS, RowsOf(COPIED_FIRST), false};
constexpr GatedCopies COPIED_WITH_SC_2D4_STEP = {ALWAYS, SC_2D4_ON, RowsOf(COPIED_WITH_SC_2D4),
                                                 false};
constexpr GatedCopies COPIED_SECOND_STEP = {ALWAYS, ALWAYS, RowsOf(COPIED_SECOND), false};
constexpr GatedCopies COPIED_WITH_SC_418_STEP = {ALWAYS, SC_418_ON, RowsOf(COPIED_WITH_SC_418),
                                                 false};
// Each run is copied when its own switch is 1 and zeroed otherwise.
constexpr GatedCopies RUNS_SWITCHED_BY_SC_438_AND_4B1[] = {
    {SC_418_ON, RecordIs(SC, 0x438, 1), RowsOf(COPIED_OR_ZEROED_BY_SC_438), true},
    {SC_418_ON, RecordIs(SC, 0x4B1, 1), RowsOf(COPIED_OR_ZEROED_BY_SC_4B1), true},
};
constexpr GatedCopies COPIED_THIRD_STEP = {ALWAYS, ALWAYS, RowsOf(COPIED_THIRD), false};

// clang-format off
constexpr SelectRow SELECTED_FIELDS[] = {
    // NVS  width also       when                                            or when                 then           else
    {0xBF,  U8, SC_2D4_ON, MsrBitsOneOf(MSR_PLATFORM_INFO, 33, 34, 0b0110), ALWAYS,                 {SC, 0x2EC},   CONSTANT_ZERO},
    {0xC0,  U8, SC_2D4_ON, MsrBitSet(MSR_PLATFORM_INFO, 32),               ALWAYS,                 {SC, 0x2ED},   CONSTANT_ZERO},
    {0xFE,  U8, ALWAYS,    RecordIs(CPU, 0x529, 1),                         RecordIs(SC, 0x2D4, 1), CONSTANT_ZERO, {CPU, 0x52A}},
    {0x622, U8, ALWAYS,    RecordIs(SC, 0x282, 6),                          ALWAYS,                 {SC, 0x288},   {SC, 0x287}},
};

// Two setup values share the byte, the one from 0x3C3 in the high half. With 0x3C3 = 2 and 0x3C2 =
// 5 the field becomes 0x25.
constexpr PackedPart NVS_203_PARTS[] = {Shifted(SC, 0x3C3, 4), Shifted(SC, 0x3C2, 0)};
// The gaps between the shifts show the room each value has: two bits for 0x1E3, three for 0x1E4
// and one each for 0x1D2 and 0x1D3. With the five values 1, 0, 2, 3 and 1 in row order the sum is
// 1 + 8 + 0x30 + 0x80 = 0xB9. A larger value would reach into its neighbour's bits.
constexpr PackedPart NVS_219_PARTS[] = {
    Shifted(SC, 0x1D2, 0), Shifted(SC, 0x1D3, 1), Shifted(SC, 0x1E3, 2), Shifted(SC, 0x1E4, 4),
    Shifted(SC, 0x1D4, 7),
};
// SC 0x1D9 has two bits, 4 and 5, so the next part starts at bit 6; SC 0x1DA is not part of the
// word. The last two parts lie above bit 7, which is why the field is 16 bits wide. With 0x1D9 =
// 3, 0x1DD = 1 and the rest 0 the field becomes 0x130.
constexpr PackedPart NVS_21B_PARTS[] = {
    Shifted(SC, 0x1D5, 0), Shifted(SC, 0x1D6, 1), Shifted(SC, 0x1D7, 2), Shifted(SC, 0x1D8, 3),
    Shifted(SC, 0x1D9, 4), Shifted(SC, 0x1DB, 6), Shifted(SC, 0x1DC, 7), Shifted(SC, 0x1DD, 8),
    Shifted(SC, 0x2BA, 9),
};
// Bit 0 follows low-power S0 idle with a power button; the other bits of the byte are kept.
constexpr PackedPart NVS_28F_PARTS[] = {
    BothOne(0, SC, SYSTEM_CONFIG_LOW_POWER_S0_IDLE, SC, SYSTEM_CONFIG_POWER_BUTTON),
    Shifted(NC, 0xC7, 3),
    Shifted(NC, 0xC9, 4),
};
// The sources alternate between two fields: NC 0xC8 and 0xCA go here, while 0xC7 and 0xC9 go to
// NVS[0x28F]. This field keeps none of its old bits, so bits 0 to 5 end up 0, and with both
// sources at 1 the byte is 0xC0.
constexpr PackedPart NVS_205_PARTS[] = {Shifted(NC, 0xC8, 6), Shifted(NC, 0xCA, 7)};
// The device-enable word: raw setup values, then one flag per device that the chipset has and
// the setup enables.
constexpr PackedPart NVS_289_PARTS[] = {
    Shifted(SC, 0x18, 0),
    Shifted(SC, 0x21, 7),
    Shifted(SC, 0x17, 9),
    Shifted(SC, 0x16, 10),
    BothNotZero(2,  CC, 0x6A9, SC, 0x19),
    BothNotZero(3,  CC, 0x6AA, SC, 0x19),
    BothNotZero(5,  CC, 0x6A1, SC, 0x1A),
    BothNotZero(6,  CC, 0x6A2, SC, 0x1B),
    BothNotZero(8,  CC, 0x556, SC, 0x22),
    BothNotZero(11, CC, 0x68A, SC, 0x23),
    BothNotZero(12, CC, 0x68D, SC, 0x24),
    BothNotZero(13, CC, 0x6A3, SC, 0x1C),
    BothNotZero(14, CC, 0x6A4, SC, 0x1D),
    BothNotZero(15, CC, 0x6A5, SC, 0x1E),
    BothNotZero(16, CC, 0x6A6, SC, 0x1F),
    BothNotZero(17, CC, 0x6AB, SC, 0x19),
    BothNotZero(18, CC, 0x6A7, SC, 0x20),
    BothNotZero(19, CC, 0x6A8, SC, 0x20),
    BothNotZero(20, NC, 0x171, SC, 0x4E4),
};
// One part stands for 32 flags, which fills the 32-bit field exactly. Bit n is set when the byte n
// places after CC 0x56E is not 0, so a nonzero byte at 0x571 gives 0x8.
constexpr PackedPart NVS_627_PARTS[] = {NotZeroRun(CC, 0x56E, 32)};

// The keep column is a mask of the old bits that survive before the parts are or-ed in. If
// NVS[0x28F] holds 0x81 and only NC 0xC7 is 1, the result is (0x81 & 0xFE) | 0x08 = 0x88. A kept
// bit can be set by a part but not cleared, which holds for bits 3 and 4 there and for the whole
// of NVS[0x627]. STEPS picks these rows by index, so a row inserted in the middle shifts the ones
// after it.
constexpr PackedRow PACKED_FIELDS[] = {
    // NVS    width keep        parts
    {0x203, U8,  0,          RowsOf(NVS_203_PARTS)},
    {0x219, U16, 0,          RowsOf(NVS_219_PARTS)},
    {0x21B, U16, 0,          RowsOf(NVS_21B_PARTS)},
    {0x28F, U8,  0xFE,       RowsOf(NVS_28F_PARTS)},
    {0x205, U8,  0,          RowsOf(NVS_205_PARTS)},
    {0x289, U32, 0,          RowsOf(NVS_289_PARTS)},
    {0x627, U32, 0xFFFFFFFF, RowsOf(NVS_627_PARTS)}, // or-ed into what the field holds
};

// The area has room for 24 root-port bytes, NVS[0x78..0x8F].
constexpr RootPortRow ROOT_PORTS = {0x78, CC, 0x41C, 24};
static_assert(FieldInside(ROOT_PORTS.Source, ROOT_PORTS.SourceOffset, ROOT_PORTS.Room));
static_assert(SelectRowsFit(SELECTED_FIELDS));
constexpr Gate DEVICE_BLOCKS_ON = RecordNotZero(CC, CHIPSET_CONFIG_DEVICE_BLOCKS);

// The tail is cut into two copy steps so that STEPS can place the packed field NVS[0x627] and the
// GUID fields between them. Both are ungated.
constexpr GatedCopies TAIL_FIRST = {ALWAYS, ALWAYS, RowsOf(TAIL_BEFORE_MASK), false};
constexpr GatedCopies TAIL_LAST = {ALWAYS, ALWAYS, RowsOf(TAIL_AFTER_GUIDS), false};

constexpr FillStep STEPS[] = {
    {StepKind::Copies,       FillStage::CopiedFirst,       {.Copies = &COPIED_FIRST_STEP}},
    {StepKind::Copies,       FillStage::SwitchedBySc2D4,       {.Copies = &COPIED_WITH_SC_2D4_STEP}},
    {StepKind::Select,       FillStage::SwitchedBySc2D4,       {.Select = &SELECTED_FIELDS[0]}},
    {StepKind::Select,       FillStage::SwitchedBySc2D4,       {.Select = &SELECTED_FIELDS[1]}},
    {StepKind::Copies,       FillStage::CopiedSecond,       {.Copies = &COPIED_SECOND_STEP}},
    {StepKind::Select,       FillStage::CopiedSecond,       {.Select = &SELECTED_FIELDS[2]}},
    {StepKind::Copies,       FillStage::SwitchedBySc418,       {.Copies = &COPIED_WITH_SC_418_STEP}},
    {StepKind::Copies,       FillStage::SwitchedBySc418,       {.Copies = &RUNS_SWITCHED_BY_SC_438_AND_4B1[0]}},
    {StepKind::Copies,       FillStage::SwitchedBySc418,       {.Copies = &RUNS_SWITCHED_BY_SC_438_AND_4B1[1]}},
    {StepKind::Copies,       FillStage::CopiedThird,       {.Copies = &COPIED_THIRD_STEP}},
    {StepKind::Packed,       FillStage::CopiedThird,       {.Packed = &PACKED_FIELDS[0]}},
    {StepKind::Packed,       FillStage::CopiedThird,       {.Packed = &PACKED_FIELDS[1]}},
    {StepKind::Packed,       FillStage::CopiedThird,       {.Packed = &PACKED_FIELDS[2]}},
    {StepKind::Packed,       FillStage::CopiedThird,       {.Packed = &PACKED_FIELDS[3]}},
    {StepKind::Packed,       FillStage::CopiedThird,       {.Packed = &PACKED_FIELDS[4]}},
    {StepKind::Select,       FillStage::CopiedThird,       {.Select = &SELECTED_FIELDS[3]}},
    {StepKind::Packed,       FillStage::CopiedThird,       {.Packed = &PACKED_FIELDS[5]}},
    {StepKind::RootPorts,    FillStage::RootPorts,    {.RootPorts = &ROOT_PORTS}},
    {StepKind::DeviceBlocks, FillStage::DeviceBlocks, {.Blocks = &DEVICE_BLOCKS_ON}},
    {StepKind::Copies,       FillStage::Tail,         {.Copies = &TAIL_FIRST}},
    {StepKind::Packed,       FillStage::Tail,         {.Packed = &PACKED_FIELDS[6]}},
    {StepKind::GuidFields,   FillStage::Tail,         {.None = nullptr}},
    {StepKind::Copies,       FillStage::Tail,         {.Copies = &TAIL_LAST}},
};
// clang-format on

} // namespace

// The tables above are local to this source file, and this list is how the fill reaches them. It
// holds only a pointer and a count, which stays valid because STEPS and all the rows it points to
// have static storage; there is nothing to free. The count comes from the array, so a step added
// to STEPS is picked up without another change.
const RowList<FillStep> CONFIGURATION_FILL_STEPS = RowsOf(STEPS);

} // namespace nvs
