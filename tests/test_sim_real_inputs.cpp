// What a firmware engineer brings from a real machine, read as a board's input: raw tables
// checked against their own header, acpidump text, acpixtract folders and efivarfs folders.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/core/bytes.h"
#include "model/board.h"
#include "model/efivarfs.h"
#include "model/table_inputs.h"
#include "sim/simulation.h"
#include "tests/sim_command_support.h"

namespace {

using sim_report_test::Acpipub;
using sim_report_test::CommandResult;
using sim_report_test::ReadText;
using sim_report_test::ScratchFolder;
namespace fs = std::filesystem;

// The text goes over by iterators, not as a C string, so zero bytes inside a binary table do not
// end the copy.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement. A
    // command started on the next line finds the whole file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A table of the given signature and length whose checksum is right.
std::vector<uint8_t> Table(const char* signature, uint32_t length) {
    // Every byte not set below stays 0x5A, so the other header fields hold filler. The length must
    // be at least 10, because byte 9 is written.
    std::vector<uint8_t> t(length, 0x5A);
    std::copy(signature, signature + 4, t.begin());
    Write32(t.data(), 4, length);
    // The checksum byte must be zero while the sum is taken, or its filler value would be counted
    // in.
    t[9] = 0;
    uint8_t sum = 0;
    for (uint8_t b : t)
        sum = static_cast<uint8_t>(sum + b);
    // The two's complement brings the sum of the whole table to 0 modulo 256: when the other bytes
    // sum to 0x30, this byte becomes 0xD0.
    t[9] = static_cast<uint8_t>(-sum);
    return t;
}

// The default board's folder, copied with the tables the build compiled from its sources
// (dsdt.aml beside dsdt.asl), with its board.json as JSON to change.
struct BoardCopy {
    ScratchFolder scratch;
    nlohmann::json board;
    BoardCopy() {
        fs::copy(fs::path(ACPIPUB_BOARDS_DIR) / "default", scratch.path(),
                 fs::copy_options::recursive);
        // This second copy merges into the folder the first one filled. No overwrite option is
        // given, so a file name present in both folders would make fs::copy throw and end the
        // test.
        fs::copy(fs::path(ACPIPUB_BUILT_BOARDS_DIR) / "default", scratch.path(),
                 fs::copy_options::recursive);
        // The JSON is held in memory apart from the file. A change to it reaches a command or the
        // parser once Write() has put it back on disk.
        board = nlohmann::json::parse(ReadText(scratch.path() / "board.json"));
    }
    fs::path Path(const std::string& name) const { return scratch.path() / name; }
    // The tables of a board list, as acpidump prints them.
    std::string DumpOf(const nlohmann::json& list) const {
        std::vector<model::DumpedTable> tables;
        for (const nlohmann::json& file : list) {
            // A list may name a source such as dsdt.asl; the new extension leads to the compiled
            // dsdt.aml beside it. A name that ends in .aml already stays as it is.
            std::vector<uint8_t> bytes =
                ReadBytes(fs::path(Path(file.get<std::string>())).replace_extension(".aml"));
            // The signature is the table's own first four bytes. The made-up address comes from
            // the count before this push, so the first table stands at 0x7F000000, the second at
            // 0x7F001000, and no two share one.
            tables.push_back({std::string(bytes.begin(), bytes.begin() + 4),
                              0x7F000000 + 0x1000 * tables.size(), 0, bytes});
        }
        return model::AcpidumpText(tables);
    }
    void Write() const { WriteText(Path("board.json"), board.dump(2)); }
    model::Board Parse() const {
        // The parser is given the file, not the JSON in memory, so the file has to be written
        // first.
        Write();
        return model::ParseBoard(sim::LoadBoardSource(Path("board.json").string()));
    }
};

// Everything the operating system is handed, side by side.
void ExpectSameRun(const sim::SimulationResult& a, const sim::SimulationResult& b) {
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.nvsAtEntry, b.nvsAtEntry);
    EXPECT_EQ(a.nvsAtEnd, b.nvsAtEnd);
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves this helper
    // alone; the test that called it goes on.
    ASSERT_EQ(a.installed.size(), b.installed.size());
    for (size_t i = 0; i < a.installed.size(); ++i) {
        // The source label is compared as well as the bytes, so two runs match only if their
        // tables carry the same labels in the same order, whatever form the board named them in.
        EXPECT_EQ(a.installed[i].source, b.installed[i].source) << i;
        EXPECT_EQ(a.installed[i].bytes, b.installed[i].bytes) << a.installed[i].file;
    }
    ASSERT_EQ(a.skipped.size(), b.skipped.size());
    for (size_t i = 0; i < a.skipped.size(); ++i) {
        // Skipped tables are paired by position and compared by reason; the source just tells
        // which one failed.
        EXPECT_EQ(a.skipped[i].reason, b.skipped[i].reason) << a.skipped[i].source;
    }
    ASSERT_EQ(a.variablesWritten.size(), b.variablesWritten.size());
    for (size_t i = 0; i < a.variablesWritten.size(); ++i) {
        EXPECT_EQ(a.variablesWritten[i].data, b.variablesWritten[i].data);
    }
    EXPECT_EQ(a.facsSignature, b.facsSignature);
}

