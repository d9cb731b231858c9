// The acpipub command as a firmware engineer runs it: the default board's outputs, the tables read
// back with the ACPI tools, and malformed board files refused without writing anything.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/sim_command_support.h"

namespace {

using sim_report_test::CommandResult;
using sim_report_test::ReadText;
using sim_report_test::RunIn;
using sim_report_test::ScratchFolder;
using sim_report_test::WriteText;
namespace fs = std::filesystem;

// The single quotes keep a command path with spaces one shell word. The arguments are appended as
// they stand, so a caller quotes any path it puts in them, as SecondBoard does.
std::string AcpipubLine(const std::string& arguments) {
    return std::string("'") + ACPIPUB_COMMAND + "' " + arguments;
}

// Text that is not JSON makes parse throw, which fails the calling test instead of handing it an
// empty value.
nlohmann::json ReadJson(const fs::path& path) {
    return nlohmann::json::parse(ReadText(path));
}

// The default board's run, made once for the tests that read its outputs.
class DefaultBoardRun : public testing::Test {
protected:
    // gtest calls this once, before the first test of the suite. It checks nothing itself, so each
    // test starts by asserting the exit status and prints the command's error text if the run
    // failed.
    static void SetUpTestSuite() {
        scratch_ = new ScratchFolder;
        run_ = new CommandResult(RunIn(AcpipubLine("run --out out"), scratch_->path()));
    }
    // Runs after the suite's last test, so the result and the folder outlive every test that reads
    // them.
    static void TearDownTestSuite() {
        delete run_;
        delete scratch_;
    }
    // The run was given the relative name "out" and started in the scratch folder, so its outputs
    // are found there. Valid only between the suite's set-up and tear-down, while scratch_ is not
    // null.
    static fs::path Out() { return scratch_->path() / "out"; }

