#include "sim/diff.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "driver/acpi/fadt_layout.h"
#include "driver/nvs/global_nvs_area.h"
#include "model/hex_bytes.h"
#include "model/input_file.h"
#include "model/json_errors.h"
#include "model/one_line.h"
#include "model/table_inputs.h"
#include "sim/aml_fields.h"
#include "sim/asl_diff.h"
#include "sim/explain.h"
#include "sim/fadt_rules.h"
#include "sim/madt_diff.h"
#include "sim/nvs_map.h"
#include "sim/table_changes.h"

namespace sim {

namespace fs = std::filesystem;

RunOutputs OutputsOf(const SimulationResult& result, const std::string& name,
                     const model::Board* board) {
    RunOutputs out;
    out.name = name;
    out.nvs = result.nvsAtEnd;
    out.installed = result.installed;
    out.variables = result.variablesWritten;
    out.fadtInputs = FadtInputsOf(result, board);
    return out;
}

namespace {

// A folder received from elsewhere (an earlier run's outputs, acpixtract's files), read as a run
// reads a board's folder: every path stays inside it (a symlink leading out is refused), only
// regular files are read, each within its limit. The files read are kept, so that no output of
// the command is written over one of them.
class ReceivedFolder {
public:
    ReceivedFolder(const std::string& dir, RunOutputs& out)
        : dir_(dir), folder_(Opened(dir)), out_(out), names_(Listed()) {}

    // Whether anything has the relative name (what it is, the read checks).
    bool Has(const std::string& relative) const {
        if (relative.find('/') == std::string::npos) {
            return std::find(names_.begin(), names_.end(), relative) != names_.end();
        }
        std::error_code error;
        return fs::symlink_status(fs::path(dir_) / relative, error).type() !=
               fs::file_type::not_found;
    }
    const std::vector<std::string>& Names() const { return names_; }

    std::vector<uint8_t> Read(const std::string& relative, const model::InputLimit& limit) const {
        try {
            model::FileIdentity identity;
            std::vector<uint8_t> bytes = folder_.Read(relative, limit, &identity);
            out_.filesRead.push_back(identity);
            return bytes;
        } catch (const model::InputError& e) {
            throw std::runtime_error(dir_ + ": " + e.what());
        }
    }

    nlohmann::json Json(const std::string& relative) const {
        std::vector<uint8_t> bytes = Read(relative, model::RUN_RECORD_LIMIT);
        std::string text(bytes.begin(), bytes.end());
        try {
            return nlohmann::json::parse(text);
        } catch (const nlohmann::json::parse_error& e) {
            throw std::runtime_error(Shown(relative) + ": not valid JSON at " +
                                     model::JsonSyntaxError(text, e));
        }
    }

    // A table file, held to what a board's table file is held to.
    std::vector<uint8_t> Table(const std::string& relative) const {
        return CheckedTable(Read(relative, model::TABLE_FILE_LIMIT), Shown(relative), out_);
    }

