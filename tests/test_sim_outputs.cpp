// What acpipub run writes and what it never touches: --out DIR exchanged whole with the user's
// own files carried along, --html and --trace written beside their targets and renamed into
// place, nothing but regular files replaced, nothing written when the run is refused, and the
// leftovers of killed runs removed by the next one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim_command_support.h"

namespace {

using sim_report_test::Acpipub;
using sim_report_test::CommandResult;
using sim_report_test::ReadText;
using sim_report_test::RunIn;
using sim_report_test::ScratchFolder;
using sim_report_test::WriteText;
namespace fs = std::filesystem;

// Names in a folder, sorted.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A complete run's folder: every file a run writes is there.
bool CompleteRun(const fs::path& dir) {
    for (const char* name : {"nvs.bin", "records/SystemConfig.bin", "tables/dsdt.dat",
                             "tables.json", "variables.json", "result.json", ".acpipub-run"}) {
        if (!fs::is_regular_file(dir / name)) {
            return false;
        }
    }
    return true;
}

TEST(RunOutputs, FilesTheUserAddedToAnEarlierRunAreCarriedIntoTheNextOne) {
    ScratchFolder scratch;
    fs::path out = scratch.path() / "out";
    ASSERT_EQ(Acpipub("run --out out/", scratch.path()).exitStatus, 0); // a trailing slash works
    // The README's way of reading the tables back, then a second run into the same folder.
    ASSERT_EQ(RunIn("iasl -d dsdt.dat", out / "tables").exitStatus, 0);
    fs::create_directory(out / "notes");
    WriteText(out / "notes" / "todo.txt", "look at _AC1");
    fs::create_symlink("tables/dsdt.dsl", out / "dsdt-link");
    std::string dsl = ReadText(out / "tables" / "dsdt.dsl");
    ASSERT_FALSE(dsl.empty());

    CommandResult again = Acpipub("run --out out", scratch.path());
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_TRUE(CompleteRun(out));
    EXPECT_EQ(ReadText(out / "tables" / "dsdt.dsl"), dsl);
    EXPECT_EQ(ReadText(out / "notes" / "todo.txt"), "look at _AC1");
    EXPECT_EQ(fs::read_symlink(out / "dsdt-link"), "tables/dsdt.dsl");
    EXPECT_EQ(Listing(scratch.path()), (std::vector<std::string>{"out"})); // no temporaries

    // A file of the user's under a name this run writes is kept beside it, and named.
    std::string manifest = ReadText(out / ".acpipub-run");
    manifest.erase(manifest.find("tables/dsdt.dat\n"), 16);
    WriteText(out / ".acpipub-run", manifest);
    WriteText(out / "tables" / "dsdt.dat", "mine");
    CommandResult kept = Acpipub("run --out out", scratch.path());
    EXPECT_EQ(kept.exitStatus, 0) << kept.err;
    EXPECT_NE(kept.out.find("kept: tables/dsdt.dat -> tables/dsdt.dat.kept"), std::string::npos)
        << kept.out;
    EXPECT_EQ(ReadText(out / "tables" / "dsdt.dat.kept"), "mine");
    EXPECT_NE(ReadText(out / "tables" / "dsdt.dat"), "mine");
}

TEST(RunOutputs, TheHtmlPageAndTheTraceMayGoIntoTheOutputFolder) {
    ScratchFolder scratch;
    fs::path out = scratch.path() / "o";
    for (int run = 0; run < 2; ++run) {
        CommandResult result =
            Acpipub("run --out o --html o/report.html --trace o/tables/trace.txt", scratch.path());
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_TRUE(CompleteRun(out));
        EXPECT_NE(ReadText(out / "report.html").find("<html"), std::string::npos);
        EXPECT_NE(ReadText(out / "tables" / "trace.txt").find("Pci.Read"), std::string::npos);
        EXPECT_FALSE(fs::exists(out / "report.html.kept")); // the earlier page is the run's own
    }
    CommandResult own = Acpipub("run --out o --html o/result.json", scratch.path());
    EXPECT_EQ(own.exitStatus, 2);
    EXPECT_EQ(own.err,
              "acpipub: --html o/result.json is a file the run itself writes into --out o\n");

    // A file of the user's where a target inside DIR goes is kept, as any other of the user's;
    // the next run's trace there replaces only the earlier run's.
    WriteText(out / "notes.txt", "mine");
    for (int run = 0; run < 2; ++run) {
        CommandResult notes = Acpipub("run --out o --trace o/notes.txt", scratch.path());
        ASSERT_EQ(notes.exitStatus, 0) << notes.err;
        EXPECT_EQ(sim_report_test::Has(notes.out, "kept: notes.txt -> notes.txt.kept"), run == 0);
        EXPECT_EQ(ReadText(out / "notes.txt.kept"), "mine");
        EXPECT_FALSE(fs::exists(out / "notes.txt.kept2"));
    }
    // An input inside DIR is refused as anywhere else.
    fs::copy(fs::path(ACPIPUB_BOARDS_DIR) / "h_series", out / "board");
    CommandResult input =
        Acpipub("run --board o/board/board.json --out o --html o/board/board.json", scratch.path());
    EXPECT_EQ(input.exitStatus, 2);
    EXPECT_EQ(input.err, "acpipub: --html o/board/board.json is an input of this run; it is never "
                         "written over\n");

    // "-" is standard output; the summary then goes to standard error. map --json writes a
    // file by the same rule, and standard output with "-" or no file.
    for (const char* json : {"--json m.json", "--json -", "--json"}) {
        CommandResult map = Acpipub(std::string("map --offset 0x2B2 ") + json, scratch.path());
        EXPECT_EQ(map.exitStatus, 0) << map.err;
        std::string text =
            json == std::string("--json m.json") ? ReadText(scratch.path() / "m.json") : map.out;
        EXPECT_TRUE(text.rfind("{\n  \"offset\": 690", 0) == 0) << json << ": " << text;
    }
    for (const char* option : {"--html", "--trace"}) {
        CommandResult piped = Acpipub(std::string("run ") + option + " -", scratch.path());
        EXPECT_EQ(piped.exitStatus, 0) << piped.err;
        EXPECT_TRUE(
            piped.out.rfind(option == std::string("--html") ? "<!DOCTYPE html>" : "Cpuid ", 0) == 0)
            << piped.out.substr(0, 80);
        EXPECT_TRUE(sim_report_test::Has(piped.err, "entry status: SUCCESS")) << piped.err;
        EXPECT_FALSE(fs::exists(scratch.path() / "-"));
    }
}

// Refusals are one line, exit status 2, and leave every target as it was.
TEST(RunOutputs, OnlyRegularFilesThatAreNoInputAreReplacedAndARefusalWritesNothing) {
    ScratchFolder scratch;
    const fs::path& d = scratch.path();
    fs::copy(fs::path(ACPIPUB_BOARDS_DIR) / "h_series", d / "board");
    WriteText(d / "elsewhere.html", "not to be touched");
    fs::create_symlink("elsewhere.html", d / "link.html");
    ASSERT_EQ(mkfifo((d / "fifo.html").c_str(), 0600), 0);
    fs::create_directory(d / "folder.html");
    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"--html ''", "--html needs a file name"},
        {"--html link.html", "--html link.html is a symlink; it is neither followed nor replaced"},
        {"--html fifo.html", "--html fifo.html is a FIFO; only a regular file is replaced"},
        {"--html folder.html", "--html folder.html is a folder; only a regular file is replaced"},
        {"--html report/", "--html report/ names a folder, not a file"},
        {"--html board/board.json --board board/board.json",
         "--html board/board.json is an input of this run; it is never written over"},
        {"--trace board/dsdt.asl --board board/board.json",
         "--trace board/dsdt.asl is an input of this run; it is never written over"},
        {"--html nothere/report.html", "--html nothere/report.html: its folder "},
        {"--html same.html --trace ./same.html", "--html and --trace name the same file"},
        {"--out link.html", "--out link.html is a symlink; give the folder itself"},
        {"--out elsewhere.html", "--out elsewhere.html exists and is a regular file, not a folder"},
        {"--out ''", "--out needs a folder"},
        {"--html - --trace -", "--html and --trace both name standard output (-)"},
        // Probed before the run: a folder no file can be made in.
        {"--html /proc/report.html", "--html /proc/report.html cannot be written: "},
        {"--out /proc/out", "--out /proc/out cannot be written: "},
        // diff's page is held to the same rule: never an input, the board or a file it names.
        {"diff --board board/board.json --board board/board.json --html board/board.json",
         "--html board/board.json is an input of this run; it is never written over"},
        {"diff --board board/board.json --board board/board.json --html board/dsdt.asl",
         "--html board/dsdt.asl is an input of this run; it is never written over"},
        {"map --board board/board.json --json board/board.json",
         "--json board/board.json is an input of this run; it is never written over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string arguments = c.arguments;
        std::string command = "run";
        for (const char* other : {"diff", "map"}) {
            if (arguments.rfind(other, 0) == 0) {
                command = other;
                arguments = arguments.substr(command.size());
            }
        }
        if (command == "run" && arguments.rfind("--out", 0) != 0) {
            arguments = "--out out " + arguments;
        }
        CommandResult run = Acpipub(command + " " + arguments, d);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err.rfind(std::string("acpipub: ") + c.message, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Listing(d), (std::vector<std::string>{"board", "elsewhere.html", "fifo.html",
                                                    "folder.html", "link.html"}));
    EXPECT_EQ(ReadText(d / "elsewhere.html"), "not to be touched");
    EXPECT_TRUE(fs::is_empty(d / "folder.html"));
}

TEST(RunOutputs, LeftoversOfKilledRunsAreRemovedButNotWhatALivingRunHolds) {
    ScratchFolder scratch;
    const fs::path& d = scratch.path();
    // A killed run's temporary folder (marked), one holding a run (the earlier run moved aside),
    // a name of the pattern that is not ours, and one a living run holds locked.
    for (const char* name : {".out.acpipub-Killed", ".out.acpipub-Moved1", ".out.acpipub-NotOur",
                             ".out.acpipub-Living"}) {
        fs::create_directory(d / name);
        WriteText(d / name / "nvs.bin", "partial");
    }
    WriteText(d / ".out.acpipub-Killed" / ".acpipub-temp", "");
    WriteText(d / ".out.acpipub-Moved1" / ".acpipub-run", "nvs.bin\n");
    WriteText(d / ".out.acpipub-Living" / ".acpipub-temp", "");
    int living = open((d / ".out.acpipub-Living").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(living, 0);
    ASSERT_EQ(flock(living, LOCK_EX), 0);
    // A killed run's temporary page, untouched for two minutes, and a fresh one.
    WriteText(d / ".report.html.acpipub-OldOne", "<html");
    WriteText(d / ".report.html.acpipub-NewOne", "<html");
    fs::last_write_time(d / ".report.html.acpipub-OldOne",
                        fs::file_time_type::clock::now() - std::chrono::minutes(2));

    ASSERT_EQ(Acpipub("run --out out --html report.html", d).exitStatus, 0);
    close(living);
    EXPECT_EQ(Listing(d),
              (std::vector<std::string>{".out.acpipub-Living", ".out.acpipub-NotOur",
                                        ".report.html.acpipub-NewOne", "out", "report.html"}));
}

TEST(RunOutputs, RunsIntoOneFolderAtOnceEachEndWithACompleteRunOrOneClearLine) {
    ScratchFolder scratch;
    ASSERT_EQ(Acpipub("run --out out", scratch.path()).exitStatus, 0);
    WriteText(scratch.path() / "out" / "mine.txt", "keep");
    std::string line;
    for (int i = 0; i < 12; ++i) {
        line += std::string("('") + ACPIPUB_COMMAND + "' run --out out >/dev/null 2>err" +
                std::to_string(i) + "; echo $? >status" + std::to_string(i) + ") & ";
    }
    ASSERT_EQ(RunIn("{ " + line + "wait; }", scratch.path()).exitStatus, 0);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        std::string status = ReadText(scratch.path() / ("status" + std::to_string(i)));
        std::string err = ReadText(scratch.path() / ("err" + std::to_string(i)));
        EXPECT_TRUE(status == "0\n" || (status == "2\n" && err.rfind("acpipub: ", 0) == 0 &&
                                        std::count(err.begin(), err.end(), '\n') == 1))
            << status << err;
        EXPECT_EQ(err.find("filesystem error"), std::string::npos) << err;
    }
    EXPECT_TRUE(CompleteRun(scratch.path() / "out"))
        << testing::PrintToString(Listing(scratch.path() / "out"));
    EXPECT_EQ(ReadText(scratch.path() / "out" / "mine.txt"), "keep");
    for (const std::string& name : Listing(scratch.path())) {
        EXPECT_EQ(name.find(".acpipub-"), std::string::npos) << name;
    }
}

// A run killed at any instant leaves DIR as the earlier run or the new one, never without one.
TEST(RunOutputs, AKilledRunLeavesTheEarlierRunOrTheNewOne) {
    ScratchFolder scratch;
    fs::path out = scratch.path() / "out";
    ASSERT_EQ(Acpipub("run --out out", scratch.path()).exitStatus, 0);
    for (int delay = 0; delay < 40; delay += 2) {
        SCOPED_TRACE(delay);
        pid_t child = fork();
        if (child == 0) {
            chdir(scratch.path().c_str());
            execl(ACPIPUB_COMMAND, ACPIPUB_COMMAND, "run", "--out", "out", "--html", "r.html",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        EXPECT_TRUE(CompleteRun(out));
    }
    // The next run clears what the killed ones left.
    ASSERT_EQ(Acpipub("run --out out", scratch.path()).exitStatus, 0);
    for (const std::string& name : Listing(scratch.path())) {
        EXPECT_TRUE(name == "out" || name == "r.html" || name.rfind(".r.html.acpipub-", 0) == 0)
            << name;
    }
}

// diff reads an earlier run's folder through the same safe reads as a board's files.
// A received folder is read as a board's folder is: regular files within their limits, no
// symlink out of it, tables held to their headers.
TEST(RunOutputs, DiffReadsReceivedFoldersAsARunReadsABoard) {
    ScratchFolder scratch;
    const fs::path& d = scratch.path();
    ASSERT_EQ(Acpipub("run --out out", d).exitStatus, 0);
    std::string facp = ReadText(d / "out" / "tables" / "facp.dat");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make; // makes the folder "x"
        int exitStatus;
        const char* message; // on standard error, or the warning on standard output
    };
    auto run = [&](const fs::path& x) { fs::copy(d / "out", x, fs::copy_options::recursive); };
    const Case cases[] = {
        {"a FIFO",
         [&](const fs::path& x) {
             run(x);
             fs::remove(x / "nvs.bin");
             mkfifo((x / "nvs.bin").c_str(), 0600);
         },
         2, "\"nvs.bin\" is a FIFO, not a regular file"},
        {"a symlink out",
         [&](const fs::path& x) {
             fs::create_directory(x);
             fs::create_symlink("/etc/passwd", x / "dsdt.dat");
         },
         2, "\"dsdt.dat\" leads outside the folder "},
        {"a run's table cut short",
         [&](const fs::path& x) {
             run(x);
             WriteText(x / "tables" / "facp.dat", facp.substr(0, 40));
         },
         2, "x/tables/facp.dat: expected a whole ACPI table: the FACP header's Length is "},
        {"an extracted table cut short",
         [&](const fs::path& x) {
             fs::create_directory(x);
             WriteText(x / "facp.dat", facp.substr(0, 40));
         },
         2, "x/facp.dat: expected a whole ACPI table"},
        {"a run's record past its limit",
         [&](const fs::path& x) {
             run(x);
             WriteText(x / "tables.json", std::string((16u << 20) + 1, ' '));
         },
         2,
         "\"tables.json\" is 16777217 bytes, more than the 16 MiB limit for a run's JSON record"},
        {"an extracted table longer than its Length",
         [&](const fs::path& x) {
             fs::create_directory(x);
             WriteText(x / "facp.dat", facp + "more");
         },
         1, "table-length: x/facp.dat: the file holds "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(d / "x");
        c.make(d / "x");
        CommandResult diff = Acpipub("diff x out", d);
        EXPECT_EQ(diff.exitStatus, c.exitStatus) << diff.err;
        EXPECT_TRUE(sim_report_test::Has(c.exitStatus == 2 ? diff.err : diff.out, c.message))
            << diff.err << diff.out.substr(0, 300);
    }
}

// Run as root into a folder another user prepared (a shared /tmp): neither the folder nor an
// entry of another user's in it is taken over; a lock someone holds on it ends in one line.
TEST(RunOutputs, AFolderOrEntryOfAnotherUserIsRefusedAndALockHeldAgainstTheRunEnds) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files to another user";
    }
    ScratchFolder scratch;
    const fs::path& d = scratch.path();
    const fs::path out = d / "out";
    ASSERT_EQ(Acpipub("run --out out", d).exitStatus, 0);
    const uid_t other = 65534;
    ASSERT_EQ(lchown(out.c_str(), other, other), 0);
    CommandResult folder = Acpipub("run --out out", d);
    EXPECT_EQ(folder.exitStatus, 2);
    EXPECT_EQ(folder.err, "acpipub: --out out belongs to another user (uid 65534); a run replaces "
                          "only a folder of your own\n");
    ASSERT_EQ(lchown(out.c_str(), 0, 0), 0);

    fs::create_symlink("/etc/passwd", out / "tables" / "dsdt.dsl");
    ASSERT_EQ(lchown((out / "tables" / "dsdt.dsl").c_str(), other, other), 0);
    CommandResult entry = Acpipub("run --out out", d);
    EXPECT_EQ(entry.exitStatus, 2);
    EXPECT_TRUE(entry.err.rfind("acpipub: out/tables/dsdt.dsl belongs to another user (uid "
                                "65534), so a run does not carry it",
                                0) == 0)
        << entry.err;
    EXPECT_EQ(fs::read_symlink(out / "tables" / "dsdt.dsl"), "/etc/passwd"); // left as it was
    fs::remove(out / "tables" / "dsdt.dsl");

    int held = open(out.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    CommandResult locked = Acpipub("run --out out", d, "ACPIPUB_LOCK_WAIT_SECONDS=1");
    close(held);
    EXPECT_EQ(locked.exitStatus, 2);
    EXPECT_TRUE(sim_report_test::Has(locked.err, "acpipub: out stayed locked for 1 s by another "
                                                 "process"))
        << locked.err;
    EXPECT_TRUE(CompleteRun(out));
}

} // namespace
