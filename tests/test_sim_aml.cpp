// The board's own AML read beside the NVS area: the GNVS region's Field lists, the names they
// give the NVS bytes in map, explain and diff, and acpiexec evaluating the installed tables with
// the run's NVS area in the region.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "driver/acpi/acpi_header.h"
#include "driver/core/bytes.h"
#include "sim/aml_command.h"
#include "sim/aml_fields.h"
#include "tests/sim_command_support.h"

namespace {

using sim_report_test::Acpipub;
using sim_report_test::CommandResult;
using sim_report_test::Has;
using sim_report_test::ReadText;
using sim_report_test::ScratchFolder;
namespace fs = std::filesystem;

std::vector<uint8_t> DefaultDsdt() {
    std::string text = ReadText(fs::path(ACPIPUB_BUILT_BOARDS_DIR) / "default" / "dsdt.aml");
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A DSDT of a header and the AML given.
std::vector<uint8_t> Dsdt(std::vector<uint8_t> aml) {
    // Signature, then four zero bytes that hold the place of the table length until the size is
    // known.
    std::vector<uint8_t> t = {'D', 'S', 'D', 'T', 0, 0, 0, 0};
    // 36 bytes is the length of the common ACPI table header; the fields after the length stay
    // zero, the checksum included, so a reader that verified the checksum could not use these
    // tables.
    t.resize(36, 0);
    t.insert(t.end(), aml.begin(), aml.end());
    // Only the low byte of the length is written, so the whole table must stay under 256 bytes,
    // which leaves at most 219 for the AML. The 26 bytes used below give 62, or 0x3E. Longer AML
    // would need the other length bytes at offsets 5 to 7 as well.
    t[4] = static_cast<uint8_t>(t.size());
    return t;
}

// Field positions are kept in bits while AmlNamesIn is asked in bytes, hence the factor 8: LIDS at
// byte 0xFD starts at bit 2024, and CPID at byte 0x61 at bit 776.
TEST(GnvsFields, TheDefaultDsdtNamesItsFieldsAndItsRegion) {
    sim::GnvsDeclaration gnvs = sim::ReadGnvsDeclaration(DefaultDsdt());
    EXPECT_EQ(gnvs.address, 0xFFFF0000u);
    EXPECT_EQ(gnvs.length, 0xAA55u);
    const sim::AmlField* lids = sim::FindAmlField(gnvs.fields, "LIDS");
    ASSERT_NE(lids, nullptr);
    EXPECT_EQ(lids->bitOffset, 0xFDu * 8);
    EXPECT_EQ(lids->bitWidth, 8u);
    const sim::AmlField* cpid = sim::FindAmlField(gnvs.fields, "CPID");
    ASSERT_NE(cpid, nullptr);
    EXPECT_EQ(cpid->bitOffset, 0x61u * 8);
    EXPECT_EQ(cpid->bitWidth, 32u);
    // The range is a start and a count, so this covers bytes 0x30 to 0x32, and the names of the
    // fields starting there are joined by a slash in offset order.
    EXPECT_EQ(sim::AmlNamesIn(gnvs.fields, 0x30, 3), "SIOE/SIO1/SIO2");
    EXPECT_EQ(sim::AmlNamesIn(gnvs.fields, 0x31, 1), "SIO1");
    EXPECT_EQ(sim::AmlNamesIn(gnvs.fields, 0x62, 3), ""); // inside CPID, not its start
}

// The list is encoded by hand so that each kind of entry is met. The package length 0x18 counts
// itself and all that follows it: 24 of the 26 bytes, the two opcode bytes being outside it.
// Adding or removing an entry means changing that byte too.
TEST(GnvsFields, AccessFieldsBitFieldsAndACutListAreReadWithinTheTable) {
    // Field (\GNVS, ByteAcc, NoLock, Preserve) { AccessAs (DWordAcc), Offset (2), FLGA, 1,
    // , 3, FLGB, 4 }
    std::vector<uint8_t> aml = {0x5B, 0x81, 0x18, 0x5C, 'G',  'N', 'V', 'S', 0x01, // flags
                                0x01, 0x03, 0x00,                                  // AccessAs
                                0x00, 0x10,                                        // Offset (2)
                                'F',  'L',  'G',  'A',  0x01,                      // FLGA, 1
                                0x00, 0x03,                                        // , 3
                                'F',  'L',  'G',  'B',  0x04};                     // FLGB, 4
    std::vector<sim::AmlField> fields = sim::ReadGnvsDeclaration(Dsdt(aml)).fields;
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].name, "FLGA");
    // AccessAs takes no room; Offset (2) is encoded as 16 unnamed bits, so FLGA is bit 16. Its one
    // bit and the 3 unnamed ones put FLGB at 20, and with 4 bits it ends where byte 2 ends. Both
    // therefore name byte 2.
    EXPECT_EQ(fields[0].bitOffset, 16u);
    EXPECT_EQ(fields[1].bitOffset, 20u);
    EXPECT_EQ(fields[1].bitWidth, 4u);
    EXPECT_EQ(sim::AmlNamesIn(fields, 2, 1), "FLGA/FLGB");

