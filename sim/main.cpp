// acpipub: runs the driver's whole life against host models of the firmware and the hardware.
#include <cstdio>
#include <cstring>

#include "driver/core/driver_entry.h"
#include "driver/core/efi_guids.h"
#include "model/firmware_model.h"
#include "model/hardware_model.h"
#include "model/hob_builder.h"

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::puts("usage: acpipub run\n"
                  "Runs the driver's entry point and then the End-of-DXE handler against an empty\n"
                  "board, and prints the entry's status.");
        return 0;
    }
    model::Trace trace;
    model::HardwareModel hardware(trace);
    model::FirmwareModel firmware(trace, hardware);
    firmware.SetHobList(model::HobListBuilder().End());
    firmware.InstallPlatformProtocols();

    EFI_STATUS status = ImageEntryPoint(reinterpret_cast<EFI_HANDLE>(0x1000), nullptr, firmware,
                                        hardware);
    firmware.SignalEventGroup(EFI_END_OF_DXE_EVENT_GROUP_GUID);
    std::printf("entry status: %s\n", model::StatusName(status).c_str());
    return status == EFI_SUCCESS ? 0 : 1;
}
