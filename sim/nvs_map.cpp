#include "sim/nvs_map.h"

#include <functional>
#include <map>
#include <numeric>

#include "driver/module/driver_entry.h"
#include "driver/nvs/global_nvs_area.h"
#include "sim/nvs_map_parts.h"

namespace sim {

using Json = nlohmann::ordered_json;
using namespace nvsmap;

std::string WidthName(size_t size) {
    switch (size) {
    case 1:
        return "u8";
    case 2:
        return "u16";
    case 4:
        return "u32";
    case 8:
        return "u64";
    default:
        return std::to_string(size) + " bytes";
    }
}

// These words also appear in the JSON and as the ends of the HTML report's colour classes. A kind
// without a case of its own comes out as end-of-dxe.
const char* WriterKindName(WriterKind kind) {
    switch (kind) {
    case WriterKind::Default:
        return "default";
    case WriterKind::Copy:
        return "copy";
    case WriterKind::Computed:
        return "computed";
    case WriterKind::Platform:
        return "platform";
    default:
        return "end-of-dxe";
    }
}

// The order of the four calls is the order Evaluate replays, so a later group overrides an earlier
// one on the same byte. End-of-DXE has to come last, because the entry state is taken before its
// first writer.
NvsMap::NvsMap() {
    Builder b;
    AddDefaults(b);
    AddConfigurationFill(b);
    AddPlatformFill(b);
    AddEndOfDxe(b);
    writers_ = std::move(b.writers);

    // Bytes written together by any writer belong to one field.
    std::vector<size_t> parent(GLOBAL_NVS_AREA_SIZE);
    std::iota(parent.begin(), parent.end(), 0);
    std::function<size_t(size_t)> root = [&](size_t x) {
        return parent[x] == x ? x : parent[x] = root(parent[x]);
    };
    std::vector<bool> written(GLOBAL_NVS_AREA_SIZE, false);
    for (const Writer& w : writers_) {
        for (size_t i = w.offset; i < w.offset + w.size; ++i) {
            written[i] = true;
            // Overlapping writers merge: 4 bytes at 8 and 4 bytes at 10 make one field of 6 bytes
            // at 8. Writers that merely touch, such as 2 bytes at 8 and 2 at 10, stay two fields.
            parent[root(i)] = root(w.offset);
        }
    }
    // Each group is a run of bytes; the first byte met opens its field.
    fieldOfByte_.assign(GLOBAL_NVS_AREA_SIZE, -1);
    std::map<size_t, int> fieldOfGroup;
    for (size_t i = 0; i < GLOBAL_NVS_AREA_SIZE; ++i) {
        if (!written[i]) {
            continue;
        }
        // emplace leaves an existing entry alone, so only a group's first byte takes the next
        // index. Scanning upwards also leaves the fields sorted by offset.
        auto [it, opened] = fieldOfGroup.emplace(root(i), static_cast<int>(fields_.size()));
        if (opened) {
            fields_.push_back({static_cast<uint16_t>(i), 0, {}});
        }
        NvsField& field = fields_[it->second];
        // The size is stretched to the byte just met, so it is right once the group's last byte
        // has passed.
        field.size = static_cast<uint16_t>(i - field.offset + 1);
        fieldOfByte_[i] = it->second;
    }
    // All bytes of a writer share one field, so its first byte is enough to find it. Going by
    // index keeps each field's writers in replay order.
    for (size_t w = 0; w < writers_.size(); ++w) {
        fields_[fieldOfByte_[writers_[w].offset]].writers.push_back(w);
    }
}

// The pointer refers into the map and is null for a byte that no writer covers or that lies
// outside the area.
const NvsField* NvsMap::FieldAt(size_t offset) const {
    if (offset >= fieldOfByte_.size() || fieldOfByte_[offset] < 0) {
        return nullptr;
    }
    return &fields_[fieldOfByte_[offset]];
}

// Built on the first call and kept until the program ends, so pointers and references into it stay
// valid.
const NvsMap& TheNvsMap() {
    static const NvsMap map;
    return map;
}

// ---- Text and JSON ------------------------------------------------------------------------

std::string UnwrittenText(size_t offset) {
    std::string text = "written by no step of the driver: it keeps the 0 of the allocation";
    if (offset == S3_ADDRESS_NVS_OFFSET) {
        text += "; its address is what the variable \"ZubEntryS3Addr\" holds";
    }
    return text;
}

std::string WriterLine(const Writer& w) {
    std::string line = std::string(WriterKindName(w.kind)) + " (" + w.stage + "): " + w.what;
    if (!w.conditions.empty()) {
        line += ", when ";
        for (size_t i = 0; i < w.conditions.size(); ++i) {
            line += (i == 0 ? "" : " and ") + w.conditions[i].text;
        }
    }
    return line;
}

std::string FieldTitle(size_t offset, size_t size, const AmlNameLookup& names) {
    std::string name = names ? names(offset, size) : "";
    return "NVS[" + Hex(offset) + "] " + (name.empty() ? "" : name + " ") + WidthName(size);
}

std::string FieldText(const NvsMap& map, const NvsField& field, const AmlNameLookup& names) {
    std::string text = FieldTitle(field.offset, field.size, names) + "\n";
    for (size_t n = 0; n < field.writers.size(); ++n) {
        const Writer& w = map.Writers()[field.writers[n]];
        text += "  " + std::to_string(n + 1) + ". " + WriterLine(w) + "\n";
        // Shown only for a writer that covers part of a merged field, as its width then differs
        // from the title's.
        if (w.offset != field.offset || w.size != field.size) {
            text += "       writes " + WidthName(w.size) + " at " + Hex(w.offset) + "\n";
        }
        for (const Input& input : w.inputs) {
            text +=
                "       " + input.name + (input.origin.empty() ? "" : " <- " + input.origin) + "\n";
        }
        for (const Condition& c : w.conditions) {
            if (!c.origin.empty()) {
                text += "       " + c.origin + " (condition)\n";
            }
        }
    }
    return text;
}

Json FieldJson(const NvsMap& map, const NvsField& field, const AmlNameLookup& names) {
    // An explicit array prints as [] when it stays empty, where a default value would print as
    // null.
    Json writers = Json::array();
    for (size_t index : field.writers) {
        const Writer& w = map.Writers()[index];
        Json inputs = Json::array(), conditions = Json::array();
        for (const Input& input : w.inputs) {
            inputs.push_back({{"name", input.name}, {"origin", input.origin}});
        }
        for (const Condition& c : w.conditions) {
            Json condition = {{"text", c.text}};
            if (!c.origin.empty()) {
                condition["origin"] = c.origin;
            }
            conditions.push_back(condition);
        }
        writers.push_back({{"kind", WriterKindName(w.kind)},
                           {"stage", w.stage},
                           {"offset", w.offset},
                           {"size", w.size},
                           {"value", w.what},
                           {"inputs", inputs},
                           {"conditions", conditions}});
    }
    Json json = {{"offset", field.offset}, {"width", WidthName(field.size)}, {"size", field.size}};
    std::string name = names ? names(field.offset, field.size) : "";
    if (!name.empty()) {
        json["aml_name"] = name;
    }
    json["writers"] = writers;
    return json;
}

Json MapJson(const NvsMap& map, const AmlNameLookup& names) {
    Json fields = Json::array();
    for (const NvsField& field : map.Fields()) {
        fields.push_back(FieldJson(map, field, names));
    }
    return {{"size", GLOBAL_NVS_AREA_SIZE}, {"fields", fields}};
}

// ---- Evaluation -----------------------------------------------------------------------------

Evaluation Evaluate(const NvsMap& map, const SimulationResult& result, const RunContext& context) {
    Evaluation e;
    e.outcomes.resize(map.Writers().size());
    if (!context.hasNvs) {
        return e;
    }
    // The map's writers by the driver row or step they stand for.
    std::multimap<const void*, size_t> bySubject;
    for (size_t w = 0; w < map.Writers().size(); ++w) {
        bySubject.emplace(map.Writers()[w].subject, w);
    }
    std::vector<uint8_t> nvs(GLOBAL_NVS_AREA_SIZE, 0);
    e.lastWriter.assign(GLOBAL_NVS_AREA_SIZE, -1);
    for (size_t n = 0; n < result.nvsWrites.size(); ++n) {
        if (n == result.nvsWritesAtEntry) {
            e.atEntry = nvs;
        }
        const model::RunRecord::NvsWrite& write = result.nvsWrites[n];
        size_t end = write.destination + write.bytes.size();
        if (end > nvs.size()) {
            e.unlisted.push_back(FieldTitle(write.destination, write.bytes.size()) +
                                 " past the end of the area");
            continue;
        }
        std::copy(write.bytes.begin(), write.bytes.end(), nvs.begin() + write.destination);
        std::vector<bool> covered(write.bytes.size(), false);
        auto [first, last] = bySubject.equal_range(write.writer);
        for (auto it = first; it != last; ++it) {
            const Writer& writer = map.Writers()[it->second];
            if (writer.offset < write.destination || writer.offset + writer.size > end) {
                continue;
            }
            WriterOutcome& outcome = e.outcomes[it->second];
            outcome.ran = true;
            outcome.wrote.assign(nvs.begin() + writer.offset,
                                 nvs.begin() + writer.offset + writer.size);
            for (size_t i = writer.offset; i < writer.offset + writer.size; ++i) {
                if (e.lastWriter[i] > static_cast<int>(it->second)) {
                    e.outOfOrder.push_back(FieldTitle(i, 1) + " written by " + WriterLine(writer) +
                                           " after " + WriterLine(map.Writers()[e.lastWriter[i]]));
                }
                e.lastWriter[i] = static_cast<int>(it->second);
                covered[i - write.destination] = true;
            }
        }
        for (size_t i = 0; i < covered.size(); ++i) {
            if (!covered[i]) {
                e.unlisted.push_back(FieldTitle(write.destination + i, 1) +
                                     " written by a step the map does not list");
            }
        }
    }
    if (e.atEntry.empty()) {
        e.atEntry = nvs;
    }
    e.atEnd = nvs;
    // Why each writer that did not write kept still, in the words of its conditions.
    for (size_t w = 0; w < map.Writers().size(); ++w) {
        WriterOutcome& outcome = e.outcomes[w];
        if (outcome.ran) {
            continue;
        }
        for (const Condition& c : map.Writers()[w].conditions) {
            if (RecordedOutcome(c, context) == Recorded::Unmet) {
                outcome.unmet.push_back(c.actual(context, context.ReadFor(c)) +
                                        "; it writes only when " + c.text);
            }
        }
        if (outcome.unmet.empty()) {
            outcome.unmet.push_back("the run's record holds no write by it");
        }
    }
    return e;
}

} // namespace sim
