// The driver's rename scan against the plain every-position, every-rule scan: identical bytes
// (and so the same pending-status pairing, processor windows and region fix-ups) over generated
// AML of every mix, every setting of the rules' switches, lengths that cut constructs at the
// table's end, and the fuzz corpus when there is one.
#include "tests/test_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "driver/acpi/rename_scan_plan.h"
#include "tests/aml_generator.h"
#include "tests/rename_scan_reference.h"

using testing_support::Rig;

namespace {

constexpr uint64_t NVS_AREA = 0x7A5B1000;

struct Setting {
    const char* what;
    uint8_t active, passive, critical, lowPowerIdle;
};
const Setting SETTINGS[] = {
    {"everything hidden, processor windows", 0, 0, 0, 0},
    {"everything hidden, docking and eject", 0, 0, 0, 1},
    {"nothing hidden but the region", 1, 1, 1, 0},
    {"active cooling only, docking", 0, 1, 1, 1},
    {"critical trip only, processor windows", 1, 1, 0, 0},
    {"docking and eject only", 1, 1, 1, 1},
};

// Rules always open, in an order that puts the distance with two opcodes first: the filter's
// loose form then has to move it behind the other.
constexpr RenameRule WIDE_SET_FIRST_RULES[] = {
    {"_AL0", "_AL9", 0x08, 1, RuleGate::Always, 0, RuleAction::Rename},
    {"GNVS", "GNVS", 0x80, 1, RuleGate::Always, 0, RuleAction::FixNvsRegion},
    {"_PSV", "_PSV", 0x14, 3, RuleGate::Always, 0, RuleAction::Rename},
    {"_TC1", "_TC2", 0x14, 2, RuleGate::Always, 0, RuleAction::Rename},
};
constexpr RenameScanPlan WIDE_SET_FIRST_PLAN = PlanRenameScan(WIDE_SET_FIRST_RULES);
constexpr RenameRuleTable WIDE_SET_FIRST = RuleTableOf(WIDE_SET_FIRST_RULES, WIDE_SET_FIRST_PLAN);

// One prefix under two gates: a closed rule between two open ones, so that its names lie within
// the range the open ones span; they decide (and do nothing) although the prefix is open.
constexpr RenameRule MIXED_GATES_RULES[] = {
    {"_AC0", "_AC0", 0x14, 3, RuleGate::Always, 0, RuleAction::Rename},
    {"_AC1", "_AC8", 0x14, 2, RuleGate::WhenNotZero, 0x2C5, RuleAction::Rename},
    {"_AC9", "_AC9", 0x14, 2, RuleGate::Always, 0, RuleAction::Rename},
    {"_STA", "_STA", 0x14, 2, RuleGate::Always, 0, RuleAction::RenameIfPendingAndClear},
    {"_HID", "_HID", 0x08, 1, RuleGate::Always, 0, RuleAction::RenameAndSetPending},
};
constexpr RenameScanPlan MIXED_GATES_PLAN = PlanRenameScan(MIXED_GATES_RULES);
constexpr RenameRuleTable MIXED_GATES = RuleTableOf(MIXED_GATES_RULES, MIXED_GATES_PLAN);

// Rules on the common names of the generated AML, always open, with the three opcode distances
// in turn: the first `count` distinct prefixes. With a dozen the prefix table's hash factor has
// to be searched for; all of them are too many rules for a plan.
std::vector<RenameRule> CommonNameRules(size_t count) {
    std::vector<RenameRule> rules;
    for (const char* name : aml_generator::detail::COMMON_NAMES) {
        bool known = false;
        for (const RenameRule& rule : rules) {
            known = known || std::string(rule.Name, 3) == std::string(name, 3);
        }
        if (known || rules.size() == count) {
            continue;
        }
        RenameRule rule{};
        std::copy(name, name + 5, rule.Name);
        std::copy(name, name + 5, rule.LastName);
        rule.Distance = static_cast<UINT8>(1 + rules.size() % 3);
        rule.Opcode = rule.Distance == 1 ? 0x08 : 0x14;
        rule.Gate = RuleGate::Always;
        rule.Action = RuleAction::Rename;
        rules.push_back(rule);
    }
    return rules;
}
const std::vector<RenameRule> TWELVE_COMMON = CommonNameRules(12);
const std::vector<RenameRule> ALL_COMMON = CommonNameRules(64);
// Planned when the test starts, as the compiler plans the driver's tables.
const RenameScanPlan TWELVE_COMMON_PLAN =
    PlanRenameScan(TWELVE_COMMON.data(), TWELVE_COMMON.size());
const RenameScanPlan ALL_COMMON_PLAN = PlanRenameScan(ALL_COMMON.data(), ALL_COMMON.size());
const RenameRuleTable TWELVE_COMMON_NAMES = {TWELVE_COMMON.data(), TWELVE_COMMON.size(),
                                             &TWELVE_COMMON_PLAN};
const RenameRuleTable ALL_COMMON_NAMES = {ALL_COMMON.data(), ALL_COMMON.size(), &ALL_COMMON_PLAN};

const RenameRuleTable* const RULE_TABLES[] = {
    &DSDT_RENAME_RULES, &THERMAL_MTQ_RENAME_RULES, &THERMAL_GHX_RENAME_RULES, &WIDE_SET_FIRST,
    &MIXED_GATES,       &TWELVE_COMMON_NAMES,      &ALL_COMMON_NAMES};

// The tables above reach the paths their comments name only while the planner makes of them what
// they were written for.
static_assert(WIDE_SET_FIRST_PLAN.Planned && WIDE_SET_FIRST_PLAN.Forms[0].Loose);
static_assert(MIXED_GATES_PLAN.Planned && MIXED_GATES_PLAN.GateCount == 1);
TEST(RenameScanPlanTest, CommonNameTablesArePlannedAndLeftToThePlainScan) {
    EXPECT_TRUE(TWELVE_COMMON_PLAN.Planned);
    EXPECT_FALSE(ALL_COMMON_PLAN.Planned);
}

class RenameEquivalenceTest : public ::testing::Test {
protected:
    void SetUp() override { rig.Attach(); }
    void Use(const Setting& s) {
        Driver().NvsProtocol.Area = NVS_AREA;
        Module().Config.SystemConfig[0x2C5] = s.active;
        Module().Config.SystemConfig[0x2C6] = s.passive;
        Module().Config.SystemConfig[0x2C7] = s.critical;
        Module().Config.SystemConfig[0x15] = s.lowPowerIdle;
    }
    // Both scans over copies of table; a failure names the first differing offset. The copies
    // follow the bytes `before` in their buffers, which neither scan may read.
    void ExpectSame(const std::vector<uint8_t>& table, const std::string& what,
                    const std::vector<uint8_t>& before = {}) {
        std::vector<uint8_t> image = before;
        image.insert(image.end(), table.begin(), table.end());
        for (size_t index = 0; index < std::size(RULE_TABLES); ++index) {
            const RenameRuleTable* rules = RULE_TABLES[index];
            std::vector<uint8_t> fast = image, plain = image;
            ApplyRenameRules(WholeTable(MutableByteView(fast.data() + before.size(), table.size())),
                             *rules);
            rename_reference::ApplyRenameRulesPlain(plain.data() + before.size(), *rules);
            if (fast != plain) {
                size_t at = 0;
                while (fast[at] == plain[at]) {
                    ++at;
                }
                ADD_FAILURE() << what << ", rule table " << index << ": first difference at offset "
                              << at - before.size() << " of " << table.size();
                return;
            }
        }
    }
    Rig rig;
};

TEST_F(RenameEquivalenceTest, GeneratedTablesOfEveryMixAndSetting) {
    const aml_generator::Mix mixes[] = {aml_generator::Mix::Realistic, aml_generator::Mix::Dense,
                                        aml_generator::Mix::Soup};
    for (const Setting& setting : SETTINGS) {
        Use(setting);
        for (aml_generator::Mix mix : mixes) {
            for (uint64_t seed = 1; seed <= 12; ++seed) {
                // Lengths around the 64-byte blocks, and a few larger tables.
                size_t length = seed <= 8 ? 36 + 61 * seed + (seed % 3) : 8192 + 977 * seed;
                std::vector<uint8_t> table = aml_generator::Generate(length, seed, mix);
                ExpectSame(table, std::string(setting.what) + ", mix " +
                                      std::to_string(static_cast<int>(mix)) + ", seed " +
                                      std::to_string(seed));
            }
        }
    }
}

TEST_F(RenameEquivalenceTest, EveryLengthCutsTheSameTableAtItsEnd) {
    // One dense table cut at every length: names, windows and regions that the end truncates.
    std::vector<uint8_t> full = aml_generator::Generate(420, 99, aml_generator::Mix::Soup);
    for (const Setting& setting : SETTINGS) {
        Use(setting);
        for (size_t length = 8; length <= full.size(); ++length) {
            std::vector<uint8_t> table(full.begin(), full.begin() + length);
            Write32(table.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(length));
            ExpectSame(table, std::string(setting.what) + ", length " + std::to_string(length));
        }
    }
}

TEST_F(RenameEquivalenceTest, WritesAreSeenByTheFollowingPositions) {
    // The region fix-up writes an address that reads "CPU0": with processor windows on, the name
    // it makes is found at the following positions and hides the "_DEP" behind the region.
    constexpr uint64_t AREA_READING_CPU0 = 0x30555043;
    const std::vector<uint8_t> body = {0x5B, 0x80, 'G',  'N',  'V',  'S', 0x00, 0x0C, 0x00, 0x00,
                                       0xFF, 0xFF, 0x0B, 0x55, 0xAA, '_', 'D',  'E',  'P',  0x01};
    std::vector<uint8_t> table(ACPI_HEADER_SIZE, 0);
    for (int copy = 0; copy < 8; ++copy) {
        table.insert(table.end(), body.begin(), body.end());
    }
    Write32(table.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(table.size()));
    for (const Setting& setting : SETTINGS) {
        Use(setting);
        Driver().NvsProtocol.Area = AREA_READING_CPU0;
        ExpectSame(table, setting.what);
    }
    Use(SETTINGS[0]);
    Driver().NvsProtocol.Area = AREA_READING_CPU0;
    std::vector<uint8_t> patched = table;
    ApplyRenameRules(WholeTable(MutableByteView(patched.data(), patched.size())),
                     DSDT_RENAME_RULES);
    for (int copy = 0; copy < 8; ++copy) {
        size_t region = ACPI_HEADER_SIZE + copy * body.size();
        EXPECT_EQ(std::string(patched.begin() + region + 8, patched.begin() + region + 12), "CPU0");
        EXPECT_EQ(patched[region + 15], 'X') << "copy " << copy;
    }
}

TEST_F(RenameEquivalenceTest, CandidatesAtEveryOffsetOfABlock) {
    // The filter works in 64-byte blocks and tests the first two candidates of each without a
    // branch (the block's last position standing in for a missing one): one, two, three and four
    // names close together, a match among them first, second, third or not at all, slid across
    // two blocks so that each falls at every offset and across the boundary; the table's end cuts
    // the last ones.
    const std::vector<uint8_t> miss = {0x08, '_', 'H', 'I', 'D'};
    const std::vector<uint8_t> hit = {0x08, '_', 'A', 'L', '3'};
    const std::vector<uint8_t> method = {0x14, 0x48, 0x01, '_', 'E', 'J', '0'};
    const std::vector<std::vector<std::vector<uint8_t>>> groups = {
        {hit},          {miss, hit},         {hit, miss},           {miss, miss, hit},
        {miss, miss},   {miss, miss, miss},  {hit, hit, miss, hit}, {method, miss, miss, hit},
        {miss, method}, {miss, miss, method}};
    for (const Setting& setting : SETTINGS) {
        Use(setting);
        for (size_t g = 0; g < groups.size(); ++g) {
            for (size_t offset = 0; offset < 2 * 64 + 8; ++offset) {
                std::vector<uint8_t> table(ACPI_HEADER_SIZE + offset, 0x01);
                for (const std::vector<uint8_t>& name : groups[g]) {
                    table.insert(table.end(), name.begin(), name.end());
                }
                table.resize(ACPI_HEADER_SIZE + 2 * 64 + 16, 0x01);
                Write32(table.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(table.size()));
                ExpectSame(table, std::string(setting.what) + ", group " + std::to_string(g) +
                                      " at offset " + std::to_string(offset));
            }
        }
    }
}

TEST_F(RenameEquivalenceTest, NameAtTheStandInPositionThatIsNoCandidate) {
    // "_STA" and "_AL3" without their opcodes at every position of a block: the quick test of a
    // missing candidate looks at the block's last position, which may hold a rule's name the
    // filter turned away; only real candidates may be acted on.
    for (const Setting& setting : SETTINGS) {
        Use(setting);
        for (const char* name : {"_STA", "_AL3", "GNVS", "CPU1"}) {
            for (size_t offset = 0; offset < 64 + 8; ++offset) {
                // An "_EJ0" method first, so that a hidden "_STA" would show.
                std::vector<uint8_t> table(ACPI_HEADER_SIZE + 3 * 64, 0x33);
                const uint8_t eject[] = {0x14, 0x48, 0x01, '_', 'E', 'J', '0'};
                std::copy(std::begin(eject), std::end(eject), table.begin() + ACPI_HEADER_SIZE);
                std::copy(name, name + 4, table.begin() + ACPI_HEADER_SIZE + 16 + offset);
                Write32(table.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(table.size()));
                ExpectSame(table, std::string(setting.what) + ", " + name + " at offset " +
                                      std::to_string(offset));
            }
        }
    }
}

TEST_F(RenameEquivalenceTest, NamesInTheFirstBytesWhereTheLookBehindWouldStartBeforeTheTable) {
    // A name in place of the signature, where an opcode test at its distance would reach before
    // the table's first byte; and one in the header after the Length behind all three opcodes,
    // in the filter's first block.
    const char* const names[] = {"_AL0", "_AC1", "_AC0", "GNVS", "CPU0", "_EJ0"};
    for (const Setting& setting : SETTINGS) {
        Use(setting);
        for (const char* first : names) {
            for (const char* later : names) {
                std::vector<uint8_t> table =
                    aml_generator::Generate(160, 7, aml_generator::Mix::Soup);
                std::copy(first, first + 4, table.begin());
                const uint8_t opcodes[] = {0x14, 0x08, 0x14};
                std::copy(std::begin(opcodes), std::end(opcodes), table.begin() + 8);
                std::copy(later, later + 4, table.begin() + 11);
                const char dependency[] = "_DEP";
                std::copy(dependency, dependency + 4, table.begin() + 18);
                // Opcodes just before the table: a scan that tested them would act.
                ExpectSame(table, std::string(setting.what) + ", " + first + " first, " + later,
                           {0x14, 0x14, 0x08, 0x80});
            }
        }
    }
}

TEST_F(RenameEquivalenceTest, FuzzCorpusFiles) {
    std::filesystem::path corpus = std::filesystem::path(ACPIPUB_SOURCE_DIR) / "fuzz" / "corpus";
    if (!std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "no fuzz corpus at " << corpus;
    }
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() < ACPI_HEADER_SIZE) {
            continue;
        }
        // The scan trusts the table's own Length; hold it to the file's size.
        if (Read32(bytes.data(), ACPI_HEADER_LENGTH) > bytes.size()) {
            Write32(bytes.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(bytes.size()));
        }
        ++files;
        for (const Setting& setting : SETTINGS) {
            Use(setting);
            ExpectSame(bytes, entry.path().string() + ", " + setting.what);
        }
    }
    RecordProperty("corpus_files", static_cast<int>(files));
}

} // namespace
