#include "sim/commands.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "driver/nvs/global_nvs_area.h"
#include "sim/diff.h"
#include "sim/explain.h"
#include "sim/html_report.h"
#include "sim/nvs_map.h"

namespace sim {

const char MAP_EXPLAIN_DIFF_USAGE[] = R"(       acpipub map [--offset N] [--json]
       acpipub explain [--board FILE] (--offset N | --table SIG[:OEMTABLEID])
       acpipub diff (--board FILE | DIR) (--board FILE | DIR)

map      every NVS field with its width and its writers in the order the driver runs them:
         the default, the copy from a record field (and the "Setup" byte behind it), the
         computed value and its inputs, the platform source, the End-of-DXE handler.
         --offset N prints the field that holds byte N (decimal or 0x...); --json the whole map.
explain  runs the board and tells why: for an NVS field its value, the writer that gave it and
         why the others did not; for a table whether it was installed, the version mask and the
         rule that decided, and the names the rename scan hid in it.
diff     compares two runs, each a board file or the --out folder of an earlier run: the NVS
         fields that differ with their map entries, the tables installed in one only, the bytes
         of the tables in both by field, the variables written. Exit status 0 when they are
         equal, 1 when they differ, 2 on an error.
)";

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "acpipub: %s\n", message.c_str());
    return 2;
}

std::optional<size_t> ParseOffset(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used,
                            text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 16 : 10);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (used != text.size() || value >= GLOBAL_NVS_AREA_SIZE) {
        return std::nullopt;
    }
    return static_cast<size_t>(value);
}

std::string BadOffset(const std::string& text) {
    return "--offset \"" + text + "\" is not an offset in the NVS area (0 to " +
           Hex(GLOBAL_NVS_AREA_SIZE - 1) + ", decimal or 0x...)";
}

} // namespace

int MapCommand(const std::vector<std::string>& args) {
    std::optional<std::string> offsetText;
    bool json = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json" && !json) {
            json = true;
        } else if (args[i] == "--offset" && !offsetText && i + 1 < args.size()) {
            offsetText = args[++i];
        } else {
            return Fail("map: unexpected argument \"" + args[i] + "\"; see acpipub --help");
        }
    }
    const NvsMap& map = TheNvsMap();
    if (offsetText) {
        std::optional<size_t> offset = ParseOffset(*offsetText);
        if (!offset) {
            return Fail(BadOffset(*offsetText));
        }
        const NvsField* field = map.FieldAt(*offset);
        if (json) {
            std::string text = field == nullptr ? "null" : FieldJson(map, *field).dump(2);
            std::printf("%s\n", text.c_str());
        } else if (field == nullptr) {
            std::printf("NVS[%s] u8\n  %s\n", Hex(*offset).c_str(), UnwrittenText(*offset).c_str());
        } else {
            std::fputs(FieldText(map, *field).c_str(), stdout);
        }
        return 0;
    }
    if (json) {
        std::printf("%s\n", MapJson(map).dump(2).c_str());
        return 0;
    }
    for (const NvsField& field : map.Fields()) {
        std::fputs(FieldText(map, field).c_str(), stdout);
    }
    return 0;
}

int ExplainCommand(const std::vector<std::string>& args, const BoardLoader& load) {
    std::optional<std::string> boardFile, offsetText, table;
    for (size_t i = 0; i < args.size(); ++i) {
        std::optional<std::string>* slot = args[i] == "--board"    ? &boardFile
                                           : args[i] == "--offset" ? &offsetText
                                           : args[i] == "--table"  ? &table
                                                                   : nullptr;
        if (slot == nullptr || slot->has_value() || i + 1 >= args.size()) {
            return Fail("explain: unexpected argument \"" + args[i] + "\"; see acpipub --help");
        }
        *slot = args[++i];
    }
    if (offsetText.has_value() == table.has_value()) {
        return Fail("explain needs one of --offset N and --table SIG[:OEMTABLEID]");
    }
    std::optional<size_t> offset;
    if (offsetText) {
        offset = ParseOffset(*offsetText);
        if (!offset) {
            return Fail(BadOffset(*offsetText));
        }
    }
    if (table && (table->size() < 4 || table->find(':') == 0)) {
        return Fail("--table \"" + *table + "\" needs a signature, as in SSDT or SSDT:Ther_Mtq");
    }
    model::BoardSource source = load(boardFile);
    model::Board board = model::ParseBoard(source);
    ExplainedRun run = RunAndEvaluate(board);
    std::printf("board: %s\n", source.name.c_str());
    if (offset) {
        std::fputs(ExplainNvs(run, *offset).c_str(), stdout);
        return 0;
    }
    std::vector<TableDecision> found = FindTables(run, *table);
    if (found.empty()) {
        std::string known;
        for (const TableDecision& d : DecideTables(run)) {
            known += " " + d.signature + ":" + d.oemTableId;
        }
        return Fail("the board has no table " + *table + "; it has" + known);
    }
    for (const TableDecision& d : found) {
        std::fputs(TableDecisionText(d).c_str(), stdout);
    }
    return 0;
}

int DiffCommand(const std::vector<std::string>& args, const BoardLoader& load) {
    std::vector<RunOutputs> runs;
    std::vector<model::Board> boards;
    for (size_t i = 0; i < args.size(); ++i) {
        if (runs.size() == 2) {
            return Fail("diff compares two runs; unexpected argument \"" + args[i] + "\"");
        }
        if (args[i] == "--board") {
            if (i + 1 >= args.size()) {
                return Fail("diff: --board needs a board file");
            }
            model::BoardSource source = load(args[++i]);
            model::Board board = model::ParseBoard(source);
            runs.push_back(OutputsOf(RunBoard(board), source.name));
        } else if (args[i].rfind("--", 0) == 0) {
            return Fail("diff: unexpected argument \"" + args[i] + "\"; see acpipub --help");
        } else {
            runs.push_back(OutputsFromFolder(args[i]));
        }
    }
    if (runs.size() != 2) {
        return Fail("diff needs two runs: --board FILE or an output folder, twice");
    }
    RunDiff diff = DiffRuns(runs[0], runs[1]);
    std::fputs(diff.text.c_str(), stdout);
    return diff.Different() ? 1 : 0;
}

void WriteRunReport(const model::Board& board, const SimulationResult& result,
                    const std::string& boardName, const std::string& path) {
    WriteHtmlReport(Evaluated(board, result), boardName, path);
}

} // namespace sim