    std::string Shown(const std::string& relative) const {
        return (fs::path(dir_) / relative).string();
    }

private:
    static model::InputFolder Opened(const std::string& dir) {
        try {
            return model::InputFolder(dir, "the folder");
        } catch (const model::InputError& e) {
            throw std::runtime_error(e.what());
        }
    }
    std::vector<std::string> Listed() const {
        try {
            return folder_.Names("");
        } catch (const model::InputError& e) {
            throw std::runtime_error(dir_ + ": " + e.what());
        }
    }
    std::string dir_;
    model::InputFolder folder_;
    RunOutputs& out_;
    std::vector<std::string> names_;
};

// Two digits make a byte, so "0A1" is refused for its length before any digit is looked at; where
// names the file for the message.
std::vector<uint8_t> FromHex(const std::string& text, const std::string& where) {
    if (text.size() % 2 != 0) {
        throw std::runtime_error(where + ": \"hex\" has an odd number of digits");
    }
    std::optional<std::vector<uint8_t>> bytes = model::BytesOfHex(text);
    if (!bytes) {
        throw std::runtime_error(where + ": \"hex\" holds a character that is not a hex digit");
    }
    return *bytes;
}

} // namespace

std::vector<uint8_t> CheckedTable(std::vector<uint8_t> bytes, const std::string& where,
                                  RunOutputs& out) {
    try {
        return model::CheckRawTable(std::move(bytes), where, out.warnings);
    } catch (const model::TableInputError& e) {
        throw std::runtime_error(where + ": expected " + e.what());
    }
}

RunOutputs OutputsFromFolder(const std::string& dir) {
    RunOutputs out;
    out.name = dir;
    ReceivedFolder folder(dir, out);
    if (folder.Has("nvs.bin")) {
        out.nvs = folder.Read("nvs.bin", model::VARIABLE_FILE_LIMIT);
    }
    // The FADT update's SystemConfig inputs, as the run wrote the record; the folder keeps no
    // chipset or policy.
    out.fadtInputs = FadtInputs{};
    if (folder.Has("records/SystemConfig.bin")) {
        out.fadtInputs->systemConfig =
            folder.Read("records/SystemConfig.bin", model::VARIABLE_FILE_LIMIT);
    }
    try {
        nlohmann::json tables = folder.Json("tables.json");
        for (const nlohmann::json& t : tables.at("installed")) {
            TableOut table;
            table.file = t.at("file").get<std::string>();
            if (table.file.find('/') != std::string::npos || table.file.rfind("..", 0) == 0) {
                throw std::runtime_error("a table file name holds a path: " +
                                         model::OneLine(table.file));
            }
            table.signature = t.at("signature").get<std::string>();
            table.oemId = t.at("oem_id").get<std::string>();
            table.oemTableId = t.at("oem_table_id").get<std::string>();
            table.source = t.at("source").get<std::string>();
            table.bytes = folder.Table("tables/" + table.file);
            table.length = static_cast<uint32_t>(table.bytes.size());
            out.installed.push_back(std::move(table));
        }
        nlohmann::json variables = folder.Json("variables.json");
        for (const nlohmann::json& v : variables) {
            out.variables.push_back(
                {v.at("name").get<std::string>(), v.at("guid").get<std::string>(),
                 v.at("attributes").get<uint32_t>(),
                 FromHex(v.at("hex").get<std::string>(), folder.Shown("variables.json"))});
        }
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(dir + " does not hold the outputs of acpipub run: " + e.what());
    }
    return out;
}

namespace {

// The tables of a machine, named as a run names them.
void NameDumpedTables(RunOutputs& out, std::vector<TableOut> tables) {
    out.tablesOnly = true;
    NameTableFiles(tables);
    out.installed = std::move(tables);
}

} // namespace

RunOutputs OutputsFromPath(const std::string& path) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        throw std::runtime_error(path + " is not a folder or an acpidump file: it does not exist");
    }
    RunOutputs out;
    out.name = path;
    if (fs::is_directory(status)) {
        ReceivedFolder folder(path, out);
        if (folder.Has("tables.json")) {
            return OutputsFromFolder(path);
        }
        std::vector<TableOut> tables;
        for (const std::string& file : model::AcpixtractFiles(folder.Names())) {
            tables.push_back(TableOutOf(folder.Table(file), file));
        }
        if (tables.empty()) {
            throw std::runtime_error(path + " holds neither the outputs of acpipub run "
                                            "(tables.json) nor acpixtract's .dat files");
        }
        NameDumpedTables(out, std::move(tables));
        return out;
    }
    model::FileIdentity identity;
    std::vector<uint8_t> text;
    try {
        text = model::ReadInputFile(path, model::TABLE_FILE_LIMIT, &identity);
    } catch (const model::InputError& e) {
        throw std::runtime_error(e.what());
    }
    out.filesRead.push_back(identity);
    if (!model::LooksLikeAcpidump(text)) {
        throw std::runtime_error(path + " is neither an output folder, an acpixtract folder nor "
                                        "acpidump text (\"SIG @ 0x<address>\" and hex lines)");
    }
    std::vector<TableOut> tables;
    try {
        for (model::DumpedTable& t : model::ParseAcpidump(std::string(text.begin(), text.end()))) {
            if (!model::IsRootTable(t.signature)) {
                std::string where =
                    path + " (" + t.signature + " of line " + std::to_string(t.line) + ")";
                tables.push_back(TableOutOf(CheckedTable(std::move(t.bytes), where, out),
                                            "line " + std::to_string(t.line)));
            }
        }
    } catch (const model::TableInputError& e) {
        throw std::runtime_error(path + ": expected " + e.what());
    }
    NameDumpedTables(out, std::move(tables));
    return out;
}

