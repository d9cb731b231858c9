// acpipub explain, diff and run --html on the built boards: a field left at its default by a false
// condition, a root-port count that stops short, skipped and chosen SSDTs, the exact fields and
// tables one setup byte moves, and the report page as headless Chromium renders it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include "sim/diff.h"
#include "sim/explain.h"
#include "sim_command_support.h"

namespace {

using namespace sim_report_test;

using sim_report_test::Has;

class DefaultBoardExplained : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        board_ = new model::Board(LoadBoard("default"));
        run_ = new sim::ExplainedRun(sim::RunAndEvaluate(*board_));
    }
    static void TearDownTestSuite() {
        delete run_;
        delete board_;
    }
    static model::Board* board_;
    static sim::ExplainedRun* run_;
};
model::Board* DefaultBoardExplained::board_ = nullptr;
sim::ExplainedRun* DefaultBoardExplained::run_ = nullptr;

TEST_F(DefaultBoardExplained, AFieldLeftAtItsDefaultNamesTheFalseCondition) {
    // The default board leaves SystemConfig[0x2D4] off: NVS[0xEA] keeps 500.
    std::string text = sim::ExplainNvs(*run_, 0xEA);
    EXPECT_TRUE(Has(text, "NVS[0xEA] u32 = 0x1F4")) << text;
    EXPECT_TRUE(Has(text, "given by 1. default (defaults): constant 500")) << text;
    EXPECT_TRUE(Has(text, "did not write: SystemConfig[0x2D4] is 0x0 (Setup[0x2C5]); it writes "
                          "only when SystemConfig[0x2D4] = 1"))
        << text;
}

TEST_F(DefaultBoardExplained, ARootPortPastTheChipsetsCountNamesTheCountThatStoppedShort) {
    // An LP chipset has 12 root ports: NVS[0x78 + 12] is never written.
    std::string text = sim::ExplainNvs(*run_, 0x78 + 12);
    EXPECT_TRUE(Has(text, "no writer ran for it: it keeps the 0 of the allocation")) << text;
    EXPECT_TRUE(Has(text, "the count stopped short: the chipset has 12 root ports")) << text;
    // The port before it is copied, and the text says from where.
    text = sim::ExplainNvs(*run_, 0x78 + 11);
    EXPECT_TRUE(
        Has(text, "given by 1. copy (configuration fill, root ports): ChipsetConfig[0x427]"))
        << text;
    EXPECT_TRUE(Has(text, "Setup[0xBE4], entry 11 of the root ports")) << text;
}

TEST_F(DefaultBoardExplained, AWriterOverwrittenLaterSaysSo) {
    // NVS[0x35]: the early fill's 1, then the End-of-DXE flag from "PNP0501_0_NV".
    std::string text = sim::ExplainNvs(*run_, 0x35);
    EXPECT_TRUE(Has(text, "given by 3. end-of-dxe")) << text;
    EXPECT_TRUE(Has(text, "wrote 0x1, overwritten by 3")) << text;
    EXPECT_TRUE(Has(text, "it writes only when the first probe found nothing")) << text;
}

TEST_F(DefaultBoardExplained, ASkippedSsdtNamesItsMaskRuleAndToken) {
    std::vector<sim::TableExplanation> found = sim::FindTables(*run_, "SSDT:Ther_Ghx");
    ASSERT_EQ(found.size(), 1u);
    const sim::TableExplanation& ghx = found[0];
    EXPECT_FALSE(ghx.installed);
    EXPECT_TRUE(ghx.read);
    EXPECT_EQ(ghx.version, 1u);
    EXPECT_TRUE(Has(ghx.rule, "installed when PCD 290 is FALSE")) << ghx.rule;
    EXPECT_EQ(ghx.reasons, std::vector<std::string>{"PCD 290 is TRUE"});

    found = sim::FindTables(*run_, "SSDT:GH31Rtd3");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].installed);
    EXPECT_TRUE(Has(found[0].rule, "never installed")) << found[0].rule;
}

TEST_F(DefaultBoardExplained, TheChosenThermalSsdtAndTheDsdtListTheNamesTheScanHid) {
    // SystemConfig[0x2C5] is 0 on the default board: active cooling is hidden.
    std::vector<sim::TableExplanation> found = sim::FindTables(*run_, "SSDT:Ther_Mtq");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].installed);
    EXPECT_EQ(found[0].version, 14u);
    std::vector<std::string> hidden;
    for (const sim::HiddenName& h : found[0].hidden) {
        hidden.push_back(h.stored + "->" + h.installed);
    }
    EXPECT_EQ(hidden,
              (std::vector<std::string>{"_AC0->XAC0", "_AC1->XAC1", "_AC2->XAC2", "_AC3->XAC3",
                                        "_AL0->XAL0", "_AL1->XAL1", "_AL2->XAL2", "_AL3->XAL3"}));

    found = sim::FindTables(*run_, "DSDT");
    ASSERT_EQ(found.size(), 2u); // the installed one and the storage section that patched it
    std::string installed = sim::TableExplanationText(found[0]);
    EXPECT_TRUE(Has(installed, "_EJ0 -> XEJ0")) << installed;
    EXPECT_TRUE(Has(installed, "GNVS region offset")) << installed;
    EXPECT_TRUE(Has(installed, "GNVS region length")) << installed;
    EXPECT_FALSE(found[1].installed);
    EXPECT_TRUE(Has(found[1].rule, "a storage DSDT is never installed")) << found[1].rule;
}

