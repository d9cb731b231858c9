// The ACPI SDT and ACPI Table protocols, located once and cached, the mapping of an installed
// table, and the pool copy of the first installed FADT.
#include "driver/acpi/acpi_state.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/core/efi_guids.h"
#include "driver/core/firmware_memory.h"

void LocateAcpiProtocols() {
    AcpiState& acpi = Acpi();
    if (EFI_ERROR(
            Firmware().LocateProtocol(&EFI_ACPI_SDT_PROTOCOL_GUID, nullptr, &acpi.SdtProtocol))) {
        acpi.SdtProtocol = nullptr;
    }
    if (EFI_ERROR(Firmware().LocateProtocol(&EFI_ACPI_TABLE_PROTOCOL_GUID, nullptr,
                                            &acpi.TableProtocol))) {
        acpi.TableProtocol = nullptr;
    }
}

MutableByteView MapAcpiTable(EFI_PHYSICAL_ADDRESS Address) {
    // The header first: its Length says how much more to map. A Length below the header size
    // cannot describe a table, so such a table is treated as not there.
    UINT32 length = MapPhysical(Address, ACPI_HEADER_SIZE).Read32(ACPI_HEADER_LENGTH);
    if (length < ACPI_HEADER_SIZE) {
        return {};
    }
    return MapPhysical(Address, length);
}

EFI_STATUS GetFadtCopy(MutableByteView* Copy, UINTN* TableKey) {
    *Copy = {};
    AcpiState& acpi = Acpi();
    if (acpi.SdtProtocol == nullptr) {
        LocateAcpiProtocols();
    }
    if (acpi.SdtProtocol == nullptr) {
        return EFI_NOT_READY;
    }
    for (UINTN index = 0; index < ACPI_TABLE_INDEX_LIMIT; ++index) {
        EFI_PHYSICAL_ADDRESS address = 0;
        EFI_ACPI_TABLE_VERSION version = 0;
        EFI_STATUS status =
            Firmware().AcpiGetTable(acpi.SdtProtocol, index, &address, &version, TableKey);
        if (status == EFI_NOT_FOUND) {
            return status;
        }
        if (EFI_ERROR(status)) {
            // Any other error would repeat for every index: stop rather than walk forever.
            return status;
        }
        ByteView table = MapAcpiTable(address);
        if (table.Read32(ACPI_HEADER_SIGNATURE) != FourCc("FACP")) {
            continue;
        }
        void* buffer = nullptr;
        if (!EFI_ERROR(Firmware().AllocatePool(EfiBootServicesData, table.Length(), &buffer)) &&
            buffer != nullptr) {
            CopyBytes(buffer, table.Data(), table.Length());
            *Copy = MutableByteView(static_cast<UINT8*>(buffer), table.Length());
        }
        return status;
    }
    return EFI_NOT_FOUND; // a service that never ends its list holds no FADT we can reach
}