namespace {

// A field's value: a little-endian number up to 8 bytes, the bytes in hex beyond.
std::string Bytes(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    // The loop goes from the highest byte down, so 34 12 becomes 0x12 and then 0x1234. Bytes past
    // the end count as 0, which lets a field be read from a table too short to hold it. A size of
    // 0 goes to the hex branch and gives an empty text, as for a variable without data.
    if (size <= 8 && size > 0) {
        uint64_t value = 0;
        for (size_t i = size; i-- > 0;) {
            value = value << 8 | (offset + i < bytes.size() ? bytes[offset + i] : 0);
        }
        return Hex(value);
    }
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = offset + i < bytes.size() ? bytes[offset + i] : 0;
        text += DIGITS[b >> 4];
        text += DIGITS[b & 15];
    }
    return text;
}

// OEM table ids may be padded with spaces, which are cut so that equal ids compare equal. For an
// id that is empty or all spaces find_last_not_of gives npos, npos + 1 wraps to 0, and the name is
// the signature alone.
std::string TableName(const TableOut& t) {
    std::string id = t.oemTableId.substr(0, t.oemTableId.find_last_not_of(' ') + 1);
    return t.signature + (id.empty() ? "" : " " + id);
}

// The roles a platform has one table for, by signature (ACPI 6.5, 5.2).
struct TableRole {
    // role is appended to the signature as it stands, so it brings its own leading space: "FACP"
    // gives "FACP (the FADT)", and an empty role leaves "DSDT".
    const char* signature;
    const char* role;
};
const TableRole TABLE_ROLES[] = {
    {"FACP", " (the FADT)"}, {"APIC", " (the MADT)"}, {"DSDT", ""}, {"FACS", ""}, {"HPET", ""},
};

// Two runs' installed tables paired: a signature each run has once is paired by its role
// whatever its OEM table id; the others by their source (the storage file and section, or the
// preinstalled index) when both sides are runs, then by signature and OEM table id in order of
// occurrence (a machine's dump names a table only by where it stands in the dump, which says
// nothing of which table it is).
struct TablePair {
    std::string name; // "FACP (the FADT)", "SSDT Ther_Mtq"
    // Both pointers lead into the vectors given to PairTables, which must outlive the pair. One is
    // null when the table is installed on the other side only; they are not both null.
    const TableOut* a = nullptr;
    const TableOut* b = nullptr;
};

// Runs its passes from the surest match to the loosest: role, source, name, then what is left over
// on each side. The set holds the address of each table already matched, so a later pass cannot
// use it again.
std::vector<TablePair> PairTables(const std::vector<TableOut>& a, const std::vector<TableOut>& b,
                                  bool bySource) {
    std::vector<TablePair> pairs;
    std::set<const TableOut*> paired;
    auto unpaired = [&](const std::vector<TableOut>& tables, auto&& match) {
        std::vector<const TableOut*> found;
        for (const TableOut& t : tables) {
            if (paired.count(&t) == 0 && match(t)) {
                found.push_back(&t);
            }
        }
        return found;
    };
    auto pair = [&](std::string name, const TableOut* x, const TableOut* y) {
        paired.insert(x);
        paired.insert(y);
        pairs.push_back({std::move(name), x, y});
    };
    for (const TableRole& role : TABLE_ROLES) {
        auto bySignature = [&](const TableOut& t) { return t.signature == role.signature; };
        std::vector<const TableOut*> inA = unpaired(a, bySignature), inB = unpaired(b, bySignature);
        // Two tables of the signature on either side make the role ambiguous, so they are left to
        // the passes below.
        if (inA.size() == 1 && inB.size() == 1) {
            pair(std::string(role.signature) + role.role, inA[0], inB[0]);
        }
    }
    for (const TableOut& t : a) {
        std::vector<const TableOut*> same = unpaired(b, [&](const TableOut& other) {
            // The signature must agree as well, since the same source may hold a different kind of
            // table in the other run. Without bySource nothing matches and the pass does nothing.
            return bySource && other.source == t.source && other.signature == t.signature;
        });
        if (paired.count(&t) == 0 && !same.empty()) {
            pair(TableName(t) + " (" + t.source + ")", &t, same[0]);
        }
    }
    for (const TableOut& t : a) {
        // The first table still free is taken, which gives the order of occurrence: with two "SSDT
        // X" on each side, first goes with first and second with second. If B has only one, A's
        // second is left over.
        std::vector<const TableOut*> same =
            unpaired(b, [&](const TableOut& other) { return TableName(other) == TableName(t); });
        if (paired.count(&t) == 0 && !same.empty()) {
            pair(TableName(t), &t, same[0]);
        }
    }
    // What no pass matched is kept with one side null, A's tables before B's.
    for (const TableOut& t : a) {
        if (paired.count(&t) == 0) {
            pairs.push_back({TableName(t), &t, nullptr});
        }
    }
    for (const TableOut& t : b) {
        if (paired.count(&t) == 0) {
            pairs.push_back({TableName(t), nullptr, &t});
        }
    }
    return pairs;
}

