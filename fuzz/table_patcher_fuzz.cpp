// One RAW section of any size and content through the storage loader: the patcher dispatches on
// whatever signature it carries, its Length need not match the section, and every table the loader
// installs must lie inside the section, and the loader acts on the decision it recorded. Then the
// board xHCI walk over the same section.
//
// Input: a 12-byte platform description, then the section.
//   u32 CPUID leaf 1 EAX, u8 ChipsetConfig[0x1C], u8 PlatformInfo[0x02], u8 PlatformInfo[0x08],
//   u16 board id, u8 sideband HPET byte, u8 switches, u8 tokens
#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "driver/core/platform_info.h"
#include "fuzz/fuzz_support.h"

using fuzzing::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    uint32_t cpuSignature = input.U32();
    uint8_t hpetEnable = input.U8();
    uint8_t idForm = input.U8();
    uint8_t idSuffix = input.U8();
    uint16_t boardId = input.U16();
    uint8_t sidebandHpet = input.U8();
    uint8_t switches = input.U8();
    uint8_t tokens = input.U8();
    std::vector<uint8_t> section = input.Rest();

    fuzzing::FuzzRig rig;
    rig.hardware.SetCpuSignature(cpuSignature);
    rig.hardware.SetPci8(0, 31, 1, SIDEBAND_HPET_CONFIG, sidebandHpet);
    rig.firmware.SetProcessors({{0, 0, 0, 0, true}, {2, 0, 1, 0, true}, {1, 0, 0, 1, false}}, 0);
    rig.firmware.SetPcd(PCD_THERMAL_TABLE_MTQ, tokens & 1);
    for (UINTN token = 306; token <= 312; ++token) {
        rig.firmware.SetPcd(token, (tokens >> (token - 305)) & 1);
    }
    if (section.size() >= ACPI_HEADER_OEM_TABLE_ID + 8) {
        rig.firmware.SetPcd(PCD_BOARD_XHCI_SSDT_ID,
                            Read64(section.data(), ACPI_HEADER_OEM_TABLE_ID));
    }
    rig.firmware.AddFirmwareVolume({{model::GuidText(ACPI_TABLE_STORAGE_FILE2_GUID), {section}}});
    if ((switches & 0x80) != 0) {
        rig.firmware.SetMissing({"mp_services"});
    }
    rig.firmware.InstallPlatformProtocols();
    rig.Attach();

    ConfigState& config = Module().Config;
    config.ChipsetConfig[CHIPSET_CONFIG_HPET_ENABLE] = hpetEnable;
    for (size_t i = 0; i < 3; ++i) {
        config.SystemConfig[SYSTEM_CONFIG_ACTIVE_COOLING + i] = (switches >> i) & 1;
    }
    config.SystemConfig[SYSTEM_CONFIG_LOW_POWER_S0_IDLE] = (switches >> 3) & 1;
    config.SystemConfig[SYSTEM_CONFIG_RTD3] = (switches >> 4) & 3;
    std::vector<uint8_t> platformInfo(PLATFORM_INFO_SIZE, 0);
    platformInfo[PLATFORM_INFO_OEM_TABLE_ID_FORM] = idForm;
    platformInfo[PLATFORM_INFO_OEM_TABLE_ID_SUFFIX] = idSuffix;
    Write16(platformInfo.data(), PLATFORM_INFO_BOARD_ID, boardId);
    if ((switches & 0x40) == 0) {
        Driver().PlatformInfo = platformInfo.data();
    }

    InstallStorageFileTables(&ACPI_TABLE_STORAGE_FILE2_GUID);
    InstallBoardXhciSsdt();

    for (const model::InstalledTable& table : rig.firmware.InstalledTables()) {
        if (table.length < ACPI_HEADER_SIZE || table.length > section.size()) {
            fuzzing::Finding("installed " + std::to_string(table.length) + " bytes from a " +
                             std::to_string(section.size()) + "-byte section");
        }
    }
    // The recorded decision is the one the loader acted on: a table is handed to the ACPI Table
    // protocol exactly when its recorded mask is not NONE.
    for (const model::FirmwareModel::SectionRead& read : rig.firmware.SectionsRead()) {
        bool admitted = read.decision && read.decision->Version != EFI_ACPI_TABLE_VERSION_NONE;
        if (read.installCalled != admitted ||
            (read.decision && read.decision->InputCount > TABLE_DECISION_INPUTS)) {
            fuzzing::Finding(read.source + ": install " +
                             (read.installCalled ? "called" : "not called") +
                             " against its recorded decision");
        }
    }
    rig.CheckPool();
    return 0;
}
