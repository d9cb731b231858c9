// The values the NVS area holds before any fill: what remains wherever a conditional fill step
// does not run (the groups gated by SystemConfig[0x2D4] and SystemConfig[0x418] above all).
#include "driver/nvs/nvs_field_tables.h"

namespace nvs {
namespace {

// clang-format off
constexpr ValueList DEFAULTS_AS_LISTED[] = {
    Values(0x12, 0x18, 55, 71, 95, 1, 5, 10, 119),
    Values(0x5F, 0x60, 90, 95),
    Values(0x74, 0x75, 100, 75),
    Value(0xB8, U8, 1),
    Value(0xB9, U16, 0),
    Values(0xBB, 0xC2, 1, 103, 98, 0, 1, 1, 1, 1),
    Value(0xC3, U16, 400),
    Values(0xE0, 0xE9, 1, 2, 1, 1, 1, 1, 16, 1, 1, 2),
    Value(0xEA, U32, 500),
    Value(0xEE, U8, 1),
    Value(0xFE, U8, 0),
    Values(0x1F4, 0x1F9, 1, 63, 71, 103, 95, 1),
    Each(0x1FE, 0x1FF, U8, 1),
    Value(0x269, U8, 0),
    Value(0x26A, U16, 4500),
    Each(0x26C, 0x275, U8, 1),
    Values(0x291, 0x295, 1, 63, 71, 103, 95),
    Values(0x2A5, 0x2A6, 1, 100),
    Values(0x2AC, 0x2AE, 100, 1, 1),
    Value(0x2B0, U8, 100),
    Values(0x2B3, 0x2B8, 1, 63, 71, 103, 97, 100),
    Each(0x2B9, 0x2C7, U8, 1),
    Each(0x2CE, 0x2D0, U8, 1),
    Each(0x2D2, 0x2D6, U8, 10),
    Each(0x2DA, 0x2DE, U8, 0),
    Values(0x2E3, 0x2F4, 1, 63, 71, 103, 100, 95, 1, 80, 55, 100, 95, 97, 1, 80, 55, 100, 95, 97),
    Each(0x2F5, 0x30D, U8, 1),
    Each(0x318, 0x31C, U8, 1),
    Values(0x31F, 0x321, 0, 1, 9),
    Value(0x322, U32, 4000),
    Value(0x326, U32, 30000),
    Value(0x32A, U8, 20),
    Value(0x32B, U32, 4000),
    Value(0x32F, U32, 30000),
    Each(0x333, 0x334, U8, 9),
    Value(0x335, U16, 0),
    Value(0x337, U16, 1200),
    Value(0x339, U32, 30000),
    Value(0x33D, U16, 1200),
    Value(0x33F, U16, 1200),
    Value(0x341, U16, 1000),
    Each(0x343, 0x344, U8, 20),
    Value(0x345, U16, 0),
    Value(0x347, U16, 1200),
    Value(0x349, U32, 30000),
    Value(0x34D, U16, 1200),
    Value(0x34F, U16, 1200),
    Value(0x351, U16, 1000),
    Values(0x353, 0x354, 1, 7),
    Value(0x355, U16, 1600),
    Value(0x357, U32, 30000),
    Value(0x35B, U8, 16),
    Value(0x35C, U16, 1600),
    Value(0x35E, U32, 30000),
    Value(0x362, U8, 20),
    Value(0x363, U16, 1050),
    Value(0x365, U32, 30000),
    Values(0x369, 0x36D, 50, 50, 50, 50, 7),
    Value(0x36E, U16, 16720),
    Value(0x370, U8, 16),
    Value(0x371, U16, 16720),
    Value(0x378, U8, 1),
    Each(0x60F, 0x614, U8, 0),
    Each(0x65D, 0x667, U8, 0),
    Values(0x69C, 0x6A0, 63, 71, 103, 97, 100),
    Each(0x6CA, 0x6CE, U8, 0),
    Value(0x6CF, U32, 0),
    Value(0x6E1, U8, 1),
    Value(0x71E, U8, 0),
};
// clang-format on
constexpr ValueRows DEFAULTS =
    CompactValues<CompactRowCount(DEFAULTS_AS_LISTED)>(DEFAULTS_AS_LISTED);
static_assert(FieldCount(DEFAULTS.Rows) == 221);
static_assert(ValueRowsFit(DEFAULTS.Rows, GLOBAL_NVS_AREA_SIZE));

// The allocation copies the area whole from this image: in the image a mostly zero block costs
// less than the rows (which stay for the tools that explain the area).
constexpr RecordImage DEFAULT_AREA = ImageOf<GLOBAL_NVS_AREA_SIZE>(DEFAULTS.Rows);

} // namespace

const RowList<ValueRow> NVS_DEFAULTS = RowsOf(DEFAULTS.Rows);
const UINT8 (&NVS_DEFAULT_AREA)[GLOBAL_NVS_AREA_SIZE] = DEFAULT_AREA.Bytes;

} // namespace nvs