// Reads little-endian and pads with 0 past the end, as Bytes does, but returns the number so that
// its bits can be tested. It has room for 8 bytes; with a larger size the high ones are shifted
// out.
uint64_t Number(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;) {
        value = value << 8 | (offset + i < bytes.size() ? bytes[offset + i] : 0);
    }
    return value;
}

// One changed field of a paired table, its value before and after, and for the FADT's flag
// fields the bits by name.
std::string ChangeText(const TableOut& a, const TableOut& b, const ByteChange& change,
                       const FadtInputs* inA, const FadtInputs* inB) {
    // A long run of differing bytes reads as rows of 16, each at its own offset.
    constexpr size_t ROW = 16;
    if (change.what == "bytes" && change.size > ROW) {
        std::string rows;
        for (size_t at = 0; at < change.size; at += ROW) {
            rows += ChangeText(a, b, {"bytes", change.offset + at, std::min(ROW, change.size - at)},
                               inA, inB);
        }
        return rows;
    }
    std::string text = "    " + change.what + " at " + Hex(change.offset);
    if (change.what.rfind("name ", 0) == 0 || change.what.rfind("length ", 0) == 0) {
        return text + "\n";
    }
    // The header's text fields read as text.
    bool textField = change.what == "header OEMID" || change.what == "header OEM Table ID" ||
                     change.what == "header Creator ID" || change.what == "header Signature";
    auto value = [&](const TableOut& t) {
        if (!textField || change.offset + change.size > t.bytes.size()) {
            return Bytes(t.bytes, change.offset, change.size);
        }
        return "\"" + HeaderText(t.bytes.data() + change.offset, change.size) + "\"";
    };
    text += ": " + value(a) + " -> " + value(b);
    if (a.signature != "FACP" || change.size > 8) {
        return text + "\n";
    }
    uint64_t before = Number(a.bytes, change.offset, change.size);
    uint64_t after = Number(b.bytes, change.offset, change.size);
    std::string bits = FadtFlagChanges(change.offset, before, after);
    text += (bits.empty() ? "" : " (" + bits + ")") + "\n";
    return text + FadtChangeExplanation(change.offset, change.size, before, after,
                                        {{"A read", inA}, {"B read", inB}});
}

bool IsAml(const TableOut& t) {
    return t.signature == "DSDT" || t.signature == "SSDT";
}

} // namespace

