// The cached ACPI protocols and the FADT copy taken from the installed tables.
#include "tests/test_support.h"

#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"

using testing_support::Rig;

namespace {

// Checks how GetFadtCopy finds the FADT among the tables the simulated firmware has installed and
// hands back a pool copy with its table key. Each test installs tables or makes a service fail
// first, then calls Start to install the protocols and attach the driver, and only then asks for
// the copy. Table gives every byte outside the signature and Length one fill value, so a test can
// tell from the copy's last byte which table it came from. A successful copy belongs to the
// caller, who frees it.
std::vector<uint8_t> Table(const char* signature, uint32_t length, uint8_t fill = 0) {
    std::vector<uint8_t> table(length, fill);
    CopyBytes(table.data(), signature, 4);
    Write32(table.data(), ACPI_HEADER_LENGTH, length);
    return table;
}

class AcpiProtocolsTest : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& missing = {}) {
        rig.firmware.SetMissing(missing);
        rig.firmware.InstallPlatformProtocols();
        rig.Attach();
    }
    Rig rig;
};

TEST_F(AcpiProtocolsTest, CopiesTheFirstFadtInIndexOrderAndCachesBothProtocols) {
    rig.firmware.PreinstallTable(Table("APIC", 44), "preinstalled#0");
    rig.firmware.PreinstallTable(Table("FACP", 276, 0x11), "preinstalled#1");
    rig.firmware.PreinstallTable(Table("FACP", 244, 0x22), "preinstalled#2");
    Start();
    MutableByteView copy;
    UINTN key = 0;
    ASSERT_EQ(GetFadtCopy(&copy, &key), EFI_SUCCESS);
    ASSERT_NE(copy.Data(), nullptr);
    EXPECT_NE(Module().Acpi.SdtProtocol, nullptr);
    EXPECT_NE(Module().Acpi.TableProtocol, nullptr);
    EXPECT_EQ(key, rig.firmware.InstalledTables()[1].key);
    EXPECT_EQ(copy.Length(), 276u);
    EXPECT_EQ(copy.Read8(275), 0x11);
    EXPECT_EQ(rig.firmware.OutstandingPool().begin()->second.bytes.size(), 276u);
    Firmware().FreePool(copy.Data());
    // A second call uses the cached protocols.
    EXPECT_EQ(GetFadtCopy(&copy, &key), EFI_SUCCESS);
    EXPECT_EQ(rig.trace.Count("LocateProtocol acpi_sdt"), 1u);
    Firmware().FreePool(copy.Data());
}

TEST_F(AcpiProtocolsTest, NoFadtIsNotFoundAndNoSdtProtocolIsNotReady) {
    rig.firmware.PreinstallTable(Table("APIC", 44), "preinstalled#0");
    Start();
    MutableByteView copy(reinterpret_cast<UINT8*>(1), 1);
    UINTN key = 0;
    EXPECT_EQ(GetFadtCopy(&copy, &key), EFI_NOT_FOUND);
    EXPECT_EQ(copy.Data(), nullptr);

    Rig other;
    other.firmware.SetMissing({"acpi_sdt"});
    other.firmware.InstallPlatformProtocols();
    other.Attach();
    EXPECT_EQ(GetFadtCopy(&copy, &key), EFI_NOT_READY);
    EXPECT_EQ(copy.Data(), nullptr);
    EXPECT_EQ(Module().Acpi.SdtProtocol, nullptr);
    EXPECT_NE(Module().Acpi.TableProtocol, nullptr);
}

TEST_F(AcpiProtocolsTest, AFadtWhoseLengthRunsPastItsMemoryOrBelowTheHeaderIsPassedOver) {
    // Installed 44 bytes but claims 4096; then one that claims 8; then a sound one.
    std::vector<uint8_t> overlong = Table("FACP", 44);
    Write32(overlong.data(), ACPI_HEADER_LENGTH, 0x100000);
    rig.firmware.PreinstallTable(overlong, "preinstalled#0");
    std::vector<uint8_t> tiny = Table("FACP", 44);
    Write32(tiny.data(), ACPI_HEADER_LENGTH, 8);
    rig.firmware.PreinstallTable(tiny, "preinstalled#1");
    rig.firmware.PreinstallTable(Table("FACP", 116, 0x33), "preinstalled#2");
    Start();
    MutableByteView copy;
    UINTN key = 0;
    ASSERT_EQ(GetFadtCopy(&copy, &key), EFI_SUCCESS);
    ASSERT_NE(copy.Data(), nullptr);
    EXPECT_EQ(copy.Length(), 116u);
    EXPECT_EQ(copy.Read8(115), 0x33);
    Firmware().FreePool(copy.Data());
}

TEST_F(AcpiProtocolsTest, AFailedAllocationGivesANullCopyWithTheLookupStatus) {
    rig.firmware.PreinstallTable(Table("FACP", 116), "preinstalled#0");
    rig.firmware.failAllocatePool = [](UINTN) { return true; };
    Start();
    MutableByteView copy;
    UINTN key = 0;
    EXPECT_EQ(GetFadtCopy(&copy, &key), EFI_SUCCESS);
    EXPECT_EQ(copy.Data(), nullptr);
}

TEST_F(AcpiProtocolsTest, AnErrorOtherThanNotFoundEndsTheSearchWithThatStatus) {
    rig.firmware.PreinstallTable(Table("APIC", 44), "preinstalled#0");
    rig.firmware.PreinstallTable(Table("FACP", 116), "preinstalled#1");
    // Every index fails: without ending at the first error the search would never stop.
    rig.firmware.acpiGetTableStatus = [](UINTN) { return EFI_DEVICE_ERROR; };
    Start();
    MutableByteView copy;
    UINTN key = 0;
    EXPECT_EQ(GetFadtCopy(&copy, &key), EFI_DEVICE_ERROR);
    EXPECT_EQ(copy.Data(), nullptr);
    EXPECT_TRUE(rig.firmware.OutstandingPool().empty());
}

TEST_F(AcpiProtocolsTest, AServiceThatNeverEndsItsListEndsTheSearchAtTheIndexLimit) {
    rig.firmware.PreinstallTable(Table("APIC", 44), "preinstalled#0");
    // Every index yields the MADT and none answers EFI_NOT_FOUND.
    rig.firmware.acpiGetTableSource = [](UINTN) { return UINTN{0}; };
    Start();
    MutableByteView copy;
    UINTN key = 0;
    EXPECT_EQ(GetFadtCopy(&copy, &key), EFI_NOT_FOUND);
    EXPECT_EQ(copy.Data(), nullptr);
    EXPECT_EQ(rig.trace.Count("AcpiSdt.GetAcpiTable"), ACPI_TABLE_INDEX_LIMIT);
}

} // namespace