    static ScratchFolder* scratch_;
    static CommandResult* run_;
};
ScratchFolder* DefaultBoardRun::scratch_ = nullptr;
CommandResult* DefaultBoardRun::run_ = nullptr;

TEST_F(DefaultBoardRun, WritesEveryOutputWithItsSize) {
    ASSERT_EQ(run_->exitStatus, 0) << run_->err;
    EXPECT_NE(run_->out.find("entry status: SUCCESS"), std::string::npos) << run_->out;
    EXPECT_NE(run_->out.find("pool leaks: 0 buffers"), std::string::npos) << run_->out;

    // Exact sizes in bytes. 1830 is 0x726, the same length the GNVS region must declare in the
    // disassembled DSDT below.
    const std::pair<const char*, uintmax_t> files[] = {
        {"nvs.bin", 1830},
        {"nvs-entry.bin", 1830},
        {"records/SystemConfig.bin", 1257},
        {"records/NorthConfig.bin", 687},
        {"records/ChipsetConfig.bin", 1882},
        {"records/CpuConfig.bin", 4176},
        {"records/ZoConfig.bin", 4176},
    };
    for (const auto& [name, size] : files) {
        // This has to stop the test: file_size throws on a file that does not exist.
        ASSERT_TRUE(fs::exists(Out() / name)) << name;
        EXPECT_EQ(fs::file_size(Out() / name), size) << name;
    }

    nlohmann::json result = ReadJson(Out() / "result.json");
    EXPECT_EQ(result["status"], "SUCCESS");
    EXPECT_EQ(result["status_code"], 0);
    EXPECT_TRUE(result["end_of_dxe_ran"].get<bool>());
    EXPECT_TRUE(result["facs_signature"].is_number());
    EXPECT_EQ(result["pool_leaks"], 0);
    EXPECT_TRUE(result["nvs_address"].is_number());

    // The NVS area differs between the entry and End-of-DXE only where the handler writes.
    EXPECT_EQ(fs::file_size(Out() / "nvs.bin"), fs::file_size(Out() / "nvs-entry.bin"));
}

TEST_F(DefaultBoardRun, TablesJsonNamesEveryFileInstalledAndSaysWhyTheOthersWereNot) {
    ASSERT_EQ(run_->exitStatus, 0) << run_->err;
    nlohmann::json tables = ReadJson(Out() / "tables.json");
    std::vector<std::string> signatures;
    for (const nlohmann::json& t : tables["installed"]) {
        fs::path file = Out() / "tables" / t["file"].get<std::string>();
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(fs::file_size(file), t["length"].get<uintmax_t>()) << file;
        signatures.push_back(t["signature"]);
    }
    // Only presence is checked, so a signature may occur more than once and in any order.
    for (const char* signature : {"DSDT", "FACP", "FACS", "APIC", "HPET", "SSDT"}) {
        EXPECT_NE(std::find(signatures.begin(), signatures.end(), signature), signatures.end())
            << signature;
    }
    // Without this an empty list would pass the loop below with nothing checked.
    ASSERT_FALSE(tables["skipped"].empty());
    for (const nlohmann::json& t : tables["skipped"]) {
        EXPECT_FALSE(t["reason"].get<std::string>().empty()) << t.dump();
        EXPECT_TRUE(t["source"].is_string());
    }
    // The board's own xHCI SSDT (PCD token 288) is installed last, from the xHCI walk.
    EXPECT_EQ(tables["installed"].back()["source"].get<std::string>().rfind("xhci#", 0), 0u);
}

TEST_F(DefaultBoardRun, EveryTableDisassemblesAndTheyLoadTogether) {
    ASSERT_EQ(run_->exitStatus, 0) << run_->err;
    // iasl writes its .dsl beside its input. Working on copies leaves the shared output folder as
    // the run made it for the other tests.
    ScratchFolder work;
    std::vector<std::string> aml;
    for (const fs::directory_entry& entry : fs::directory_iterator(Out() / "tables")) {
        fs::copy_file(entry.path(), work.path() / entry.path().filename());
        std::string name = entry.path().filename().string();
        CommandResult disassembly = RunIn("iasl -d " + name, work.path());
        EXPECT_EQ(disassembly.exitStatus, 0) << name << "\n" << disassembly.out << disassembly.err;
        // Only these tables hold AML that can be loaded into a namespace. The others, such as FACP
        // or APIC, are plain data and are only disassembled.
        if (name.rfind("dsdt", 0) == 0 || name.rfind("ssdt", 0) == 0 ||
            name.rfind("psdt", 0) == 0) {
            aml.push_back(name);
        }
    }

    // The loop above produced this file when it ran iasl on the DSDT, so it must come after the
    // loop.
    std::string dsdt = ReadText(work.path() / "dsdt.dsl");
    nlohmann::json result = ReadJson(Out() / "result.json");
    char region[96];
    // The address comes from this run's result.json, which ties the installed DSDT to the NVS area
    // the run allocated. %08llX pads to at least eight digits, so 0x1000 would read 0x00001000; a
    // longer address prints in full, and the text still needs at most 65 of the 96 bytes.
    std::snprintf(region, sizeof(region), "OperationRegion (GNVS, SystemMemory, 0x%08llX, 0x0726)",
                  static_cast<unsigned long long>(result["nvs_address"].get<uint64_t>()));
    EXPECT_NE(dsdt.find(region), std::string::npos) << region;

    std::string files;
    for (const std::string& name : aml) {
        files += " " + name;
    }
    // All the files go on one command line, so that an SSDT can refer to names another table
    // defines. A table that disassembles well alone can still fail here.
    CommandResult load = RunIn("acpiexec -b namespace" + files, work.path());
    ASSERT_EQ(load.exitStatus, 0) << load.out << load.err;
    // Both streams are searched, as a load problem may be reported in the text while the exit
    // status is 0.
    std::string loaded = load.out + load.err;
    EXPECT_EQ(loaded.find("Exception"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("ACPI Error"), std::string::npos) << loaded;
    char address[32];
    // The same address and length as in the disassembly, but in the namespace dump's form with
    // sixteen digits. The text takes 30 characters and its terminator, which just fits the 32
    // bytes.
    std::snprintf(address, sizeof(address), "Addr %016llX Len 0726",
                  static_cast<unsigned long long>(result["nvs_address"].get<uint64_t>()));
    EXPECT_NE(loaded.find(address), std::string::npos) << address;
    // The dock's eject method and the first active cooling point are hidden under new names.
    EXPECT_EQ(loaded.find(" _EJ0 "), std::string::npos);
    // The old name being absent is not enough, since a missing dock object would pass too; the new
    // name shows the method is still there.
    EXPECT_NE(loaded.find(" XEJ0 "), std::string::npos);
    EXPECT_EQ(loaded.find(" _AC0 "), std::string::npos);
}

TEST(SecondBoard, RunsFromItsOwnFolderWithTheOtherThermalTable) {
    ScratchFolder scratch;
    fs::path board = fs::path(ACPIPUB_BOARDS_DIR) / "h_series" / "board.json";
    CommandResult run =
        RunIn(AcpipubLine("run --board '" + board.string() + "' --out out"), scratch.path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    nlohmann::json tables = ReadJson(scratch.path() / "out" / "tables.json");
    // Each flag gathers over the whole list, so the tables may come in any order. The expected
    // result is the reverse of the default board's, where Ther_Mtq is installed and Ther_Ghx is
    // skipped.
    bool ghx = false, mtq = false;
    for (const nlohmann::json& t : tables["installed"]) {
        ghx |= t["oem_table_id"] == "Ther_Ghx";
        mtq |= t["oem_table_id"] == "Ther_Mtq";
    }
    EXPECT_TRUE(ghx);
    EXPECT_FALSE(mtq);
}

// A malformed board gives one message naming the file, the key and what was expected, exit
// status 2, and no output folder.
TEST(MalformedBoard, IsRefusedWithOneClearMessageAndNoOutput) {
    struct Case {
        const char* what;
        const char* boardText; // nullptr: no board file at all
        std::vector<const char*> messageParts;
    };
    // Each text has one thing wrong: the first has a comma before the closing brace, and "0g" has
    // a character that is no hex digit. For a nested key the message must name both the parent and
    // the child, "ec" and "dta".
    const Case cases[] = {
        {"bad JSON", "{\"pcd\": {\"288\": 1,}", {"board.json", "JSON"}},
        {"unknown key", "{\"cpus\": {}}", {"board.json", "cpus"}},
        {"unknown nested key", "{\"ec\": {\"dta\": 1}}", {"board.json", "ec", "dta"}},
        {"wrong type", "{\"cpu\": {\"signature\": [1]}}", {"board.json", "signature", "expected"}},
        {"bad hex",
         "{\"variables\": [{\"name\": \"Setup\", \"guid\": "
         "\"EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9\", \"hex\": \"0g\"}]}",
         {"board.json", "hex"}},
        {"missing table file",
         "{\"acpi\": {\"preinstalled\": [\"nothere.aml\"]}}",
         {"board.json", "nothere.aml"}},
        {"path leaving the board's folder",
         "{\"acpi\": {\"preinstalled\": [\"../x.aml\"]}}",
         {"board.json", "../x.aml"}},
        {"missing board file", nullptr, {"board.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so neither a board file nor an output folder of the case
        // before can affect the checks.
        ScratchFolder scratch;
        if (c.boardText != nullptr) {
            WriteText(scratch.path() / "board.json", c.boardText);
        }
        CommandResult run = RunIn(AcpipubLine("run --board board.json --out out"), scratch.path());
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        for (const char* part : c.messageParts) {
            EXPECT_NE(run.err.find(part), std::string::npos) << part << " in: " << run.err;
        }
        // One newline in all means one line of message, properly ended.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(fs::exists(scratch.path() / "out"));
    }
}

// A board file or a table that is a folder or a FIFO is refused at once (a FIFO with no writer
// would block a plain read for ever), with one line naming it, and nothing is written.
TEST(MalformedBoard, AnInputThatIsNotARegularFileIsRefusedAtOnce) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* message;
    };
    const Case cases[] = {
        {"board file is a folder",
         [](const fs::path& d) { fs::create_directory(d / "board.json"); },
         "the board file board.json is a folder, not a regular file"},
        {"board file is a FIFO",
         [](const fs::path& d) { mkfifo((d / "board.json").c_str(), 0600); },
         "the board file board.json is a FIFO, not a regular file"},
        {"table is a FIFO",
         [](const fs::path& d) {
             // The board file itself is a regular file and valid JSON, so the refusal can only
             // come from the table it names.
             WriteText(d / "board.json", R"({"storage": {"file1": ["facp.aml"]}})");
             mkfifo((d / "facp.aml").c_str(), 0600);
         },
         "board.json: key \"storage.file1[0]\": expected a readable file; \"facp.aml\" is a FIFO, "
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        c.make(scratch.path());
        CommandResult run = RunIn(AcpipubLine("run --board board.json --out out"), scratch.path());
        EXPECT_EQ(run.exitStatus, 2);
        // The whole error text is compared, prefix and newline included, so a second line or other
        // wording fails.
        EXPECT_EQ(run.err, std::string("acpipub: ") + c.message + "\n");
        EXPECT_FALSE(fs::exists(scratch.path() / "out"));
    }
}

TEST(OutputFolder, AnEarlierRunIsReplacedAndAForeignFolderIsRefused) {
    ScratchFolder scratch;
    ASSERT_EQ(RunIn(AcpipubLine("run --out out"), scratch.path()).exitStatus, 0);
    // A table the earlier run wrote and this one does not is gone with the earlier run.
    fs::path stale = scratch.path() / "out" / "tables" / "stale.dat";
    WriteText(stale, "x");
    // Appending keeps the entries the run wrote and adds the stale file to them, by its path
    // relative to the output folder. The temporary stream closes at the end of the statement, so
    // the line is written before the next run starts.
    std::ofstream(scratch.path() / "out" / ".acpipub-run", std::ios::app) << "tables/stale.dat\n";
    ASSERT_EQ(RunIn(AcpipubLine("run --out out"), scratch.path()).exitStatus, 0);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(scratch.path() / "out" / "nvs.bin"));

    fs::create_directory(scratch.path() / "mine");
    WriteText(scratch.path() / "mine" / "notes.txt", "keep me");
    CommandResult refused = RunIn(AcpipubLine("run --out mine"), scratch.path());
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find("notes.txt"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadText(scratch.path() / "mine" / "notes.txt"), "keep me");
    // Nothing is left beside the folders: no temporary folder of a run.
    size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path())) {
        (void)entry;
        ++entries;
    }
    // The two are "out" and "mine". The iterator also returns names that start with a dot, so a
    // hidden leftover would be counted.
    EXPECT_EQ(entries, 2u);
}

TEST(OutputFolder, TwoRunsOfOneBoardWriteIdenticalBytes) {
    ScratchFolder scratch;
    ASSERT_EQ(RunIn(AcpipubLine("run --out a"), scratch.path()).exitStatus, 0);
    ASSERT_EQ(RunIn(AcpipubLine("run --out b"), scratch.path()).exitStatus, 0);
    size_t files = 0;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(scratch.path() / "a")) {
        if (entry.is_regular_file()) {
            // The path below "a" is carried over to "b": a/tables/dsdt.dat is compared with
            // b/tables/dsdt.dat.
            fs::path other =
                scratch.path() / "b" / fs::relative(entry.path(), scratch.path() / "a");
            // Bytes must match although the output folders differ, so a file that recorded the
            // time of the run or its own folder's name would fail.
            EXPECT_EQ(ReadText(entry.path()), ReadText(other)) << other;
            ++files;
        }
    }
    // Guards against a walk that found little or nothing and so compared nothing.
    EXPECT_GT(files, 10u);
}

} // namespace
