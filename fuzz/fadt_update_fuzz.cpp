// The End-of-DXE handler over any installed tables: the FADT update walks them (FADTs of any
// revision and length, Lengths that lie, a table service that never ends its list or fails at an
// index), then the serial-port flags and the FACS hardware signature. No field may be written at
// or past a table's own Length.
//
// Input: u8 SystemConfig[0x05], [0x06], [0x15], [0x2E]; u8 chipset selector, u8 revision id;
// u8 policy (bit 7: installed, its byte 1 = the low bits); u8 walk (bits 0-1: mode, bit 4: no
// ACPI Table protocol, bit 5: no ACPI SDT protocol); u8 index; u8 PCI I/O functions; then tables,
// each u16 size, u8 flags (bit 0: "FACP", bit 1: Length = size, bit 2: "FACS"), size bytes.
#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "driver/events/end_of_dxe.h"
#include "driver/nvs/global_nvs_area.h"
#include "fuzz/fuzz_support.h"

using fuzzing::FuzzInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    uint8_t settings[4];
    for (uint8_t& setting : settings) {
        setting = input.U8();
    }
    uint8_t chipset = input.U8();
    uint8_t revision = input.U8();
    uint8_t policy = input.U8();
    uint8_t walk = input.U8();
    uint8_t index = input.U8();
    uint8_t pciFunctions = input.U8();
    std::vector<std::vector<uint8_t>> tables;
    while (input.Left() > 0 && tables.size() < 16) {
        size_t tableSize = input.U16();
        uint8_t flags = input.U8();
        std::vector<uint8_t> table = input.Bytes(tableSize);
        table.resize(std::max<size_t>(table.size(), ACPI_HEADER_SIZE), 0);
        if ((flags & 1) != 0) {
            CopyBytes(table.data(), "FACP", 4);
        } else if ((flags & 4) != 0) {
            CopyBytes(table.data(), "FACS", 4);
        }
        if ((flags & 2) != 0) {
            Write32(table.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(table.size()));
        }
        tables.push_back(std::move(table));
    }

    fuzzing::FuzzRig rig;
    rig.hardware.SetPci16(0, 31, 0, 2, fuzzing::ChipsetDeviceId(chipset));
    rig.hardware.SetPci8(0, 31, 0, 8, revision);
    if ((policy & 0x80) != 0) {
        rig.firmware.SetPolicyByte1(policy & 0x7F);
    }
    std::vector<std::optional<uint32_t>> pci;
    for (uint8_t i = 0; i < pciFunctions % 5; ++i) {
        pci.push_back(((pciFunctions >> (3 + i)) & 1) != 0
                          ? std::nullopt
                          : std::optional<uint32_t>(0x4E10ACB0 + i));
    }
    rig.firmware.SetPciIoFunctions(pci);
    std::vector<std::string> missing;
    if ((walk & 0x10) != 0) {
        missing.push_back("acpi_table");
    }
    if ((walk & 0x20) != 0) {
        missing.push_back("acpi_sdt");
    }
    rig.firmware.SetMissing(missing);
    rig.firmware.InstallPlatformProtocols();
    for (size_t i = 0; i < tables.size(); ++i) {
        rig.firmware.PreinstallTable(tables[i], "preinstalled#" + std::to_string(i));
    }
    size_t count = tables.size();
    switch (walk & 3) {
    case 1: // every index yields the first table: the list never ends
        rig.firmware.acpiGetTableSource = [count](UINTN) { return count == 0 ? 1 : UINTN{0}; };
        break;
    case 2: // the list repeats itself
        rig.firmware.acpiGetTableSource = [count](UINTN i) { return count == 0 ? 1 : i % count; };
        break;
    case 3: // one index fails
        rig.firmware.acpiGetTableStatus = [index](UINTN i) {
            return i == index ? EFI_DEVICE_ERROR : EFI_SUCCESS;
        };
        break;
    default:
        break;
    }
    rig.firmware.SetVariable("PNP0501_0_NV", SERIAL_PORT_VARIABLE_GUID, {settings[0], 0, 0});

    rig.Attach();
    UINT8* systemConfig = Module().Config.SystemConfig;
    systemConfig[0x05] = settings[0];
    systemConfig[0x06] = settings[1];
    systemConfig[0x15] = settings[2];
    systemConfig[0x2E] = settings[3];
    AllocateGlobalNvsArea(&Driver().NvsProtocol);

    std::vector<std::vector<uint8_t>> tails;
    for (const model::InstalledTable& t : rig.firmware.InstalledTables()) {
        uint32_t length = Read32(rig.firmware.Memory().Map(t.address, 8), ACPI_HEADER_LENGTH);
        tails.push_back(fuzzing::RegionTail(rig.firmware, t.address, length));
    }
    OnEndOfDxe(nullptr, nullptr);
    for (size_t i = 0; i < tails.size(); ++i) {
        const model::InstalledTable& t = rig.firmware.InstalledTables()[i];
        uint32_t length = Read32(tables[i].data(), ACPI_HEADER_LENGTH);
        if (fuzzing::RegionTail(rig.firmware, t.address, length) != tails[i]) {
            fuzzing::Finding("table " + std::to_string(i) + " written past its Length " +
                             std::to_string(length));
        }
    }
    rig.CheckPool();
    return 0;
}