TEST(RawTable, ACutOrNamelessTableIsRefusedAndALongerOneTakenAtItsLength) {
    // The checksum is made right over 60 bytes and 31 bytes of 0xFF follow. Cutting back to the
    // Length leaves a table that sums to zero, so the length warning is the sole one expected.
    std::vector<uint8_t> padded = Table("SSDT", 60);
    padded.resize(91, 0xFF);
    std::vector<uint8_t> stale = Table("SSDT", 60);
    // Flipping the lowest bit moves the byte sum by one, so the checksum no longer fits while
    // signature and Length still do. That earns a warning, not a refusal.
    stale[40] ^= 1;
    std::vector<uint8_t> facs = Table("FACS", 64);
    // In a FACS this byte lies in the hardware signature, so the same change that would make
    // another table's checksum stale must bring no warning here.
    facs[9] = 0x33; // no checksum to keep
    std::vector<uint8_t> text(60, ' ');
    // Read as a table, this title has a good signature, "DSDT", and its bytes 4 to 7 are space, @,
    // space and 0. Little-endian that is 0x30204020, or 807419936, the Length the refusal below
    // quotes.
    const std::string dumpTitle = "DSDT @ 0x0000000000000000\n";
    std::copy(dumpTitle.begin(), dumpTitle.end(), text.begin());
    std::vector<uint8_t> nameless = Table("SSDT", 60);
    nameless[2] = 0x01;
    // The header goes on saying 91 after the resize, so the Length points 31 bytes past the end of
    // the data.
    std::vector<uint8_t> cut = Table("SSDT", 91);
    cut.resize(60);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* refusal; // nullptr: accepted
        size_t length;
        std::vector<std::string> warningCodes;
    };
    // Each row is either a refusal, with a piece of the expected message, or an accepted table,
    // with the length it must come back at and its warning codes in order. For a refusal the
    // length of 0 is not looked at.
    const Case cases[] = {
        {"whole", Table("DSDT", 40), nullptr, 40, {}},
        {"longer than its Length", padded, nullptr, 60, {model::WARN_TABLE_LENGTH}},
        {"stale checksum", stale, nullptr, 60, {model::WARN_TABLE_CHECKSUM}},
        {"FACS without checksum", facs, nullptr, 64, {}},
        {"cut short", cut, "Length is 91 but the file holds 60", 0, {}},
        {"acpidump text as a table", text, "Length is 807419936", 0, {}},
        {"signature not printable", nameless, "four printable characters", 0, {}},
        {"shorter than a header", std::vector<uint8_t>(20, 'A'), "at least 36 bytes", 0, {}},
        {"Length below the header",
         [] {
             std::vector<uint8_t> t = Table("SSDT", 40);
             // The 40 bytes are enough for a header, so it is the stated Length of 8 that must be
             // refused, not the size of the data.
             Write32(t.data(), 4, 8);
             return t;
         }(),
         "less than the 36-byte header",
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<model::Warning> warnings;
        if (c.refusal != nullptr) {
            // A TableInputError is the one exception caught here. If another type were thrown it
            // would leave the loop and fail the test.
            try {
                model::CheckRawTable(c.bytes, "t.aml", warnings);
                ADD_FAILURE() << "accepted";
            } catch (const model::TableInputError& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
            continue;
        }
        std::vector<uint8_t> table = model::CheckRawTable(c.bytes, "t.aml", warnings);
        EXPECT_EQ(table.size(), c.length);
        // The returned table must be the front of the input, byte for byte: a stale checksum is
        // reported and not repaired.
        EXPECT_TRUE(std::equal(table.begin(), table.end(), c.bytes.begin()));
        // The counts must match before the loop uses one index for both lists.
        ASSERT_EQ(warnings.size(), c.warningCodes.size());
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i].code, c.warningCodes[i]);
            EXPECT_NE(warnings[i].message.find("t.aml"), std::string::npos);
        }
    }
}