RunDiff DiffRuns(const RunOutputs& a, const RunOutputs& b, const DiffOptions& options) {
    RunDiff diff;
    std::string& text = diff.text;
    text += "A: " + a.name + "\nB: " + b.name + "\n";

    const NvsMap& map = TheNvsMap();
    // The AML names of A's DSDT, or of B's where A has none.
    AmlNameLookup amlNames =
        NvsNamesOf(NvsFieldsOf(a.installed).empty() ? b.installed : a.installed);
    std::string nvsText;
    const RunOutputs* dump = a.tablesOnly ? &a : b.tablesOnly ? &b : nullptr;
    std::string notCompared =
        dump == nullptr ? "" : ": not compared, " + dump->name + " holds tables only\n";
    if (dump != nullptr) {
        // A machine's dump: only its tables are compared.
    } else if (a.nvs.size() != b.nvs.size()) {
        nvsText += "  the NVS areas differ in size: " + std::to_string(a.nvs.size()) + " and " +
                   std::to_string(b.nvs.size()) + " bytes\n";
        diff.nvsFields.push_back(0);
    } else {
        for (size_t offset = 0; offset < a.nvs.size();) {
            const NvsField* field = map.FieldAt(offset);
            size_t size = field != nullptr ? field->size : 1;
            size_t start = field != nullptr ? field->offset : offset;
            // An earlier run's area may end inside a field: the field is compared as far as it
            // goes.
            size = std::min(size, a.nvs.size() - start);
            bool differs = !std::equal(a.nvs.begin() + start, a.nvs.begin() + start + size,
                                       b.nvs.begin() + start);
            if (differs) {
                diff.nvsFields.push_back(start);
                nvsText += "  " + FieldTitle(start, size, amlNames) + ": " +
                           Bytes(a.nvs, start, size) + " -> " + Bytes(b.nvs, start, size) + "\n";
                if (field == nullptr) {
                    nvsText += "      " + UnwrittenText(start) + "\n";
                } else if (a.explained != nullptr || b.explained != nullptr) {
                    nvsText += NvsWritersCompared(*field, a.explained, b.explained);
                } else {
                    // The field's map entry, without its title line.
                    std::string entry = FieldText(map, *field);
                    entry = entry.substr(entry.find('\n') + 1);
                    for (size_t line = 0; line < entry.size();) {
                        size_t next = entry.find('\n', line);
                        nvsText += "    " + entry.substr(line, next + 1 - line);
                        line = next + 1;
                    }
                }
            }
            offset = start + size;
        }
    }
    text += dump != nullptr ? "NVS fields" + notCompared
                            : "NVS fields that differ: " + std::to_string(diff.nvsFields.size()) +
                                  "\n" + nvsText;

    std::string tableText;
    std::vector<TablePair> pairs = PairTables(a.installed, b.installed, dump == nullptr);
    for (const TablePair& p : pairs) {
        if (p.b == nullptr) {
            diff.onlyInA.push_back(p.name);
            tableText += "  installed in A only: " + p.name + " (" + p.a->source + ")\n";
        } else if (p.a == nullptr) {
            diff.onlyInB.push_back(p.name);
            tableText += "  installed in B only: " + p.name + " (" + p.b->source + ")\n";
        }
    }
    for (const TablePair& p : pairs) {
        if (p.a == nullptr || p.b == nullptr || p.a->bytes == p.b->bytes) {
            continue;
        }
        diff.tablesDiffering.push_back(p.name);
        std::string ids = TableName(*p.a) == TableName(*p.b)
                              ? ""
                              : ": A " + TableName(*p.a) + ", B " + TableName(*p.b);
        tableText += "  " + p.name + " differs (A " + p.a->file + " from " + p.a->source + ", B " +
                     p.b->file + " from " + p.b->source + ids + "):\n";
        if (p.a->signature == "APIC" && p.b->signature == "APIC") {
            tableText += MadtChanges(p.a->bytes, p.b->bytes);
            continue;
        }
        if (!options.bytes && IsAml(*p.a) && IsAml(*p.b)) {
            std::optional<std::vector<std::string>> aslA = DisassembledAsl(p.a->bytes);
            std::optional<std::vector<std::string>> aslB = DisassembledAsl(p.b->bytes);
            if (aslA && aslB) {
                tableText += AslChanges(*aslA, *aslB);
                continue;
            }
            tableText += "    iasl -d could not disassemble " +
                         std::string(aslA   ? "B's"
                                     : aslB ? "A's"
                                            : "either") +
                         " table; its bytes:\n";
        }
        for (const ByteChange& change : ClassifyChanges(p.a->bytes, p.b->bytes)) {
            tableText += ChangeText(*p.a, *p.b, change, a.fadtInputs ? &*a.fadtInputs : nullptr,
                                    b.fadtInputs ? &*b.fadtInputs : nullptr);
        }
    }
    size_t tableCount = diff.onlyInA.size() + diff.onlyInB.size() + diff.tablesDiffering.size();
    text += "tables that differ: " + std::to_string(tableCount) + "\n" + tableText;

    std::map<std::string, const VariableOut*> variablesA, variablesB;
    for (const VariableOut& v : a.variables) {
        variablesA[v.name + " " + v.guid] = &v;
    }
    for (const VariableOut& v : b.variables) {
        variablesB[v.name + " " + v.guid] = &v;
    }
    std::string variableText;
    auto describe = [](const VariableOut* v) {
        if (v == nullptr) {
            return std::string("not written");
        }
        return "attributes " + Hex(v->attributes) + ", " + Bytes(v->data, 0, v->data.size());
    };
    std::set<std::string> names;
    for (const auto& [key, v] : variablesA)
        names.insert(key);
    for (const auto& [key, v] : variablesB)
        names.insert(key);
    for (const std::string& key : names) {
        const VariableOut* va = variablesA.count(key) ? variablesA[key] : nullptr;
        const VariableOut* vb = variablesB.count(key) ? variablesB[key] : nullptr;
        if (va != nullptr && vb != nullptr && va->attributes == vb->attributes &&
            va->data == vb->data) {
            continue;
        }
        diff.variablesDiffering.push_back(key);
        variableText += "  " + key + ": " + describe(va) + " -> " + describe(vb) + "\n";
    }
    if (dump != nullptr) {
        diff.variablesDiffering.clear();
        text += "variables" + notCompared;
    } else {
        text += "variables that differ: " + std::to_string(diff.variablesDiffering.size()) + "\n" +
                variableText;
    }
    return diff;
}

} // namespace sim
