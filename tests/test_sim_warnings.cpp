// Warnings: what the driver quietly did not do, said in the summary, in result.json and by
// explain, from what the run recorded, and never changing the exit status.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "model/board.h"
#include "sim/simulation.h"
#include "tests/acpi_fixtures.h"
#include "tests/sim_command_support.h"

namespace {

using sim_report_test::Acpipub;
using sim_report_test::CommandResult;
using sim_report_test::ReadText;
using sim_report_test::ScratchFolder;
namespace fs = std::filesystem;

using sim_report_test::Has;

// A piece of a JSON object without its braces, so that SetupImage can add an image member after
// the name and GUID.
const char SETUP[] = R"("name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9")";

// Builds a board text with one variable, whose image is size bytes long with byte 0x13 set to 1.
// The smallest size used here is 20, where offset 0x13 (19) is the last byte that still fits; a
// smaller image would leave the set byte outside it.
std::string SetupImage(size_t size) {
    return std::string(R"({"variables": [{)") + SETUP + R"(, "image": {"size": )" +
           std::to_string(size) + R"(, "set": {"0x13": 1}}}]})";
}

// The board text in a scratch folder, beside the default board's two DSDTs.
sim::SimulationResult RunText(const ScratchFolder& scratch, const std::string& text) {
    // The board texts name these tables by bare file name, so they must lie beside board.json
    // before it is parsed. copy_file fails when the target exists, so each ScratchFolder can serve
    // only one call of RunText.
    for (const char* table : {"dsdt.aml", "dsdt_storage.aml", "facp.aml"}) {
        fs::copy_file(fs::path(ACPIPUB_BUILT_BOARDS_DIR) / "default" / table,
                      scratch.path() / table);
    }
    // A DSDT of a header alone: nothing for the pass to fix.
    std::vector<uint8_t> bare = acpi_fixtures::Table("DSDT");
    // The checksum has to be set before the bytes go to the file, since an ACPI table's bytes must
    // sum to zero.
    SetAcpiChecksum(bare.data(), bare.size());
    std::ofstream(scratch.path() / "nognvs.aml", std::ios::binary)
        .write(reinterpret_cast<const char*>(bare.data()),
               static_cast<std::streamsize>(bare.size()));
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before the next statement reads it.
    std::ofstream(scratch.path() / "board.json") << text;
    // The board is loaded from its file and not from the string, so that its source has a folder
    // in which the table names can be found.
    model::Board board =
        model::ParseBoard(model::BoardSourceFromFile((scratch.path() / "board.json").string()));
    return sim::RunBoard(board);
}

// Returns the first warning with the given code, or null when there is none; a later warning with
// the same code is not looked at. The pointer goes into result.warnings, so it must not outlive
// the result.
const model::Warning* Find(const sim::SimulationResult& result, const std::string& code) {
    for (const model::Warning& w : result.warnings) {
        if (w.code == code) {
            return &w;
        }
    }
    return nullptr;
}

// Each row runs one board and looks up one warning by its code, then checks that the message holds
// every listed part. Other warnings of the same run are not checked, which lets two rows use the
// same board, without firmware volume and HOB list, to look at a different warning each. The
// status is the entry's own: it stays EFI_SUCCESS in rows where the driver only skipped something.
TEST(Warnings, EachQuietNoOpIsNamedWithWhatTheRunRecorded) {
    struct Case {
        const char* what;
        std::string board;
        EFI_STATUS status;
        const char* code;
        std::vector<const char*> parts;
    };
    // The three image sizes lie around the 4174 bytes the driver asks for: 5000 is too large, 20
    // leaves 4154 bytes unfilled, and 4178 is 4 more, the length of the attributes efivarfs puts
    // before a variable's data. Tables are named by their list and their index in it from 0, so in
    // "file1": ["facp.aml", "dsdt_storage.aml"] the storage DSDT is file1#1.
    const Case cases[] = {
        {"Setup larger than the driver asks",
         SetupImage(5000),
         EFI_SUCCESS,
         "variable-refused",
         {"\"Setup\"", "4174 bytes", "holds 5000", "BUFFER_TOO_SMALL", "refused"}},
        {"Setup shorter than the driver asks",
         SetupImage(20),
         EFI_SUCCESS,
         "variable-short",
         {"\"Setup\"", "4174 bytes", "only 20", "other 4154 bytes"}},
        {"an efivarfs-sized Setup without the flag",
         SetupImage(4178),
         EFI_SUCCESS,
         "variable-efivarfs",
         {"\"Setup\"", "4174 bytes", "holds 4178", "efivarfs", "\"efivarfs\": true"}},
        {"variables left out",
         "{}",
         EFI_SUCCESS,
         "variable-not-found",
         {"6 variables", "\"ZoSetup\" (4174 bytes)", "\"PNP0510_1_NV\" (3 bytes)"}},
        {"no ACPI Table protocol",
         R"({"missing": ["acpi_table"]})",
         EFI_SUCCESS,
         "protocol-missing",
         {"the ACPI Table protocol is missing", "LocateHandleBuffer acpi_table returned NOT_FOUND",
          "the table installation", "installed 0 tables"}},
        {"no HOB list",
         R"({"missing": ["fv"], "hob": {"list": false}})",
         EFI_NOT_FOUND,
         "entry-failed",
         {"the entry returned NOT_FOUND after FindConfigurationTable hob_list returned NOT_FOUND",
          "\"hob\": {\"list\": false}", "End-of-DXE handler was not registered"}},
        {"a missing protocol the entry never reached",
         R"({"missing": ["fv"], "hob": {"list": false}})",
         EFI_NOT_FOUND,
         "protocol-missing",
         {"the firmware volume protocol is missing", "never asked for it",
          "before the storage-file walk"}},
        {"no MP services",
         R"({"missing": ["mp_services"]})",
         EFI_NOT_FOUND,
         "entry-failed",
         {"after LocateProtocol mp_services returned NOT_FOUND", "there is no NVS area"}},
        {"a storage DSDT but no FADT",
         R"({"acpi": {"preinstalled": ["dsdt.aml"]}, "storage": {"file1": ["dsdt_storage.aml"]}})",
         EFI_SUCCESS,
         "dsdt-not-patched",
         {"the installed DSDT (preinstalled#0) keeps the GNVS region", "storage DSDT (file1#0)",
          "found no installed FADT"}},
        {"a DSDT without a GNVS region",
         R"({"acpi": {"preinstalled": ["nognvs.aml"]},
             "storage": {"file1": ["facp.aml", "dsdt_storage.aml"]}})",
         EFI_SUCCESS,
         "dsdt-not-patched",
         {"the installed DSDT (preinstalled#0) keeps the GNVS region it was installed with",
          "storage DSDT (file1#1)", "found in it no OperationRegion (GNVS"}},
        {"no storage DSDT",
         R"({"acpi": {"preinstalled": ["dsdt.aml"]}})",
         EFI_SUCCESS,
         "dsdt-not-patched",
         {"no storage file holds a DSDT"}},
        {"a machine's FADT and a storage FADT",
         R"({"acpi": {"preinstalled": ["facp.aml", "dsdt.aml"]},
             "storage": {"file1": ["facp.aml"]}})",
         EFI_SUCCESS,
         "second-table",
         {"FACP is installed 2 times: preinstalled#0 (facp1.dat), file1#0 (facp2.dat)",
          "\"single_instance\""}},
        {"no DSDT installed before the driver",
         R"({"storage": {"file1": ["facp.aml", "dsdt_storage.aml"]}})",
         EFI_SUCCESS,
         "no-dsdt",
         {"would find no DSDT", "none was installed before the driver ran",
          "never installs a stored DSDT", "the storage DSDT file1#1 only patches"}},
        {"an FADT that names no FACS",
         R"({"storage": {"file1": ["facp.aml", "dsdt_storage.aml"]}})",
         EFI_SUCCESS,
         "fadt-address-zero",
         {"the FADT (file1#0, facp.dat) names no FACS", "FACS addresses are 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row, because RunText cannot copy its tables into the same folder
        // twice.
        ScratchFolder scratch;
        sim::SimulationResult result = RunText(scratch, c.board);
        EXPECT_EQ(result.status, c.status);
        const model::Warning* w = Find(result, c.code);
        // A missing warning ends the whole test here, rows still to come included, because the
        // loop below reads through the pointer.
        ASSERT_NE(w, nullptr) << c.code;
        for (const char* part : c.parts) {
            EXPECT_TRUE(Has(w->message, part)) << part << " in: " << w->message;
        }
    }
}