// The command refuses a cut preinstalled DSDT with one line naming the file, and installs a
// longer one at its Length, saying so.
TEST(RawTable, TheCommandRefusesACutTableAndWarnsOfALongerOne) {
    BoardCopy copy;
    std::vector<uint8_t> dsdt = ReadBytes(copy.Path("dsdt.aml"));
    std::vector<uint8_t> cut(dsdt.begin(), dsdt.begin() + 100);
    WriteBytes(copy.Path("cut.aml"), cut);
    std::vector<uint8_t> padded = dsdt;
    padded.resize(dsdt.size() + 37, 0);
    WriteBytes(copy.Path("padded.aml"), padded);

    // In a braced list, pairs that start with a string become a JSON object, and {"cut.aml"}
    // becomes an array of one. The assignment replaces the whole "acpi" object, not just this key.
    copy.board["acpi"] = {{"preinstalled", {"cut.aml"}}};
    copy.Write();
    CommandResult refused = Acpipub("run --board board.json --out out", copy.scratch.path());
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find("board.json"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("cut.aml"), std::string::npos) << refused.err;
    // One newline means the refusal is a single line, with no further text after it.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    // The refusal comes before any output is made. The accepted run below writes to the same
    // folder name, so a leftover here would blur what that run wrote.
    EXPECT_FALSE(fs::exists(copy.Path("out")));

    copy.board["acpi"] = {{"preinstalled", {"padded.aml"}}};
    copy.Write();
    CommandResult warned = Acpipub("run --board board.json --out out", copy.scratch.path());
    EXPECT_EQ(warned.exitStatus, 0) << warned.err;
    EXPECT_NE(warned.out.find("table-length: "), std::string::npos) << warned.out;
    EXPECT_NE(warned.out.find("padded.aml"), std::string::npos) << warned.out;
    nlohmann::json result = nlohmann::json::parse(ReadText(copy.Path("out/result.json")));
    EXPECT_EQ(result["warnings"][0]["code"], model::WARN_TABLE_LENGTH);
    // The written file has the size of the table before padding, so the 37 zero bytes were dropped
    // on the way to the output and not merely warned about.
    EXPECT_EQ(fs::file_size(copy.Path("out/tables/dsdt.dat")), dsdt.size());
}