    // The list's package length runs past the table: nothing is read from beyond it.
    std::vector<uint8_t> cut(aml.begin(), aml.end() - 6);
    // FLGA's entry is still whole in the 20 bytes left, yet it is not returned either: a list that
    // overruns the table is dropped entirely, not read up to the cut.
    EXPECT_TRUE(sim::ReadGnvsDeclaration(Dsdt(cut)).fields.empty());
    // A field list over another region names nothing.
    std::vector<uint8_t> other = aml;
    // Index 3 is the root backslash and index 4 the first letter of the region's name, so the list
    // now belongs to \XNVS while its length stays right.
    other[4] = 'X';
    EXPECT_TRUE(sim::ReadGnvsDeclaration(Dsdt(other)).fields.empty());
}

// The name comes from a board's DSDT. So map prints it only when given --board, and the same
// offset without a board shows just the type.
TEST(GnvsFields, MapExplainAndDiffShowTheAmlNameBesideTheOffset) {
    ScratchFolder scratch;
    std::string board = sim_report_test::BoardPath("default");
    CommandResult map = Acpipub("map --board '" + board + "' --offset 0xFD", scratch.path());
    EXPECT_EQ(map.exitStatus, 0) << map.err;
    EXPECT_TRUE(Has(map.out, "NVS[0xFD] LIDS u8\n")) << map.out;
    CommandResult plain = Acpipub("map --offset 0xFD", scratch.path());
    EXPECT_TRUE(Has(plain.out, "NVS[0xFD] u8\n")) << plain.out;

    CommandResult explain = Acpipub("explain --field LIDS", scratch.path());
    EXPECT_EQ(explain.exitStatus, 0) << explain.err;
    EXPECT_TRUE(Has(explain.out, "NVS[0xFD] LIDS u8 = 0x1")) << explain.out;
    EXPECT_TRUE(Has(explain.out, "Setup[0x13]")) << explain.out;
    // A name the DSDT does not declare is a usage error, exit status 2, and the message lists the
    // names that could have been given.
    CommandResult unknown = Acpipub("explain --field NOPE", scratch.path());
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_TRUE(Has(unknown.err, "it declares OSCF")) << unknown.err;

    // The lid byte follows "Setup"[0x13]; cleared, diff names the field that changed.
    std::string text = ReadText(board);
    std::string setByte = "\"0x013\": 1,";
    // Checked before the replacement, since find would otherwise give npos and replace would throw
    // instead of failing with a readable message.
    ASSERT_TRUE(Has(text, setByte));
    text.replace(text.find(setByte), setByte.size(), "\"0x013\": 0,");
    fs::copy(fs::path(board).parent_path(), scratch.path() / "b", fs::copy_options::recursive);
    sim_report_test::WriteText(scratch.path() / "b" / "board.json", text);
    CommandResult diff =
        Acpipub("diff --board '" + board + "' --board b/board.json", scratch.path());
    // Status 1 means that the runs were compared and differ; status 2 is kept for a command that
    // could not be carried out.
    EXPECT_EQ(diff.exitStatus, 1) << diff.err;
    EXPECT_TRUE(Has(diff.out, "NVS[0xFD] LIDS u8: 0x1 -> 0x0")) << diff.out;
}

