// The inputs and conditions a writer of the NVS map shows: record fields with where "Setup"
// put them, and sentences that tell what a run had.
#include "sim/nvs_map_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>

#include "driver/chipset/chipset_identity.h"
#include "driver/chipset/embedded_controller.h"
#include "driver/config/conversion_tables.h"
#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"
#include "driver/core/platform_info.h"
#include "driver/events/end_of_dxe.h"
#include "driver/module/driver_entry.h"
#include "driver/module/module_state.h"
#include "driver/nvs/global_nvs_area.h"
#include "model/firmware_model.h"
#include "model/hardware_model.h"

namespace sim::nvsmap {

// ---- Inputs and conditions --------------------------------------------------------------------

Input RecordInput(Rec record, size_t offset, size_t width) {
    // Only the first byte's origin is looked up, so a field wider than one byte is shown with
    // where its lowest byte came from.
    return {FieldName(record, offset, width), OriginOf(record, offset),
            [=](const RunContext& c) { return Hex(c.Field(record, offset, width)); }};
}

Input TextInput(std::string name, std::function<std::string(const RunContext&)> value,
                std::string origin) {
    // The parameters come as name, value, origin, but Input declares origin before value, so the
    // initializer swaps the two.
    return {std::move(name), std::move(origin), std::move(value)};
}

// Base of the byte conditions below. A record that the run lacks reads as 0 through Byte, so a
// test for 0 holds for it and a test for any other value does not.
Condition RecordCondition(Rec record, size_t offset, std::string relation,
                          std::function<bool(uint8_t)> test) {
    std::string name = FieldName(record, offset);
    std::string origin = OriginOf(record, offset);
    return {name + " " + relation,
            [=](const RunContext& c) { return test(c.Byte(record, offset)); },
            [=](const RunContext& c) {
                return name + " is " + Hex(c.Byte(record, offset)) + " (" + origin + ")";
            },
            name + " <- " + origin};
}
// The wanted value is printed in decimal and the actual one in hexadecimal: a test for 16 reads "=
// 16", and a byte that meets it shows as 0x10.
Condition RecordIs(Rec record, size_t offset, uint8_t value) {
    return RecordCondition(record, offset, "= " + std::to_string(value),
                           [=](uint8_t v) { return v == value; });
}
Condition RecordIsNot(Rec record, size_t offset, uint8_t value) {
    return RecordCondition(record, offset, "is not " + std::to_string(value),
                           [=](uint8_t v) { return v != value; });
}
Condition RecordNotZero(Rec record, size_t offset) {
    return RecordCondition(record, offset, "is not 0", [](uint8_t v) { return v != 0; });
}
// Made for counts tested against a zero-based index: a count byte of 2 lets indexes 0 and 1
// through and stops index 2. With the same arguments RecordAtMost is its exact opposite, so one of
// the pair holds in every run.
Condition RecordGreaterThan(Rec record, size_t offset, size_t count, std::string what) {
    std::string name = FieldName(record, offset);
    return {what + " (" + name + ") is more than " + std::to_string(count),
            [=](const RunContext& c) { return c.Byte(record, offset) > count; },
            [=](const RunContext& c) {
                // This text is meant for the false case, when the count is not above the index.
                return "the count stopped short: " + name + " is " +
                       std::to_string(c.Byte(record, offset));
            },
            name + " <- " + OriginOf(record, offset)};
}
Condition RecordAtMost(Rec record, size_t offset, size_t count, std::string what) {
    std::string name = FieldName(record, offset);
    return {
        what + " (" + name + ") is at most " + std::to_string(count),
        [=](const RunContext& c) { return c.Byte(record, offset) <= count; },
        [=](const RunContext& c) { return name + " is " + std::to_string(c.Byte(record, offset)); },
        name + " <- " + OriginOf(record, offset)};
}

Condition Flag(std::string text, std::function<bool(const RunContext&)> holds,
               std::function<std::string(const RunContext&)> actual) {
    // The origin stays empty because such a condition need not rest on a single record field.
    return {std::move(text), std::move(holds), std::move(actual), ""};
}

} // namespace sim::nvsmap