// A storage section is a RAW section: the driver is handed its bytes as the file holds them,
// whatever its header says, and the warning tells what it was given. The driver installs a
// longer one at its header's Length and leaves out one that is not a whole table.
TEST(RawTable, AStorageSectionIsHandedToTheDriverAsTheFileHoldsIt) {
    BoardCopy copy;
    std::vector<uint8_t> ssdt = ReadBytes(copy.Path("ssdt_pm.aml"));
    std::vector<uint8_t> padded = ssdt;
    padded.resize(ssdt.size() + 37, 0);
    WriteBytes(copy.Path("padded.aml"), padded);
    // Forty bytes hold the whole 36-byte header, so the Length can still be read and quoted in the
    // warning. The 20 bytes of the next file end inside the header, which needs a message without
    // a Length.
    WriteBytes(copy.Path("cut.aml"), std::vector<uint8_t>(ssdt.begin(), ssdt.begin() + 40));
    WriteBytes(copy.Path("scrap.aml"), std::vector<uint8_t>(ssdt.begin(), ssdt.begin() + 20));
    // The position in this list gives the labels used below: facp.aml is file1#0, padded.aml
    // file1#1, cut.aml file1#2 and scrap.aml file1#3. Replacing "storage" also drops the board's
    // file2 list.
    copy.board["storage"] = {{"file1", {"facp.aml", "padded.aml", "cut.aml", "scrap.aml"}}};
    model::Board board = copy.Parse();
    ASSERT_EQ(board.storageFile1->size(), 4u);
    EXPECT_EQ((*board.storageFile1)[1].bytes, padded);
    EXPECT_EQ((*board.storageFile1)[2].bytes.size(), 40u);
    EXPECT_EQ((*board.storageFile1)[3].bytes.size(), 20u);
    struct Expected {
        const char* code;
        std::string part;
    };
    const Expected expected[] = {
        {model::WARN_TABLE_LENGTH, "padded.aml: the section holds " +
                                       std::to_string(padded.size()) +
                                       " bytes and the SSDT header's Length is " +
                                       std::to_string(ssdt.size()) + "; the driver is handed all"},
        {model::WARN_SECTION_SHORT,
         "cut.aml: the section holds 40 bytes and the SSDT header's Length is " +
             std::to_string(ssdt.size()) + ": the table is cut short; the driver is handed the 40"},
        {model::WARN_SECTION_SHORT, "scrap.aml: the section holds 20 bytes, fewer than a table "
                                    "header's 36"},
    };
    // Three warnings for four sections: facp.aml is whole and must add none. The order is that of
    // the list.
    ASSERT_EQ(board.warnings.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(board.warnings[i].code, expected[i].code);
        EXPECT_NE(board.warnings[i].message.find(expected[i].part), std::string::npos)
            << board.warnings[i].message;
    }
    sim::SimulationResult run = sim::RunBoard(board);
    std::map<std::string, size_t> installed;
    for (const sim::TableOut& t : run.installed) {
        installed[t.source] = t.bytes.size();
    }
    // For a source that was not installed, the map's operator[] gives 0, which fails the
    // comparison instead of throwing.
    EXPECT_EQ(installed["file1#1"], ssdt.size()); // at its Length, not the section's size
    EXPECT_EQ(installed.count("file1#2") + installed.count("file1#3"), 0u);
    // Looking up a missing key with operator[] would insert an empty decision, so presence is
    // asserted before the rules are read.
    ASSERT_TRUE(run.decisions.count("file1#2") && run.decisions.count("file1#3"));
    EXPECT_EQ(run.decisions["file1#2"].Rule, TableRule::NotWholeTable);
    EXPECT_EQ(run.decisions["file1#3"].Rule, TableRule::NotWholeTable);
}

TEST(Acpidump, ReadsEveryTableInOrderAndNamesTheLineOfAGap) {
    // With 16 bytes to a dump line, these sizes end in three ways: 50 leaves a last line of 2
    // bytes, 48 fills its last line, and 20 leaves 4. The last entry has an eight-character
    // signature with spaces in it.
    std::vector<model::DumpedTable> tables = {
        {"SSDT", 0x1000, 0, Table("SSDT", 50)},
        {"SSDT", 0x2000, 0, Table("SSDT", 32 + 16)},
        {"RSD PTR ", 0xF0000, 0, std::vector<uint8_t>(20, 'R')},
    };
    tables[1].bytes[20] = 0x20; // a space among the bytes, as in an OEM id
    std::string text =
        "Firmware Warning: stray text before the dump\n\n" + model::AcpidumpText(tables);
    std::vector<model::DumpedTable> read = model::ParseAcpidump(text);
    ASSERT_EQ(read.size(), 3u);
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].signature, tables[i].signature);
        EXPECT_EQ(read[i].address, tables[i].address);
        EXPECT_EQ(read[i].bytes, tables[i].bytes);
    }
    EXPECT_TRUE(model::IsRootTable(read[2].signature));

    std::string gap = text;
    gap.erase(gap.find("  0010:"), gap.find('\n', gap.find("  0010:")) + 1 - gap.find("  0010:"));
    try {
        model::ParseAcpidump(gap);
        ADD_FAILURE() << "a dump with a gap was read";
    } catch (const model::TableInputError& e) {
        EXPECT_NE(std::string(e.what()).find("line 5"), std::string::npos) << e.what();
    }
}

