// The configuration import from "Setup", "CpuSetup" and "ZoSetup" of any size (none, short,
// exactly the variable size, longer), with any read status, on any chipset; then the NVS fill that
// reads the records it produced.
//
// Input: u8 chipset selector, u8 revision id, u8 statuses (two bits per variable: as served,
// EFI_DEVICE_ERROR, a warning, EFI_BUFFER_TOO_SMALL), then per variable "Setup", "CpuSetup",
// "ZoSetup": u16 size (0xFFFF: no such variable) and its bytes.
#include "driver/config/config_records.h"
#include "driver/nvs/global_nvs_area.h"
#include "fuzz/fuzz_support.h"

using fuzzing::FuzzInput;

namespace {

constexpr EFI_STATUS WARNING_STATUS = 1; // EFI_WARN_UNKNOWN_GLYPH: not an error

struct VariableName {
    const char* name;
    const EFI_GUID* guid;
};
const VariableName VARIABLES[] = {
    {"Setup", &SETUP_VARIABLE_GUID},
    {"CpuSetup", &CPU_SETUP_VARIABLE_GUID},
    {"ZoSetup", &ZO_SETUP_VARIABLE_GUID},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    uint8_t chipset = input.U8();
    uint8_t revision = input.U8();
    uint8_t statuses = input.U8();

    fuzzing::FuzzRig rig;
    rig.hardware.SetPci16(0, 31, 0, 2, fuzzing::ChipsetDeviceId(chipset));
    rig.hardware.SetPci8(0, 31, 0, 8, revision);
    for (const VariableName& variable : VARIABLES) {
        uint16_t variableSize = input.U16();
        if (variableSize != 0xFFFF) {
            rig.firmware.SetVariable(variable.name, *variable.guid, input.Bytes(variableSize));
        }
    }
    rig.firmware.getVariableStatus = [statuses](const std::string& name, EFI_STATUS status) {
        for (size_t i = 0; i < 3; ++i) {
            if (name != VARIABLES[i].name) {
                continue;
            }
            switch ((statuses >> (2 * i)) & 3) {
            case 1:
                return EFI_DEVICE_ERROR;
            case 2:
                return status == EFI_SUCCESS ? WARNING_STATUS : status;
            case 3:
                return EFI_BUFFER_TOO_SMALL;
            default:
                return status;
            }
        }
        return status;
    };
    rig.firmware.InstallPlatformProtocols();
    rig.Attach();

    StartupRecords startup;
    ImportSetupConfiguration(startup);
    if (AllocateGlobalNvsArea(&Driver().NvsProtocol) == EFI_SUCCESS) {
        ConfigState& c = Module().Config;
        FillNvsFromConfiguration(GlobalNvsArea(), c.SystemConfig, startup.NorthConfig,
                                 startup.CpuConfig, c.ChipsetConfig, c.ZoConfig);
    }
    rig.CheckPool();
    return 0;
}
