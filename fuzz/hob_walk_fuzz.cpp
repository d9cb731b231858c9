// The HOB walk over any list the earlier boot phase may leave: HOBs of any type and length,
// zero-length and wrapping ones, lists without an end, a platform information HOB cut short.
// The record found must be mapped for every field its readers take; then the NVS fill from
// platform data reads it.
//
// Input: the HOB list bytes as they lie in memory.
#include "driver/core/platform_info.h"
#include "driver/nvs/global_nvs_area.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::FuzzRig rig;
    rig.firmware.SetHobList(std::vector<uint8_t>(data, data + size));
    rig.hardware.SetEcResponse(0x8A, {0x5A}); // a record that says "present" gets an answer
    rig.firmware.InstallPlatformProtocols();
    rig.Attach();

    // A name no HOB carries walks the whole list.
    const EFI_GUID absent = {
        0x8C1A5F3E, 0x4B2D, 0x4E6F, {0x9A, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
    FindGuidHob(&absent, rig.firmware.HobListAddress());

    const UINT8* record = nullptr;
    if (LocatePlatformInfo(&record) != EFI_SUCCESS) {
        fuzzing::Finding("a HOB list is there, yet the lookup failed");
    }
    if (record != nullptr) {
        uint64_t address = rig.firmware.Memory().AddressOf(record);
        if (address == 0 || rig.firmware.Memory().Map(address, PLATFORM_INFO_SIZE) == nullptr) {
            fuzzing::Finding("the platform information record is not mapped for its readers");
        }
    }

    if (AllocateGlobalNvsArea(&Driver().NvsProtocol) == EFI_SUCCESS) {
        UINT8* nvs = GlobalNvsArea();
        FillNvsFromPlatformEarly(nvs, 4, 0x000B06A2);
        FillNvsFromPlatformLate(nvs, Module().Config.SystemConfig);
    }
    rig.CheckPool();
    return 0;
}
