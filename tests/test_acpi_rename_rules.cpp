// The AML rename scan with the DSDT rules: opcode distances, gates, the eject/status pairing,
// the processor dependency window, the GNVS region fix-up, and the table's end.
#include "tests/test_support.h"

#include "tests/acpi_fixtures.h"

using acpi_fixtures::At;
using acpi_fixtures::Join;
using acpi_fixtures::Table;
using acpi_fixtures::Text;
using testing_support::Rig;

namespace {

// Runs ApplyRenameRules with DSDT_RENAME_RULES over short hand-built AML bodies and checks which
// names get an X for their first character and which bytes stay as they were. The fixture attaches
// the driver, sets the NVS area's address and the four configuration bytes the rules consult, and
// Patch wraps a body in a DSDT and scans it. The body starts at offset 36, behind the header, so
// the checks add 36 to a position in the body. What is renamed depends on the opcode before a
// name, on the configuration and, for some names, on what the scan met earlier.
constexpr uint64_t NVS_AREA = 0x7A5B1000;

class RenameRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.Attach();
        Driver().NvsProtocol.Area = NVS_AREA;
        // Every switch on: nothing is hidden unless a case turns one off.
        for (UINTN offset : {0x2C5, 0x2C6, 0x2C7, 0x15}) {
            Module().Config.SystemConfig[offset] = 1;
        }
    }
    std::vector<uint8_t> Patch(const std::vector<uint8_t>& body) {
        std::vector<uint8_t> table = Table("DSDT", body);
        ApplyRenameRules(WholeTable(MutableByteView(table.data(), table.size())),
                         DSDT_RENAME_RULES);
        return table;
    }
    Rig rig;
};

struct NameCase {
    const char* what;
    std::vector<uint8_t> body;
    std::vector<std::pair<UINTN, uint8_t>> settings;
    size_t nameAt; // in the body
    const char* expected;
};

TEST_F(RenameRulesTest, OpcodeDistancesAndGatesDecideEachName) {
    // A method's opcode 0x14 is followed by its package length, so the name starts two bytes after
    // the opcode with a one-byte length and three with a two-byte one. The rules look for the
    // opcode at a fixed distance, which is why the same name can match in one form and not in the
    // other.
    const std::vector<uint8_t> oneBytePkg = {0x14, 0x08};
    const std::vector<uint8_t> twoBytePkg = {0x14, 0x48, 0x01};
    const std::vector<std::pair<UINTN, uint8_t>> activeOff = {{0x2C5, 0}};
    const std::vector<std::pair<UINTN, uint8_t>> passiveOff = {{0x2C6, 0}};
    const std::vector<std::pair<UINTN, uint8_t>> criticalOff = {{0x2C7, 0}};
    const std::vector<std::pair<UINTN, uint8_t>> idleOff = {{0x15, 0}};
    // _AC0 is matched at distance 3 and _AC1 to _AC9 at distance 2. _ACA falls outside because 'A'
    // sorts after '9', and the _AL3 reference stays because the byte before it is 0x01, not the
    // 0x08 of a declaration.
    const NameCase cases[] = {
        {"_AC1 method, one-byte package", Join({oneBytePkg, Text("_AC1")}), activeOff, 2, "XAC1"},
        {"_AC1 method, two-byte package", Join({twoBytePkg, Text("_AC1")}), activeOff, 3, "_AC1"},
        {"_AC0 method, two-byte package", Join({twoBytePkg, Text("_AC0")}), activeOff, 3, "XAC0"},
        {"_AC0 method, one-byte package", Join({oneBytePkg, Text("_AC0")}), activeOff, 2, "_AC0"},
        {"_AC9 ends the range", Join({oneBytePkg, Text("_AC9")}), activeOff, 2, "XAC9"},
        {"_ACA is no cooling name", Join({oneBytePkg, Text("_ACA")}), activeOff, 2, "_ACA"},
        {"_AC1 with active cooling on", Join({oneBytePkg, Text("_AC1")}), {}, 2, "_AC1"},
        {"_AL3 declaration", Join({{0x08}, Text("_AL3")}), activeOff, 1, "XAL3"},
        {"_AL3 reference", Join({{0x12, 0x06, 0x01}, Text("_AL3")}), activeOff, 3, "_AL3"},
        {"_TC1 method", Join({oneBytePkg, Text("_TC1")}), passiveOff, 2, "XTC1"},
        {"_PSV method", Join({twoBytePkg, Text("_PSV")}), passiveOff, 3, "XPSV"},
        {"_PSV with passive cooling on", Join({twoBytePkg, Text("_PSV")}), criticalOff, 3, "_PSV"},
        {"_CRT method", Join({twoBytePkg, Text("_CRT")}), criticalOff, 3, "XCRT"},
        {"_DCK in low-power idle", Join({twoBytePkg, Text("_DCK")}), {}, 3, "XDCK"},
        {"_DCK without it", Join({twoBytePkg, Text("_DCK")}), idleOff, 3, "_DCK"},
        {"_EDL declaration", Join({{0x08}, Text("_EDL")}), {}, 1, "XEDL"},
    };
    for (const NameCase& c : cases) {
        // Sets the switches back to 1, so that one case's settings do not carry over to the next.
        SetUp();
        for (auto [offset, value] : c.settings) {
            Module().Config.SystemConfig[offset] = value;
        }
        std::vector<uint8_t> table = Patch(c.body);
        EXPECT_EQ(At(table, ACPI_HEADER_SIZE + c.nameAt), c.expected) << c.what;
    }
}