// The default board's tables given as acpidump text and as an acpixtract folder give the run the
// raw files give, SSDTs in their order.
TEST(Acpidump, TheDefaultBoardFromDumpsAndFoldersRunsAsFromItsRawFiles) {
    BoardCopy copy;
    // This run is the reference, so it is taken before the board's lists are changed.
    sim::SimulationResult raw = sim::RunBoard(copy.Parse());

    // The three dumps are made from the lists as they stand in the JSON, so they must be written
    // before the assignments below replace those lists.
    WriteText(copy.Path("pre.txt"), copy.DumpOf(copy.board["acpi"]["preinstalled"]));
    WriteText(copy.Path("file1.txt"), copy.DumpOf(copy.board["storage"]["file1"]));
    WriteText(copy.Path("file2.txt"), copy.DumpOf(copy.board["storage"]["file2"]));
    copy.board["acpi"] = {{"acpidump", "pre.txt"}};
    copy.board["storage"] = {{"file1", {"file1.txt"}}, {"file2", {"file2.txt"}}};
    model::Board dumped = copy.Parse();
    EXPECT_TRUE(dumped.warnings.empty());
    ExpectSameRun(raw, sim::RunBoard(dumped));

    fs::create_directory(copy.Path("xtract"));
    fs::copy_file(copy.Path("dsdt.aml"), copy.Path("xtract/dsdt.dat"));
    // Just the preinstalled list changes to the folder. The storage lists go on naming the text
    // dumps, so this run mixes both forms.
    copy.board["acpi"] = {{"preinstalled", {"xtract"}}};
    ExpectSameRun(raw, sim::RunBoard(copy.Parse()));
}

