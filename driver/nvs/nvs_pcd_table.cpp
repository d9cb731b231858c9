// The NVS fields that are PCD values as they stand, in the order they are read. A run of
// tokens fills consecutive fields of the member's width.
#include "driver/nvs/nvs_field_tables.h"

namespace nvs {
namespace {

// clang-format off
constexpr PcdRow PCD_FIELDS[] = {
    Token(0xEF, GET_BOOL, 0x669),
    Tokens(0xF7, 0xF9, GET_BOOL, 0x66C, 0x66E),
    Tokens(0xFA, 0xFB, GET8, 0x673, 0x674),
    Tokens(0xFC, 0x104, GET_BOOL, 0x675, 0x67D),
    Token(0x105, GET8, 0x67E),
    Token(0x106, GET32, 0x67F),
    Token(0x107, GET_BOOL, 0x683),
    Tokens(0x108, 0x10D, GET8, 0x684, 0x689),
    Tokens(0x10E, 0x114, GET_BOOL, 0x68A, 0x690),
    Token(0x115, GET32, 0x691),
    Tokens(0x116, 0x118, GET_BOOL, 0x695, 0x697),
    Token(0x119, GET64, 0x3E7),
    Token(0x11A, GET64, 0x3F7),
    Token(0x11B, GET64, 0x406),
    Token(0x11C, GET8, 0x3F0),
    Token(0x11D, GET8, 0x3F5),
    Token(0x123, GET8, 0x392),
    Token(0x124, GET8, 0x66A),
    Tokens(0x125, 0x126, GET32, 0x40F, 0x413),
    Tokens(0x127, 0x128, GET32, 0x419, 0x41D),
    Tokens(0x129, 0x12A, GET8, 0x70B, 0x70C),
    Token(0x12B, GET_BOOL, 0x70D),
    Tokens(0x12C, 0x12F, GET32, 0x421, 0x42D),
    Token(0x131, GET_BOOL, 0x66B),
    Token(0x13B, GET32, 0x6C6),
    Tokens(0x13D, 0x142, GET32, 0x6A5, 0x6B9),
    Token(0x143, GET_BOOL, 0x71E),
};
// clang-format on

consteval bool PcdFieldsInBounds() {
    for (const PcdRow& row : PCD_FIELDS) {
        UINTN end = row.Destination + (row.LastToken - row.FirstToken + 1) * PcdWidth(row.Member);
        if (end > GLOBAL_NVS_AREA_SIZE) {
            return false;
        }
    }
    return true;
}
static_assert(PcdFieldsInBounds());

} // namespace

const RowList<PcdRow> NVS_PCD_FIELDS = RowsOf(PCD_FIELDS);

} // namespace nvs
