// The acpipub command line as its users expect of command-line tools: --help for every command,
// --version, --opt=value, and an unknown command or option named in one line with exit status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/sim_command_support.h"

namespace {

using sim_report_test::Acpipub;
using sim_report_test::BoardPath;
using sim_report_test::CommandResult;
using sim_report_test::ScratchFolder;

using sim_report_test::Has;

// Counts newline characters, not pieces of text: "a\nb" gives 1 and a message without its closing
// newline gives 0. A test that expects 1 therefore also requires the line to be ended.
size_t Lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) {
        n += c == '\n' ? 1 : 0;
    }
    return n;
}

TEST(CommandLine, EveryCommandHasItsHelp) {
    // Each part is looked for on its own anywhere in the output, so the order of the parts and the
    // wording around them are free to change.
    struct Case {
        const char* arguments;
        std::vector<const char*> parts;
    };
    const Case cases[] = {
        {"--help", {"run", "map", "explain", "diff", "acpipub COMMAND --help", "--version"}},
        {"run --help",
         {"--board FILE", "--out DIR", "--html FILE", "--trace FILE", "\"variables\"",
          "\"storage\"", "4174 bytes", "Exit status"}},
        {"map --help", {"--offset N", "--json"}},
        {"explain --help", {"--board FILE", "--offset N", "--table SIG[:OEMTABLEID]"}},
        {"diff --help", {"--board FILE", "DIR", "Exit status 0 when they are equal"}},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        CommandResult help = Acpipub(c.arguments, scratch.path());
        EXPECT_EQ(help.exitStatus, 0) << help.err;
        // Help that was asked for is a result, so it goes to standard output and leaves standard
        // error empty.
        EXPECT_EQ(help.err, "");
        for (const char* part : c.parts) {
            EXPECT_TRUE(Has(help.out, part)) << part << " in:\n" << help.out;
        }
    }
    CommandResult version = Acpipub("--version", scratch.path());
    EXPECT_EQ(version.exitStatus, 0);
    // rfind with position 0 can match only at the start, which makes it a prefix test; the other
    // tests here use it the same way.
    EXPECT_TRUE(version.out.rfind("acpipub ", 0) == 0 && Lines(version.out) == 1) << version.out;
}

TEST(CommandLine, AnUnusableCommandLineIsNamedInOneLineWithExitStatus2) {
    struct Case {
        const char* arguments;
        std::vector<const char*> parts;
    };
    // Offset 0x726 is 1830, one past the last byte of the 1830-byte NVS area, so it checks the
    // exact upper bound. explain must refuse two selectors with the same message as none, and diff
    // counts a --board as one of its two runs: one board alone is "given 1".
    const Case cases[] = {
        {"", {"a command is needed", "run, map, explain, diff, aml and firmware"}},
        {"frobnicate",
         {"unknown command \"frobnicate\"", "run, map, explain, diff, aml and firmware"}},
        {"run --frob", {"acpipub run", "--frob", "acpipub run --help"}},
        {"run --board", {"--board", "FILE"}},
        {"map --offset", {"--offset"}},
        {"map --offset 0x726", {"--offset \"0x726\" is not an offset in the NVS area"}},
        {"explain", {"explain needs one of --offset N, --field NAME and --table"}},
        {"explain --offset 1 --table DSDT",
         {"explain needs one of --offset N, --field NAME and --table"}},
        {"diff --board x.json", {"diff compares two runs", "given 1"}},
        {"diff a b c", {"diff compares two runs", "given 3"}},
        {"firmware", {"acpipub firmware", "subcommand"}},
        {"firmware insert image.fd", {"FILE", "required"}},
        {"firmware list missing.fd", {"missing.fd"}},
    };
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        CommandResult bad = Acpipub(c.arguments, scratch.path());
        EXPECT_EQ(bad.exitStatus, 2);
        // Standard output stays empty on a refused command line, so a script that captures it
        // never takes an error message for a result.
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(Lines(bad.err), 1u) << bad.err;
        for (const char* part : c.parts) {
            EXPECT_TRUE(Has(bad.err, part)) << part << " in: " << bad.err;
        }
    }
}

TEST(CommandLine, OptionsTakeTheirValueAfterAnEqualsSign) {
    ScratchFolder scratch;
    CommandResult run =
        Acpipub("run --board=" + BoardPath("h_series") + " --out=out", scratch.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "board: " + BoardPath("h_series"))) << run.out;
    // The path given to --out is relative, so finding the file here also shows that the command
    // ran with the scratch folder as its working directory.
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch.path() / "out" / "result.json"));
    CommandResult map = Acpipub("map --offset=0x2B2", scratch.path());
    EXPECT_EQ(map.exitStatus, 0) << map.err;
    EXPECT_TRUE(map.out.rfind("NVS[0x2B2] u8", 0) == 0) << map.out;
}

