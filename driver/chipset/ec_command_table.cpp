#include "driver/chipset/embedded_controller.h"

namespace {

// command, bytes sent after it, bytes received after them, supported
// clang-format off
constexpr EcCommandEntry EC_COMMANDS[] = {
    {0x04, 0, 0, 0},
    {0x05, 0, 0, 0},
    {0x06, 0, 1, 1},
    {0x09, 0, 2, 1},
    {0x0A, 0, 1, 1},
    {0x0D, 0, 2, 1},
    {0x1B, 0, 1, 1},
    {0x1C, 1, 0, 1},
    {0x0B, 0, 0, 1},
    {0x22, 0, 0, 1},
    {0x2C, 0, 0, 0},
    {0x2D, 0, 0, 1},
    {0x2E, 0, 0, 1},
    {0x2F, 2, 0, 1},
    {0x46, 0, 0, 1},
    {0x47, 0, 0, 1},
    {0x4E, 1, 0, 1},
    {0x58, 1, 0, 1},
    {0x5E, 0, 0, 0},
    {0x5F, 0, 0, 0},
    {0x60, 0, 0, 0},
    {0x61, 0, 0, 0},
    {0x68, 0, 0, 0},
    {0x69, 0, 0, 0},
    {0x6B, 0, 0, 0},
    {0x6C, 0, 0, 0},
    {0x6D, 0, 0, 0},
    {0x6E, 0, 0, 0},
    {0x70, 0, 1, 1},
    {0x71, 0, 0, 0},
    {0x72, 0, 1, 1},
    {0x75, 0, 0, 0},
    {0x76, 0, 0, 0},
    {0x80, 1, 1, 1}, // ACPI read: address sent, data received (ACPI 6.5, 12.3.1)
    {0x81, 2, 0, 1}, // ACPI write: address and data sent (ACPI 6.5, 12.3.2)
    {0x8A, 0, 1, 1},
    {0x90, 0, 2, 1},
    {0x94, 0, 2, 1},
    {0x95, 0, 2, 1},
    {0x1A, 0, 0, 1},
    {0xAA, 0, 0, 1},
    {0xAB, 0, 0, 1},
    {0xBA, 0, 0, 0},
    {0xBC, 0, 0, 1},
    {0xBD, 0, 0, 1},
    {0xE2, 1, 1, 1},
    {0xE3, 0, 1, 1},
};
// clang-format on

} // namespace

const RowList<EcCommandEntry> EC_COMMAND_TABLE = RowsOf(EC_COMMANDS);
