// The NVS fill from platform data: processors, the platform information record, the embedded
// controller, the Super-I/O probe, the PCI byte, the PCD fields and the GPIO step.
#include "tests/test_nvs_fixture.h"

#include "driver/core/efi_guids.h"
#include "driver/core/platform_hardware.h"
#include "driver/core/platform_info.h"

using nvs_testing::FillPattern;
using nvs_testing::NvsTest;
using testing_support::Bytes;

namespace {

// The two platform fills run separately here. Early works from its processor arguments and the HOB
// list; Late works from the setup record and the modelled hardware and protocols, so the tests
// call InstallProtocols before it. The setup record holds a pattern without zero bytes, which
// tells a field copied from it apart from one written as 0.
class NvsPlatformTest : public NvsTest {
protected:
    void SetUp() override {
        NvsTest::SetUp();
        FillPattern(Sc(), SYSTEM_CONFIG_SIZE, 21);
    }
    // A HOB list with a platform information record (0xDB bytes, the fields the driver reads).
    void SetPlatformInfo(UINT8 ecPresent) {
        // The marker values differ from each other, so a byte taken from the wrong record offset
        // shows up in the area.
        std::vector<uint8_t> record(PLATFORM_INFO_SIZE, 0);
        record[0x01] = 0x11;
        record[0x03] = 0x33;
        record[0x06] = 0x66;
        record[0x08] = 0x88;
        record[0x09] = ecPresent;
        record[0xDA] = 0xDA;
        rig.firmware.SetHobList(
            model::HobListBuilder().AddGuid(PLATFORM_INFO_HOB_GUID, record).End());
    }
    // The platform protocols, and CPU IO2 located as the start-up sequence does.
    void InstallProtocols() {
        // SetMissing has to be called before this, because the lookup below decides
        // Driver().CpuIo2 for the rest of the test. Clearing the trace keeps that lookup out of
        // later counts.
        rig.firmware.InstallPlatformProtocols();
        rig.firmware.LocateProtocol(&EFI_CPU_IO2_PROTOCOL_GUID, nullptr, &Driver().CpuIo2);
        rig.trace.Clear();
    }
    EFI_STATUS Early(UINTN processors = 4, UINT32 signature = 0x906A3) {
        return FillNvsFromPlatformEarly(nvs, processors, signature);
    }
    void Late() { FillNvsFromPlatformLate(nvs, Sc()); }
};

TEST_F(NvsPlatformTest, ProcessorCountAndSignature) {
    SetPlatformInfo(0);
    struct Case {
        UINTN processors;
        UINT32 signature;
        UINT8 count;
        UINT32 field;
    };
    // The count is stored in one byte, so 300 becomes 300 - 256 = 44. Only the low 20 bits of the
    // signature are kept: 0xFFFFFFFF gives 0xFFFFF and 0xFFF00000 gives 0.
    for (const Case& c : {Case{12, 0x906A3, 12, 0x906A3}, Case{300, 0xFFFFFFFF, 44, 0xFFFFF},
                          Case{1, 0xFFF00000, 1, 0}}) {
        ASSERT_EQ(Early(c.processors, c.signature), EFI_SUCCESS);
        EXPECT_EQ(nvs[0x27], c.count);
        EXPECT_EQ(Read32(nvs, 0x61), c.field);
    }
}

TEST_F(NvsPlatformTest, EarlyFillCopiesTheRecordAndWritesItsConstants) {
    SetPlatformInfo(0);
    // Several constants checked below are 0. With 0xEE in place first, they pass only if the fill
    // really writes them.
    SetBytes(nvs, 0xEE, 0x80);
    ASSERT_EQ(Early(), EFI_SUCCESS);
    EXPECT_EQ(At(0x0F, 1), Bytes({1}));
    EXPECT_EQ(At(0x1E, 2), Bytes({0, 100}));
    EXPECT_EQ(At(0x22, 1), Bytes({84}));
    EXPECT_EQ(At(0x35, 2), Bytes({1, 0}));
    EXPECT_EQ(At(0x3A, 1), Bytes({0}));
    EXPECT_EQ(At(0x3F, 1), Bytes({0}));
    EXPECT_EQ(At(0x49, 1), Bytes({0}));
    EXPECT_EQ(At(0x26, 1), Bytes({1}));
    EXPECT_EQ(nvs[0x290], 0x33);
    EXPECT_EQ(nvs[0x6F], 0x11);
    EXPECT_EQ(nvs[0x70], 0x66);
    EXPECT_EQ(nvs[0x4B], 0x88);
    EXPECT_EQ(nvs[0x668], 0xDA);
    // No embedded controller: no port access, NVS[0x40] not written, NVS[0x50] 0.
    EXPECT_FALSE(rig.trace.Has("Port."));
    EXPECT_EQ(nvs[0x40], 0xEE);
    EXPECT_EQ(nvs[0x50], 0);
}

TEST_F(NvsPlatformTest, EmbeddedControllerBitWhenTheRecordSaysOneIsPresent) {
    SetPlatformInfo(1);
    // The two answers differ only in bit 0: 0x03 gives 1 and 0x02 gives 0. The field therefore
    // holds that bit, not whether the answer is nonzero.
    rig.hardware.SetEcResponse(0x8A, {0x03});
    ASSERT_EQ(Early(), EFI_SUCCESS);
    EXPECT_TRUE(rig.trace.Has("Port.Write8 0x66 = 0x8A"));
    EXPECT_EQ(nvs[0x40], 1);
    EXPECT_EQ(nvs[0x50], 1);

    rig.hardware.SetEcResponse(0x8A, {0x02});
    ASSERT_EQ(Early(), EFI_SUCCESS);
    EXPECT_EQ(nvs[0x40], 0);

    // A controller that never answers: the status is not examined and the byte stays 0.
    rig.hardware.SetEcStuck(true);
    // The previous run also ended with 0 here, so the marker is needed to show that this run
    // writes the 0 itself.
    nvs[0x40] = 0xEE;
    ASSERT_EQ(Early(), EFI_SUCCESS);
    EXPECT_EQ(nvs[0x40], 0);
}

TEST_F(NvsPlatformTest, WithoutTheRecordItsFieldsAreLeftAndTheControllerIsNotAsked) {
    // A list with only an end marker lets the lookup succeed with a null record, so the fill goes
    // on. With no list at all it stops with EFI_NOT_FOUND.
    rig.firmware.SetHobList(model::HobListBuilder().End());
    for (UINTN offset : {0x290, 0x6F, 0x70, 0x4B, 0x50, 0x668, 0x40}) {
        nvs[offset] = 0xEE;
    }
    ASSERT_EQ(Early(12), EFI_SUCCESS);
    EXPECT_EQ(Driver().PlatformInfo, nullptr);
    for (UINTN offset : {0x290, 0x6F, 0x70, 0x4B, 0x50, 0x668, 0x40}) {
        EXPECT_EQ(nvs[offset], 0xEE) << model::Hex(offset);
    }
    EXPECT_FALSE(rig.trace.Has("Port."));
    EXPECT_EQ(nvs[0x0F], 1);
    EXPECT_EQ(nvs[0x26], 1);
    EXPECT_EQ(nvs[0x27], 12);
}

TEST_F(NvsPlatformTest, WithoutAHobListOnlyTheFirstFieldsAreWritten) {
    rig.firmware.SetHobList(std::nullopt);
    EXPECT_EQ(Early(12), EFI_NOT_FOUND);
    // The processor count is stored before the lookup fails. The constants and the signature come
    // after it and keep the 0 of the new area.
    EXPECT_EQ(nvs[0x27], 12);
    EXPECT_EQ(nvs[0x0F], 0);
    EXPECT_EQ(nvs[0x26], 0);
    EXPECT_EQ(Read32(nvs, 0x61), 0u);
}

TEST_F(NvsPlatformTest, SuperIoProbe) {
    struct Case {
        uint8_t index;
        uint8_t data;
        std::vector<uint8_t> nvs30to38; // NVS[0x30..0x38]; 0x37 is not the probe's
        size_t reads;
        size_t writes;
    };
    // The counts show where the probe stops. Data 0xEA ends it after one write and one read,
    // setting 0x30..0x32. Index 0xFF ends it after the second read. Otherwise a second write and a
    // third read follow, where 0xF1 and 0xF4 set 0x35 and 0x38 to 1 and 0x36 to 0, while 0x12
    // leaves 0x35 and 0x36 alone.
    const Case cases[] = {
        {0x00, 0xEA, {1, 1, 1, 0, 0, 0x77, 0x77, 0x77, 0}, 1, 1},
        {0xFF, 0x00, {0, 0, 0, 0, 0, 0x77, 0x77, 0x77, 0}, 2, 1},
        {0x00, 0xF1, {0, 0, 0, 0, 0, 1, 0, 0x77, 1}, 3, 2},
        {0x00, 0xF4, {0, 0, 0, 0, 0, 1, 0, 0x77, 1}, 3, 2},
        {0x00, 0x12, {0, 0, 0, 0, 0, 0x77, 0x77, 0x77, 0}, 3, 2},
    };
    InstallProtocols();
    for (const Case& c : cases) {
        rig.hardware.SetSuperIo(c.index, c.data);
        // The area is shared by all cases, so the marker is renewed each time; 0x77 in a result
        // means the byte was not written.
        SetBytes(nvs + 0x30, 0x77, 9);
        rig.trace.Clear();
        Late();
        EXPECT_EQ(At(0x30, 9), c.nvs30to38) << model::Hex(c.index) << " " << model::Hex(c.data);
        EXPECT_EQ(rig.trace.Count("CpuIo2.Read"), c.reads);
        EXPECT_EQ(rig.trace.Count("CpuIo2.Write 0x2E = 0x20"), c.writes);
    }
}

TEST_F(NvsPlatformTest, WithoutCpuIo2TheProbeIsNotMade) {
    rig.firmware.SetMissing({"cpu_io2"});
    InstallProtocols();
    ASSERT_EQ(Driver().CpuIo2, nullptr);
    // This answer would set 0x30..0x32 to 1 if the probe ran.
    rig.hardware.SetSuperIo(0x00, 0xEA);
    Late();
    EXPECT_FALSE(rig.trace.Has("CpuIo2."));
    EXPECT_EQ(At(0x30, 5), Bytes({0, 0, 0, 0, 0}));
}

TEST_F(NvsPlatformTest, PciByteBySeries) {
    InstallProtocols();
    // The vendor id makes function 0:23.0 count as present. The two bytes differ, so the result
    // tells which register was read: 0x96 for H, 0x93 for LP.
    rig.hardware.SetPci16(0, 23, 0, 0, 0x1234);
    rig.hardware.SetPci8(0, 23, 0, 0x93, 0xAB);
    rig.hardware.SetPci8(0, 23, 0, 0x96, 0xCD);
    Sc()[0x15] = 1;
    Module().Chipset.Series = CHIPSET_SERIES_H;
    Late();
    EXPECT_EQ(nvs[0x2B2], 0xCD);
    Module().Chipset.Series = CHIPSET_SERIES_LP;
    rig.trace.Clear();
    Late();
    // 0xAB arrives as 0x0B, without its upper four bits, whereas the H byte 0xCD is stored whole.
    EXPECT_EQ(nvs[0x2B2], 0x0B);
    // The vendor id once, then the one byte of the series.
    EXPECT_EQ(rig.trace.Count("Pci.Read16 0:23.0 r=0x0 "), 1u);
    EXPECT_EQ(rig.trace.Count("Pci.Read8 0:23.0 r=0x93 "), 1u);
    EXPECT_LT(rig.trace.IndexOf("Pci.Read16 0:23.0 r=0x0 "),
              rig.trace.IndexOf("Pci.Read8 0:23.0 r=0x93 "));

    nvs[0x2B2] = 0;
    Sc()[0x15] = 0;
    rig.trace.Clear();
    Late();
    EXPECT_FALSE(rig.trace.Has("Pci.Read16 0:23.0 r=0x0 "));
    EXPECT_EQ(nvs[0x2B2], 0);
}

TEST_F(NvsPlatformTest, PciByteNotWrittenWhenTheFunctionIsAbsent) {
    InstallProtocols();
    // The setup byte asks for the step, but the model has no vendor id for the function, so the
    // fill stops before the byte read.
    Sc()[0x15] = 1;
    Module().Chipset.Series = CHIPSET_SERIES_H;
    Late();
    EXPECT_EQ(nvs[0x2B2], 0);
    EXPECT_EQ(rig.trace.Count("Pci.Read8"), 0u);
}

TEST_F(NvsPlatformTest, PcdRowsGoToTheirFieldsAtTheirWidths) {
    // Each token's value ends in the token's own low byte, which is unique in this range, and has
    // different bytes above it. A field thus shows both its token and its width: token 0x106 read
    // as 32 bits gives 0x05060706. The OR with 0x100 changes nothing, since 0x07 already has that
    // bit.
    for (UINTN token = 0xEF; token <= 0x143; ++token) {
        rig.firmware.SetPcd(token, 0x0102030405060700ull | token);
    }
    rig.firmware.SetPcd(0xD0, 0);
    InstallProtocols();
    Late();
    EXPECT_EQ(nvs[0x669], 1); // GetBool
    EXPECT_EQ(At(0x66C, 3), Bytes({1, 1, 1}));
    EXPECT_EQ(At(0x673, 2), Bytes({0xFA, 0xFB}));
    EXPECT_EQ(nvs[0x67D], 1);
    EXPECT_EQ(Read32(nvs, 0x67F), 0x05060706u);
    EXPECT_EQ(At(0x683, 7), Bytes({1, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(Read32(nvs, 0x691), 0x05060715u);
    EXPECT_EQ(Read64(nvs, 0x3E7), 0x0102030405060719ull);
    EXPECT_EQ(Read64(nvs, 0x406), 0x010203040506071Bull);
    EXPECT_EQ(At(0x3F0, 1), Bytes({0x1C}));
    EXPECT_EQ(At(0x3F5, 1), Bytes({0x1D}));
    EXPECT_EQ(nvs[0x392], 0x23);
    EXPECT_EQ(Read32(nvs, 0x413), 0x05060726u);
    EXPECT_EQ(Read32(nvs, 0x42D), 0x0506072Fu);
    EXPECT_EQ(At(0x70B, 3), Bytes({0x29, 0x2A, 1}));
    EXPECT_EQ(Read32(nvs, 0x6C6), 0x0506073Bu);
    EXPECT_EQ(Read32(nvs, 0x6B9), 0x05060742u);
    EXPECT_EQ(nvs[0x71E], 1);
    EXPECT_EQ(nvs[0x25], 14);
    EXPECT_EQ(nvs[0x21E], 1);
    EXPECT_TRUE(rig.trace.Has("Pcd.Get64 0x11A"));
    EXPECT_TRUE(rig.trace.Has("Pcd.GetBool 0x131"));
}

TEST_F(NvsPlatformTest, PcdGatedSetupFields) {
    struct Case {
        bool token;
        UINTN gate;
        UINTN field;
        UINTN source;
        bool copiedWhenTrue;
    };
    // Tokens 0x139 and 0x13C copy the setup byte when false, 0x130 when true; otherwise the field
    // becomes 0. True runs before false, so for 0x130 the second case finds the copied byte still
    // there and passes only if the fill overwrites it with 0.
    const Case cases[] = {
        {true, 0x139, 0x384, 0x28C, false}, {false, 0x139, 0x384, 0x28C, false},
        {true, 0x13C, 0x21F, 0x2B8, false}, {false, 0x13C, 0x21F, 0x2B8, false},
        {true, 0x130, 0x40E, 0x453, true},  {false, 0x130, 0x40E, 0x453, true},
    };
    InstallProtocols();
    for (const Case& c : cases) {
        rig.firmware.SetPcd(c.gate, c.token);
        Late();
        bool copied = c.token == c.copiedWhenTrue;
        EXPECT_EQ(nvs[c.field], copied ? Sc()[c.source] : 0) << model::Hex(c.gate) << c.token;
    }
}

TEST_F(NvsPlatformTest, MemoryDwordsOnlyWhenToken0xD0IsSet) {
    rig.firmware.SetPcd(0xCF, 0xFED10000);
    rig.hardware.SetMmio32(0xFED10000, 0x11223344);
    rig.hardware.SetMmio32(0xFED1000C, 0x55667788);
    InstallProtocols();
    Late();
    EXPECT_FALSE(rig.trace.Has("Mmio.Read32"));
    EXPECT_EQ(At(0x6BE, 8), std::vector<uint8_t>(8, 0));

    // The low byte of 0x100 is 0, so a gate that looked at only eight bits would stay closed.
    // Token 0xCF gives the address of the first dword; the second lies 0x0C above it.
    rig.firmware.SetPcd(0xD0, 0x100);
    Late();
    EXPECT_EQ(Read32(nvs, 0x6BE), 0x11223344u);
    EXPECT_EQ(Read32(nvs, 0x6C2), 0x55667788u);
}

TEST_F(NvsPlatformTest, Token0x11EGatesTwoFields) {
    rig.firmware.SetPcd(0x11F, 0x42);
    InstallProtocols();
    Late();
    EXPECT_EQ(nvs[0x3FF], 0);
    EXPECT_EQ(nvs[0x404], 0);
    // While 0x11E is 0, token 0x11F is not even read. Once set, 0x11E is both the gate and the
    // value stored in 0x3FF.
    EXPECT_FALSE(rig.trace.Has("Pcd.Get8 0x11F"));

    rig.firmware.SetPcd(0x11E, 0x24);
    Late();
    EXPECT_EQ(nvs[0x3FF], 0x24);
    EXPECT_EQ(nvs[0x404], 0x42);
}

TEST_F(NvsPlatformTest, WithoutThePcdProtocolItsFieldsAreLeftAsTheyWere) {
    rig.firmware.SetMissing({"pcd"});
    InstallProtocols();
    for (UINTN offset : {0x384, 0x21F, 0x40E, 0x3FF, 0x669, 0x71E, 0x6BE}) {
        nvs[offset] = 0xEE;
    }
    // Field 0x384 takes this byte when token 0x139 is false. Treating the missing protocol as a
    // false token would put 0x5C there instead of leaving 0xEE.
    Sc()[0x28C] = 0x5C;
    Late();
    for (UINTN offset : {0x384, 0x21F, 0x40E, 0x3FF, 0x669, 0x71E, 0x6BE}) {
        EXPECT_EQ(nvs[offset], 0xEE) << model::Hex(offset);
    }
    EXPECT_EQ(nvs[0x25], 14);
    EXPECT_EQ(nvs[0x21E], 1);
    EXPECT_FALSE(rig.trace.Has("Mmio."));
    // InstallProtocols cleared the trace, so this is the one lookup made by Late itself; it is not
    // repeated for each field.
    EXPECT_EQ(rig.trace.Count("LocateProtocol"), 1u);
}

// The GPIO step depends on the chipset, so LP generation 1 is set as a combination on which the
// pad is valid. Token 0x13A must also be true before the step touches memory.
class NvsGpioStepTest : public NvsPlatformTest {
protected:
    void SetUp() override {
        NvsPlatformTest::SetUp();
        Module().Chipset.Series = CHIPSET_SERIES_LP;
        Module().Chipset.Generation = CHIPSET_GENERATION_1;
    }
    static constexpr UINT64 OWNERSHIP = PrivateRegisterAddress(0xAF, 0x28);
};

TEST_F(NvsGpioStepTest, DrivesThePadHighWhenTheFirmwareOwnsIt) {
    rig.firmware.SetPcd(0x13A, 1);
    // All other bits are set, so the pad counts as owned by the firmware only if bits 21..20 are
    // masked out correctly.
    rig.hardware.SetMmio32(OWNERSHIP, 0xFFCFFFFF); // bits 21..20: owner 0
    InstallProtocols();
    Late();
    EXPECT_TRUE(rig.trace.Has("Mmio.Read32 " + model::Hex(OWNERSHIP)));
    EXPECT_EQ(rig.hardware.MmioWrites().size(), 1u);
}

TEST_F(NvsGpioStepTest, LeavesAPadOfAnotherOwnerAlone) {
    rig.firmware.SetPcd(0x13A, 1);
    rig.hardware.SetMmio32(OWNERSHIP, 0x00100000); // owner 1
    InstallProtocols();
    Late();
    EXPECT_TRUE(rig.trace.Has("Mmio.Read32 " + model::Hex(OWNERSHIP)));
    EXPECT_TRUE(rig.hardware.MmioWrites().empty());
}

TEST_F(NvsGpioStepTest, MakesNoGpioAccessWithTheTokenFalseOrOnTheHSeries) {
    InstallProtocols();
    Late();
    EXPECT_FALSE(rig.trace.Has("Mmio."));

    rig.firmware.SetPcd(0x13A, 1);
    Module().Chipset.Series = CHIPSET_SERIES_H; // the pad is not valid there
    Late();
    EXPECT_FALSE(rig.trace.Has("Mmio."));
}

} // namespace

namespace {

// This test uses a bare rig, because the entry point must allocate, fill and publish the area by
// itself. The checks take values from each fill: 0x36E from the configuration, 0x27, 0x61, 0x290
// and 0x668 from the early fill, and 0x30, 0x66A and 0x25 from the late one.
TEST(NvsStartUp, TheStartUpSequenceLeavesAllThreeFillsInThePublishedArea) {
    testing_support::Rig rig;
    std::vector<uint8_t> record(PLATFORM_INFO_SIZE, 0);
    record[0x03] = 0x33;
    record[0xDA] = 0xDA;
    rig.firmware.SetHobList(model::HobListBuilder().AddGuid(PLATFORM_INFO_HOB_GUID, record).End());
    rig.firmware.SetProcessors(std::vector<model::FirmwareModel::Processor>(6), 0);
    rig.firmware.SetPcd(0x124, 0x5A);
    rig.hardware.SetSuperIo(0x00, 0xEA);
    rig.hardware.SetCpuSignature(0x906A3);
    rig.firmware.InstallPlatformProtocols();
    ASSERT_EQ(rig.RunEntry(), EFI_SUCCESS);

    auto* protocol = static_cast<GlobalNvsProtocol*>(
        rig.firmware.InstalledInterface(GLOBAL_NVS_AREA_PROTOCOL_GUID));
    ASSERT_NE(protocol, nullptr);
    // The protocol publishes a physical address, which has to be translated into the model's
    // memory before it can be read.
    const UINT8* nvs =
        static_cast<const UINT8*>(rig.firmware.PhysToPtr(protocol->Area, GLOBAL_NVS_AREA_SIZE));
    ASSERT_NE(nvs, nullptr);
    EXPECT_EQ(Read16(nvs, 0x36E), 16720); // a default that no gated group replaced
    EXPECT_EQ(nvs[0x27], 6);
    EXPECT_EQ(Read32(nvs, 0x61), 0x906A3u);
    EXPECT_EQ(nvs[0x290], 0x33);
    EXPECT_EQ(nvs[0x668], 0xDA);
    EXPECT_EQ(nvs[0x30], 1);
    EXPECT_EQ(nvs[0x66A], 0x5A);
    EXPECT_EQ(nvs[0x25], 14);
}

} // namespace
