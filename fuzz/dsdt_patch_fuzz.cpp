// The in-place patch of an installed DSDT of any content, whose Length may be anything, behind a
// FADT that may be too short to name it; then every rule table over the same bytes, which must
// give what the plain every-position scan gives. Nothing may be written at or past the table's own
// Length.
//
// Input: u8 switches (bits 0-2: SystemConfig[0x2C5..0x2C7], bit 3: SystemConfig[0x15]),
// u8 flags (bit 0: keep the stored signature, bit 1: short FADT), u8 short FADT length, then the
// DSDT image (padded to a header).
#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "fuzz/fuzz_support.h"
#include "tests/rename_scan_reference.h"

using fuzzing::FuzzInput;

namespace {

constexpr size_t FADT_LENGTH = 276;

std::vector<uint8_t> Fadt(size_t length) {
    std::vector<uint8_t> fadt(length < ACPI_HEADER_SIZE ? ACPI_HEADER_SIZE : length, 0);
    CopyBytes(fadt.data(), "FACP", 4);
    Write32(fadt.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(fadt.size()));
    fadt[ACPI_HEADER_REVISION] = 6;
    return fadt;
}

void CheckTailUnchanged(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                        const char* what) {
    if (before != after) {
        fuzzing::Finding(std::string(what) + " wrote past the table's Length");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    uint8_t switches = input.U8();
    uint8_t flags = input.U8();
    uint8_t shortFadtLength = input.U8();
    std::vector<uint8_t> dsdt = input.Rest();
    if (dsdt.size() < ACPI_HEADER_SIZE) {
        dsdt.resize(ACPI_HEADER_SIZE, 0); // an installed table always has its header
    }
    if ((flags & 1) == 0) {
        CopyBytes(dsdt.data(), "DSDT", 4);
    }

    fuzzing::FuzzRig rig;
    rig.firmware.InstallPlatformProtocols();
    rig.firmware.PreinstallTable(Fadt((flags & 2) != 0 ? shortFadtLength : FADT_LENGTH),
                                 "preinstalled#0");
    rig.firmware.PreinstallTable(dsdt, "preinstalled#1");
    rig.Attach();
    Driver().NvsProtocol.Area = 0x7A5B1000;
    UINT8* systemConfig = Module().Config.SystemConfig;
    for (size_t i = 0; i < 3; ++i) {
        systemConfig[0x2C5 + i] = (switches >> i) & 1;
    }
    systemConfig[0x15] = (switches >> 3) & 1;

    uint64_t address = rig.firmware.InstalledTables()[1].address;
    uint32_t length = Read32(dsdt.data(), ACPI_HEADER_LENGTH);
    std::vector<uint8_t> tailBefore = fuzzing::RegionTail(rig.firmware, address, length);
    PatchInstalledDsdt();
    CheckTailUnchanged(tailBefore, fuzzing::RegionTail(rig.firmware, address, length),
                       "the DSDT patch");

    // Each rule table's scan over a buffer that ends exactly at the table's Length, so that a
    // read past it is caught however far the scan looks ahead.
    if (length >= ACPI_HEADER_SIZE && length <= dsdt.size()) {
        for (const RenameRuleTable* rules :
             {&DSDT_RENAME_RULES, &THERMAL_MTQ_RENAME_RULES, &THERMAL_GHX_RENAME_RULES}) {
            std::vector<uint8_t> table(dsdt.begin(), dsdt.begin() + length);
            std::vector<uint8_t> plain = table;
            ApplyRenameRules(MutableByteView(table.data(), table.size()), *rules);
            rename_reference::ApplyRenameRulesPlain(plain.data(), *rules);
            if (table != plain) {
                fuzzing::Finding("the rename scan and the plain scan disagree");
            }
        }
    }
    rig.CheckPool();
    return 0;
}