TEST(AcpixtractFolder, TablesComeInNameAndNumberOrder) {
    // Plain string order would put ssdt10 before ssdt2, so the numbers must be compared as
    // numbers. 12345678901 is past the 32-bit limit of 4294967295 and must still sort last. The
    // unnumbered ssdt.dat comes before the numbered ones, and notes.txt is left out.
    EXPECT_EQ(model::AcpixtractFiles({"ssdt12345678901.dat", "ssdt10.dat", "ssdt2.dat", "notes.txt",
                                      "dsdt.dat", "ssdt.dat", "facp.dat"}),
              (std::vector<std::string>{"dsdt.dat", "facp.dat", "ssdt.dat", "ssdt2.dat",
                                        "ssdt10.dat", "ssdt12345678901.dat"}));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own because a preprocessor without __has_feature could
// not parse the call, even behind a defined() check on the same line.
#define ACPIPUB_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer by this macro. Should a compiler reach both definitions, they are
// identical, which the language allows.
#define ACPIPUB_UNDER_ASAN 1
#endif

// Under a memory limit the command ends with one line that says so, not with an abort.
TEST(BoardFiles, AMemoryLimitEndsTheCommandWithOneLine) {
#ifdef ACPIPUB_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#endif
    ScratchFolder scratch;
    // The file itself is about 3 MB: 1500001 one-digit numbers with their commas. It is the parsed
    // form, with a JSON value for each number, that outgrows the limit.
    std::string handles = R"({"pci_io": [1)";
    for (int i = 0; i < 1500000; ++i) {
        handles += ",1";
    }
    WriteText(scratch.path() / "board.json", handles + "]}");
    // The shell's ulimit counts in KiB, so this is about 293 MiB of address space. It binds that
    // shell and the command it starts, not the test process.
    CommandResult run = sim_report_test::RunIn(std::string("ulimit -v 300000; '") +
                                                   ACPIPUB_COMMAND + "' run --board board.json",
                                               scratch.path());
    EXPECT_EQ(run.exitStatus, 2);
    // The comparison is for the whole of stderr, so an abort message or a second line would fail
    // it.
    EXPECT_EQ(run.err, "acpipub: out of memory: the host refused an allocation (a memory limit "
                       "on this process, or a board and files too large for this machine)\n");
}

// A board may name many files, or one file many times: the tables it names are counted, and all
// the bytes read for it together are bounded, so a small board cannot make the command take
// gigabytes; each bound ends in one line.
TEST(BoardFiles, TheTablesABoardNamesAndTheBytesReadForItAreBounded) {
    ScratchFolder scratch;
    const fs::path& d = scratch.path();
    std::vector<uint8_t> small(36, 0);
    std::copy_n("SSDT", 4, small.begin());
    // Length is a little-endian field at bytes 4 to 7. The other three bytes are zero already, so
    // this one byte makes it 36, a table that is all header.
    small[4] = 36;
    WriteBytes(d / "t.aml", small);
    // 16 MiB is 16777216 bytes, the number in the expected message. Listed 40 times it comes to
    // 640 MiB, past the 512 MiB bound, though the disk holds it once.
    std::vector<uint8_t> large(16u << 20, 0);
    std::copy_n("SSDT", 4, large.begin());
    Write32(large.data(), 4, static_cast<UINT32>(large.size()));
    WriteBytes(d / "large.aml", large);
    auto list = [](const char* file, size_t count) {
        nlohmann::json names = nlohmann::json::array();
        for (size_t i = 0; i < count; ++i) {
            names.push_back(file);
        }
        return nlohmann::json{{"storage", {{"file1", names}}}}.dump();
    };
    struct Case {
        std::string board;
        std::string message; // "" when the run goes through
    } cases[] = {
        {list("t.aml", model::BOARD_TABLE_LIMIT), ""},
        {list("t.aml", model::BOARD_TABLE_LIMIT + 1),
         "expected at most 4096 tables in all the board's table lists; \"t.aml\" is one more"},
        {list("large.aml", 40), "\"large.aml\" (16777216 bytes) would take the files this command "
                                "reads past the 512 MiB they may hold together"},
    };
    for (const Case& c : cases) {
        WriteText(d / "board.json", c.board);
        CommandResult run = Acpipub("run --board board.json", d);
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.exitStatus, c.message.empty() ? 0 : 2);
        EXPECT_TRUE(c.message.empty() ? run.err.empty() : sim_report_test::Has(run.err, c.message));
        // At most one newline holds for both outcomes: none for a run that goes through, one for a
        // refusal.
        EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    }
}

