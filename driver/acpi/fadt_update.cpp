// The End-of-DXE FADT update: every installed FADT is changed in place from the configuration,
// the chipset identity and the platform policy, and at most one FADT of revision 2 and one of
// any other revision are handed back to the ACPI Table protocol.
#include "driver/acpi/acpi_state.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/chipset/chipset_identity.h"
#include "driver/config/config_records.h"
#include "driver/config/system_config.h"
#include "driver/core/byte_view.h"
#include "driver/core/driver_state.h"
#include "driver/core/efi_guids.h"
#include "driver/core/firmware_services.h"

namespace {

constexpr UINT8 FADT_REVISION_2 = 2;
constexpr UINT8 FADT_REVISION_5 = 5;
constexpr UINT16 POLICY_P_LVL3_LAT = 57;
constexpr UINTN POLICY_BLOCK_FLAGS = 1;
constexpr UINT8 POLICY_FLAG_P_LVL3_LAT = 1u << 3;
constexpr UINTN POLICY_BLOCK_SIZE = 2; // as far as its one reader goes

// The walk gives up after ACPI_TABLE_INDEX_LIMIT indices in one pass, so a service that never
// answers EFI_NOT_FOUND (one that keeps yielding FADTs, say) cannot hold the End-of-DXE handler
// forever. Marks are set at most twice, so at most three passes run.
constexpr UINTN FADT_WALK_INDEX_LIMIT = ACPI_TABLE_INDEX_LIMIT;

// Revision 5 register access sizes (ACPI 6.5, 5.2.3.2: 1 byte, 2 word, 3 dword).
struct AccessSizeRow {
    UINTN Register;
    UINT8 AccessSize;
};
constexpr AccessSizeRow REVISION_5_ACCESS_SIZES[] = {
    {FADT_RESET_REG, 1},      {FADT_X_PM1A_EVT_BLK, 2}, {FADT_X_PM1B_EVT_BLK, 2},
    {FADT_X_PM1A_CNT_BLK, 2}, {FADT_X_PM1B_CNT_BLK, 2}, {FADT_X_PM2_CNT_BLK, 1},
    {FADT_X_PM_TMR_BLK, 3},   {FADT_X_GPE0_BLK, 1},     {FADT_X_GPE1_BLK, 1},
};

// The two sleep registers: 8-bit system I/O registers at PM1a_EVT_BLK plus an offset.
struct SleepRegisterRow {
    UINTN Register;
    UINT32 PortOffset;
};
constexpr SleepRegisterRow REVISION_5_SLEEP_REGISTERS[] = {
    {FADT_SLEEP_CONTROL_REG, 4},
    {FADT_SLEEP_STATUS_REG, 0},
};

// Every field is written only when the table's own Length holds it (the view ends there): an
// older, shorter FADT simply lacks the fields it has no room for. Where a change reads more than
// the table, or writes a group of fields, the view is asked first.

bool AspmControlsDisabled(ByteView systemConfig) {
    if (systemConfig.Read8(SYSTEM_CONFIG_ASPM_A) == 0 ||
        systemConfig.Read8(SYSTEM_CONFIG_ASPM_B) == 0) {
        return true;
    }
    if (systemConfig.Read8(SYSTEM_CONFIG_ASPM_B) != 2 ||
        GetChipsetGeneration() != CHIPSET_GENERATION_1) {
        return false;
    }
    UINT32 stepping = GetChipsetStepping();
    return GetChipsetSeries() == CHIPSET_SERIES_LP ? stepping < 0x25 : stepping < 3;
}

bool PolicyAsksForLvl3Latency() {
    void* policy = nullptr;
    if (EFI_ERROR(Firmware().LocateProtocol(&PLATFORM_POLICY_PROTOCOL_GUID, nullptr, &policy)) ||
        policy == nullptr) {
        return false;
    }
    // The interface's first field points at the policy block.
    UINT64 block = ByteView(static_cast<const UINT8*>(policy), sizeof(UINT64)).Read64(0);
    ByteView flags(reinterpret_cast<const UINT8*>(static_cast<UINTN>(block)), POLICY_BLOCK_SIZE);
    return (flags.Read8(POLICY_BLOCK_FLAGS) & POLICY_FLAG_P_LVL3_LAT) != 0;
}

void WriteRevision5Fields(MutableByteView fadt) {
    for (const AccessSizeRow& row : REVISION_5_ACCESS_SIZES) {
        fadt.Write8(row.Register + GAS_ACCESS_SIZE, row.AccessSize);
    }
    for (const SleepRegisterRow& row : REVISION_5_SLEEP_REGISTERS) {
        // The whole register or none of it, written through the one check of its extent.
        UINT8* gas = fadt.At(row.Register, GAS_SIZE);
        if (gas == nullptr) {
            continue;
        }
        // The sum is formed in 32 bits, as the port block field is.
        UINT32 port = fadt.Read32(FADT_PM1A_EVT_BLK) + row.PortOffset;
        Write8(gas, GAS_ADDRESS_SPACE_ID, GAS_SPACE_SYSTEM_IO);
        Write8(gas, GAS_REGISTER_BIT_WIDTH, 8);
        Write8(gas, GAS_REGISTER_BIT_OFFSET, 0);
        Write8(gas, GAS_ACCESS_SIZE, 3);
        Write64(gas, GAS_ADDRESS, port);
    }
}

// Applying the changes twice gives the same table, so a FADT met again after a restart may
// simply be changed again.
void ApplyFadtChanges(MutableByteView fadt) {
    ByteView systemConfig(Config().SystemConfig);
    if (fadt.Holds(FADT_IAPC_BOOT_ARCH, 2) && AspmControlsDisabled(systemConfig)) {
        fadt.Write16(FADT_IAPC_BOOT_ARCH,
                     fadt.Read16(FADT_IAPC_BOOT_ARCH) | FADT_IAPC_BOOT_ARCH_PCIE_ASPM_CONTROLS);
    }
    fadt.Write8(FADT_PREFERRED_PM_PROFILE, FADT_PM_PROFILE_DESKTOP);
    if (fadt.Holds(FADT_FLAGS, 4)) {
        UINT32 flags = fadt.Read32(FADT_FLAGS);
        UINT8 lowPowerIdle = systemConfig.Read8(SYSTEM_CONFIG_LOW_POWER_S0_IDLE);
        if (lowPowerIdle != 0) {
            flags = (flags & ~FADT_FLAG_DCK_CAP) | FADT_FLAG_LOW_POWER_S0_IDLE_CAPABLE;
        } else {
            flags &= ~FADT_FLAG_LOW_POWER_S0_IDLE_CAPABLE;
        }
        if (lowPowerIdle == 1 && systemConfig.Read8(SYSTEM_CONFIG_POWER_BUTTON) == 1) {
            flags |= FADT_FLAG_PWR_BUTTON;
        } else {
            flags &= ~FADT_FLAG_PWR_BUTTON;
        }
        fadt.Write32(FADT_FLAGS, flags);
    }
    if (fadt.Read8(ACPI_HEADER_REVISION) == FADT_REVISION_5) {
        WriteRevision5Fields(fadt);
    }
    if (fadt.Holds(FADT_P_LVL3_LAT, 2) && PolicyAsksForLvl3Latency()) {
        fadt.Write16(FADT_P_LVL3_LAT, POLICY_P_LVL3_LAT);
    }
}

} // namespace

