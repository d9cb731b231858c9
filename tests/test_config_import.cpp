// The setup-variable import: the five reads, the error rule and the hook lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/chipset/chipset_identity.h"
#include "tests/config_test_support.h"
#include "tests/test_support.h"

using namespace config_testing;

namespace {

// Runs ImportSetupConfiguration against a modelled firmware and checks what it leaves in the
// module's ConfigState and in the caller's StartupRecords. The fixture dirties both first, then a
// test stores variables or forces a status, runs the import and compares single bytes whose source
// offset or default is known. Absent, oversized and failed reads must all end in the same state:
// cleared buffers with the defaults on top. The hook list tests need no fixture; they call
// RunConfigHooks with recording hooks, then check the contents of the driver's own lists.
bool AllZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

class ConfigImport : public ::testing::Test {
protected:
    // Fresh module state on an LP chipset, with every buffer dirty, so that what the import
    // leaves is only what it wrote.
    void SetUp() override {
        // Tests that loop over cases call SetUp again by hand, so everything a case depends on has
        // to be reset here.
        rig.Attach();
        Module().Chipset.Series = CHIPSET_SERIES_LP;
        Module().Chipset.Generation = CHIPSET_GENERATION_1;
        SetBytes(&config(), 0xAA, sizeof(ConfigState));
        SetBytes(&startup, 0xAA, sizeof(StartupRecords));
    }
    // Takes its own copy when given a named vector, so the caller can still compare the results
    // with the bytes it stored.
    void SetSetup(std::vector<uint8_t> data) {
        rig.firmware.SetVariable("Setup", SETUP_VARIABLE_GUID, std::move(data));
    }
    ConfigState& config() { return Module().Config; }
    testing_support::Rig rig;
    StartupRecords startup;
};

TEST_F(ConfigImport, WithoutAnyVariable) {
    ImportSetupConfiguration(startup);
    ConfigState& c = config();
    // SystemConfig has no defaults, only copies, so without a source the cleared record stays
    // empty.
    EXPECT_TRUE(AllZero(c.SystemConfig, SYSTEM_CONFIG_SIZE));
    EXPECT_TRUE(AllZero(c.ZoConfig, SETUP_BUFFER_SIZE));
    EXPECT_TRUE(
        AllZero(startup.CpuConfig, SETUP_BUFFER_SIZE)); // cleared rather than left undefined
    // The hooks leave the first four bytes alone, so the signature has to come from the import
    // itself.
    EXPECT_EQ(Read32(startup.NorthConfig, 0), NORTH_CONFIG_SIGNATURE);
    EXPECT_EQ(startup.NorthConfig[0x7A], 0);
    EXPECT_EQ(startup.NorthConfig[0x279], 1);
    EXPECT_EQ(startup.NorthConfig[0x040], 3);
    EXPECT_TRUE(AllZero(startup.NorthConfig + 4, 0x3C)); // no hook writes these; left zero
    // LP defaults on a cleared record.
    EXPECT_EQ(c.ChipsetConfig[0x033], 1);
    EXPECT_EQ(c.ChipsetConfig[0x034], 0);
    EXPECT_EQ(c.ChipsetConfig[0x0D3], 1);
    EXPECT_EQ(c.ChipsetConfig[0x0D4], 0);
    EXPECT_EQ(c.ChipsetConfig[0x000], 0);
    EXPECT_EQ(c.ChipsetConfig[0x001], 0);
}

TEST_F(ConfigImport, ReadsInOrderAskingFor4174Bytes) {
    ImportSetupConfiguration(startup);
    std::vector<std::string> reads = rig.trace.Matching("GetVariable");
    // Stops the test here on a wrong count, since the loop below indexes five entries.
    ASSERT_EQ(reads.size(), 5u);
    // The trailing space ends the name, so a longer name that starts the same way does not match.
    const char* names[] = {"ZoSetup ", "CpuSetup ", "Setup ", "Setup ", "Setup "};
    const EFI_GUID* guids[] = {&ZO_SETUP_VARIABLE_GUID, &CPU_SETUP_VARIABLE_GUID,
                               &SETUP_VARIABLE_GUID, &SETUP_VARIABLE_GUID, &SETUP_VARIABLE_GUID};
    for (size_t i = 0; i < 5; ++i) {
        // rfind with position 0 can match only at the start, so this is a prefix test and whatever
        // the trace adds after the size is ignored.
        EXPECT_EQ(reads[i].rfind(std::string("GetVariable ") + names[i] +
                                     model::GuidText(*guids[i]) + " size=4174",
                                 0),
                  0u)
            << reads[i];
    }
}

// Whole, one byte too long, or short: the three "Setup" reads agree.
TEST_F(ConfigImport, SetupSizes) {
    struct Case {
        size_t size;
        bool read;
    };
    for (Case k : {Case{SETUP_VARIABLE_SIZE, true}, Case{SETUP_VARIABLE_SIZE + 1, false},
                   Case{0x40, true}}) {
        SCOPED_TRACE(k.size);
        // The framework ran SetUp once for the whole test; without this call a later case would
        // see what the previous one imported.
        SetUp();
        std::vector<uint8_t> s = PatternImage(k.size);
        SetSetup(s);
        ImportSetupConfiguration(startup);
        ConfigState& c = config();
        // The 0x40-byte case is read but not whole: offsets below 0x40 give the stored byte and
        // later ones give zero. The flag also keeps the checks from indexing s past its end.
        bool whole = k.read && k.size == SETUP_VARIABLE_SIZE;
        // Bytes past the end of a short variable read as zero.
        EXPECT_EQ(c.SystemConfig[0x4E8], whole ? s[0x103B] : 0);
        EXPECT_EQ(c.SystemConfig[0x031], k.read ? s[0x002] : 0);
        EXPECT_EQ(startup.NorthConfig[0x279], k.read ? 0 : 1);
        EXPECT_EQ(startup.NorthConfig[0x0C4], k.read ? s[0x030] : 3);
        // Three outcomes: the stored byte from a whole variable, zero from a short one that ends
        // before 0x101B, and the default 3 when the read is refused.
        EXPECT_EQ(startup.NorthConfig[0x040], whole ? s[0x101B] : k.read ? 0 : 3);
        EXPECT_EQ(c.ChipsetConfig[0x003], k.read ? s[0x031] : 0);
        EXPECT_EQ(c.ChipsetConfig[0x001], whole ? s[0x1006] : 0);
        // A read source replaces the default, with zero past the end of a short one.
        EXPECT_EQ(c.ChipsetConfig[0x008], whole ? s[0x8D2] : k.read ? 0 : 1);
        for (const UINT8* image : startup.SetupImage) {
            // Gives SETUP_VARIABLE_SIZE for the whole variable, 0x40 for the short one and 0 for
            // the one a byte too long, whose images must therefore be entirely zero.
            size_t filled = k.read ? std::min(k.size, SETUP_VARIABLE_SIZE) : 0;
            EXPECT_TRUE(std::equal(s.begin(), s.begin() + filled, image)) << "a source changed";
            EXPECT_TRUE(AllZero(image + filled, SETUP_BUFFER_SIZE - filled));
        }
    }
}

TEST_F(ConfigImport, ZoAndCpuSetupAreTakenAsStored) {
    // The two images come from different generators and differ in length, which helps to show a
    // buffer filled from the wrong variable. The shorter one also tests the zeroed tail.
    std::vector<uint8_t> zo = PatternImage(0x700), cpu = OtherPatternImage(SETUP_VARIABLE_SIZE);
    rig.firmware.SetVariable("ZoSetup", ZO_SETUP_VARIABLE_GUID, zo);
    rig.firmware.SetVariable("CpuSetup", CPU_SETUP_VARIABLE_GUID, cpu);
    ImportSetupConfiguration(startup);
    ConfigState& c = config();
    EXPECT_TRUE(std::equal(zo.begin(), zo.end(), c.ZoConfig));
    EXPECT_TRUE(AllZero(c.ZoConfig + zo.size(), SETUP_BUFFER_SIZE - zo.size()));
    EXPECT_TRUE(std::equal(cpu.begin(), cpu.end(), startup.CpuConfig));
    EXPECT_EQ(startup.CpuConfig[0x529], cpu[0x529]);
}

// An error is a status with the high bit set; a warning is a read. A failed read leaves no part
// of the variable behind, even when the firmware had already written into the buffer.
TEST_F(ConfigImport, ErrorRule) {
    struct Case {
        EFI_STATUS status;
        bool read;
    };
    for (Case k : {Case{EFI_WARN_UNKNOWN_GLYPH, true}, Case{EFI_DEVICE_ERROR, false}}) {
        SCOPED_TRACE(k.status);
        SetUp();
        std::vector<uint8_t> s = PatternImage();
        SetSetup(s);
        rig.firmware.SetVariable("ZoSetup", ZO_SETUP_VARIABLE_GUID, s);
        // Replaces the status of every read, whatever the variable, so all five reads in a case
        // end the same way.
        rig.firmware.getVariableStatus = [&](const std::string&, EFI_STATUS) { return k.status; };
        ImportSetupConfiguration(startup);
        ConfigState& c = config();
        EXPECT_EQ(c.SystemConfig[0x005], k.read ? s[0x004] : 0);
        EXPECT_EQ(startup.NorthConfig[0x279], k.read ? 0 : 1);
        EXPECT_EQ(c.ChipsetConfig[0x001], k.read ? s[0x1006] : 0);
        EXPECT_EQ(c.ZoConfig[0x6C9], k.read ? s[0x6C9] : 0);
        // The image must be all zero exactly when the read failed, so partial data left behind by
        // a failed read breaks this check.
        EXPECT_EQ(AllZero(startup.SetupImage[0], SETUP_BUFFER_SIZE), !k.read);
    }
}

// --- Hook lists -----------------------------------------------------------------------------

struct HookCall {
    int hook;
    EFI_RUNTIME_SERVICES* runtime;
    UINT8* record;
    const UINT8* source;
    UINTN reserved;
    // Taken during the call, which shows that the source was readable at that moment and not just
    // that the pointer matched.
    UINT8 sourceFirstByte;
};
// Hooks are plain function pointers with no context argument, so the calls are gathered in a
// global that has to be cleared before each run.
std::vector<HookCall> g_calls;
template <int N>
void RecordingHook(EFI_RUNTIME_SERVICES* rt, UINT8* record, const UINT8* source, UINTN reserved) {
    // The source may be null, when only defaults are wanted, so it is tested before its first byte
    // is read.
    g_calls.push_back({N, rt, record, source, reserved, source ? source[0] : UINT8{0}});
    record[0] = static_cast<UINT8>(N);
}

TEST(ConfigHookLists, RunsTheHooksInOrderUpToTheNullEntry) {
    const ConfigHookList two = {SETUP_VARIABLE_GUID, {RecordingHook<1>, RecordingHook<2>, nullptr}};
    // The hook behind the null entry must not run: the first null ends the list and is not
    // skipped.
    const ConfigHookList none = {SETUP_VARIABLE_GUID, {nullptr, RecordingHook<1>, nullptr}};
    // Fills all three slots. If the capacity grew, the added slot would be null, and the check
    // below would see 3 calls against a larger capacity.
    const ConfigHookList full = {SETUP_VARIABLE_GUID,
                                 {RecordingHook<1>, RecordingHook<2>, RecordingHook<3>}};
    // A made-up address that is only passed on and compared, never dereferenced.
    auto* rt = reinterpret_cast<EFI_RUNTIME_SERVICES*>(0x5000);
    UINT8 record[4] = {};
    const UINT8 source[4] = {0x77};

    g_calls.clear();
    RunConfigHooks(two, rt, record, source);
    ASSERT_EQ(g_calls.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(g_calls[i].hook, static_cast<int>(i + 1));
        EXPECT_EQ(g_calls[i].runtime, rt);
        EXPECT_EQ(g_calls[i].record, record);
        EXPECT_EQ(g_calls[i].source, source);
        EXPECT_EQ(g_calls[i].reserved, 0u);
        EXPECT_EQ(g_calls[i].sourceFirstByte, 0x77);
    }
    // Each hook overwrites this byte with its own number, so 2 shows that the second hook ran last
    // on the same record.
    EXPECT_EQ(record[0], 2);

    g_calls.clear();
    RunConfigHooks(none, rt, record, nullptr);
    EXPECT_TRUE(g_calls.empty());

    // A list without its null entry still ends at its last slot.
    g_calls.clear();
    RunConfigHooks(full, rt, record, nullptr);
    EXPECT_EQ(g_calls.size(), CONFIG_HOOK_LIST_CAPACITY);
}

TEST(ConfigHookLists, TheDriversThreeLists) {
    struct Expected {
        const ConfigHookList* list;
        std::vector<ConfigHook> hooks;
    };
    const Expected lists[] = {
        {&SystemConfigHookList, {ConvertSetupToSystemConfig}},
        {&NorthConfigHookList, {ConvertSetupToNorthConfig, ZeroNorthConfigByte7A}},
        {&ChipsetConfigHookList, {ConvertSetupToChipsetConfig}},
    };
    for (const Expected& e : lists) {
        EXPECT_TRUE(SameGuid(e.list->VendorGuid, SETUP_VARIABLE_GUID));
        for (size_t i = 0; i < e.hooks.size(); ++i) {
            EXPECT_EQ(e.list->Hooks[i], e.hooks[i]);
        }
        // A null must follow the last expected hook, so an extra hook in a list fails here. The
        // index stays in range because the longest list has two hooks in three slots.
        EXPECT_EQ(e.list->Hooks[e.hooks.size()], nullptr);
    }
}

} // namespace