// An efivarfs folder, and one efivarfs file named as efivarfs names it, give the records the
// same bytes give inline.
TEST(Efivarfs, AFolderGivesTheVariablesTheSameBytesGiveInline) {
    BoardCopy copy;
    model::Board inline_ = copy.Parse();
    fs::create_directory(copy.Path("efivars"));
    for (const model::Board::VariableValue& v : inline_.variables) {
        std::vector<uint8_t> file(4);
        // An efivarfs file starts with the attributes as four little-endian bytes, and the
        // variable's data follows directly.
        Write32(file.data(), 0, v.attributes);
        file.insert(file.end(), v.data.begin(), v.data.end());
        char guid[40];
        // The text is 36 characters and a terminating zero, which fits the 40 bytes. The digits
        // are in upper case here, while the file name test below uses lower case, so the parser
        // has to take both.
        std::snprintf(guid, sizeof(guid), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                      v.guid.Data1, v.guid.Data2, v.guid.Data3, v.guid.Data4[0], v.guid.Data4[1],
                      v.guid.Data4[2], v.guid.Data4[3], v.guid.Data4[4], v.guid.Data4[5],
                      v.guid.Data4[6], v.guid.Data4[7]);
        WriteBytes(copy.Path("efivars/" + v.name + "-" + guid), file);
    }
    // This name ends in no GUID, so the folder reader must leave the file out with one warning and
    // still take the others.
    WriteText(copy.Path("efivars/README"), "copied from a test machine\n");

    // Variables are matched by name and GUID, not by position, because a folder is listed in no
    // fixed order. The ASSERTs leave this lambda and not the test.
    auto expectSame = [&](const model::Board& board) {
        ASSERT_EQ(board.variables.size(), inline_.variables.size());
        for (const model::Board::VariableValue& v : inline_.variables) {
            auto found = std::find_if(board.variables.begin(), board.variables.end(),
                                      [&](const model::Board::VariableValue& w) {
                                          return w.name == v.name &&
                                                 SameBytes(&w.guid, &v.guid, sizeof(v.guid));
                                      });
            ASSERT_NE(found, board.variables.end()) << v.name;
            EXPECT_EQ(found->attributes, v.attributes);
            EXPECT_EQ(found->data, v.data) << v.name;
        }
    };
    copy.board["variables"] = {{"efivarfs", "efivars"}};
    model::Board folder = copy.Parse();
    expectSame(folder);
    ASSERT_EQ(folder.warnings.size(), 1u);
    EXPECT_EQ(folder.warnings[0].code, model::WARN_EFIVARFS_FILE_LEFT_OUT);
    ExpectSameRun(sim::RunBoard(inline_), sim::RunBoard(folder));

    // The command prints a received file name escaped, and says why a folder cannot be read.
    WriteText(copy.Path("efivars") / "stray\x1B[2J", "");
    copy.Write();
    CommandResult run = Acpipub("run --board board.json", copy.Path("."));
    EXPECT_TRUE(sim_report_test::Has(run.out, "\"efivars/stray\\x1B[2J\" is not named")) << run.out;
    EXPECT_FALSE(sim_report_test::Has(run.out, "\x1B")) << run.out;
    // Here the "folder" is a regular file, so the command must end with status 2 and give the
    // reason.
    copy.board["variables"] = {{"efivarfs", "efivars/stray\x1B[2J"}};
    copy.Write();
    CommandResult file = Acpipub("run --board board.json", copy.Path("."));
    EXPECT_EQ(file.exitStatus, 2);
    EXPECT_TRUE(
        sim_report_test::Has(file.err, "cannot be read: a part of the path is not a folder"))
        << file.err;

    nlohmann::json files = nlohmann::json::array();
    for (const fs::directory_entry& e : fs::directory_iterator(copy.Path("efivars"))) {
        // The folder now also holds README and the stray file, whose names give no GUID; without
        // this filter they would be listed as variables.
        if (model::ParseEfivarfsFileName(e.path().filename().string())) {
            files.push_back({{"file", "efivars/" + e.path().filename().string()}});
        }
    }
    // "variables" turns from an object naming a folder into an array with an entry for each file.
    copy.board["variables"] = files;
    expectSame(copy.Parse());
}

TEST(Efivarfs, FileNamesGiveNameAndGuidOrNothing) {
    // The variable's name has a hyphen of its own, so the split cannot be made at the first one:
    // the GUID is the last 36 characters and the hyphen before it is the separator.
    std::optional<model::EfivarfsName> named =
        model::ParseEfivarfsFileName("Boot-Order-8be4df61-93ca-11d2-aa0d-00e098032b8c");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, "Boot-Order");
    EXPECT_EQ(named->guid.Data1, 0x8BE4DF61u);
    EXPECT_EQ(named->guid.Data4[7], 0x8C);
    // In order: no GUID at all, an empty name before the GUID, an underscore where the separating
    // hyphen belongs, and a last digit, g, that is not hexadecimal.
    for (const char* bad : {"Setup", "-8be4df61-93ca-11d2-aa0d-00e098032b8c",
                            "Setup_8be4df61-93ca-11d2-aa0d-00e098032b8c",
                            "Setup-8be4df61-93ca-11d2-aa0d-00e098032b8g"}) {
        EXPECT_FALSE(model::ParseEfivarfsFileName(bad)) << bad;
    }
}

} // namespace

