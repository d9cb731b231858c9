// What an explanation reads of one run: the records and the driver's notes of what its writers
// read, all taken from the run's result.
#include "sim/nvs_map_parts.h"

#include "driver/nvs/nvs_field_tables.h"

namespace sim {

using namespace nvsmap;
using GateRead = model::RunRecord::GateRead;

uint64_t RunContext::Pcd(uint64_t token) const {
    auto it = pcdReads.find(token);
    return it == pcdReads.end() ? 0 : it->second;
}

uint8_t RunContext::Byte(Rec record, size_t offset) const {
    const std::vector<uint8_t>& bytes = records[record];
    // The bounds check makes an absent record, whose vector is empty, read as zeros throughout, so
    // callers need no test of their own.
    return offset < bytes.size() ? bytes[offset] : 0;
}

uint64_t RunContext::Field(Rec record, size_t offset, size_t width) const {
    uint64_t value = 0;
    // Runs from the highest byte down to build a little-endian value: the bytes 0x34 0x12 give
    // 0x1234. The test comes before the decrement takes effect in the body, so the unsigned index
    // ends cleanly at 0, and a width of 0 gives 0.
    for (size_t i = width; i-- > 0;) {
        value = value << 8 | Byte(record, offset + i);
    }
    return value;
}

const GateRead* RunContext::Read(const void* subject, uint16_t at) const {
    for (size_t i = reads.size(); i-- > 0;) {
        const GateRead& read = reads[i];
        if (read.gate == subject && read.at == at) {
            return &read;
        }
    }
    return nullptr;
}

const GateRead* RunContext::FirstRead(const void* subject) const {
    for (const GateRead& read : reads) {
        if (read.gate == subject) {
            return &read;
        }
    }
    return nullptr;
}

const GateRead* RunContext::LastRead(const void* subject) const {
    for (size_t i = reads.size(); i-- > 0;) {
        if (reads[i].gate == subject) {
            return &reads[i];
        }
    }
    return nullptr;
}

const GateRead* RunContext::ReadFor(const Condition& condition) const {
    const GateRead* read = Read(condition.gate, condition.at);
    if (read == nullptr && condition.walk) {
        const GateRead* last = LastRead(condition.gate);
        return last != nullptr && !last->holds && last->at < condition.at ? last : nullptr;
    }
    return read;
}

bool RunContext::PcdProtocol() const {
    return !pcdReadWithoutProtocol;
}

RunContext ContextOf(const SimulationResult& result) {
    RunContext context;
    context.reads = result.gateReads;
    context.pcdReads = result.pcdReads;
    context.pcdReadWithoutProtocol = result.pcdReadWithoutProtocol;
    context.endOfDxeRan = result.endOfDxeRan;
    context.hasNvs = !result.nvsAtEnd.empty();
    for (size_t r = 0; r < nvs::PLATFORM_INFO; ++r) {
        for (const sim::Record& record : result.records) {
            if (record.name == RecordName(static_cast<Rec>(r))) {
                context.records[r] = record.bytes;
                context.records[r].resize(records::RECORD_SIZE[r], 0);
            }
        }
    }
    if (result.platformInfo) {
        context.records[nvs::PLATFORM_INFO] = *result.platformInfo;
    }
    return context;
}

Recorded RecordedOutcome(const Condition& c, const RunContext& context) {
    using Test = Condition::Test;
    if (c.reading == Condition::Reading::EndOfDxe) {
        return context.endOfDxeRan ? Recorded::Met : Recorded::Unmet;
    }
    const GateRead* read = context.ReadFor(c);
    // A gate on a record that is not there read nothing: the condition that the record was found
    // tells why.
    if (read == nullptr || (read->missing && c.test != Test::Found)) {
        return Recorded::NotReached;
    }
    bool held = read->holds;
    if (c.reading == Condition::Reading::Either && !held) {
        const GateRead* second = context.Read(c.orGate, c.at);
        held = second != nullptr && second->holds;
    }
    bool met = false;
    switch (c.test) {
    case Test::Holds:
        met = held;
        break;
    case Test::NotHolds:
        met = !held;
        break;
    case Test::Found:
        met = !read->missing;
        break;
    case Test::InputIs:
        met = read->input == c.value;
        break;
    }
    return met ? Recorded::Met : Recorded::Unmet;
}

} // namespace sim