// The default board's folder copied, with "Setup"[0x13] (the low-power S0 idle switch, which
// becomes NVS[0xFD]) set to the value given.
fs::path BoardWithSetup13(const fs::path& scratch, int value) {
    // The text of board.json must contain the byte set to 1 in exactly this spelling, or replace
    // throws. A value of 1 leaves the text as it was. The folder is named after the value, so
    // boards for different values can share one scratch folder; a second call with the same value
    // would find its files already there and fail in the copy.
    std::string board = sim_report_test::BoardPath("default");
    std::string text = ReadText(board);
    std::string setByte = "\"0x013\": 1,";
    text.replace(text.find(setByte), setByte.size(), "\"0x013\": " + std::to_string(value) + ",");
    fs::path folder = scratch / ("setup13-" + std::to_string(value));
    fs::copy(fs::path(board).parent_path(), folder, fs::copy_options::recursive);
    sim_report_test::WriteText(folder / "board.json", text);
    return folder / "board.json";
}

// "PATH = VALUE" lines of acpipub aml.
std::string ValueOf(const std::string& out, const std::string& path) {
    // The first match counts, wherever it stands in a line, so callers pass the full path with its
    // backslash. For "\LIDS = 0x1" the path has 5 characters and " = " has 3: the value starts at
    // 8, and with the newline at 11 its length is 11 - 0 - 5 - 3 = 3. A path that is not printed
    // gives "".
    size_t at = out.find(path + " = ");
    return at == std::string::npos
               ? ""
               : out.substr(at + path.size() + 3, out.find('\n', at) - at - path.size() - 3);
}

// Both settings are run, so a lid that reads as present whatever the byte holds would fail on the
// second pass. Each pass has its own output folder, and out1 is used again after the loop.
TEST(AmlCommand, AFieldReadsInAmlWhatNvsBinHoldsAndTheLidFollowsTheSetupByte) {
    ScratchFolder scratch;
    for (int setup : {1, 0}) {
        SCOPED_TRACE(setup);
        fs::path board = BoardWithSetup13(scratch.path(), setup);
        std::string out = "out" + std::to_string(setup);
        ASSERT_EQ(
            Acpipub("run --board '" + board.string() + "' --out " + out, scratch.path()).exitStatus,
            0);
        std::string nvs = ReadText(scratch.path() / out / "nvs.bin");
        ASSERT_EQ(nvs.size(), 1830u);
        EXPECT_EQ(static_cast<uint8_t>(nvs[0xFD]), setup);

        CommandResult aml =
            Acpipub("aml --out " + out + " '\\LIDS' '\\CPID' '\\_SB.LID0._STA'", scratch.path());
        ASSERT_EQ(aml.exitStatus, 0) << aml.out << aml.err;
        // The expected text is made from the bytes of nvs.bin, not written out here, so the two
        // sides agree only if acpiexec read the same bytes. CPID is compared as the 32-bit value
        // at 0x61.
        EXPECT_EQ(ValueOf(aml.out, "\\LIDS"), sim::Hex(static_cast<uint8_t>(nvs[0xFD])));
        EXPECT_EQ(ValueOf(aml.out, "\\CPID"), sim::Hex(Read32(nvs.data(), 0x61)));
        EXPECT_EQ(ValueOf(aml.out, "\\_SB.LID0._STA"), setup != 0 ? "0xF" : "0x0") << aml.out;

        // Without a path: the devices the operating system would see.
        CommandResult devices = Acpipub("aml --board '" + board.string() + "'", scratch.path());
        ASSERT_EQ(devices.exitStatus, 0) << devices.err;
        // The output lists absent devices too, after "not present:". Cutting there keeps a LID0
        // listed as absent from being taken for a present one.
        std::string present = devices.out.substr(0, devices.out.find("not present:"));
        EXPECT_EQ(Has(present, "\\_SB.LID0  _STA 0xF  _HID 0xD0CD041 (PNP0C0D)"), setup != 0)
            << devices.out;
        EXPECT_TRUE(Has(present, "\\_SB.PCI0  _STA none (present)  _HID 0x80AD041 (PNP0A08)"))
            << devices.out;
    }
    // The area as the entry point left it: End-of-DXE sets the serial-port byte 0x35 later.
    CommandResult atEntry = Acpipub("aml --out out1 --at entry '\\U1EN'", scratch.path());
    std::string entry = ReadText(scratch.path() / "out1" / "nvs-entry.bin");
    EXPECT_EQ(ValueOf(atEntry.out, "\\U1EN"), sim::Hex(static_cast<uint8_t>(entry[0x35])));
}

