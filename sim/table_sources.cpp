#include "sim/table_sources.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/input_file.h"
#include "sim/acpica_tool.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

// How many of iasl's errors a failure names, and how long a line of them may be.
constexpr size_t SHOWN_ERRORS = 3;
constexpr size_t SHOWN_LINE = 200;

std::string Cut(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
        line.pop_back();
    }
    return line.size() > SHOWN_LINE ? line.substr(0, SHOWN_LINE) + "..." : line;
}

// iasl's errors as "file line: Error N - text": an error line follows the source line it is
// about ("dsdt.asl     12:  Name (..."), or carries the file name before it when iasl refuses
// the whole file. Without any, the last lines it printed.
std::string IaslErrors(const std::string& output) {
    static const std::regex error(R"(Error\s+(\d+)\s+-\s*\^?\s*(.*))");
    static const std::regex caret(R"(\s+\^\s+|\s\s+)");
    static const std::regex where(R"(^(\S+)\s+(\d+):)");
    std::vector<std::string> lines, errors;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // iasl echoes the source line; a long one is cut before the (recursive) matching.
        line.resize(std::min(line.size(), 4 * SHOWN_LINE));
        std::smatch found;
        if (std::regex_search(line, found, error)) {
            std::string place = Cut(found.prefix().str());
            std::smatch at;
            if (place.empty() && !lines.empty() && std::regex_search(lines.back(), at, where)) {
                place = at[1].str() + " " + at[2].str();
            }
            // The caret marks a column of the source line, wherever in the text iasl puts it.
            std::string message = std::regex_replace(found[2].str(), caret, " ");
            errors.push_back((place.empty() ? "" : place + ": ") + "Error " + found[1].str() +
                             " - " + Cut(message));
        }
        lines.push_back(line);
    }
    std::string text;
    if (errors.empty()) {
        size_t shown = 0;
        for (auto line = lines.rbegin(); line != lines.rend() && shown < SHOWN_ERRORS; ++line) {
            if (!Cut(*line).empty()) {
                text = Cut(*line) + (shown++ == 0 ? "" : "; ") + text;
            }
        }
        return text.empty() ? "iasl printed nothing" : "iasl: " + text;
    }
    for (size_t i = 0; i < errors.size() && i < SHOWN_ERRORS; ++i) {
        text += (i == 0 ? "" : "; ") + errors[i];
    }
    if (errors.size() > SHOWN_ERRORS) {
        text += " (" + std::to_string(errors.size()) + " errors in all)";
    }
    return text;
}

std::vector<uint8_t> Compile(const model::BoardSource& board, const fs::path& boardFolder,
                             const std::string& path, const model::InputLimit& limit) {
    const std::string quoted = "\"" + path + "\"";
    const std::string remedy = "; correct the source (iasl -vs " +
                               fs::path(path).filename().string() +
                               " prints every message) or name the table compiled from it";
    std::vector<uint8_t> text = board.read(path, model::TABLE_SOURCE_LIMIT);
    std::optional<TemporaryFolder> made;
    try {
        made.emplace("iasl");
    } catch (const std::runtime_error& e) {
        throw model::InputError(quoted + " cannot be compiled: " + e.what());
    }
    const TemporaryFolder& folder = *made;
    // iasl takes a leading '-' for an option; the copy keeps the source's name for its messages.
    std::string name = fs::path(path).filename().string();
    std::string argument = name[0] == '-' ? "./" + name : name;
    {
        std::ofstream copy(folder.Path() / name, std::ios::binary);
        copy.write(reinterpret_cast<const char*>(text.data()),
                   static_cast<std::streamsize>(text.size()));
        if (!copy.flush()) {
            throw model::InputError("cannot copy " + quoted + " into " + folder.Path().string() +
                                    " to compile it");
        }
    }
    // The folder holds nothing but the copy and iasl's output, so #include finds the files of the
    // source's own folder (-I) and no others.
    fs::path includes = fs::absolute(boardFolder / fs::path(path).parent_path()).lexically_normal();
    const ToolBounds bounds = ToolBoundsFrom("ACPIPUB_IASL_SECONDS");
    ToolRun run;
    try {
        run = RunAcpicaTool({"iasl", "-vs", "-I", includes.string(), "-p", "table", argument},
                            folder.Path(), bounds);
    } catch (const std::runtime_error& e) {
        throw model::InputError(quoted + " cannot be compiled: " + e.what());
    }
    switch (run.end) {
    case ToolRun::End::TimedOut:
        throw model::InputError(quoted + ": iasl ran longer than " +
                                std::to_string(bounds.seconds) +
                                " s and was stopped (ACPIPUB_IASL_SECONDS sets the bound)");
    case ToolRun::End::Flooded:
        throw model::InputError(quoted + ": iasl printed more than " +
                                model::SizeText(bounds.outputBytes) + " and was stopped" + remedy);
    case ToolRun::End::Signalled:
        throw model::InputError(quoted + ": iasl crashed compiling it (" + IaslErrors(run.output) +
                                ")" + remedy);
    case ToolRun::End::Exited:
        break;
    }
    // iasl says "Compilation failed" with exit status 0 for a file it does not take for a
    // source at all.
    fs::path table = folder.Path() / "table.aml";
    std::error_code error;
    if (run.exitStatus != 0 || run.output.find("Compilation failed") != std::string::npos ||
        !fs::is_regular_file(table, error)) {
        throw model::InputError(quoted + " does not compile: " + IaslErrors(run.output) + remedy);
    }
    try {
        return model::ReadInputFile(table.string(), limit);
    } catch (const model::InputError& e) {
        throw model::InputError("the table compiled from " + quoted + ": " + e.what());
    }
}

} // namespace

void CompileTableSourcesWithIasl(model::BoardSource& source, const fs::path& boardFolder) {
    auto compiled = std::make_shared<std::map<std::string, std::vector<uint8_t>>>();
    source.compile = [compiled, board = source, boardFolder](const std::string& path,
                                                             const model::InputLimit& limit) {
        std::string key = fs::path(path).lexically_normal().string();
        auto known = compiled->find(key);
        if (known == compiled->end()) {
            known = compiled->emplace(key, Compile(board, boardFolder, path, limit)).first;
        }
        return known->second;
    };
}

} // namespace sim
