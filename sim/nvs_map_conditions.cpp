// The inputs and conditions a writer of the NVS map shows: record fields with where "Setup"
// put them, and the driver's noted readings that tell whether each condition held.
#include "sim/nvs_map_parts.h"

namespace sim::nvsmap {

using GateRead = model::RunRecord::GateRead;

// ---- Inputs and conditions --------------------------------------------------------------------

Input RecordInput(Rec record, size_t offset, size_t width) {
    return {FieldName(record, offset, width), OriginOf(record, offset),
            [=](const RunContext& c, const std::vector<uint8_t>&) {
                return Hex(c.Field(record, offset, width));
            }};
}

Input TextInput(std::string name, std::function<std::string(const RunContext&)> value,
                std::string origin) {
    return {std::move(name), std::move(origin),
            [value = std::move(value)](const RunContext& c, const std::vector<uint8_t>&) {
                return value(c);
            }};
}

Input ReadInput(std::string name, const void* subject, bool decimal) {
    return TextInput(std::move(name), [=](const RunContext& c) {
        const GateRead* read = c.Read(subject);
        uint64_t value = read == nullptr ? 0 : read->input;
        return decimal ? std::to_string(value) : Hex(value);
    });
}

Condition Reading(std::string text, const void* gate, Condition::Test test, Actual actual,
                  uint16_t at) {
    Condition c;
    c.text = std::move(text);
    c.gate = gate;
    c.test = test;
    c.at = at;
    c.actual = std::move(actual);
    return c;
}

Condition RecordCondition(const void* gate, Condition::Test test, Rec record, size_t offset,
                          std::string relation, uint16_t at) {
    std::string name = FieldName(record, offset);
    std::string origin = OriginOf(record, offset);
    Condition c = Reading(
        name + " " + relation, gate, test,
        [=](const RunContext&, const GateRead* read) {
            return name + " is " + Hex(read->input) + " (" + origin + ")";
        },
        at);
    c.origin = name + " <- " + origin;
    return c;
}

Condition CountCondition(const void* gate, Condition::Test test, Rec record, size_t offset,
                         size_t count, std::string what, uint16_t at) {
    std::string name = FieldName(record, offset);
    bool more = test == Condition::Test::Holds;
    Condition c = Reading(
        what + " (" + name + ") is " + (more ? "more than " : "at most ") + std::to_string(count),
        gate, test,
        [=](const RunContext&, const GateRead* read) {
            return (more ? "the count stopped short: " : "") + name + " is " +
                   std::to_string(read->input);
        },
        at);
    c.origin = name + " <- " + OriginOf(record, offset);
    return c;
}

Condition StaticReading(std::string text, const void* gate, Condition::Test test,
                        std::string actual) {
    return Reading(
        std::move(text), gate, test,
        [actual = std::move(actual)](const RunContext&, const GateRead*) { return actual; });
}

} // namespace sim::nvsmap
