// The layout rows of the ACPI structures: LayoutCloses refuses a gap, an overlap and a wrong end,
// so a row added at the wrong offset stops the build; and a byte is named by the field that
// holds it.
#include "tests/test_support.h"

#include "driver/acpi/acpi_tables.h"

namespace {

constexpr AcpiField WITH_GAP[] = {{0, 4, "A"}, {5, 4, "B"}};
constexpr AcpiField WITH_OVERLAP[] = {{0, 4, "A"}, {3, 4, "B"}};
constexpr AcpiField CLOSED[] = {{0, 4, "A"}, {4, 4, "B"}};
static_assert(!LayoutCloses(WITH_GAP, 0, 9));
static_assert(!LayoutCloses(WITH_OVERLAP, 0, 7));
static_assert(!LayoutCloses(CLOSED, 0, 9));
static_assert(!LayoutCloses(CLOSED, 1, 9));
static_assert(LayoutCloses(CLOSED, 0, 8));

TEST(AcpiLayouts, EveryByteOfAStructureIsNamedByTheFieldThatHoldsIt) {
    struct Case {
        const AcpiField* field;
        const char* name;
    };
    const Case cases[] = {
        {AcpiFieldAt(ACPI_HEADER_FIELDS, 17), "OEM Table ID"},
        {AcpiFieldAt(FADT_FIELDS, FADT_DSDT + 3), "DSDT"},
        {AcpiFieldAt(FADT_FIELDS, FADT_SIZE - 1), "Hypervisor Vendor Identity"},
        {AcpiFieldAt(FACS_FIELDS, FACS_HARDWARE_SIGNATURE), "Hardware Signature"},
        {AcpiFieldAt(HPET_FIELDS, HPET_BASE_ADDRESS + GAS_ADDRESS), "Base Address"},
        {AcpiFieldAt(MADT_LOCAL_APIC_FIELDS, MADT_LOCAL_APIC_ID), "APIC ID"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.field, nullptr) << c.name;
        EXPECT_STREQ(c.field->Name, c.name);
    }
    EXPECT_EQ(AcpiFieldAt(FADT_FIELDS, FADT_SIZE), nullptr);
    EXPECT_EQ(AcpiFieldAt(FADT_FIELDS, ACPI_HEADER_SIZE - 1), nullptr); // the header's own
}

TEST(AcpiLayouts, AWholeTableIsTheHeaderAndAllOfItsLength) {
    std::vector<uint8_t> table(64, 0);
    struct Case {
        uint32_t length;
        size_t buffer;
        bool whole;
    };
    const Case cases[] = {
        {64, 64, true}, {36, 64, true}, {65, 64, false}, {35, 64, false}, {36, 35, false},
    };
    for (const Case& c : cases) {
        Write32(table.data(), ACPI_HEADER_LENGTH, c.length);
        ByteView whole = WholeTable(ByteView(table.data(), c.buffer));
        EXPECT_EQ(whole.Length(), c.whole ? c.length : 0u)
            << "Length " << c.length << ", buffer " << c.buffer;
        EXPECT_EQ(whole.Data(), c.whole ? table.data() : nullptr);
    }
    EXPECT_EQ(WholeTable(ByteView(nullptr, 64)).Length(), 0u);
}

} // namespace