TEST(TableDecisions, EverySectionReadCarriesTheDecisionTheRunShows) {
    // The explanation prints the driver's own record: every section the storage walks read has
    // one, and a table is installed exactly when its recorded mask is not NONE.
    for (const char* name : {"default", "h_series"}) {
        model::Board board = LoadBoard(name);
        sim::ExplainedRun run = sim::RunAndEvaluate(board);
        std::vector<sim::TableExplanation> decisions = sim::ExplainTables(run);
        EXPECT_GT(decisions.size(), 5u) << name;
        for (const sim::TableExplanation& d : decisions) {
            if (d.source.rfind("preinstalled#", 0) == 0) {
                continue;
            }
            ASSERT_TRUE(run.result.decisions.count(d.source)) << name << ": " << d.source;
            EXPECT_EQ(d.installed, d.version != EFI_ACPI_TABLE_VERSION_NONE)
                << name << ": " << sim::TableExplanationText(d);
        }
    }
}

TEST(TableDecisions, ASectionTheDriverNeverReadHasNoDecisionToTell) {
    // Without MP services the entry ends before any table is read: nothing was decided, and the
    // explanation says so instead of deciding in the driver's place.
    model::Board board = LoadBoard("h_series");
    board.missing.push_back("mp_services");
    sim::ExplainedRun run = sim::RunAndEvaluate(board);
    EXPECT_TRUE(run.result.decisions.empty());
    std::vector<sim::TableExplanation> found = sim::FindTables(run, "SSDT:Ther_Ghx");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].read);
    EXPECT_EQ(found[0].version, 0u);
    std::string text = sim::TableExplanationText(found[0]);
    EXPECT_TRUE(Has(text, "rule: none: the driver did not read this section")) << text;
    EXPECT_TRUE(Has(text, "before it installed any table")) << text;
    EXPECT_FALSE(Has(text, "version mask")) << text;
}

TEST(TableDecisions, WithoutAPcdProtocolRunAndExplainSayTheTokenReadFalse) {
    // The driver notes its token reads without a protocol; both sentences come from that note.
    model::Board board = LoadBoard("default");
    board.missing.push_back("pcd");
    sim::ExplainedRun run = sim::RunAndEvaluate(board);
    const std::string reason = "there is no PCD protocol: PCD 290 reads FALSE";
    std::vector<sim::TableExplanation> found = sim::FindTables(run, "SSDT:Ther_Mtq");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].installed);
    EXPECT_EQ(found[0].reasons, std::vector<std::string>{reason});
    bool told = false;
    for (const sim::SkippedTable& skipped : run.result.skipped) {
        told = told || (Has(skipped.reason, reason) && Has(skipped.oemTableId, "Ther_Mtq"));
    }
    EXPECT_TRUE(told) << "run's skipped list does not say \"" << reason << "\" for Ther_Mtq";
}

// Every field's explanation agrees with the driver's record: a writer that wrote although the
// record does not show its gates as its row needs them, or a byte the record's writes do not
// give, would show as a warning.
TEST_F(DefaultBoardExplained, EveryFieldIsExplainedWithoutAWarning) {
    std::vector<std::string> warned;
    for (const sim::NvsField& field : sim::TheNvsMap().Fields()) {
        std::string text = sim::ExplainNvs(*run_, field.offset);
        if (Has(text, "warning")) {
            warned.push_back(text);
        }
    }
    EXPECT_EQ(warned, std::vector<std::string>{});
}

