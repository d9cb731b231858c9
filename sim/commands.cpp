#include "sim/commands.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <stdexcept>

#include "driver/nvs/global_nvs_area.h"
#include "sim/aml_fields.h"
#include "sim/diff.h"
#include "sim/embedded_board.h"
#include "sim/explain.h"
#include "sim/html_report.h"
#include "sim/nvs_map.h"
#include "sim/output_targets.h"
#include "sim/run_warnings.h"
#include "sim/table_sources.h"

namespace sim {

namespace {

// Decimal unless the text begins with 0x or 0X, so "010" is ten and not octal eight. Text that is
// no number, is too large for the type or lies outside the NVS area gives nullopt; the caller
// words the error.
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
    // stoull stops at the first character it cannot use, so used must reach the end of the text:
    // "12z" uses 2 of 3 characters and "0x" only its "0", and both are refused.
    if (used != text.size() || value >= GLOBAL_NVS_AREA_SIZE) {
        return std::nullopt;
    }
    return static_cast<size_t>(value);
}

std::string BadOffset(const std::string& text) {
    return "--offset \"" + text + "\" is not an offset in the NVS area (0 to " +
           Hex(GLOBAL_NVS_AREA_SIZE - 1) + ", decimal or 0x...)";
}

const char MAP_HELP[] = R"(
Lists every NVS field with its width and its writers in the order the driver runs them: the
default, the copy from a record field (and the "Setup" byte behind it), the computed value and its
inputs, the platform source, the End-of-DXE handler, each with its conditions. With --board, each
field also carries the name the board's DSDT gives it in its GNVS region (NVS[0xFD] LIDS u8).)";

const char EXPLAIN_HELP[] = R"(
Runs the board and tells why: for an NVS field its value, the writer that gave it and why the
others did not; for a table whether it was installed, the version mask and the rule that decided,
the names the rename scan hid in it and the warnings of the run that concern it. Signatures and
ids are matched without regard to case (ssdt:ther_mtq).)";

const char DIFF_HELP[] = R"(
Compares two runs, each a board file (--board FILE) or the --out folder of an earlier run (DIR),
in the order given: the NVS fields that differ with their map entries, the tables installed in one
only, the tables in both field by field (the DSDT and SSDTs as iasl -d's ASL, or by their bytes
with --bytes), the variables written. Either side may also be what a machine holds: an acpidump
text file or an acpixtract folder, whose tables alone are compared.
Exit status 0 when they are equal, 1 when they differ, 2 on an error.)";

// The throwing form of ParseOffset: the message reaches the user through RunCommandLine, with exit
// status 2.
size_t CheckedOffset(const std::string& text) {
    std::optional<size_t> offset = ParseOffset(text);
    if (!offset) {
        throw std::runtime_error(BadOffset(text));
    }
    return *offset;
}

// The AML names of a board's preinstalled DSDT (the driver changes its names and region, never
// its Field lists, so the stored one names what the installed one declares).
AmlNameLookup BoardAmlNames(const std::string& boardFile,
                            std::vector<model::FileIdentity>& filesRead) {
    model::BoardSource source = LoadBoardSource(boardFile);
    model::Board board = model::ParseBoard(source);
    filesRead = *source.filesRead;
    for (const model::Board::Table& t : board.preinstalled) {
        if (TableOutOf(t.bytes, t.path).signature == "DSDT") {
            return NvsNamesOfTable(t.bytes);
        }
    }
    return {};
}

// json: the file --json names ("-" or "" for standard output), written by the output rule.
int Map(const std::optional<std::string>& offsetText, const std::optional<std::string>& json,
        const std::optional<std::string>& boardFile) {
    const NvsMap& map = TheNvsMap();
    std::vector<model::FileIdentity> filesRead;
    AmlNameLookup names = boardFile ? BoardAmlNames(*boardFile, filesRead) : AmlNameLookup{};
    std::optional<OutputTargets> jsonFile;
    if (json && !json->empty() && *json != STANDARD_OUTPUT) {
        jsonFile.emplace(std::nullopt, std::vector<OutputTargets::FileTarget>{{"--json", *json}},
                         filesRead);
    }
    auto writeJson = [&](const std::string& text) {
        if (jsonFile) {
            jsonFile->Write({}, {text + "\n"});
        } else {
            std::printf("%s\n", text.c_str());
        }
    };
    if (offsetText) {
        size_t offset = CheckedOffset(*offsetText);
        const NvsField* field = map.FieldAt(offset);
        if (json) {
            writeJson(field == nullptr ? "null" : FieldJson(map, *field, names).dump(2));
        } else if (field == nullptr) {
            std::printf("%s\n  %s\n", FieldTitle(offset, 1, names).c_str(),
                        UnwrittenText(offset).c_str());
        } else {
            std::fputs(FieldText(map, *field, names).c_str(), stdout);
        }
        return 0;
    }
    if (json) {
        writeJson(MapJson(map, names).dump(2));
        return 0;
    }
    for (const NvsField& field : map.Fields()) {
        std::fputs(FieldText(map, field, names).c_str(), stdout);
    }
    return 0;
}

