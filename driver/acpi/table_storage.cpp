// Reads the ACPI tables stored as RAW sections of the two storage files, hands each to the
// patcher and installs it through the ACPI Table protocol; and installs the board xHCI SSDT.
#include "driver/acpi/acpi_tables.h"
#include "driver/core/driver_state.h"
#include "driver/core/efi_guids.h"
#include "driver/core/firmware_services.h"
#include "driver/core/pcd_access.h"

namespace {

struct TableSources {
    void* AcpiTable;
    void* Volume;
};

// The ACPI Table protocol of the first handle and the firmware volume that holds the file.
// False when either is missing: without the ACPI Table protocol nothing could be installed, so
// no section is read.
bool FindTableSources(const EFI_GUID* fileGuid, TableSources* sources) {
    sources->AcpiTable = nullptr;
    sources->Volume = nullptr;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    EFI_STATUS status = Firmware().LocateHandleBuffer(ByProtocol, &EFI_ACPI_TABLE_PROTOCOL_GUID,
                                                      nullptr, &count, &handles);
    if (!EFI_ERROR(status)) {
        if (EFI_ERROR(FindProtocolInstance(&EFI_ACPI_TABLE_PROTOCOL_GUID, fileGuid,
                                           &sources->AcpiTable, false, status, handles, count))) {
            sources->AcpiTable = nullptr;
        }
    }
    count = 0;
    handles = nullptr;
    status = Firmware().LocateHandleBuffer(ByProtocol, &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, nullptr,
                                           &count, &handles);
    if (EFI_ERROR(status)) {
        return false;
    }
    if (FindProtocolInstance(&EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, fileGuid, &sources->Volume, true,
                             status, handles, count) != EFI_SUCCESS) {
        return false;
    }
    return sources->AcpiTable != nullptr;
}

void FreeSection(UINT8* table) {
    if (table != nullptr) {
        Firmware().FreePool(table);
    }
}

// Reads the file's RAW sections one after the other from instance 0 and hands each to
// visit(table, size, readStatus), which says whether to read the next one. A failed read ends
// the walk (after the last section the volume answers EFI_NOT_FOUND). Each section buffer is
// returned to the pool after its visit: the ACPI Table protocol keeps its own copy.
template <typename Visit>
void WalkRawSections(const TableSources& sources, const EFI_GUID* fileGuid, StorageWalk walk,
                     Visit visit) {
    Firmware().Recorder().Note(RunNoteKind::StorageWalk, fileGuid, &walk);
    for (UINTN instance = 0;; ++instance) {
        void* buffer = nullptr;
        UINTN size = 0;
        UINT32 authentication = 0;
        EFI_STATUS status = Firmware().FvReadSection(sources.Volume, fileGuid, EFI_SECTION_RAW,
                                                     instance, &buffer, &size, &authentication);
        UINT8* table = static_cast<UINT8*>(buffer);
        bool goOn = !EFI_ERROR(status) && visit(table, size, status);
        FreeSection(table);
        if (!goOn) {
            return;
        }
    }
}

} // namespace

EFI_STATUS FindProtocolInstance(const EFI_GUID* ProtocolGuid, const EFI_GUID* FileGuid,
                                void** Interface, bool ProbeForFile, EFI_STATUS SearchStatus,
                                EFI_HANDLE* HandleBuffer, UINTN HandleCount) {
    EFI_STATUS status = SearchStatus;
    if (HandleCount > 0 && !ProbeForFile) {
        status = Firmware().HandleProtocol(HandleBuffer[0], ProtocolGuid, Interface);
    }
    for (UINTN i = 0; ProbeForFile && i < HandleCount; ++i) {
        void* volume = nullptr;
        status = Firmware().HandleProtocol(HandleBuffer[i], ProtocolGuid, &volume);
        if (EFI_ERROR(status)) {
            continue;
        }
        UINTN size = 0;
        EFI_FV_FILETYPE type = 0;
        EFI_FV_FILE_ATTRIBUTES attributes = 0;
        UINT32 authentication = 0;
        status = Firmware().FvReadFile(volume, FileGuid, nullptr, &size, &type, &attributes,
                                       &authentication);
        if (status == EFI_SUCCESS) {
            *Interface = volume;
            break;
        }
    }
    if (HandleBuffer != nullptr) {
        Firmware().FreePool(HandleBuffer);
    }
    return status;
}

EFI_STATUS InstallStorageFileTables(const EFI_GUID* FileGuid) {
    TableSources sources;
    if (!FindTableSources(FileGuid, &sources)) {
        return EFI_SUCCESS;
    }
    // One status carries the read and the install result: the walk ends after the last section
    // and at the first rejected install.
    WalkRawSections(sources, FileGuid, StorageWalk::FileTables,
                    [&](UINT8* table, UINTN size, EFI_STATUS status) {
                        TableDecision decision;
                        PatchAcpiTable(table, size, &decision);
                        Firmware().Recorder().Note(RunNoteKind::TableDecision, table, &decision);
                        // A version other than NONE is given to whole tables only.
                        ByteView whole = WholeTable(ByteView(table, size));
                        if (decision.Version != EFI_ACPI_TABLE_VERSION_NONE) {
                            UINTN key = 0;
                            status = Firmware().AcpiInstallTable(sources.AcpiTable, whole.Data(),
                                                                 whole.Length(), &key);
                        }
                        return status == EFI_SUCCESS;
                    });
    return EFI_SUCCESS;
}

void InstallBoardXhciSsdt() {
    if (ReadPcd64(PCD_BOARD_XHCI_SSDT_ID) == 0) {
        return;
    }
    const EFI_GUID* file = &ACPI_TABLE_STORAGE_FILE2_GUID;
    TableSources sources;
    if (!FindTableSources(file, &sources)) {
        return;
    }
    WalkRawSections(
        sources, file, StorageWalk::BoardXhci, [&](UINT8* table, UINTN size, EFI_STATUS status) {
            // A section that does not hold a whole table is passed over.
            UINT64 wanted = ReadPcd64(PCD_BOARD_XHCI_SSDT_ID);
            ByteView whole = WholeTable(ByteView(table, size));
            if (whole.Length() == 0 || whole.Read64(ACPI_HEADER_OEM_TABLE_ID) != wanted) {
                return status == EFI_SUCCESS;
            }
            // Installed as stored, past the patcher: no version mask is involved (0).
            TableDecision decision = {};
            DecideTable(&decision, TableRule::BoardXhciSsdt, 0);
            NoteDecisionInput(&decision, DecisionInputKind::Pcd64, PCD_BOARD_XHCI_SSDT_ID, wanted);
            Firmware().Recorder().Note(RunNoteKind::TableDecision, table, &decision);
            UINTN key = 0;
            Firmware().AcpiInstallTable(sources.AcpiTable, whole.Data(), whole.Length(), &key);
            return false;
        });
}
