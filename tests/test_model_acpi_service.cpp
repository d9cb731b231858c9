// Board options that make the model's firmware answer as a real firmware does: an ACPI table
// service that keeps one FADT, FACS and DSDT only, and PCD BOOLEAN tokens read as one byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/core/bytes.h"
#include "model/board.h"
#include "sim/commands.h"
#include "sim/simulation.h"

namespace {

namespace fs = std::filesystem;

model::Board DefaultBoard() {
    return model::ParseBoard(
        sim::LoadBoardSource((fs::path(ACPIPUB_BOARDS_DIR) / "default" / "board.json").string()));
}

const model::Board::Table& StorageTable(const model::Board& board, const std::string& name) {
    for (const auto* file : {&board.storageFile1, &board.storageFile2}) {
        for (const model::Board::Table& t : file->value()) {
            if (t.path == name) {
                return t;
            }
        }
    }
    throw std::runtime_error("no storage table " + name);
}

std::vector<std::string> Sources(const sim::SimulationResult& run, const std::string& signature) {
    std::vector<std::string> sources;
    for (const sim::TableOut& t : run.installed) {
        if (t.signature == signature) {
            sources.push_back(t.source);
        }
    }
    return sources;
}

uint8_t Sum(const std::vector<uint8_t>& bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) {
        sum = static_cast<uint8_t>(sum + b);
    }
    return sum;
}

// The default board with an FADT and a FACS already installed, as firmware has them before the
// driver; its first storage file begins with another FADT.
model::Board BoardWithFirmwareTables(bool singleInstance) {
    model::Board board = DefaultBoard();
    board.preinstalled.push_back(StorageTable(board, "facp.dsl"));
    board.preinstalled.push_back(StorageTable(board, "facs.dsl"));
    if (singleInstance) {
        board.acpiSingleInstance = {"FACP", "FACS", "DSDT"};
    }
    return board;
}

TEST(SingleInstanceTableService, ASecondFadtIsRefusedAndEndsTheWalkOverItsFile) {
    sim::SimulationResult beside = sim::RunBoard(BoardWithFirmwareTables(false));
    EXPECT_EQ((std::vector<std::string>{"preinstalled#1", "file1#0"}), Sources(beside, "FACP"));
    EXPECT_EQ((std::vector<std::string>{"file1#1"}), Sources(beside, "APIC"));

    sim::SimulationResult refused = sim::RunBoard(BoardWithFirmwareTables(true));
    EXPECT_EQ(EFI_SUCCESS, refused.status);
    EXPECT_EQ((std::vector<std::string>{"preinstalled#1"}), Sources(refused, "FACP"));
    // The refusal of file1#0 ends that walk: none of the first file's later tables is read.
    for (const sim::TableOut& t : refused.installed) {
        EXPECT_FALSE(t.source.rfind("file1#", 0) == 0) << t.source;
    }
    auto skipped = std::find_if(refused.skipped.begin(), refused.skipped.end(),
                                [](const sim::SkippedTable& s) { return s.source == "file1#0"; });
    ASSERT_NE(refused.skipped.end(), skipped);
    EXPECT_NE(std::string::npos, skipped->reason.find("ACCESS_DENIED")) << skipped->reason;
    // The second file's walk starts afresh.
    EXPECT_FALSE(Sources(refused, "SSDT").empty());
}

TEST(SingleInstanceTableService, TheEndOfDxeReinstallIsRefusedButTheFadtKeepsItsChanges) {
    sim::SimulationResult refused = sim::RunBoard(BoardWithFirmwareTables(true));
    ASSERT_TRUE(refused.endOfDxeRan);
    auto fadt = std::find_if(refused.installed.begin(), refused.installed.end(),
                             [](const sim::TableOut& t) { return t.signature == "FACP"; });
    ASSERT_NE(refused.installed.end(), fadt);
    EXPECT_EQ(1, fadt->bytes[45]) << "Preferred_PM_Profile is changed in the installed copy";
    EXPECT_EQ(0, Sum(fadt->bytes)) << "the driver's own checksum holds without a reinstall";
}

// The XSDT lists the FADT first whatever the order of installs, as OVMF's table service does,
// then the rest in install order; the FACS and the DSDT are in neither root table. The
// installed list keeps install order.
TEST(RootTables, TheFadtComesFirstAndTheFacsAndDsdtAreNotListed) {
    model::Board board = DefaultBoard();
    auto& file1 = *board.storageFile1;
    std::iter_swap(file1.begin(), file1.begin() + 1); // the MADT before the FADT
    sim::SimulationResult run = sim::RunBoard(board);
    std::vector<std::string> installOrder, xsdt(run.installed.size());
    for (const sim::TableOut& t : run.installed) {
        installOrder.push_back(t.signature);
        if (t.xsdtPlace) {
            xsdt.at(*t.xsdtPlace) = t.signature;
        }
        EXPECT_EQ(t.xsdtPlace.has_value(), t.signature != "FACS" && t.signature != "DSDT")
            << t.signature;
    }
    EXPECT_EQ(std::vector<std::string>(installOrder.begin(), installOrder.begin() + 3),
              (std::vector<std::string>{"DSDT", "APIC", "FACP"}));
    EXPECT_EQ(std::vector<std::string>(xsdt.begin(), xsdt.begin() + 3),
              (std::vector<std::string>{"FACP", "APIC", "HPET"}));
}

TEST(PcdBoolean, OnlyTheLowByteOfAWiderValueCounts) {
    // PCD 290 chooses the thermal table: TRUE installs "Ther_Mtq", FALSE "Ther_Ghx".
    struct Case {
        uint64_t value;
        std::string thermalTable;
    };
    for (const Case& c : {Case{0x100, "Ther_Ghx"}, Case{0x101, "Ther_Mtq"}}) {
        model::Board board = DefaultBoard();
        board.pcd[290] = c.value;
        sim::SimulationResult run = sim::RunBoard(board);
        bool found =
            std::any_of(run.installed.begin(), run.installed.end(),
                        [&](const sim::TableOut& t) { return t.oemTableId == c.thermalTable; });
        EXPECT_TRUE(found) << "PCD 290 = " << c.value;
    }
}

} // namespace
