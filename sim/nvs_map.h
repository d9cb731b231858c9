// The NVS area by writer: for every byte, each step of the driver that may write it, in the
// order the driver runs them, with its source (a default, a record field and where "Setup" put
// it, a computed value and its inputs, a platform source, the End-of-DXE handler) and the
// conditions under which it writes. The map is built from the driver's own tables, and the
// same writers, evaluated against one run's inputs, tell which of them gave each byte its value.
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

// What the writers of one run decide on: the records after the import and what the board's
// firmware and hardware answer. Hardware answers are taken from fresh models of the same board
// through the driver's own routines (chipset identity, platform information, embedded controller).
struct RunContext {
    bool hasNvs = false;                             // the entry got as far as the allocation
    std::vector<uint8_t> records[nvs::RECORD_COUNT]; // empty: no such record (PlatformInfo only)
    bool hobList = true;
    bool pcdProtocol = true;
    bool cpuIo2 = true;
    std::map<uint64_t, uint64_t> pcd;
    uint32_t processorSignature = 0;
    std::map<uint32_t, uint64_t> msrs; // the registers the fill reads, as the board answers
    size_t enabledProcessors = 0;
    uint32_t chipsetSeries = 3;
    size_t rootPorts = 0;
    uint8_t ecByte = 0; // the embedded controller's answer, as the driver's request returns it
    uint8_t superIoIndex = 0xFF, superIoData = 0xFF; // the board's port readings, for the text
    nvs::SuperIoChip superIoChip = nvs::SuperIoChip::None; // what the driver's probe found
    uint16_t pciVendor = 0xFFFF;                           // of the PCI series-byte row's function
    uint8_t pciBytes[2] = {}; // its register on the H series, and on any other
    uint32_t mmioAtPcdAddress = 0, mmioAtPcdAddressPlus12 = 0;
    // The serial-port variables of the board by name; nullopt when the board has none.
    std::map<std::string, std::optional<std::vector<uint8_t>>> serialVariables;

    uint64_t Pcd(uint64_t token) const;
    uint64_t Msr(uint32_t index) const;
    uint8_t Byte(nvs::Record record, size_t offset) const;
    uint64_t Field(nvs::Record record, size_t offset, size_t width) const;
};

RunContext ContextFor(const model::Board& board, const SimulationResult& result);

// Where a record byte comes from: the "Setup" byte a conversion copies into it, its default, or
// the variable or HOB the record is an image of.
std::string OriginOf(nvs::Record record, size_t offset);

// A value a writer reads, named as the map shows it ("SystemConfig[0x2D5]"), with where that
// value came from ("Setup[0x2C6]").
struct Input {
    std::string name;
    std::string origin;
    std::function<std::string(const RunContext&)> value; // as shown in an explanation
};

struct Condition {
    std::string text; // "SystemConfig[0x2D4] = 1"
    std::function<bool(const RunContext&)> holds;
    std::function<std::string(const RunContext&)> actual; // "SystemConfig[0x2D4] is 0x00"
    std::string origin; // for a record field: "SystemConfig[0x2D4] <- Setup[0x2C5]"
};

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
    std::vector<std::string> unmet; // the conditions that were false, with the actual values
    std::vector<uint8_t> wrote;     // the bytes it wrote, when it ran
};

// One run's record read against the map: which writers wrote and what, the area the recorded
// writes leave, and who wrote each byte last. A writer that did not write is told why from its
// conditions.
struct Evaluation {
    std::vector<uint8_t> atEntry, atEnd; // as the recorded writes leave them
    std::vector<WriterOutcome> outcomes; // by writer
    std::vector<int> lastWriter;         // by byte: the writer that wrote it last, or -1
    // Recorded writes the map has no writer for, as "NVS[0x38] u8 by an unlisted row".
    std::vector<std::string> unlisted;
};

Evaluation Evaluate(const NvsMap& map, const SimulationResult& result, const RunContext& context);

} // namespace sim