// diff's --board takes one value: what follows it is the other run, wherever it stands.
TEST(CommandLine, DiffTakesOneBoardPerOptionAndTheOtherRunBesideIt) {
    ScratchFolder scratch;
    // The folder "o" is the other run of the first three cases below, so the test stops here if it
    // could not be made.
    ASSERT_EQ(Acpipub("run --out o", scratch.path()).exitStatus, 0);
    std::string board = BoardPath("h_series");
    struct Case {
        std::string arguments, a, b;
    };
    // a and b are the names expected for the two sides, in the order they stand on the command
    // line: "o --board X" makes the folder side A and the board side B. The last case mixes both
    // spellings of the option and compares a board with itself.
    const Case cases[] = {
        {"--board " + board + " o", board, "o"},
        {"--board=" + board + " o", board, "o"},
        {"o --board " + board, "o", board},
        {"--board " + board + " --board=" + board, board, board},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        CommandResult diff = Acpipub("diff " + c.arguments, scratch.path());
        // Two runs that differ give 1, which keeps a found difference apart from the 2 of an
        // unusable command line; only the case with the same board on both sides expects 0.
        EXPECT_EQ(diff.exitStatus, c.a == c.b ? 0 : 1) << diff.err;
        EXPECT_EQ(diff.out.rfind("A: " + c.a + "\nB: " + c.b + "\n", 0), 0u) << diff.out;
    }
}

TEST(CommandLine, TableSignaturesAndIdsAreMatchedWithoutRegardToCase) {
    ScratchFolder scratch;
    // The argument is all lower case, while the expected line shows the signature and the id in
    // the table's own case.
    CommandResult lower = Acpipub("explain --table ssdt:ther_mtq", scratch.path());
    EXPECT_EQ(lower.exitStatus, 0) << lower.err;
    EXPECT_TRUE(Has(lower.out, "SSDT \"Ther_Mtq\" (file2#0): installed")) << lower.out;
    CommandResult facs = Acpipub("explain --table facs", scratch.path());
    EXPECT_EQ(facs.exitStatus, 0) << facs.err;
    EXPECT_TRUE(Has(facs.out, "FACS")) << facs.out;
}

} // namespace

namespace {

// --trace: every call of the driver, one a line in call order, from its first CPUID to the
// End-of-DXE handler's last CRC; none of the board's set-up.
TEST(RunTrace, EveryCallOfTheRunInOrder) {
    ScratchFolder scratch;
    CommandResult run = Acpipub("run --trace calls.txt", scratch.path());
    // Without a successful run there may be no calls.txt to read, so the later checks would only
    // add noise.
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::string trace = sim_report_test::ReadText(scratch.path() / "calls.txt");
    // The count in the run's summary must equal the newlines in the file, which ties the two
    // together without fixing a number that changes with the driver's calls.
    EXPECT_TRUE(Has(run.out, "trace: calls.txt (" + std::to_string(Lines(trace)) + " calls)"))
        << run.out;
    EXPECT_EQ(trace.rfind("Cpuid 0x1 = eax 0xB06A2 ebx 0x0 ecx 0x0 edx 0x0\n", 0), 0u)
        << trace.substr(0, 200);
    // Every call carries what it answered ("= value" or "-> status"); the End-of-DXE signal is
    // the simulator's own step, not a call of the driver.
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SignalEventGroup ", 0) != 0) {
            EXPECT_TRUE(Has(line, " = ") || Has(line, " -> ")) << line;
        }
    }
    EXPECT_FALSE(Has(trace, "AcpiTable.Preinstall"));
    // The search text includes the size, the status and the newline, so a read of Setup with
    // another size or result is not found.
    size_t setup = trace.find("GetVariable Setup EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9 size=4174 "
                              "-> SUCCESS\n");
    size_t endOfDxe = trace.find("SignalEventGroup ");
    size_t crc = trace.find("CalculateCrc32 ");
    // npos is the largest size_t, so a missing call would pass as the right side of a less-than. A
    // missing signal still fails the second comparison, since nothing is greater than npos; a
    // missing CRC call is caught only by the last check. As find returns the first match, the
    // order also shows that no CRC is calculated before the signal.
    EXPECT_NE(setup, std::string::npos);
    EXPECT_LT(setup, endOfDxe);
    EXPECT_LT(endOfDxe, crc);
    EXPECT_NE(crc, std::string::npos);
}

} // namespace

namespace {

TEST(CommandLine, AJsonSyntaxErrorInAnOutputFolderIsPlacedByLineAndColumn) {
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch.path() / "out");
    std::ofstream(scratch.path() / "out" / "tables.json") << "{\n  \"installed\": [1,,]\n}\n";
    CommandResult diff = Acpipub("diff out out", scratch.path());
    // Both sides are the same folder, so the status cannot come from a difference: input that
    // cannot be read gives 2, not 0 or 1.
    EXPECT_EQ(diff.exitStatus, 2);
    EXPECT_TRUE(Has(diff.err, "tables.json: not valid JSON at line 2, column 19: syntax error"))
        << diff.err;
}

} // namespace
