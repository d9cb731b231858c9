#include "driver/config/config_records.h"
#include "driver/config/hook_lists.h"
#include "driver/core/bytes.h"
#include "driver/core/driver_state.h"
#include "driver/core/efi_guids.h"
#include "driver/core/firmware_services.h"

namespace {

constexpr CHAR16 ZO_SETUP_VARIABLE_NAME[] = u"ZoSetup";
constexpr CHAR16 CPU_SETUP_VARIABLE_NAME[] = u"CpuSetup";
constexpr CHAR16 SETUP_VARIABLE_NAME[] = u"Setup";

// Reads a variable into a SETUP_BUFFER_SIZE buffer, asking for SETUP_VARIABLE_SIZE bytes. The
// buffer is cleared first, so the bytes past a shorter variable are zero, and cleared again after
// a failed read, so that a failure never leaves part of an image behind. The size that comes back
// is not consulted: a warning status counts as a read.
EFI_STATUS ReadSetupVariable(const CHAR16* name, const EFI_GUID& guid, UINT8* buffer) {
    SetBytes(buffer, 0, SETUP_BUFFER_SIZE);
    UINTN size = SETUP_VARIABLE_SIZE;
    EFI_STATUS status = Firmware().GetVariable(name, &guid, nullptr, &size, buffer);
    if (EFI_ERROR(status)) {
        SetBytes(buffer, 0, SETUP_BUFFER_SIZE);
    }
    return status;
}

// Reads "Setup" under the list's own GUID and runs the list on the record, with the image as
// source or with none when the read failed.
void ConvertSetup(const ConfigHookList& list, UINT8* record, UINT8* image) {
    EFI_STATUS status = ReadSetupVariable(SETUP_VARIABLE_NAME, list.VendorGuid, image);
    RunConfigHooks(list, Driver().RuntimeServices, record, EFI_ERROR(status) ? nullptr : image);
}

} // namespace

void ImportSetupConfiguration(StartupRecords& Startup) {
    ConfigState& config = Config();

    // Used as stored. A failed read leaves the record all zero: CpuConfig has no other defined
    // content, and its readers take fixed offsets.
    ReadSetupVariable(ZO_SETUP_VARIABLE_NAME, ZO_SETUP_VARIABLE_GUID, config.ZoConfig);
    ReadSetupVariable(CPU_SETUP_VARIABLE_NAME, CPU_SETUP_VARIABLE_GUID, Startup.CpuConfig);

    SetBytes(config.SystemConfig, 0, SYSTEM_CONFIG_SIZE);
    ConvertSetup(SystemConfigHookList, config.SystemConfig, Startup.SetupImage[0]);

    // The bytes of NorthConfig that no hook writes are left zero rather than undefined.
    SetBytes(Startup.NorthConfig, 0, NORTH_CONFIG_SIZE);
    Write32(Startup.NorthConfig, NORTH_CONFIG_SIGNATURE_OFFSET, NORTH_CONFIG_SIGNATURE);
    ConvertSetup(NorthConfigHookList, Startup.NorthConfig, Startup.SetupImage[1]);

    SetBytes(config.ChipsetConfig, 0, CHIPSET_CONFIG_SIZE);
    ConvertSetup(ChipsetConfigHookList, config.ChipsetConfig, Startup.SetupImage[2]);
    // The records live in the start-up frame only: a host that shows what the run converted
    // takes its copy now.
    Firmware().Recorder().Note(RunNoteKind::StartupRecords, nullptr, &Startup);
}