namespace {

// A run's installed tables, as acpidump would print them from the machine.
std::string DumpOfRun(const fs::path& out) {
    nlohmann::json tables = nlohmann::json::parse(ReadText(out / "tables.json"));
    std::vector<model::DumpedTable> dumped;
    for (const nlohmann::json& t : tables["installed"]) {
        std::vector<uint8_t> bytes = ReadBytes(out / "tables" / t["file"].get<std::string>());
        dumped.push_back(
            {t["signature"].get<std::string>(), 0x7F000000 + 0x1000 * dumped.size(), 0, bytes});
    }
    // A dump from a machine also carries the root pointer, which is not among the run's installed
    // tables. The diff of zero below shows that this extra entry is not counted as a difference.
    dumped.push_back({"RSD PTR ", 0xF05B0, 0, std::vector<uint8_t>(36, 'R')});
    return model::AcpidumpText(dumped);
}

TEST(DiffWithAMachine, AnAcpidumpFileOrAcpixtractFolderIsComparedByItsTables) {
    ScratchFolder scratch;
    ASSERT_EQ(Acpipub("run --out out", scratch.path()).exitStatus, 0);
    WriteText(scratch.path() / "machine.txt", DumpOfRun(scratch.path() / "out"));

    CommandResult same = Acpipub("diff out machine.txt", scratch.path());
    EXPECT_EQ(same.exitStatus, 0) << same.out << same.err;
    EXPECT_NE(same.out.find("NVS fields: not compared, machine.txt holds tables only"),
              std::string::npos)
        << same.out;
    EXPECT_NE(same.out.find("tables that differ: 0"), std::string::npos) << same.out;
    // Here the run's own tables folder is read as a folder of .dat files and compared with the
    // whole run it came from.
    CommandResult folder = Acpipub("diff out/tables out", scratch.path());
    EXPECT_EQ(folder.exitStatus, 0) << folder.out << folder.err;

    // A machine without the HPET.
    std::string text = DumpOfRun(scratch.path() / "out");
    size_t hpet = text.find("HPET @");
    // A blank line ends each table in the dump. Erasing from the title through both newlines puts
    // the next title where this one stood, so the rest stays readable.
    text.erase(hpet, text.find("\n\n", hpet) + 2 - hpet);
    WriteText(scratch.path() / "machine.txt", text);
    CommandResult differs = Acpipub("diff out machine.txt", scratch.path());
    // The diff command's status is 0 for equal, 1 for different and 2 for input it cannot read.
    EXPECT_EQ(differs.exitStatus, 1) << differs.out << differs.err;
    EXPECT_NE(differs.out.find("installed in A only: HPET"), std::string::npos) << differs.out;

    // Two dumps of one machine that list its SSDTs in another order: a dump's table is named by
    // where it stands, so they pair by their ids, not by that place.
    auto ssdt = [](const char* id) {
        std::vector<uint8_t> bytes(ACPI_HEADER_SIZE, 0);
        std::copy_n("SSDT", 4, bytes.begin());
        Write32(bytes.data(), ACPI_HEADER_LENGTH, ACPI_HEADER_SIZE);
        // Eight characters are copied without looking for an end, so the id passed in must have at
        // least eight.
        std::copy_n(id, 8, bytes.begin() + ACPI_HEADER_OEM_TABLE_ID);
        uint8_t sum = 0;
        for (uint8_t byte : bytes) {
            sum = static_cast<uint8_t>(sum + byte);
        }
        // The checksum byte is still zero from the fill while the sum is taken, so the finished
        // table sums to 0 modulo 256.
        bytes[ACPI_HEADER_CHECKSUM] = static_cast<uint8_t>(0 - sum);
        return model::DumpedTable{"SSDT", 0, 0, bytes};
    };
    WriteText(scratch.path() / "first.txt",
              model::AcpidumpText({ssdt("AAAAAAAA"), ssdt("BBBBBBBB")}));
    WriteText(scratch.path() / "second.txt",
              model::AcpidumpText({ssdt("BBBBBBBB"), ssdt("AAAAAAAA")}));
    CommandResult reordered = Acpipub("diff first.txt second.txt", scratch.path());
    EXPECT_EQ(reordered.exitStatus, 0) << reordered.out << reordered.err;
    EXPECT_NE(reordered.out.find("tables that differ: 0"), std::string::npos) << reordered.out;

    WriteText(scratch.path() / "broken.txt", "DSDT @ 0x0\n  0000: 44 53\n  0010: 00\n");
    CommandResult broken = Acpipub("diff out broken.txt", scratch.path());
    EXPECT_EQ(broken.exitStatus, 2);
    EXPECT_NE(broken.err.find("line 3"), std::string::npos) << broken.err;
}

} // namespace
