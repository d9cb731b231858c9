// README.md's examples run as written from the repository root after scripts/run: every line of
// an indented block that begins with "$ " is run in a copy of the tracked files (build/ the build
// under test), each block in one shell, and what it prints is held to the lines the
// README shows after it ("..." stands for lines, or the rest of a line, left out).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim_command_support.h"

namespace {

using sim_report_test::CommandResult;
using sim_report_test::ReadText;
using sim_report_test::RunIn;
using sim_report_test::ScratchFolder;
namespace fs = std::filesystem;

struct Example {
    std::string command;
    std::vector<std::string> shown; // the lines printed, as the README shows them
};
struct Block {
    size_t line = 0; // README line of its first command
    std::vector<Example> examples;
};

std::vector<Block> ExampleBlocks(const std::string& readme) {
    std::vector<Block> blocks;
    std::istringstream in(readme);
    std::string line;
    bool inBlock = false, fenced = false;
    for (size_t number = 1; std::getline(in, line); ++number) {
        fenced = line.rfind("```", 0) == 0 ? !fenced : fenced;
        bool code = !fenced && line.rfind("    ", 0) == 0;
        if (!code) {
            inBlock = false;
            continue;
        }
        std::string text = line.substr(4);
        if (text.rfind("$ ", 0) == 0) {
            if (!inBlock) {
                blocks.push_back({number, {}});
                inBlock = true;
            }
            blocks.back().examples.push_back({text.substr(2), {}});
        } else if (inBlock) {
            blocks.back().examples.back().shown.push_back(text);
        }
    }
    return blocks;
}

std::string Trimmed(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The shown lines in order among the printed ones; a shown line ending in "..." is a prefix.
// Returns the first shown line not found, or "".
std::string Missing(const std::vector<std::string>& shown, const std::string& printed) {
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(Trimmed(line));
    }
    size_t at = 0;
    for (const std::string& want : shown) {
        std::string text = Trimmed(want);
        bool prefix = text.size() >= 3 && text.compare(text.size() - 3, 3, "...") == 0;
        text = prefix ? Trimmed(text.substr(0, text.size() - 3)) : text;
        if (text.empty()) {
            continue;
        }
        while (at < lines.size() && !(prefix ? lines[at].rfind(text, 0) == 0 : lines[at] == text)) {
            ++at;
        }
        if (at == lines.size()) {
            return want;
        }
        ++at;
    }
    return "";
}

TEST(ReadmeCommands, RunAsWrittenFromTheRepositoryRoot) {
    fs::path source(ACPIPUB_SOURCE_DIR);
    std::vector<Block> blocks = ExampleBlocks(ReadText(source / "README.md"));
    ASSERT_GE(blocks.size(), 4u);

    // A copy of the tracked files only, as a fresh clone holds them: whatever an earlier example
    // or a user left in the working tree can neither help nor hinder the examples.
    ScratchFolder scratch;
    fs::path root = scratch.path() / "root";
    fs::create_directory(root);
    CommandResult tracked = RunIn("git -C '" + source.string() + "' ls-files -z", scratch.path());
    ASSERT_EQ(tracked.exitStatus, 0)
        << "the README's examples need the source tree's git files: " << tracked.err;
    const std::string& names = tracked.out;
    for (size_t at = 0, end; (end = names.find('\0', at)) != std::string::npos; at = end + 1) {
        fs::path relative = names.substr(at, end - at);
        if (!fs::exists(source / relative)) {
            continue; // removed in the working tree, not yet committed
        }
        fs::create_directories((root / relative).parent_path());
        fs::copy(source / relative, root / relative, fs::copy_options::copy_symlinks);
    }
    fs::create_directory_symlink(ACPIPUB_BUILD_DIR, root / "build");

    size_t commands = 0;
    for (const Block& block : blocks) {
        SCOPED_TRACE("README.md line " + std::to_string(block.line));
        // One shell for the block, so that a cd holds for the commands after it.
        std::string script = "cd '" + root.string() + "'\n";
        for (size_t i = 0; i < block.examples.size(); ++i) {
            std::string out = (scratch.path() / (std::to_string(i) + ".out")).string();
            script += "{ " + block.examples[i].command + "\n} >'" + out + "' 2>'" + out +
                      ".err' </dev/null; echo $? >'" + out + ".status'\n";
        }
        std::ofstream(scratch.path() / "block.sh") << script;
        RunIn("bash block.sh", scratch.path());
        for (size_t i = 0; i < block.examples.size(); ++i) {
            const Example& example = block.examples[i];
            SCOPED_TRACE(example.command);
            fs::path out = scratch.path() / (std::to_string(i) + ".out");
            std::string printed = ReadText(out);
            int status = std::stoi("0" + ReadText(out.string() + ".status"));
            // diff's exit status 1 says the runs differ.
            bool diff = example.command.find(" diff ") != std::string::npos;
            EXPECT_TRUE(status == 0 || (diff && status == 1)) << "exit status " << status << "\n"
                                                              << ReadText(out.string() + ".err");
            std::string missing = Missing(example.shown, printed);
            EXPECT_EQ(missing, "") << "not printed as the README shows it; printed:\n" << printed;
            ++commands;
        }
    }
    EXPECT_GE(commands, 8u);
}

} // namespace