// Filled by the parser and read by Explain, which requires exactly one of offset, table and field;
// board may be absent and then means the built-in board.
struct ExplainOptions {
    std::optional<std::string> board, offset, table, field;
};

// The NVS byte where the installed DSDT's GNVS field of that name begins.
size_t FieldOffset(const ExplainedRun& run, const std::string& name) {
    std::vector<AmlField> fields = NvsFieldsOf(run.result.installed);
    const AmlField* field = FindAmlField(fields, name);
    // A region may be declared longer than the NVS area, so a field that begins past the area's
    // end is refused like an unknown name. Rounding down gives the byte that holds the field's
    // first bit: bits 2024 to 2031 all lie in byte 253 (0xFD).
    if (field == nullptr || field->bitOffset / 8 >= GLOBAL_NVS_AREA_SIZE) {
        std::string known;
        for (const AmlField& f : fields) {
            known += " " + f.name;
        }
        throw std::runtime_error("--field " + name +
                                 ": the installed DSDT declares no such field in its GNVS region" +
                                 (known.empty() ? " (it declares none)" : "; it declares" + known));
    }
    std::printf("%s: bit %llu of the GNVS region, %llu bits wide\n", name.c_str(),
                static_cast<unsigned long long>(field->bitOffset),
                static_cast<unsigned long long>(field->bitWidth));
    return static_cast<size_t>(field->bitOffset / 8);
}

int Explain(const ExplainOptions& options) {
    int asked = options.offset.has_value() + options.table.has_value() + options.field.has_value();
    if (asked != 1) {
        throw std::runtime_error(
            "explain needs one of --offset N, --field NAME and --table SIG[:OEMTABLEID]");
    }
    std::optional<size_t> offset;
    if (options.offset) {
        offset = CheckedOffset(*options.offset);
    }
    const std::optional<std::string>& table = options.table;
    if (table && (table->size() < 4 || table->find(':') == 0)) {
        throw std::runtime_error("--table \"" + *table +
                                 "\" needs a signature, as in SSDT or SSDT:Ther_Mtq");
    }
    model::BoardSource source = LoadBoardSource(options.board);
    model::Board board = model::ParseBoard(source);
    ExplainedRun run = RunAndEvaluate(board);
    std::printf("board: %s\n", source.name.c_str());
    // The run's warnings follow the explanation: they are the reasons of what it did not do.
    std::string warnings = WarningsText(run.result.warnings);
    if (options.field) {
        offset = FieldOffset(run, *options.field);
    }
    if (offset) {
        std::fputs((ExplainNvs(run, *offset) + warnings).c_str(), stdout);
        return 0;
    }
    std::vector<TableExplanation> found = FindTables(run, *table);
    if (found.empty()) {
        std::string known;
        for (const TableExplanation& d : ExplainTables(run)) {
            known += " " + d.signature + ":" + d.oemTableId;
        }
        throw std::runtime_error("the board has no table " + *table + "; it has" + known);
    }
    for (const TableExplanation& d : found) {
        std::fputs(TableExplanationText(d).c_str(), stdout);
    }
    std::fputs(warnings.c_str(), stdout);
    return 0;
}