EFI_STATUS UpdateFadt() {
    LocateAcpiProtocols();
    const AcpiState& acpi = Acpi();
    if (acpi.SdtProtocol == nullptr) {
        return EFI_SUCCESS; // no way to find the installed tables
    }
    bool revision2Reinstalled = false;
    bool otherReinstalled = false;
    UINTN index = 0;
    while (index < FADT_WALK_INDEX_LIMIT) {
        EFI_PHYSICAL_ADDRESS address = 0;
        EFI_ACPI_TABLE_VERSION version = 0;
        UINTN key = 0;
        EFI_STATUS status =
            Firmware().AcpiGetTable(acpi.SdtProtocol, index, &address, &version, &key);
        // EFI_NOT_FOUND is the normal end of the list. Any other error delivers no table and
        // gives no reason to expect that the next index fares better, so it ends the walk too.
        if (EFI_ERROR(status)) {
            return EFI_SUCCESS;
        }
        MutableByteView fadt = MapAcpiTable(address);
        if (fadt.Read32(ACPI_HEADER_SIGNATURE) != FourCc("FACP")) {
            ++index;
            continue;
        }
        ApplyFadtChanges(fadt);
        // A FADT that is not reinstalled below (a second one of a class already handed back)
        // still carries the changes in place; its checksum must follow them.
        SetAcpiChecksum(fadt.Data(), fadt.Length());

        bool& reinstalled = fadt.Read8(ACPI_HEADER_REVISION) == FADT_REVISION_2
                                ? revision2Reinstalled
                                : otherReinstalled;
        if (reinstalled) {
            ++index;
        } else {
            reinstalled = true;
            // Without the ACPI Table protocol the in-place changes are all there is; the walk
            // goes on as if the table had been handed back.
            if (acpi.TableProtocol != nullptr) {
                UINTN newKey = key;
                Firmware().AcpiInstallTable(acpi.TableProtocol, fadt.Data(), fadt.Length(),
                                            &newKey);
            }
            index = 0;
        }
        if (revision2Reinstalled && otherReinstalled) {
            return EFI_SUCCESS;
        }
    }
    return EFI_SUCCESS;
}
