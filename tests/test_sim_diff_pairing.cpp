// diff pairs the tables of two runs by role and by source, so the same table on two boards is
// compared field by field whatever its OEM table id, with its values before and after and the
// FADT's flag bits by name.
#include <gtest/gtest.h>

#include <string>

#include "sim/asl_diff.h"
#include "sim/diff.h"
#include "sim/explain.h"
#include "sim/madt_diff.h"
#include "tests/acpi_fixtures.h"
#include "tests/sim_command_support.h"

namespace {

using sim_report_test::LoadBoard;

using sim_report_test::Has;

TEST(DiffPairing, TheTwoBoardsFadtAndMadtAreComparedFieldByField) {
    model::Board boardA = LoadBoard("default"), boardB = LoadBoard("h_series");
    sim::RunDiff diff = sim::DiffRuns(sim::OutputsOf(sim::RunBoard(boardA), "default", &boardA),
                                      sim::OutputsOf(sim::RunBoard(boardB), "h_series", &boardB));
    const std::string& text = diff.text;
    for (const char* part : {
             "FACP (the FADT) differs (A facp.dat from file1#0, B facp.dat from file1#0: A FACP "
             "DWT-MTQ, B FACP DWT):",
             "header OEM Table ID at 0x10: \"DWT-MTQ\" -> \"DWT\"",
             "P_LVL3_LAT at 0x62: 0x39 -> 0x3E9",
             "IAPC_BOOT_ARCH at 0x6D: 0x13 -> 0x3 (cleared PCIe ASPM Controls)",
             "Flags at 0x70: 0x2085B5 -> 0x87A5 (set DCK_CAP; cleared PWR_BUTTON, "
             "LOW_POWER_S0_IDLE_CAPABLE)",
             // Each changed flag by the rule that made it, with what each run gave its inputs.
             "      DCK_CAP: the End-of-DXE update clears it when SystemConfig[0x15] (low-power "
             "S0 idle) is not 0",
             "        A read: SystemConfig[0x15] = 0x1 (Setup[0x13])\n"
             "        B read: SystemConfig[0x15] = 0x0 (Setup[0x13])\n",
             "        A read: the policy block's byte 1 is 0x8\n"
             "        B read: there is no platform policy protocol\n",
             "        B read: SystemConfig[0x5] = 0x1 (Setup[0x4]), SystemConfig[0x6] = 0x1",
             "APIC (the MADT) differs (A apic.dat from file1#1, B apic.dat from file1#1",
             "DSDT differs (A dsdt.dat from preinstalled#0, B dsdt.dat from preinstalled#0):",
             // The thermal tables come from different sections: each is in one run only.
             "installed in A only: SSDT Ther_Mtq (file2#0)",
             "installed in B only: SSDT Ther_Ghx (file2#1)",
             // AML as iasl -d shows it, the hidden names marked on their lines.
             "    -                     Method (XSTA, 0, NotSerialized)\n"
             "    +                     Method (_STA, 0, NotSerialized)  // _STA: Status  [hidden "
             "in A: _STA as XSTA]\n",
             "    +             Name (XDEP, Package (0x01)  [hidden in B: _DEP as XDEP]\n",
         }) {
        EXPECT_TRUE(Has(text, part)) << part << " in:\n" << text;
    }
    for (const char* absent : {"installed in A only: FACP", "installed in B only: APIC"}) {
        EXPECT_FALSE(Has(text, absent)) << absent;
    }
}

// An NVS field that differs is told on each side by the writer the driver's record shows, with
// the values it read, and why the writer that gave the other side its value did not give this one.
TEST(DiffPairing, EachNvsDifferenceNamesTheWriterOfEachSide) {
    model::Board boardA = LoadBoard("default"), boardB = LoadBoard("h_series");
    sim::ExplainedRun runA = sim::RunAndEvaluate(boardA), runB = sim::RunAndEvaluate(boardB);
    sim::RunOutputs a = sim::OutputsOf(runA.result, "default", &boardA);
    sim::RunOutputs b = sim::OutputsOf(runB.result, "h_series", &boardB);
    a.explained = &runA;
    b.explained = &runB;
    std::string text = sim::DiffRuns(a, b).text;
    for (const char* part : {
             "  NVS[0x27] NPRC u8: 0x4 -> 0x2\n"
             "    A: written by 1. platform (platform fill, early): the number of enabled "
             "processors, low byte\n"
             "         MP services: enabled processors = 4\n",
             "    B: written by 1. platform (platform fill, late): constant 0, when there is a HOB "
             "list\n"
             "         2. did not write here: port 0x2F reads 0xF1; it writes only when the "
             "Super-I/O data port 0x2F reads 0xEA\n",
             "         1. wrote 0x0 here, and a later writer wrote over it\n",
             "    B: no writer ran: it keeps the 0 of the allocation\n"
             "         1. did not write here: PlatformInfo[0x9] is 0x0",
         }) {
        EXPECT_TRUE(Has(text, part)) << part << " in:\n" << text;
    }
    // A received folder's writers are not recorded: its side says so.
    b.explained = nullptr;
    EXPECT_TRUE(
        Has(sim::DiffRuns(a, b).text, "    B: an output folder: its writers are not recorded\n"));
}

// The ASL difference: hunks with their context, the first line of each side, only the lines that
// differ marked, and a name the rename scan changed marked on its line, whichever side hid it.
TEST(DiffPairing, AslChangesShowHunksWithContextAndHiddenNames) {
    std::vector<std::string> a = {"Scope (_SB)",
                                  "{",
                                  "    Device (LID0)",
                                  "    {",
                                  "        Method (_STA, 0, NotSerialized)  // _STA: Status",
                                  "        {",
                                  "            Return (0x0F)",
                                  "        }",
                                  "    }",
                                  "    Name (XDEP, One)",
                                  "}"};
    std::vector<std::string> b = a;
    b[4] = "        Method (XSTA, 0, NotSerialized)";
    b[6] = "            Return (0x0B)";
    b.erase(b.begin() + 9);
    b.insert(b.begin() + 9, "    Name (_DEP, One)  // _DEP: Dependencies");
    b.push_back("// end");
    // Shown lines that meet (line 8 after the first change, line 9 before the second) make one
    // hunk.
    EXPECT_EQ(sim::AslChanges(a, b, 1),
              "    @@ A line 4, B line 4 @@\n"
              "          {\n"
              "    -         Method (_STA, 0, NotSerialized)  // _STA: Status\n"
              "    +         Method (XSTA, 0, NotSerialized)  [hidden in B: _STA as XSTA]\n"
              "              {\n"
              "    -             Return (0x0F)\n"
              "    +             Return (0x0B)\n"
              "              }\n"
              "          }\n"
              "    -     Name (XDEP, One)\n"
              "    +     Name (_DEP, One)  // _DEP: Dependencies  [hidden in A: _DEP as XDEP]\n"
              "      }\n"
              "    + // end\n");
    EXPECT_EQ(sim::AslChanges(a, a), "");
    std::vector<std::string> c = a;
    c[0] = "Scope (\\_SB)";
    c[10] = "} // Scope";
    EXPECT_EQ(sim::AslChanges(a, c, 1), "    @@ A line 1, B line 1 @@\n"
                                        "    - Scope (_SB)\n"
                                        "    + Scope (\\_SB)\n"
                                        "      {\n"
                                        "    @@ A line 10, B line 10 @@\n"
                                        "          Name (XDEP, One)\n"
                                        "    - }\n"
                                        "    + } // Scope\n");
    EXPECT_EQ(sim::AslChanges({}, {"x"}), "    @@ A line 1, B line 1 @@\n    + x\n");
}

// With --bytes an AML table is compared by its bytes: hidden names by name, and a long run of
// differing bytes in rows of 16, each at its offset.
TEST(DiffPairing, BytesComparesAmlByNamesAndRowsOf16) {
    std::vector<uint8_t> body(64, 0x11);
    std::vector<uint8_t> changed(64, 0x22);
    std::copy_n("_STA", 4, body.begin());
    std::copy_n("XSTA", 4, changed.begin());
    sim::RunOutputs a, b;
    a.installed = {sim::TableOutOf(acpi_fixtures::Table("SSDT", body), "file2#0")};
    b.installed = {sim::TableOutOf(acpi_fixtures::Table("SSDT", changed), "file2#0")};
    a.tablesOnly = b.tablesOnly = true;
    std::string text = sim::DiffRuns(a, b, {.bytes = true}).text;
    for (const char* part : {
             "    name _STA -> XSTA at 0x24\n",
             "    bytes at 0x28: 11111111111111111111111111111111 -> "
             "22222222222222222222222222222222\n",
             "    bytes at 0x58: 111111111111111111111111 -> 222222222222222222222222\n",
         }) {
        EXPECT_TRUE(Has(text, part)) << part << " in:\n" << text;
    }
}

// An earlier run's area cut short inside a field: the field is compared as far as the area goes,
// and no byte past its end is read.
TEST(DiffPairing, AnAreaThatEndsInsideAFieldIsComparedAsFarAsItGoes) {
    constexpr size_t CUT = 0x4B2; // ends on the first byte of the 16-byte field at 0x4B1
    sim::RunOutputs a;
    a.name = "a";
    a.nvs.assign(CUT, 0);
    sim::RunOutputs b = a;
    b.name = "b";
    b.nvs[CUT - 1] = 1;
    sim::RunDiff diff = sim::DiffRuns(a, b);
    ASSERT_EQ(diff.nvsFields.size(), 1u) << diff.text;
    EXPECT_EQ(diff.nvsFields[0], CUT - 1);
}

// A MADT whose structures stand in another order: each is paired by its type and id and its
// fields told by name and width, never one structure's bytes read in the other's layout.
TEST(DiffPairing, MadtStructuresArePairedByTypeAndId) {
    const std::vector<uint8_t> controller = {0, 0, 0, 0, 0, 0, 0, 0}; // local address, flags
    const std::vector<uint8_t> cpu0 = {0, 8, 1, 0, 1, 0, 0, 0};       // UID 1, APIC ID 0, enabled
    const std::vector<uint8_t> cpu0off = {0, 8, 1, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> cpu2 = {0, 8, 2, 2, 1, 0, 0, 0};
    const std::vector<uint8_t> ioapic = {1, 12, 2, 0, 0, 0, 0xC0, 0xFE, 0, 0, 0, 0};
    const std::vector<uint8_t> override = {2, 10, 0, 9, 9, 0, 0, 0, 0x0D, 0};
    using acpi_fixtures::Join;
    std::vector<uint8_t> a =
        acpi_fixtures::Table("APIC", Join({controller, cpu0, cpu2, ioapic, override}));
    std::vector<uint8_t> b =
        acpi_fixtures::Table("APIC", Join({controller, ioapic, cpu2, cpu0off}));
    std::string text = sim::MadtChanges(a, b);
    for (const char* part : {
             "    Processor Local APIC APIC ID 0x0 (A at 0x2C, B at 0x40): Flags: 0x1 -> 0x0\n",
             "    in A only: Interrupt Source Override Source 0x9 at 0x48\n",
             "    Processor Local APIC order by APIC ID: 0x0, 0x2 -> 0x2, 0x0\n",
             "    header Length at 0x4: 0x52 -> 0x48\n",
         }) {
        EXPECT_TRUE(Has(text, part)) << part << " in:\n" << text;
    }
    EXPECT_FALSE(Has(text, "I/O APIC")) << text; // moved, not changed
    EXPECT_FALSE(Has(text, "APIC ID 0x2 (")) << text;
    EXPECT_EQ(sim::MadtChanges(a, a), "");
}

} // namespace
