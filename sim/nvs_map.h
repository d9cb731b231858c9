// The NVS area by writer: for every byte, each step of the driver that may write it, in the
// order the driver runs them, with its source (a default, a record field and where "Setup" put
// it, a computed value and its inputs, a platform source, the End-of-DXE handler) and the
// conditions under which it writes. The map is built from the driver's own tables; the driver's
// record of one run tells which of them gave each byte its value, and why the others did not.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "driver/nvs/nvs_field_tables.h"
#include "model/board.h"
#include "model/trace.h"
#include "sim/simulation.h"

namespace sim {

enum class WriterKind : uint8_t { Default, Copy, Computed, Platform, EndOfDxe };
// "default", "copy", "computed", "platform", "end-of-dxe".
const char* WriterKindName(WriterKind kind);

struct Condition;

// What an explanation reads of one run: the records after the import, the platform information
// record as the driver located it, and the driver's own notes of what its writers read. Nothing
// here is asked of the board again.
struct RunContext {
    bool hasNvs = false;                             // the entry got as far as the allocation
    std::vector<uint8_t> records[nvs::RECORD_COUNT]; // empty: no such record (PlatformInfo only)
    std::vector<model::RunRecord::GateRead> reads;   // as the run's result holds them
    std::map<uint64_t, uint64_t> pcdReads;
    bool pcdReadWithoutProtocol = false;
    bool endOfDxeRan = false;