TEST(AmlCommand, OnlyAmlNamePathsReachAcpiexec) {
    for (const char* good : {"\\_SB.LID0._STA", "_STA", "^^PCI0.LPCB", "\\LIDS", "\\_SB.A1"}) {
        EXPECT_TRUE(sim::IsAmlNamePath(good)) << good;
    }
    for (const char* bad : {"", "\\", "\\_SB.LID0._STA;quit", "\\_SB..LID0", "\\_SB.LID01", "\\_sb",
                            "\\_SB.1ABC", "\\_SB.LID0.", "$(reboot)", "^\\_SB"}) {
        EXPECT_FALSE(sim::IsAmlNamePath(bad)) << bad;
    }
    ScratchFolder scratch;
    CommandResult refused = Acpipub("aml '\\_SB.LID0._STA;quit'", scratch.path());
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_TRUE(Has(refused.err, "is not an AML name path")) << refused.err;
    CommandResult missing = Acpipub("aml '\\_SB.NOPE'", scratch.path());
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_TRUE(Has(missing.out, "\\_SB.NOPE = AE_NOT_FOUND")) << missing.out;

    // Tables acpiexec cannot load answer no path: each is named, and the command fails.
    ASSERT_EQ(Acpipub("run --out out", scratch.path()).exitStatus, 0);
    fs::path dsdt = scratch.path() / "out" / "tables" / "dsdt.dat";
    std::string bytes = ReadText(dsdt);
    std::fill(bytes.begin() + ACPI_HEADER_SIZE, bytes.end(), '\xFF');
    std::ofstream(dsdt, std::ios::binary) << bytes;
    CommandResult unloaded = Acpipub("aml --out out '\\LIDS' '\\_SB.LID0._STA'", scratch.path());
    EXPECT_EQ(unloaded.exitStatus, 1) << unloaded.out << unloaded.err;
    EXPECT_TRUE(Has(unloaded.out, "\\LIDS = no result")) << unloaded.out;
    EXPECT_TRUE(Has(unloaded.out, "\\_SB.LID0._STA = no result")) << unloaded.out;
    // A table cut short is refused as a board's would be.
    Write32(bytes.data(), ACPI_HEADER_LENGTH, static_cast<UINT32>(bytes.size() + 1000));
    std::ofstream(dsdt, std::ios::binary) << bytes;
    CommandResult cut = Acpipub("aml --out out '\\LIDS'", scratch.path());
    EXPECT_EQ(cut.exitStatus, 2);
    EXPECT_TRUE(Has(cut.err, "out/tables/dsdt.dat: expected a whole ACPI table")) << cut.err;
}

// A board of one DSDT compiled from the ASL body given, in a folder of the scratch folder.
fs::path AslBoard(const fs::path& scratch, const std::string& name, const std::string& body) {
    fs::path folder = scratch / name;
    fs::create_directories(folder);
    sim_report_test::WriteText(folder / "dsdt.asl",
                               "DefinitionBlock (\"\", \"DSDT\", 2, \"TEST\", \"AML\", 1) {\n" +
                                   body + "\n}\n");
    sim_report_test::RunIn("iasl -p dsdt dsdt.asl >/dev/null 2>&1", folder);
    sim_report_test::WriteText(folder / "board.json",
                               R"({"acpi": {"preinstalled": ["dsdt.aml"]}})");
    return folder / "board.json";
}