TEST(Warnings, AWholeBoardWarnsOfNothing) {
    ScratchFolder scratch;
    // Without --board the command runs its built-in board, so the scratch folder needs no board
    // file or tables.
    CommandResult run = Acpipub("run --out out", scratch.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The newlines on both sides make this match a whole line of the summary.
    EXPECT_TRUE(Has(run.out, "\nwarnings: 0\n")) << run.out;
    nlohmann::json result = nlohmann::json::parse(ReadText(scratch.path() / "out" / "result.json"));
    // Compared with an empty array, so the key must be there even when nothing is warned of; a
    // missing key would read as null and fail.
    EXPECT_EQ(result["warnings"], nlohmann::json::array());
}

// The summary, result.json and explain carry the same warnings; the exit status is the entry's.
TEST(Warnings, SummaryResultJsonAndExplainSayTheSame) {
    ScratchFolder scratch;
    // This board names no tables, so its file alone is enough and RunText's copies are not needed.
    std::ofstream(scratch.path() / "board.json") << SetupImage(5000);
    CommandResult run = Acpipub("run --board board.json --out out", scratch.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    nlohmann::json result = nlohmann::json::parse(ReadText(scratch.path() / "out" / "result.json"));
    ASSERT_TRUE(result["warnings"].is_array());
    CommandResult explain = Acpipub("explain --board board.json --offset 0xFD", scratch.path());
    EXPECT_EQ(explain.exitStatus, 0) << explain.err;
    // The loop below would also pass on an empty array; this flag proves that it met the expected
    // warning at least once.
    bool refused = false;
    for (const nlohmann::json& w : result["warnings"]) {
        // The line is built from result.json's own code and message, so any difference in wording
        // between the three outputs fails the test.
        std::string line =
            "  " + w["code"].get<std::string>() + ": " + w["message"].get<std::string>() + "\n";
        EXPECT_TRUE(Has(run.out, line)) << line;
        EXPECT_TRUE(Has(explain.out, line)) << line;
        refused |= w["code"] == "variable-refused";
    }
    EXPECT_TRUE(refused);

    std::ofstream(scratch.path() / "nohob.json") << R"({"hob": {"list": false}})";
    CommandResult failed = Acpipub("run --board nohob.json", scratch.path());
    // An entry that returns an error gives exit status 1, and the summary with its warnings is
    // still printed.
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_TRUE(Has(failed.out, "  entry-failed: the entry returned NOT_FOUND")) << failed.out;
}

// The skipped storage DSDT says what its pass found, in the summary and in explain.
TEST(Warnings, TheStorageDsdtsPassTellsWhatItFound) {
    ScratchFolder scratch;
    sim::SimulationResult result = RunText(
        scratch,
        R"({"acpi": {"preinstalled": ["dsdt.aml"]}, "storage": {"file1": ["dsdt_storage.aml"]}})");
    // Must stop the test on failure, as the next check indexes the first element.
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].reason,
              "a storage DSDT is never installed: its pass patches the DSDT the installed FADT "
              "names; its pass found no installed FADT to name the installed DSDT, so no DSDT "
              "was patched");
    // Runs on the board.json and the tables that RunText left in the scratch folder, so both
    // checks see the same board.
    CommandResult explain = Acpipub("explain --board board.json --table dsdt", scratch.path());
    EXPECT_EQ(explain.exitStatus, 0) << explain.err;
    EXPECT_TRUE(Has(explain.out, "    its pass found no installed FADT")) << explain.out;
    EXPECT_TRUE(Has(explain.out, "  dsdt-not-patched: the installed DSDT")) << explain.out;
    // run and explain say the rule in the same words.
    EXPECT_TRUE(Has(explain.out, "  rule: a storage DSDT is never installed: its pass patches the "
                                 "DSDT the installed FADT names\n"))
        << explain.out;
}

} // namespace

