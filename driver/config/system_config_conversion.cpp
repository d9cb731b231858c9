// SystemConfig from "Setup": 1064 bytes copied to new offsets, no defaults, nothing computed.
#include "driver/config/conversion_tables.h"
#include "driver/config/hook_lists.h"
#include "driver/config/record_tables.h"

namespace {

using namespace records;

// SystemConfig[first..last] <- Setup[first..last]. Most runs move forward by 0x0F; four single
// bytes come from far away in the image.
// clang-format off
constexpr CopyRow SYSTEM_CONFIG_COPIES[] = {
    //   SystemConfig     Setup
    Copy(0x005, 0x008, 0x004, 0x007),
    Copy(0x00D, 0x00D, 0x00C, 0x00C),
    Copy(0x00E, 0x00E, 0xF2E, 0xF2E),
    Copy(0x00F, 0x02E, 0x00D, 0x02C),
    Copy(0x030, 0x030, 0x02E, 0x02E),
    Copy(0x031, 0x032, 0x002, 0x003),
    Copy(0x03F, 0x03F, 0x033, 0x033),
    Copy(0x044, 0x132, 0x035, 0x123),
    Copy(0x137, 0x19C, 0x128, 0x18D),
    Copy(0x1A1, 0x206, 0x192, 0x1F7),
    Copy(0x20B, 0x270, 0x1FC, 0x261),
    Copy(0x275, 0x286, 0x266, 0x277),
    Copy(0x289, 0x297, 0x27A, 0x288),
    Copy(0x299, 0x2B8, 0x28A, 0x2A9),
    Copy(0x2BC, 0x2C9, 0x2AD, 0x2BA),
    Copy(0x2CB, 0x315, 0x2BC, 0x306),
    Copy(0x321, 0x355, 0x312, 0x346),
    Copy(0x36B, 0x38D, 0x35C, 0x37E),
    Copy(0x3A3, 0x453, 0x394, 0x444),
    Copy(0x4A3, 0x4A4, 0x4A8, 0x4A9),
    Copy(0x4A6, 0x4AB, 0x4AB, 0x4B0),
    Copy(0x4B1, 0x4E1, 0x4B6, 0x4E6),
    Copy(0x4E8, 0x4E8, 0x103B, 0x103B),
};
// clang-format on
static_assert(CopyRowsFit(SYSTEM_CONFIG_COPIES, SYSTEM_CONFIG_SIZE));
static_assert(CopyRowsDisjoint(SYSTEM_CONFIG_COPIES)); // each byte is written once
static_assert(CopiedBytes(SYSTEM_CONFIG_COPIES) == 1064);

} // namespace

const RowList<CopyRow> SYSTEM_CONFIG_COPY_RUNS = RowsOf(SYSTEM_CONFIG_COPIES);

void ConvertSetupToSystemConfig(EFI_RUNTIME_SERVICES*, UINT8* Record, const UINT8* Source, UINTN) {
    if (Source == nullptr) {
        return;
    }
    CopyFromSetup(Record, Source, RowsOf(SYSTEM_CONFIG_COPIES));
}
