// The MADT processor order: boot processor first, then the boot package's processors thread by
// thread and core by core; and the walk over the MADT's structures.
#include "tests/test_support.h"

#include "tests/acpi_fixtures.h"

using acpi_fixtures::Join;
using acpi_fixtures::Table;
using model::FirmwareModel;
using testing_support::Rig;

namespace {

// Builds small MADTs byte by byte, runs them through PatchAcpiTable on simulated firmware with a
// chosen processor list, and checks which processor each Processor Local APIC structure ends up
// describing. Madt puts the structures behind the fixed body, Run sets up the rig and patches, and
// LocalApics turns the result into Entry values that compare and print. The local APIC structures
// start out filled with 0xEE, so one the patcher skipped shows up in the comparison. The last test
// calls BuildProcessorOrder directly and looks at the list it leaves in Module().Acpi.
std::vector<uint8_t> LocalApic() {
    return {0, 8, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
}
std::vector<uint8_t> IoApic() {
    return {1, 12, 9, 0, 0, 0, 0xC0, 0xFE, 0, 0, 0, 0};
}
std::vector<uint8_t> LocalApicNmi() {
    return {4, 6, 0xFF, 5, 0, 1};
}

// A MADT: the local interrupt controller address and flags, then the structures.
std::vector<uint8_t> Madt(std::initializer_list<std::vector<uint8_t>> structures) {
    // These eight bytes follow the 36-byte header, so the first structure starts at offset 44,
    // from which the offsets in the tests count.
    std::vector<uint8_t> body = {0, 0, 0xE0, 0xFE, 1, 0, 0, 0};
    for (const auto& s : structures) {
        body.insert(body.end(), s.begin(), s.end());
    }
    return Table("APIC", body);
}

struct Entry {
    int uid, apicId;
    uint32_t flags;
    bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{" << e.uid << "," << e.apicId << "," << e.flags << "}";
}

// The Processor Local APIC structures, in table order.
std::vector<Entry> LocalApics(const std::vector<uint8_t>& madt) {
    std::vector<Entry> out;
    // Byte 1 of a structure is its length and gives the step to the next one; a length of 0 has to
    // end the loop, which would otherwise stand still.
    for (size_t at = 44; at + 2 <= madt.size() && madt[at + 1] != 0; at += madt[at + 1]) {
        if (madt[at] == 0) {
            out.push_back({madt[at + 2], madt[at + 3], Read32(madt.data(), at + 4)});
        }
    }
    return out;
}

class MadtOrderTest : public ::testing::Test {
protected:
    // Patches the MADT through the table patcher, as the loader would.
    std::vector<uint8_t> Run(std::vector<FirmwareModel::Processor> processors, size_t boot,
                             std::vector<uint8_t> madt) {
        // boot is an index into processors, not an APIC ID: with APIC IDs 4, 6, 0, 2 and boot 2,
        // the boot processor is APIC 0.
        rig.firmware.SetProcessors(std::move(processors), boot);
        rig.firmware.InstallPlatformProtocols();
        rig.Attach();
        TableDecision decision;
        PatchAcpiTable(madt.data(), madt.size(), &decision);
        EXPECT_EQ(decision.Version, 14u);
        // Pool taken while the order was built must be given back by the time the patcher returns.
        EXPECT_TRUE(rig.firmware.OutstandingPool().empty());
        return madt;
    }
    Rig rig;
};

FirmwareModel::Processor Cpu(uint32_t apic, uint32_t package, uint32_t core, uint32_t thread,
                             bool enabled = true) {
    return {apic, package, core, thread, enabled};
}

// Thread 0 of cores 0 and 1 is APIC 0 and 2, thread 1 is APIC 1 and 3, hence 0, 2, 1, 3. The UIDs
// simply count the local APIC structures from 1, whatever lies between them.
TEST_F(MadtOrderTest, TwoCoresByTwoThreadsListFirstThreadsThenSecondThreads) {
    std::vector<uint8_t> madt =
        Run({Cpu(0, 0, 0, 0), Cpu(1, 0, 0, 1), Cpu(2, 0, 1, 0), Cpu(3, 0, 1, 1)}, 0,
            Madt({IoApic(), LocalApic(), LocalApic(), LocalApicNmi(), LocalApic(), LocalApic()}));
    EXPECT_EQ(LocalApics(madt), (std::vector<Entry>{{1, 0, 1}, {2, 2, 1}, {3, 1, 1}, {4, 3, 1}}));
    // The other structures are untouched.
    EXPECT_EQ(std::vector<uint8_t>(madt.begin() + 44, madt.begin() + 56), IoApic());
    // The I/O APIC (12 bytes) and two local APICs (8 each) come first: 44 + 12 + 16 = 72.
    EXPECT_EQ(std::vector<uint8_t>(madt.begin() + 72, madt.begin() + 78), LocalApicNmi());
}

// Four processors meet six structures. After boot APIC 0, cores 1, 2 and 3 give APICs 4, 6 and 2;
// the two structures left over get APIC ID 0xFF and Flags 0, while their UIDs still count on.
TEST_F(MadtOrderTest, EntriesBeyondTheProcessorCountAreMarkedNotPresent) {
    std::vector<uint8_t> madt =
        Run({Cpu(4, 0, 1, 0), Cpu(6, 0, 2, 0), Cpu(0, 0, 0, 0), Cpu(2, 0, 3, 0, false)}, 2,
            Madt({LocalApic(), LocalApic(), LocalApic(), LocalApic(), LocalApic(), LocalApic()}));
    // The disabled processor keeps its place with Flags 0.
    EXPECT_EQ(LocalApics(madt),
              (std::vector<Entry>{
                  {1, 0, 1}, {2, 4, 1}, {3, 6, 1}, {4, 2, 0}, {5, 0xFF, 0}, {6, 0xFF, 0}}));
}

TEST_F(MadtOrderTest, BootProcessorAlwaysEnabledAndOtherPackagesLeaveTheSlotAsTheListHeldIt) {
    // Cores 0, 2, 4 leave no gaps; the boot processor reports no enabled bit; APIC 9 sits in
    // package 1 and is not listed, so the fourth slot reads the list's untouched zero.
    std::vector<uint8_t> madt =
        Run({Cpu(9, 1, 0, 0), Cpu(1, 0, 0, 0, false), Cpu(5, 0, 2, 0), Cpu(7, 0, 4, 0)}, 1,
            Madt({LocalApic(), LocalApic(), LocalApic(), LocalApic()}));
    // The fourth slot shows APIC ID 0 rather than 0xFF because four processors were reported, so
    // the slot still lies within the count although only three were listed.
    EXPECT_EQ(LocalApics(madt), (std::vector<Entry>{{1, 1, 1}, {2, 5, 1}, {3, 7, 1}, {4, 0, 0}}));
}

TEST_F(MadtOrderTest, MoreThanEightProcessorsStayWithinTheArrays) {
    std::vector<FirmwareModel::Processor> cpus;
    for (uint32_t i = 0; i < 12; ++i) {
        cpus.push_back(Cpu(i, 0, i, 0));
    }
    std::vector<uint8_t> madt = Madt({});
    for (int i = 0; i < 12; ++i) {
        std::vector<uint8_t> s = LocalApic();
        madt.insert(madt.end(), s.begin(), s.end());
    }
    // The structures were appended after the table was built, so Length must be raised to cover
    // them: 44 + 12 * 8 = 140.
    Write32(madt.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(madt.size()));
    // The boot processor lies beyond the eighth: it still comes first.
    madt = Run(cpus, 10, madt);
    std::vector<Entry> entries = LocalApics(madt);
    ASSERT_EQ(entries.size(), 12u);
    EXPECT_EQ(entries[0], (Entry{1, 10, 1}));
    // Behind the boot processor come cores 0 to 6, so entry 1 holds APIC 0 and entry 7 holds APIC
    // 6.
    for (int k = 1; k < 8; ++k) {
        EXPECT_EQ(entries[k], (Entry{k + 1, k - 1, 1})) << k;
    }
    // The list ends at eight processors; the remaining structures are marked like those without a
    // processor.
    for (int k = 8; k < 12; ++k) {
        EXPECT_EQ(entries[k], (Entry{k + 1, 0xFF, 0})) << k;
    }
}

TEST_F(MadtOrderTest, MalformedStructuresEndTheWalkAndShortTablesAreLeftAlone) {
    std::vector<uint8_t> zeroLength = Madt({LocalApic(), {0, 0, 0, 0, 0, 0, 0, 0}, LocalApic()});
    // The second structure starts at 52 and claims 40 bytes, but the table ends at 56.
    std::vector<uint8_t> pastEnd = Madt({LocalApic(), {0, 40, 0xEE, 0xEE}});
    std::vector<uint8_t> tooShort = Madt({});
    tooShort.resize(40);
    Write32(tooShort.data(), ACPI_HEADER_LENGTH, 40);
    struct Case {
        const char* what;
        std::vector<uint8_t> madt;
        size_t rewritten; // structures rewritten from the start
    };
    for (const Case& c : {Case{"length 0", zeroLength, 1}, Case{"past the end", pastEnd, 1},
                          Case{"no room for structures", tooShort, 0}}) {
        Rig fresh;
        fresh.firmware.SetProcessors({Cpu(3, 0, 0, 0)}, 0);
        fresh.firmware.InstallPlatformProtocols();
        fresh.Attach();
        std::vector<uint8_t> madt = c.madt;
        TableDecision decision;
        PatchAcpiTable(madt.data(), madt.size(), &decision);
        // With one structure rewritten the comparison starts at 44 + 8 = 52, the malformed
        // structure itself, so that one and what follows must keep their bytes.
        for (size_t i = 44 + 8 * c.rewritten; i < madt.size(); ++i) {
            EXPECT_EQ(madt[i], c.madt[i]) << c.what << " byte " << i;
        }
        if (c.rewritten > 0) {
            // Offset 47 is the first structure's APIC ID (44 + 3), which shows that the walk did
            // its work before it met the malformed one.
            EXPECT_EQ(madt[47], 3) << c.what;
        }
    }
}

// The first call fills the list with APICs 5 and 6. The second finds other processors but gets no
// memory for their information, so it must fail before it overwrites an entry.
TEST_F(MadtOrderTest, AFailedInformationBufferKeepsTheEarlierList) {
    rig.firmware.SetProcessors({Cpu(5, 0, 0, 0), Cpu(6, 0, 1, 0)}, 0);
    rig.firmware.InstallPlatformProtocols();
    rig.Attach();
    void* mp = nullptr;
    ASSERT_EQ(Firmware().LocateProtocol(&EFI_MP_SERVICES_PROTOCOL_GUID, nullptr, &mp), EFI_SUCCESS);
    ASSERT_EQ(BuildProcessorOrder(mp, 2), EFI_SUCCESS);
    rig.firmware.failAllocatePool = [](UINTN) { return true; };
    rig.firmware.SetProcessors({Cpu(1, 0, 0, 0), Cpu(2, 0, 1, 0)}, 1);
    EXPECT_EQ(BuildProcessorOrder(mp, 2), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Module().Acpi.OrderedProcessorList[0].ApicId, 5);
    EXPECT_EQ(Module().Acpi.OrderedProcessorList[1].ApicId, 6);
}

} // namespace
