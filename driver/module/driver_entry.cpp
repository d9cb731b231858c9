#include "driver/module/driver_entry.h"

#include "driver/acpi/acpi_tables.h"
#include "driver/config/config_records.h"
#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"
#include "driver/core/firmware_services.h"
#include "driver/core/platform_hardware.h"
#include "driver/events/end_of_dxe.h"
#include "driver/module/module_state.h"
#include "driver/nvs/global_nvs_area.h"

EFI_STATUS ImageEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable,
                           FirmwareServices& Services, PlatformHardware& Hardware) {
    ResetModuleState();
    DriverState& state = Driver();
    state.Services = &Services;
    state.Hardware = &Hardware;
    state.ImageHandle = ImageHandle;
    state.SystemTable = SystemTable;
    state.BootServices = Services.BootServicesTable();
    state.RuntimeServices = Services.RuntimeServicesTable();
    return DriverEntry(ImageHandle, SystemTable);
}

EFI_STATUS DriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE*) {
    DriverState& state = Driver();
    ConfigState& config = Module().Config;
    FirmwareServices& firmware = Firmware();

    // The processor signature, for the NVS fill.
    UINT32 processorSignature = Hardware().ReadCpuid(1).Eax;

    // Setup variables into the configuration records; nothing here stops the sequence.
    StartupRecords startup;
    ImportSetupConfiguration(startup);

    // MP services: without them the entry returns the lookup's status, before the NVS area.
    void* mpServices = nullptr;
    EFI_STATUS status =
        firmware.LocateProtocol(&EFI_MP_SERVICES_PROTOCOL_GUID, nullptr, &mpServices);
    if (EFI_ERROR(status)) {
        return status;
    }

    // Processor counts; the status is not examined.
    UINTN numberOfProcessors = 0;
    UINTN numberOfEnabledProcessors = 0;
    firmware.MpGetNumberOfProcessors(mpServices, &numberOfProcessors, &numberOfEnabledProcessors);

    // The NVS area. Without it nothing can be filled or published: return its status.
    status = AllocateGlobalNvsArea(&state.NvsProtocol);
    if (EFI_ERROR(status)) {
        return status;
    }
    UINT8* nvs = GlobalNvsArea();

    // Fill from the configuration records.
    FillNvsFromConfiguration(nvs, config.SystemConfig, startup.NorthConfig, startup.CpuConfig,
                             config.ChipsetConfig, config.ZoConfig);

    // Fill from platform data; a missing HOB list ends the entry with the lookup's status.
    status = FillNvsFromPlatformEarly(nvs, numberOfEnabledProcessors, processorSignature);
    if (EFI_ERROR(status)) {
        return status;
    }

    // The End-of-DXE handler; it closes the event it is handed, so the handle is not kept.
    EFI_EVENT endOfDxeEvent = nullptr;
    firmware.CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnEndOfDxe, nullptr,
                           &EFI_END_OF_DXE_EVENT_GROUP_GUID, &endOfDxeEvent);

    // CPU IO2 for the Super-I/O probe; the status is not examined.
    firmware.LocateProtocol(&EFI_CPU_IO2_PROTOCOL_GUID, nullptr, &state.CpuIo2);

    // The rest of the platform data.
    FillNvsFromPlatformLate(nvs, config.SystemConfig);

    // Publish the area on a new handle, before any table is installed: the DSDT patch
    // writes its address.
    EFI_HANDLE nvsHandle = nullptr;
    firmware.InstallMultipleProtocolInterfaces(&nvsHandle, &GLOBAL_NVS_AREA_PROTOCOL_GUID,
                                               &state.NvsProtocol);

    // 64 KiB of ACPI NVS memory below 4 GiB for the platform; nothing here reads it.
    EFI_PHYSICAL_ADDRESS reserved = 0xFFFFFFFF;
    firmware.AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, RESERVED_NVS_PAGES, &reserved);
    state.ReservedNvsBuffer = reserved;

    // The tables of both storage files, each named by a 16-byte copy of its GUID in this
    // frame, then the board xHCI SSDT.
    EFI_GUID storageFile1 = ACPI_TABLE_STORAGE_FILE1_GUID;
    EFI_GUID storageFile2 = ACPI_TABLE_STORAGE_FILE2_GUID;
    InstallStorageFileTables(&storageFile1);
    InstallStorageFileTables(&storageFile2);
    InstallBoardXhciSsdt();

    // Where NVS[0x724] lies, for the S3 resume code.
    UINT8 s3Address[8];
    Write64(s3Address, 0, state.NvsProtocol.Area + S3_ADDRESS_NVS_OFFSET);
    firmware.SetVariable(S3_ADDRESS_VARIABLE_NAME, &GLOBAL_NVS_AREA_PROTOCOL_GUID,
                         EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                             EFI_VARIABLE_RUNTIME_ACCESS,
                         sizeof(s3Address), s3Address);

    return EFI_SUCCESS;
}