TEST(ExplainCommand, PrintsTheFieldAndRefusesAnOffsetOutsideTheArea) {
    ScratchFolder scratch;
    CommandResult ok = Acpipub(
        "explain --board '" + BoardPath("h_series") + "' --table SSDT:Ther_Ghx", scratch.path());
    EXPECT_EQ(ok.exitStatus, 0) << ok.err;
    EXPECT_TRUE(Has(ok.out, "SSDT \"Ther_Ghx\" (file2#1): installed as tables/ssdt.dat")) << ok.out;
    EXPECT_TRUE(Has(ok.out, "hidden names: _TC1 -> XTC1")) << ok.out;

    CommandResult bad = Acpipub("explain --offset 0x726", scratch.path());
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_TRUE(Has(bad.err, "--offset \"0x726\" is not an offset in the NVS area")) << bad.err;
    CommandResult none = Acpipub("explain --table XXXX", scratch.path());
    EXPECT_EQ(none.exitStatus, 2);
    EXPECT_TRUE(Has(none.err, "the board has no table XXXX")) << none.err;
}

// explain names a table as run and diff do (the installed id, the stored one beside it), and
// tells each FADT field the End-of-DXE update changed by its rule and the values it read.
TEST(ExplainCommand, TheFadtIsNamedAsInstalledAndItsUpdateToldByItsRules) {
    ScratchFolder scratch;
    for (const char* selector : {"facp", "FACP:dwt-mtq", "facp:LPRVP"}) {
        SCOPED_TRACE(selector);
        CommandResult facp = Acpipub(std::string("explain --table ") + selector, scratch.path());
        EXPECT_EQ(facp.exitStatus, 0) << facp.err;
        for (const char* part : {
                 "FACP \"DWT-MTQ\" (stored \"LPRVP\", file1#0): installed as tables/facp.dat\n",
                 "  changed by the End-of-DXE FADT update:\n",
                 "    Flags at 0x70: 0x87A5 -> 0x2085B5 (set PWR_BUTTON, "
                 "LOW_POWER_S0_IDLE_CAPABLE; "
                 "cleared DCK_CAP)\n",
                 "      PWR_BUTTON: the End-of-DXE update sets it when SystemConfig[0x15] is 1 and "
                 "SystemConfig[0x2E] is 1, and clears it otherwise\n"
                 "        it read: SystemConfig[0x15] = 0x1 (Setup[0x13]), SystemConfig[0x2E] = "
                 "0x1 (Setup[0x2C])\n",
                 "    Preferred_PM_Profile at 0x2D: 0x2 -> 0x1\n",
             }) {
            EXPECT_TRUE(Has(facp.out, part)) << part << " in:\n" << facp.out;
        }
    }
}

TEST(MapCommand, OneFieldAndTheWholeMapAsJson) {
    ScratchFolder scratch;
    CommandResult one = Acpipub("map --offset 0x2B2", scratch.path());
    EXPECT_EQ(one.exitStatus, 0) << one.err;
    EXPECT_TRUE(Has(one.out, "NVS[0x2B2] u8")) << one.out;
    EXPECT_TRUE(Has(one.out, "PCI 0:23.0 configuration byte 0x96")) << one.out;
    EXPECT_TRUE(Has(one.out, "PCI 0:23.0 configuration byte 0x93, low four bits")) << one.out;

    CommandResult all = Acpipub("map --json", scratch.path());
    ASSERT_EQ(all.exitStatus, 0) << all.err;
    nlohmann::json map = nlohmann::json::parse(all.out);
    EXPECT_EQ(map["size"], 1830);
    // Fields in offset order, none overlapping, each with its writers.
    size_t end = 0;
    for (const nlohmann::json& field : map["fields"]) {
        size_t offset = field["offset"], size = field["size"];
        EXPECT_GE(offset, end);
        EXPECT_FALSE(field["writers"].empty());
        end = offset + size;
    }
    EXPECT_LE(end, 1830u);
    CommandResult bad = Acpipub("map --offset twelve", scratch.path());
    EXPECT_EQ(bad.exitStatus, 2);
}

// "Setup"[0x13] is SystemConfig[0x15], the low-power S0 idle switch.
model::Board DefaultBoardWithSetupByte13(int value) {
    model::BoardSource source = sim::LoadBoardSource(BoardPath("default"));
    nlohmann::ordered_json board = nlohmann::ordered_json::parse(source.text);
    for (auto& variable : board["variables"]) {
        if (variable["name"] == "Setup") {
            variable["image"]["set"]["0x013"] = value;
        }
    }
    source.text = board.dump();
    return model::ParseBoard(source);
}