    // The value the driver read of the token; 0 when it read none.
    uint64_t Pcd(uint64_t token) const;
    uint8_t Byte(nvs::Record record, size_t offset) const;
    uint64_t Field(nvs::Record record, size_t offset, size_t width) const;
    // The driver's last (or first) reading under the subject (for a reading a loop makes per
    // entry, the entry's NVS offset), or null when it made none.
    const model::RunRecord::GateRead* Read(const void* subject, uint16_t at = 0) const;
    const model::RunRecord::GateRead* FirstRead(const void* subject) const;
    const model::RunRecord::GateRead* LastRead(const void* subject) const; // at any entry
    // The reading that tells the condition: Read(gate, at), or for a walk the one that ended it.
    const model::RunRecord::GateRead* ReadFor(const Condition& condition) const;
    // Whether the tokens the driver read had a PCD protocol behind them (true when it read none).
    bool PcdProtocol() const;
};

RunContext ContextOf(const SimulationResult& result);

// Where a record byte comes from: the "Setup" byte a conversion copies into it, its default, or
// the variable or HOB the record is an image of.
std::string OriginOf(nvs::Record record, size_t offset);

// A value a writer reads, named as the map shows it ("SystemConfig[0x2D5]"), with where that
// value came from ("Setup[0x2C6]"). Its value is read from the run's record, or from the bytes
// the writer wrote where the input is the value written.
struct Input {
    std::string name;
    std::string origin;
    std::function<std::string(const RunContext&, const std::vector<uint8_t>& wrote)> value;
};

// A condition a writer writes under, and the driver's noted reading that tells it: a gate or
// other reading (its subject, and At for a reading a loop makes per entry, see
// driver/nvs/nvs_notes.h), a choice between two gates, or whether the End-of-DXE handler ran.
// The tool only reads what the driver noted; it never works a condition out again.
struct Condition {
    enum class Reading : uint8_t { Gate, Either, EndOfDxe };
    // What the writer needs of the reading: that it held, that it did not, that it found what it
    // looked for (not Missing), or that its input is Value.
    enum class Test : uint8_t { Holds, NotHolds, Found, InputIs };
    std::string text;   // "SystemConfig[0x2D4] = 1"
    std::string origin; // for a record field: "SystemConfig[0x2D4] <- Setup[0x2C5]"
    Reading reading = Reading::Gate;
    Test test = Test::Holds;
    const void* gate = nullptr;
    const void* orGate = nullptr; // Either: the second gate, read when the first does not hold
    uint16_t at = 0;
    uint64_t value = 0; // InputIs
    // A reading a walk makes before each entry: an entry past the one whose reading ended the
    // walk is told by that reading.
    bool walk = false;
    // What the reading read, as a sentence ("SystemConfig[0x2D4] is 0x00"); the read is null for
    // the End-of-DXE handler.
    std::function<std::string(const RunContext&, const model::RunRecord::GateRead* read)> actual;
};

// What the run's record tells of a condition: met, unmet, or not reached (the driver never made
// the reading, because an earlier condition kept it from getting there).
enum class Recorded : uint8_t { Met, Unmet, NotReached };
Recorded RecordedOutcome(const Condition& condition, const RunContext& context);

struct Writer {
    WriterKind kind;
    std::string stage; // "defaults", "configuration fill, switched by SystemConfig[0x2D4]", ...
    uint16_t offset;
    uint16_t size;    // bytes written
    std::string what; // the value it writes, in one line
    std::vector<Input> inputs;
    std::vector<Condition> conditions; // all must hold
    // The driver's row or step whose writes the run's record names (driver/nvs/nvs_notes.h).
    const void* subject = nullptr;
};

// Bytes that always share their writers: a field of the area.
struct NvsField {
    uint16_t offset;
    uint16_t size;
    std::vector<size_t> writers; // into NvsMap::Writers(), in run order
};

class NvsMap {
public:
    NvsMap();
    // Every writer, in the order the driver runs them.
    const std::vector<Writer>& Writers() const { return writers_; }
    const std::vector<NvsField>& Fields() const { return fields_; }
    // The field that holds the byte, or null for a byte that no step writes.
    const NvsField* FieldAt(size_t offset) const;

private:
    std::vector<Writer> writers_;
    std::vector<NvsField> fields_;
    std::vector<int> fieldOfByte_;
};

const NvsMap& TheNvsMap();

using model::Hex;                   // "0x" and upper-case digits
std::string WidthName(size_t size); // "u8", "u16", "u32", "u64", "16 bytes"

// The AML names the board's own DSDT gives the bytes [offset, offset + size) ("LIDS"), or "".
using AmlNameLookup = std::function<std::string(size_t offset, size_t size)>;
// "NVS[0xFD] u8", or "NVS[0xFD] LIDS u8" when the lookup names the field.
std::string FieldTitle(size_t offset, size_t size, const AmlNameLookup& names = {});

// One field of the map as text (for --offset) and the whole map as JSON (for --json); with a
// lookup, each field carries its AML name ("aml_name" in JSON).
std::string FieldText(const NvsMap& map, const NvsField& field, const AmlNameLookup& names = {});
nlohmann::ordered_json FieldJson(const NvsMap& map, const NvsField& field,
                                 const AmlNameLookup& names = {});
nlohmann::ordered_json MapJson(const NvsMap& map, const AmlNameLookup& names = {});
// What the map says of a byte that no step writes.
std::string UnwrittenText(size_t offset);
// The field's writers in one line each: "copy (configuration fill, always (third)):
// SystemConfig[0x15]".
std::string WriterLine(const Writer& writer);

struct WriterOutcome {
    bool ran = false;
    std::vector<std::string> unmet; // the conditions the record shows unmet, with what was read
    std::vector<uint8_t> wrote;     // the bytes it wrote, when it ran
};

// One run's record read against the map: which writers wrote and what, the area the recorded
// writes leave, and who wrote each byte last. A writer that did not write is told why by the
// readings the driver noted for its conditions.
struct Evaluation {
    std::vector<uint8_t> atEntry, atEnd; // as the recorded writes leave them
    std::vector<WriterOutcome> outcomes; // by writer
    std::vector<int> lastWriter;         // by byte: the writer that wrote it last, or -1
    // Recorded writes the map has no writer for, as "NVS[0x38] u8 by an unlisted row".
    std::vector<std::string> unlisted;
    // Bytes the record has written by a writer the map lists before the one that wrote them
    // earlier: the map's order is not the order the driver ran its writers in.
    std::vector<std::string> outOfOrder;
};

Evaluation Evaluate(const NvsMap& map, const SimulationResult& result, const RunContext& context);

} // namespace sim
