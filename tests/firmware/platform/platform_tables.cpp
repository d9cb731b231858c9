#include "tests/firmware/platform/platform_tables.h"

#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"
#include "uefi/efi_protocols.h"
#include "uefi/efi_tables.h"

namespace {

constexpr UINT16 DEBUG_PORT = 0x402;
// The PCD tokens the driver reads all lie in this range.
constexpr UINTN FIRST_DRIVER_PCD = 0xCF;
constexpr UINTN LAST_DRIVER_PCD = 0x143;

void DebugByte(char c) {
    __asm__ __volatile__("outb %0, %1" : : "a"(static_cast<UINT8>(c)), "Nd"(DEBUG_PORT));
}

void DebugText(const char* text) {
    while (*text != 0) {
        DebugByte(*text++);
    }
}

void DebugHex(UINT64 value) {
    DebugText(" ");
    int shift = 60;
    while (shift > 0 && ((value >> shift) & 0xF) == 0) {
        shift -= 4;
    }
    for (; shift >= 0; shift -= 4) {
        DebugByte("0123456789ABCDEF"[(value >> shift) & 0xF]);
    }
}

void ReportPcdAnswers(EFI_BOOT_SERVICES* bs) {
    PCD_PROTOCOL* pcd = nullptr;
    if (EFI_ERROR(
            bs->LocateProtocol(&PCD_PROTOCOL_GUID, nullptr, reinterpret_cast<void**>(&pcd)))) {
        return;
    }
    for (UINTN token = FIRST_DRIVER_PCD; token <= LAST_DRIVER_PCD; ++token) {
        DebugText("fw:pcd");
        DebugHex(token);
        DebugHex(pcd->Get8(token));
        DebugHex(pcd->Get16(token));
        DebugHex(pcd->Get32(token));
        DebugHex(pcd->Get64(token));
        DebugHex(pcd->GetBool(token) ? 1 : 0);
        DebugText("\n");
    }
}

constexpr UINTN ACPI_LENGTH_OFFSET = 4;
constexpr UINTN ACPI_HEADER_SIZE = 36;

// Installs every RAW section of the platform file of one volume; the number installed.
UINTN InstallFrom(EFI_BOOT_SERVICES* bs, EFI_FIRMWARE_VOLUME2_PROTOCOL* fv,
                  EFI_ACPI_TABLE_PROTOCOL* acpi) {
    UINTN installed = 0;
    for (UINTN instance = 0;; ++instance) {
        void* table = nullptr;
        UINTN size = 0;
        UINT32 authentication = 0;
        if (EFI_ERROR(fv->ReadSection(fv, &FIRMWARE_TEST_PLATFORM_FILE_GUID, EFI_SECTION_RAW,
                                      instance, &table, &size, &authentication))) {
            return installed;
        }
        UINT32 length = size >= ACPI_HEADER_SIZE ? Read32(table, ACPI_LENGTH_OFFSET) : 0;
        UINTN key = 0;
        if (length >= ACPI_HEADER_SIZE && length <= size &&
            !EFI_ERROR(acpi->InstallAcpiTable(acpi, table, length, &key))) {
            ++installed;
        }
        bs->FreePool(table);
    }
}

} // namespace

extern "C" EFI_STATUS EFIAPI PlatformTablesEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* SystemTable) {
    EFI_BOOT_SERVICES* bs = SystemTable->BootServices;
    ReportPcdAnswers(bs);
    EFI_ACPI_TABLE_PROTOCOL* acpi = nullptr;
    EFI_STATUS status =
        bs->LocateProtocol(&EFI_ACPI_TABLE_PROTOCOL_GUID, nullptr, reinterpret_cast<void**>(&acpi));
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_HANDLE* handles = nullptr;
    UINTN count = 0;
    status = bs->LocateHandleBuffer(ByProtocol, &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, nullptr,
                                    &count, &handles);
    if (EFI_ERROR(status)) {
        return status;
    }
    UINTN installed = 0;
    for (UINTN i = 0; i < count && installed == 0; ++i) {
        EFI_FIRMWARE_VOLUME2_PROTOCOL* fv = nullptr;
        if (!EFI_ERROR(bs->HandleProtocol(handles[i], &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID,
                                          reinterpret_cast<void**>(&fv)))) {
            installed = InstallFrom(bs, fv, acpi);
        }
    }
    bs->FreePool(handles);
    return installed > 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
}