namespace {

// The h_series board has no PCI I/O handle: the handler writes no FACS signature, and the summary,
// the warnings and explain --table FACS say why.
TEST(Warnings, AnUnwrittenFacsSignatureSaysWhy) {
    ScratchFolder scratch;
    // The quotes keep the path one word for the shell, even with spaces in it.
    std::string board = "'" + sim_report_test::BoardPath("h_series") + "'";
    CommandResult run = Acpipub("run --board " + board, scratch.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // One text for all three checks, so the summary, the warning and explain must give the reason
    // in the same words.
    const char reason[] = "LocateHandleBuffer found no PCI I/O handle";
    EXPECT_TRUE(Has(run.out, std::string("FACS hardware signature: not written: ") + reason))
        << run.out;
    EXPECT_TRUE(Has(run.out, "  facs-not-signed: the FACS hardware signature was not written"))
        << run.out;
    CommandResult explain = Acpipub("explain --board " + board + " --table facs", scratch.path());
    EXPECT_EQ(explain.exitStatus, 0) << explain.err;
    EXPECT_TRUE(Has(explain.out, std::string("facs-not-signed: ") +
                                     "the FACS hardware signature was not written: " + reason))
        << explain.out;
}

// The firmware's own installer after End-of-DXE: refused once, it withdraws all its tables (as
// OVMF's does), or else keeps what it installed.
TEST(LaterInstalls, ARefusalWithdrawsEveryTableOfTheInstallerOrOnlyThatOne) {
    // FACP is limited to one instance and the driver installs one from file1, so the later
    // installer's second table, later#1, is refused after its first, the DSDT later#0, was
    // accepted. With withdrawal later#0 goes too and nothing of the installer is left; without it
    // later#0 stays.
    for (bool withdraw : {true, false}) {
        SCOPED_TRACE(withdraw ? "withdrawn" : "kept");
        ScratchFolder scratch;
        sim::SimulationResult result =
            RunText(scratch, std::string(R"({"acpi": {"single_instance": ["FACP"], "preinstalled":
                                      ["dsdt.aml"], "later": {"tables": ["nognvs.aml",
                                      "facp.aml"], "withdraw_on_refusal": )") +
                                 (withdraw ? "true" : "false") +
                                 R"(}}, "storage": {"file1": ["facp.aml", "dsdt_storage.aml"]}})");
        std::vector<std::string> later;
        for (const sim::TableOut& t : result.installed) {
            // rfind with position 0 matches only at the start of the source, so this picks the
            // tables of the later installer and passes over the preinstalled and storage ones.
            if (t.source.rfind("later#", 0) == 0) {
                later.push_back(t.source + " " + t.signature);
            }
        }
        // Comparing the whole list also shows that the refused later#1 is installed in neither
        // case.
        EXPECT_EQ(withdraw ? std::vector<std::string>{} : std::vector<std::string>{"later#0 DSDT"},
                  later);
    }
}

} // namespace