TEST(Diff, OneSetupByteMovesExactlyTheFieldsAndTablesThatReadIt) {
    model::Board on = DefaultBoardWithSetupByte13(1), off = DefaultBoardWithSetupByte13(0);
    sim::RunDiff diff = sim::DiffRuns(sim::OutputsOf(sim::RunBoard(on), "on"),
                                      sim::OutputsOf(sim::RunBoard(off), "off"));
    // NVS[0xFD] copies the switch, NVS[0x28F] bit 0 needs it, NVS[0x2B2] is read only with it.
    EXPECT_EQ(diff.nvsFields, (std::vector<size_t>{0xFD, 0x28F, 0x2B2})) << diff.text;
    // The DSDT's dock objects and processor dependencies, and the FADT's flags.
    std::set<std::string> signatures;
    for (const std::string& table : diff.tablesDiffering) {
        signatures.insert(table.substr(0, 4));
    }
    EXPECT_EQ(signatures, (std::set<std::string>{"DSDT", "FACP"})) << diff.text;
    EXPECT_TRUE(diff.onlyInA.empty() && diff.onlyInB.empty()) << diff.text;
    EXPECT_TRUE(diff.variablesDiffering.empty()) << diff.text;
    EXPECT_TRUE(Has(diff.text, "[hidden in A: _EJ0 as XEJ0]")) << diff.text;
    EXPECT_TRUE(Has(diff.text, "[hidden in B: _DEP as XDEP]")) << diff.text;
    EXPECT_TRUE(Has(diff.text, "Flags at 0x70")) << diff.text;
    EXPECT_TRUE(Has(diff.text, "copy (configuration fill, always (third)): SystemConfig[0x15]"))
        << diff.text;
}

TEST(DiffCommand, ExitStatusTellsEqualDifferentAndError) {
    ScratchFolder scratch;
    ASSERT_EQ(Acpipub("run --out a", scratch.path()).exitStatus, 0);
    CommandResult same = Acpipub("diff a --board '" + BoardPath("default") + "'", scratch.path());
    EXPECT_EQ(same.exitStatus, 0) << same.out << same.err;
    EXPECT_TRUE(Has(same.out, "NVS fields that differ: 0")) << same.out;

    CommandResult different =
        Acpipub("diff a --board '" + BoardPath("h_series") + "'", scratch.path());
    EXPECT_EQ(different.exitStatus, 1) << different.err;
    EXPECT_TRUE(Has(different.out, "installed in A only: SSDT Ther_Mtq")) << different.out;
    EXPECT_TRUE(Has(different.out, "installed in B only: SSDT Ther_Ghx")) << different.out;

    CommandResult missing = Acpipub("diff a nowhere", scratch.path());
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_TRUE(Has(missing.err, "nowhere is not a folder")) << missing.err;
}

// The page as a browser sees it: headless Chromium parses and lays it out, and the grid holds
// one cell per NVS byte with its value and map entry.
TEST(HtmlReport, RendersInHeadlessChromiumWithTheWholeGrid) {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "chromium is not installed; scripts/setup --browser installs it";
    }
    ScratchFolder scratch;
    CommandResult run = Acpipub("run --html report.html", scratch.path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::string page = ReadText(scratch.path() / "report.html");
    for (const char* external : {"<script", "src=", "@import", "url(", "http"}) {
        EXPECT_FALSE(Has(page, external)) << external;
    }
    // Links only lead within the page.
    for (size_t at = page.find("href=\""); at != std::string::npos;
         at = page.find("href=\"", at + 1)) {
        ASSERT_EQ(page[at + 6], '#') << page.substr(at, 40);
    }

    std::string chromium = "chromium --headless --no-sandbox --disable-gpu ";
    std::string url = "file://" + (scratch.path() / "report.html").string();
    ASSERT_EQ(std::system((chromium + "--dump-dom '" + url + "' >'" +
                           (scratch.path() / "dom.html").string() + "' 2>/dev/null")
                              .c_str()),
              0);
    std::string dom = ReadText(scratch.path() / "dom.html");
    size_t cells = 0;
    for (size_t at = dom.find("class=\"b k-"); at != std::string::npos;
         at = dom.find("class=\"b k-", at + 1)) {
        ++cells;
    }
    EXPECT_EQ(cells, 1830u);
    EXPECT_TRUE(Has(dom, "id=\"installed\"") && Has(dom, "Ther_Mtq")) << "installed tables";
    EXPECT_TRUE(Has(dom, "id=\"skipped\"") && Has(dom, "Ther_Ghx")) << "skipped tables";
    size_t cell = dom.find("data-offset=\"690\""); // NVS[0x2B2]
    ASSERT_NE(cell, std::string::npos);
    std::string tip = dom.substr(cell, dom.find("</div>", cell) - cell);
    EXPECT_TRUE(Has(tip, "NVS[0x2B2] LTRB = 0x05")) << tip;
    // "> " marks the writer that gave the value.
    EXPECT_TRUE(
        Has(tip, "&gt; 2. platform (platform fill, late): PCI 0:23.0 configuration byte 0x93"))
        << tip;

    fs::path shot = scratch.path() / "shot.png";
    ASSERT_EQ(std::system((chromium + "--window-size=1200,1600 --screenshot='" + shot.string() +
                           "' '" + url + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    EXPECT_GT(fs::file_size(shot), 10000u);
}

} // namespace