// acpiexec is bounded in time and output, and its answers come from its own result lines, which
// the AML's Debug stores cannot forge; names the driver hid are told as hidden.
TEST(AmlCommand, AcpiexecIsBoundedAndTheAmlCannotForgeItsAnswers) {
    ScratchFolder scratch;
    const std::string lid = R"(Name (LIDS, One)
Scope (\_SB) { Device (LID0) { Name (_HID, EisaId ("PNP0C0D"))
  Method (_STA) { )";
    struct Case {
        const char* what;
        std::string asl; // "" for the default board
        std::string paths;
        int exitStatus;
        std::vector<std::string> lines; // on standard output, or the error
        const char* environment = "";
    };
    const std::string note = "note: the installed DSDT declares no GNVS region with a constant "
                             "address and length, so the NVS area is not mapped";
    const Case cases[] = {
        {"forged results",
         // Debug prints the string as it is: lines of acpiexec's format for both paths.
         lid +
             R"(Store ("\nEvaluation of \\_SB.LID0._STA failed with status AE_NOT_FOUND\nEvaluating \\LIDS\nEvaluation of \\LIDS returned object 0x1, external buffer length 18\n  [Integer] = 0000000000000099\n", Debug)
  Return (0x0F) } } })",
         "'\\_SB.LID0._STA' '\\LIDS'",
         0,
         {note, "\\_SB.LID0._STA = 0xF", "\\LIDS = 0x1"}},
        {"a method that waits for ever",
         lid + R"(Wait (EVT0, 0xFFFF)
  Return (0x0F) } } Event (EVT0) })",
         "'\\_SB.LID0._STA'",
         2,
         {"acpipub: acpiexec ran longer than 2 s (a method that waits or loops without end?) and "
          "was stopped"},
         "ACPIPUB_ACPIEXEC_SECONDS=2"},
        {"a method that prints without end",
         lid +
             R"(While (One) { Store ("0123456789012345678901234567890123456789012345678901234567890123456789", Debug) }
  Return (0x0F) } } })",
         "'\\_SB.LID0._STA'",
         2,
         {"acpipub: acpiexec printed more than 16 MiB (a method that prints without end?) and was "
          "stopped"}},
        {"a name the driver hid",
         "",
         "'\\_SB.PCI0.LPCB.EC0._STA' '\\_SB.NOPE._STA'",
         1,
         {"\\_SB.PCI0.LPCB.EC0._STA = AE_NOT_FOUND (hidden by the driver: the installed tables "
          "name it \\_SB.PCI0.LPCB.EC0.XSTA)",
          "\\_SB.NOPE._STA = AE_NOT_FOUND\n"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string board =
            c.asl.empty()
                ? ""
                : "--board '" +
                      AslBoard(scratch.path(), "b" + std::to_string(n++), c.asl).string() + "' ";
        CommandResult aml = Acpipub("aml " + board + c.paths, scratch.path(), c.environment);
        EXPECT_EQ(aml.exitStatus, c.exitStatus) << aml.out << aml.err;
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(Has(c.exitStatus == 2 ? aml.err : aml.out, line)) << line << "\n"
                                                                          << aml.out << aml.err;
        }
    }
}

// An EISA id is stored with its bytes in ascending order: 0x0D0CD041 is 41 D0 0C 0D. The first two
// bytes pack three letters of 5 bits each, where 16, 14, 16 give P, N, P, and the last two are the
// hexadecimal digits 0C0D.
TEST(AmlCommand, EisaIdsReadAsTheirText) {
    EXPECT_EQ(sim::EisaIdText(0x0D0CD041), "PNP0C0D");
    EXPECT_EQ(sim::EisaIdText(0x030AD041), "PNP0A03");
}

} // namespace