// Each method takes seven bytes, three before the name and four for it, so the names lie at 3, 10,
// 17 and 24. Renaming _EJ0 at 10 makes the next _STA, at 17, due for renaming, and that one uses
// it up.
TEST_F(RenameRulesTest, EjectHidesTheNextStatusOnlyOnce) {
    const std::vector<uint8_t> method = {0x14, 0x48, 0x01};
    // _STA before any _EJ0, then _EJ0, _STA, _STA.
    std::vector<uint8_t> body = Join(
        {method, Text("_STA"), method, Text("_EJ0"), method, Text("_STA"), method, Text("_STA")});
    std::vector<uint8_t> table = Patch(body);
    EXPECT_EQ(At(table, 36 + 3), "_STA");
    EXPECT_EQ(At(table, 36 + 10), "XEJ0");
    EXPECT_EQ(At(table, 36 + 17), "XSTA");
    EXPECT_EQ(At(table, 36 + 24), "_STA");

    // With _EJ0 left alone nothing becomes pending, so the _STA behind it stays too.
    Module().Config.SystemConfig[0x15] = 0;
    table = Patch(body);
    EXPECT_EQ(At(table, 36 + 10), "_EJ0");
    EXPECT_EQ(At(table, 36 + 17), "_STA");
}

TEST_F(RenameRulesTest, ProcessorDependencyWindowReachesTwentyBytesPastTheName) {
    Module().Config.SystemConfig[0x15] = 0;
    // "_DEP" at 12, 20 and 21 bytes after "CPU3"; the AML between is filler.
    std::vector<uint8_t> body = Join({Text("CPU3"), std::vector<uint8_t>(8, 0x01), Text("_DEP"),
                                      std::vector<uint8_t>(4, 0x01), Text("_DEP_DEP")});
    // Counted from the start of "CPU3", the three names begin at 12, 20 and 24: the window takes
    // in 20 but no longer 24.
    std::vector<uint8_t> table = Patch(body);
    EXPECT_EQ(At(table, 36 + 12), "XDEP");
    EXPECT_EQ(At(table, 36 + 20), "XDEP");
    EXPECT_EQ(At(table, 36 + 24), "_DEP");

    Module().Config.SystemConfig[0x15] = 1;
    table = Patch(body);
    EXPECT_EQ(At(table, 36 + 12), "_DEP");
}

TEST_F(RenameRulesTest, NvsRegionGetsTheAreaAddressAndLengthOnlyInDwordWordForm) {
    std::vector<uint8_t> region =
        Join({{0x5B, 0x80}, Text("GNVS"), {0x00, 0x0C, 0x00, 0x00, 0xFF, 0xFF, 0x0B, 0x55, 0xAA}});
    std::vector<uint8_t> table = Patch(region);
    // The constants sit behind their prefixes 0x0C and 0x0B: the address at body offset 8 (2 + 6)
    // and the length at 13 (2 + 11). Both prefixes must match, since another size of constant
    // would move or shorten the fields being written.
    EXPECT_EQ(Read32(table.data(), 36 + 2 + 6), NVS_AREA);
    EXPECT_EQ(Read16(table.data(), 36 + 2 + 11), 0x726);

    // Length as a Byte constant, then offset as a Word constant: left as stored.
    for (const std::vector<uint8_t>& tail :
         {std::vector<uint8_t>{0x00, 0x0C, 0x00, 0x00, 0xFF, 0xFF, 0x0A, 0x55, 0x5B, 0x81},
          std::vector<uint8_t>{0x00, 0x0B, 0x00, 0xF0, 0x0B, 0x55, 0xAA, 0x5B, 0x81}}) {
        std::vector<uint8_t> body = Join({{0x5B, 0x80}, Text("GNVS"), tail});
        EXPECT_EQ(Patch(body), Table("DSDT", body));
    }
}

TEST_F(RenameRulesTest, TheLastFourBytesAreExaminedAndNothingAtOrPastLengthIsTouched) {
    Module().Config.SystemConfig[0x2C5] = 0;
    Module().Config.SystemConfig[0x15] = 0;
    EXPECT_EQ(At(Patch(Join({{0x08}, Text("_AL0")})), 37), "XAL0");

    // Names and fix-ups that would reach past Length: the bytes behind Length look like AML.
    struct Cut {
        std::vector<uint8_t> bytes;
        size_t keep; // bytes of `bytes` inside the table
    };
    const Cut cuts[] = {
        {Join({{0x08}, Text("_AL0")}), 4},
        {Join({Text("CPU0"), {1, 1}, Text("_DEP")}), 9},
        {Join({{0x5B, 0x80}, Text("GNVS"), {0x00, 0x0C, 0, 0, 0xFF, 0xFF, 0x0B, 0x55, 0xAA}}), 14},
    };
    for (const Cut& cut : cuts) {
        std::vector<uint8_t> table = Table("DSDT", cut.bytes);
        Write32(table.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(36 + cut.keep));
        std::vector<uint8_t> before = table;
        ApplyRenameRules(WholeTable(MutableByteView(table.data(), table.size())),
                         DSDT_RENAME_RULES);
        EXPECT_EQ(table, before);
    }
}

} // namespace
