#include "tests/firmware/marker/marker.h"

#include "uefi/efi_tables.h"

extern "C" EFI_STATUS EFIAPI MarkerEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* SystemTable) {
    EFI_HANDLE handle = nullptr;
    return SystemTable->BootServices->InstallProtocolInterface(
        &handle, &FIRMWARE_TEST_MARKER_PROTOCOL_GUID, 0, nullptr);
}
