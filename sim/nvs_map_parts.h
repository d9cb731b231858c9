// The parts the NVS map is built from, shared by its files: the names of record fields, the
// inputs and conditions a writer shows, and the builder that collects the writers in run order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/config/record_tables.h"
#include "driver/core/bytes.h"
#include "driver/nvs/nvs_field_tables.h"
#include "sim/nvs_map.h"

namespace sim::nvsmap {

using Rec = records::Record;

const char* RecordName(Rec record);
std::string FieldName(Rec record, size_t offset, size_t width = 1);
std::string Plural(size_t n, const char* one, const char* many);

Input RecordInput(Rec record, size_t offset, size_t width);
Input TextInput(std::string name, std::function<std::string(const RunContext&)> value,
                std::string origin = "");
// The value the driver noted under the subject, in hex (or decimal for a count).
Input ReadInput(std::string name, const void* subject, bool decimal = false);

using Actual =
    std::function<std::string(const RunContext&, const model::RunRecord::GateRead* read)>;
// A condition the driver's reading under gate (at At) tells.
Condition Reading(std::string text, const void* gate, Condition::Test test, Actual actual,
                  uint16_t at = 0);
// The same, with a sentence that does not depend on what was read.
Condition StaticReading(std::string text, const void* gate, Condition::Test test,
                        std::string actual);
// A gate on a record byte: "SystemConfig[0x2D4] = 1", told by what the gate read.
Condition RecordCondition(const void* gate, Condition::Test test, Rec record, size_t offset,
                          std::string relation, uint16_t at = 0);
// A count a loop compares its entries with: Holds for "more than count", NotHolds for "at most".
Condition CountCondition(const void* gate, Condition::Test test, Rec record, size_t offset,
                         size_t count, std::string what, uint16_t at);

// ---- Writers ------------------------------------------------------------------------------

struct Builder {
    std::vector<Writer> writers;
    std::string stage;
    std::vector<Condition> common;  // conditions every writer of the stage adds
    std::optional<WriterKind> kind; // the kind every writer of the stage has, when one is set
    const nvs::FillStep* locate = nullptr; // the platform fill's step that locates the record

    // Each writer names the driver row or step whose recorded writes are its own.
    Writer& Add(const void* subject, WriterKind kind, size_t offset, size_t size, std::string what,
                std::vector<Input> inputs, std::vector<Condition> conditions) {
        std::vector<Condition> all = common;
        all.insert(all.end(), conditions.begin(), conditions.end());
        writers.push_back({this->kind.value_or(kind), stage, static_cast<uint16_t>(offset),
                           static_cast<uint16_t>(size), std::move(what), std::move(inputs),
                           std::move(all), subject});
        return writers.back();
    }

    void Constant(const void* subject, WriterKind kind, size_t offset, size_t width, uint64_t value,
                  std::vector<Condition> conditions = {}, std::string note = "") {
        std::string what = "constant " + std::to_string(value) + (note.empty() ? "" : " " + note);
        Add(subject, kind, offset, width, what, {}, std::move(conditions));
    }

    void Constants(WriterKind kind, const RowList<ValueRow>& list,
                   std::vector<Condition> conditions = {}) {
        for (const ValueRow& row : list) {
            for (size_t offset = row.First; offset <= row.Last(); offset += row.Width) {
                Constant(&row, kind, offset, row.Width, row.Value, conditions);
            }
        }
    }

    void CopyField(const void* subject, WriterKind kind, size_t destination, size_t width,
                   Rec source, size_t sourceOffset, size_t sourceWidth,
                   std::vector<Condition> conditions = {}) {
        std::string what = FieldName(source, sourceOffset, sourceWidth);
        if (sourceWidth != width) {
            what += ", zero-extended";
        }
        Add(subject, kind, destination, width, what,
            {RecordInput(source, sourceOffset, sourceWidth)}, std::move(conditions));
    }

    void Copies(WriterKind kind, const RowList<CopyRow>& list,
                std::vector<Condition> conditions = {}, size_t destinationBase = 0,
                size_t sourceBase = 0) {
        for (UINTN r = 0; r < list.Count; ++r) {
            const CopyRow& row = list.Rows[r];
            for (size_t i = 0; i < row.Fields(); ++i) {
                CopyField(&row, kind, destinationBase + row.First + i * row.Width, row.Width,
                          row.Source, sourceBase + row.SourceFirst + i * row.SourceWidth,
                          row.SourceWidth, conditions);
            }
        }
    }
};

// A gate of the driver's rows as a condition; negated: the writer needs it not to hold.
Condition GateCondition(const nvs::Gate& gate, bool negated = false);
// The conditions with the gate's added, unless it always holds.
std::vector<Condition> With(std::vector<Condition> conditions, const nvs::Gate& gate,
                            bool negated = false);
// The writers of one step of a fill, said in the words of its row kind.
void AddStep(Builder& b, const nvs::FillStep& step);
// "configuration fill, always (first)", "platform fill, late", ...
const char* StageName(nvs::FillStage stage);
// The PCD steps' pieces, which the platform part says.
Condition PcdBool(const nvs::Gate& gate, bool negated);
void AddPcdFields(Builder& b, const RowList<nvs::PcdRow>& rows);
void AddMmioDwords(Builder& b, const nvs::MmioDwordsRow& row);
void AddPcdPair(Builder& b, const nvs::PcdPairRow& row);

// The writers of each part of the driver, appended in the order the driver runs them.
void AddDefaults(Builder& b);
void AddConfigurationFill(Builder& b);
void AddPlatformFill(Builder& b);
void AddEndOfDxe(Builder& b);

} // namespace sim::nvsmap