// The runs of diff in the order the command line gives them, --board files and folders mixed.
int Diff(const CLI::App& command, const std::vector<std::string>& boards,
         const std::vector<std::string>& folders, const std::optional<std::string>& html,
         const DiffOptions& options) {
    std::vector<const CLI::Option*> order;
    for (const CLI::Option* option : command.parse_order()) {
        if (option->get_name() == "--board" || option->get_name() == "DIR") {
            order.push_back(option);
        }
    }
    if (order.size() != 2) {
        throw std::runtime_error("diff compares two runs, each --board FILE or an output folder; "
                                 "it was given " +
                                 std::to_string(order.size()));
    }
    // Everything is read first, then the page's target checked against what was read, then the
    // boards run. The page explains each run, so it needs the boards themselves; they outlive
    // their runs.
    std::deque<model::Board> parsed;
    std::vector<std::string> boardNames;
    std::vector<model::FileIdentity> inputs;
    std::vector<std::optional<RunOutputs>> received;
    size_t nextBoard = 0, nextFolder = 0;
    for (const CLI::Option* option : order) {
        if (option->get_name() == "--board") {
            model::BoardSource source = LoadBoardSource(boards.at(nextBoard++));
            parsed.push_back(model::ParseBoard(source));
            boardNames.push_back(source.name);
            inputs.insert(inputs.end(), source.filesRead->begin(), source.filesRead->end());
            received.emplace_back();
        } else {
            received.push_back(OutputsFromPath(folders.at(nextFolder++)));
            inputs.insert(inputs.end(), received.back()->filesRead.begin(),
                          received.back()->filesRead.end());
        }
    }
    std::optional<OutputTargets> page;
    if (html) {
        page.emplace(std::nullopt, std::vector<OutputTargets::FileTarget>{{"--html", *html}},
                     inputs);
    }
    std::deque<ExplainedRun> explained;
    std::vector<RunOutputs> runs;
    std::vector<const ExplainedRun*> explainedOf; // by side; null for a received folder or dump
    for (size_t i = 0, board = 0; i < received.size(); ++i) {
        if (received[i]) {
            runs.push_back(std::move(*received[i]));
            explainedOf.push_back(nullptr);
            if (!runs.back().warnings.empty()) {
                std::fputs(
                    ("of " + runs.back().name + ", " + WarningsText(runs.back().warnings)).c_str(),
                    stdout);
            }
        } else {
            explained.push_back(RunAndEvaluate(parsed[board]));
            runs.push_back(OutputsOf(explained.back().result, boardNames[board], &parsed[board]));
            explainedOf.push_back(&explained.back());
            runs.back().explained = &explained.back();
            ++board;
        }
    }
    RunDiff diff = DiffRuns(runs[0], runs[1], options);
    FILE* text = page && page->HasStandardOutput() ? stderr : stdout;
    std::fputs(diff.text.c_str(), text);
    if (page) {
        page->Write({}, {HtmlDiffReport({&runs[0], explainedOf[0]}, {&runs[1], explainedOf[1]},
                                        diff.text)});
        std::fprintf(text, "report: %s\n", html->c_str());
    }
    return diff.Different() ? 1 : 0;
}

} // namespace

// A board file's table sources are compiled with iasl as the board is read.
model::BoardSource LoadBoardSource(const std::optional<std::string>& file) {
    if (!file) {
        return DefaultBoardSource();
    }
    model::BoardSource source = model::BoardSourceFromFile(*file);
    CompileTableSourcesWithIasl(source,
                                std::filesystem::absolute(*file).parent_path().lexically_normal());
    return source;
}

CommandAction DefineMapCommand(CLI::App& command) {
    auto offset = std::make_shared<std::optional<std::string>>();
    auto json = std::make_shared<std::optional<std::string>>();
    command.add_option("--offset", *offset, "only the field that holds byte N (decimal or 0x...)")
        ->type_name("N");
    command
        .add_option("--json", *json,
                    "the map as JSON, into FILE (standard output without FILE, or with -)")
        ->type_name("[FILE]")
        ->expected(0, 1);
    auto board = std::make_shared<std::optional<std::string>>();
    command.add_option("--board", *board, "name each field as this board's DSDT names it")
        ->type_name("FILE");
    command.footer(MAP_HELP);
    return [offset, json, board] { return Map(*offset, *json, *board); };
}

// One shared struct holds the four values. They stay optional so that Explain can tell an option
// that was not given from an empty one.
CommandAction DefineExplainCommand(CLI::App& command) {
    auto options = std::make_shared<ExplainOptions>();
    command.add_option("--board", options->board, "the board file; default: the built-in board")
        ->type_name("FILE");
    command.add_option("--offset", options->offset, "the NVS field that holds byte N")
        ->type_name("N");
    command
        .add_option("--field", options->field,
                    "the NVS field that the installed DSDT's GNVS field NAME reads")
        ->type_name("NAME");
    command.add_option("--table", options->table, "the table SIG, or SIG:OEMTABLEID")
        ->type_name("SIG[:OEMTABLEID]");
    command.footer(EXPLAIN_HELP);
    return [options] { return Explain(*options); };
}

CommandAction DefineDiffCommand(CLI::App& command) {
    auto boards = std::make_shared<std::vector<std::string>>();
    auto folders = std::make_shared<std::vector<std::string>>();
    // One value per --board, so that "--board B.json vm.dump" is a board and a dump, not two
    // boards.
    command.add_option("--board", *boards, "a run of this board file")
        ->type_name("FILE")
        ->allow_extra_args(false);
    command
        .add_option("DIR", *folders,
                    "the --out folder of an earlier run, an acpidump file or an acpixtract folder")
        ->type_name("DIR|DUMP");
    auto html = std::make_shared<std::optional<std::string>>();
    command.add_option("--html", *html, "also write the HTML page of both runs side by side")
        ->type_name("FILE");
    auto options = std::make_shared<DiffOptions>();
    command.add_flag("--bytes", options->bytes,
                     "compare the DSDT and SSDTs by their bytes, not as iasl -d's ASL");
    command.footer(DIFF_HELP);
    return [&command, boards, folders, html, options] {
        return Diff(command, *boards, *folders, *html, *options);
    };
}

// Builds the page from a result the caller already has, so the board is not run a second time.
std::string RunReportPage(const model::Board& board, const SimulationResult& result,
                          const std::string& boardName) {
    return HtmlReport(Evaluated(board, result), boardName);
}

} // namespace sim
