// Board files naming ASL and data-table sources: acpipub compiles them with iasl for the run, in
// a board folder of the user's own that no build ever saw.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "tests/sim_command_support.h"

namespace {

using sim_report_test::Acpipub;
using sim_report_test::CommandResult;
using sim_report_test::Has;
using sim_report_test::ReadText;
using sim_report_test::RunIn;
using sim_report_test::ScratchFolder;
using sim_report_test::WriteText;
namespace fs = std::filesystem;

// The files of a folder and their bytes, for comparing two runs' --out folders.
std::map<std::string, std::string> FolderFiles(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) {
            files[fs::relative(e.path(), folder).string()] = ReadText(e.path());
        }
    }
    return files;
}

void AddToFile1(const fs::path& board, const std::string& table) {
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(ReadText(board / "board.json"));
    json["storage"]["file1"].push_back(table);
    WriteText(board / "board.json", json.dump(2));
}

TEST(TableSources, ABoardFolderOfItsOwnCompilesItsSourcesForTheRun) {
    ScratchFolder scratch;
    const fs::path& d = scratch.path();
    CommandResult which = RunIn("command -v iasl", d);
    ASSERT_EQ(which.exitStatus, 0) << "iasl is needed";
    std::string iasl = which.out.substr(0, which.out.find('\n'));
    // iasl as found on PATH, writing down the folder it runs in and its arguments.
    fs::create_directory(d / "bin");
    WriteText(d / "bin" / "iasl", "#!/bin/sh\necho \"$PWD $*\" >>'" + (d / "calls").string() +
                                      "'\nexec '" + iasl + "' \"$@\"\n");
    fs::create_directory(d / "slow");
    WriteText(d / "slow" / "iasl", "#!/bin/sh\nexec sleep 30\n");
    for (const char* tool : {"bin/iasl", "slow/iasl"}) {
        fs::permissions(d / tool, fs::perms::owner_all);
    }
    // The built-in board is the default board compiled by the build: it needs no iasl.
    CommandResult reference = Acpipub("run --out reference", d, "PATH=/nonexistent");
    ASSERT_EQ(reference.exitStatus, 0) << reference.err;

    struct Case {
        const char* what;
        std::function<void(const fs::path& board)> change;
        std::string environment; // before the command, beside TMPDIR
        std::string message;     // "": the run succeeds
        size_t compiles;         // iasl runs through bin/iasl
        bool asBuilt = false;    // the run's outputs are those of the board the build compiled
    };
    const std::string logged = "PATH='" + (d / "bin").string() + "':\"$PATH\"";
    const Case cases[] = {
        {"the default board's folder, copied", [](const fs::path&) {}, logged, "", 22, true},
        {"a source named twice is compiled once",
         [](const fs::path& b) {
             AddToFile1(b, "ssdt_pm.asl");
             AddToFile1(b, "./ssdt_pm.asl");
         },
         logged, "", 22},
        // The include is found beside the source, not beside the board file nor where acpipub
        // runs, both of which hold a body that does not compile.
        {"an include beside the source",
         [&d](const fs::path& b) {
             fs::create_directory(b / "sub");
             WriteText(b / "sub" / "extra.asl",
                       "#define EXTRA_VALUE 0x2A\n"
                       "DefinitionBlock (\"\", \"SSDT\", 2, \"ACPUB \", \"Extra\", 1)\n"
                       "{\n#include \"body.asi\"\n}\n");
             WriteText(b / "sub" / "body.asi", "Name (EXTR, EXTRA_VALUE)\n");
             WriteText(b / "body.asi", "Name (EXTR\n");
             WriteText(d / "body.asi", "Name (EXTR\n");
             AddToFile1(b, "sub/extra.asl");
         },
         logged, "", 23},
        {"a syntax error",
         [](const fs::path& b) {
             WriteText(b / "ssdt_pm.asl", "DefinitionBlock (\"\", \"SSDT\", 2, \"X\", \"Y\", 1)\n"
                                          "{\n    Name (ABCD, 1\n    Name (EFGH, 2)\n}\n");
         },
         logged,
         "board/board.json: key \"storage.file1[6]\": expected a table source that compiles; "
         "\"ssdt_pm.asl\" does not compile: ssdt_pm.asl 4: Error 6126 - syntax error; correct the "
         "source (iasl -vs ssdt_pm.asl prints every message) or name the table compiled from it",
         8},
        // Of many errors, the first three and how many there are.
        {"five errors",
         [](const fs::path& b) {
             std::string body;
             for (int i = 1; i <= 5; ++i) {
                 body += "        Local0 = NOA" + std::to_string(i) + "\n";
             }
             WriteText(b / "ssdt_pm.asl", "DefinitionBlock (\"\", \"SSDT\", 2, \"X\", \"Y\", 1)\n"
                                          "{\n    Method (M1)\n    {\n" +
                                              body + "    }\n}\n");
         },
         logged,
         "\"ssdt_pm.asl\" does not compile: ssdt_pm.asl 5: Error 6084 - Object does not exist "
         "(NOA1); ssdt_pm.asl 6: Error 6084 - Object does not exist (NOA2); ssdt_pm.asl 7: Error "
         "6084 - Object does not exist (NOA3) (5 errors in all); correct the source",
         8},
        {"a file that is no source at all",
         [](const fs::path& b) { WriteText(b / "hpet.dsl", "just words\n"); }, logged,
         "\"hpet.dsl\" does not compile: ", 5},
        {"no iasl", [](const fs::path&) {}, "PATH=/nonexistent",
         "board/board.json: key \"acpi.preinstalled[0]\": expected a table source that compiles; "
         "\"dsdt.asl\" cannot be compiled: iasl (ACPICA) cannot be run; install the acpica-tools "
         "package or run scripts/setup",
         0},
        {"an iasl that does not end", [](const fs::path&) {},
         "ACPIPUB_IASL_SECONDS=1 PATH='" + (d / "slow").string() + "':\"$PATH\"",
         "\"dsdt.asl\": iasl ran longer than 1 s and was stopped", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(d / "board");
        fs::remove_all(d / "out");
        fs::remove_all(d / "tmp");
        fs::remove(d / "calls");
        fs::copy(fs::path(ACPIPUB_BOARDS_DIR) / "default", d / "board");
        fs::create_directory(d / "tmp");
        c.change(d / "board");
        CommandResult run = Acpipub("run --board board/board.json --out out", d,
                                    "TMPDIR='" + (d / "tmp").string() + "' " + c.environment);
        // Every temporary folder is gone, however the run ended.
        EXPECT_TRUE(fs::is_empty(d / "tmp"));
        std::istringstream calls(fs::exists(d / "calls") ? ReadText(d / "calls") : "");
        size_t compiles = 0;
        for (std::string call; std::getline(calls, call); ++compiles) {
            // In a folder of its own, with includes searched in the source's folder.
            EXPECT_EQ(call.rfind((d / "tmp" / "acpipub-iasl-").string(), 0), 0u) << call;
            EXPECT_TRUE(Has(call, " -I " + (d / "board").string())) << call;
        }
        EXPECT_EQ(compiles, c.compiles);
        if (c.message.empty()) {
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            if (c.asBuilt) {
                EXPECT_EQ(FolderFiles(d / "out"), FolderFiles(d / "reference"));
            }
            continue;
        }
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(d / "out"));
    }
}

} // namespace
