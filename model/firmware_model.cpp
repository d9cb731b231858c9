#include "model/firmware_model.h"

namespace model {

FirmwareModel::FirmwareModel(Trace& trace, HardwareModel& hardware)
    : pool_(trace), protocols_(trace, pool_), variables_(trace),
      volumes_(trace, pool_, protocols_, sections_),
      acpi_(trace, pool_.Memory(), protocols_, sections_), platform_(trace, hardware, protocols_),
      failAllocatePages(pool_.failAllocatePages), failAllocatePool(pool_.failAllocatePool),
      failInstallProtocol(protocols_.failInstallProtocol),
      failSetVariable(variables_.failSetVariable), getVariableStatus(variables_.getVariableStatus),
      acpiInstallStatus(acpi_.acpiInstallStatus), acpiGetTableStatus(acpi_.acpiGetTableStatus),
      acpiGetTableSource(acpi_.acpiGetTableSource) {
    record_.walkBegun = [this](const EFI_GUID& file, StorageWalk walk) {
        sections_.BeginWalk(file, walk);
    };
    record_.tableDecided = [this](const void* table, const TableDecision& decision) {
        if (SectionRead* section = sections_.Of(table)) {
            section->decision = decision;
        }
    };
}

// Destruction runs in reverse declaration order, so volumes_ and acpi_ go before the pool_ and
// sections_ they were given. Moving a member in the class changes this order too.
FirmwareModel::~FirmwareModel() = default;

// Handle order is part of what the driver sees (LocateHandleBuffer lists handles in it).
void FirmwareModel::InstallPlatformProtocols() {
    // One instance of each of these kinds, installed in the order of the list; changing the list
    // changes the handle order.
    for (const char* kind : {"mp_services", "acpi_table", "acpi_sdt", "pcd", "cpu_io2"}) {
        protocols_.InstallInstances(kind, 1);
    }
    // The count is read now, so a volume added later gets no instance from this call. volumes_
    // later uses the instance's index to choose the volume, so the instance order must match the
    // order of the AddFirmwareVolume calls.
    protocols_.InstallInstances("fv", volumes_.Count());
    // As with volumes, the number of functions is fixed here; SetPciIoFunctions has to come first.
    protocols_.InstallInstances("pci_io", platform_.PciIoFunctions());
    platform_.InstallPolicy();
}

// --- FirmwareServices: each call goes to the model of its concern -----------------------------

void* FirmwareModel::PhysToPtr(EFI_PHYSICAL_ADDRESS Address, UINTN Length) {
    return pool_.PhysToPtr(Address, Length);
}
EFI_BOOT_SERVICES* FirmwareModel::BootServicesTable() {
    // The result points at an 8-byte placeholder, not at a real table. It can be stored, compared
    // and passed on, but no field may be read or called through it. The address stays the same for
    // the life of this object.
    return reinterpret_cast<EFI_BOOT_SERVICES*>(bootServicesTable_);
}
EFI_RUNTIME_SERVICES* FirmwareModel::RuntimeServicesTable() {
    // A separate array from the boot services one, so the two pointers differ and a mix-up can be
    // seen by comparing them.
    return reinterpret_cast<EFI_RUNTIME_SERVICES*>(runtimeServicesTable_);
}

EFI_STATUS FirmwareModel::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                        UINTN Pages, EFI_PHYSICAL_ADDRESS* Memory) {
    return pool_.AllocatePages(Type, MemoryType, Pages, Memory);
}
// Section reads take their buffers from this same pool, so those also count as outstanding until
// they are freed.
EFI_STATUS FirmwareModel::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer) {
    return pool_.AllocatePool(PoolType, Size, Buffer);
}
EFI_STATUS FirmwareModel::FreePool(void* Buffer) {
    // The pool decides first. When it refuses the pointer, the section record stays and the caller
    // gets the pool's status.
    EFI_STATUS status = pool_.FreePool(Buffer);
    // Without this step a later allocation at the same address could be mistaken for the old
    // section, and RecordTableDecision would attach its decision to the wrong read.
    if (status == EFI_SUCCESS) {
        sections_.Forget(Buffer); // a freed section buffer no longer names its section
    }
    return status;
}

// An event created with a group is what SignalEventGroup later looks for; its notify function runs
// only from such a signal while the event is open.
EFI_STATUS FirmwareModel::CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl,
                                        EFI_EVENT_NOTIFY NotifyFunction, const void* NotifyContext,
                                        const EFI_GUID* EventGroup, EFI_EVENT* Event) {
    return protocols_.CreateEventEx(Type, NotifyTpl, NotifyFunction, NotifyContext, EventGroup,
                                    Event);
}
EFI_STATUS FirmwareModel::CloseEvent(EFI_EVENT Event) {
    return protocols_.CloseEvent(Event);
}
EFI_STATUS FirmwareModel::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                         void** Interface) {
    return protocols_.HandleProtocol(Handle, Protocol, Interface);
}
EFI_STATUS FirmwareModel::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType,
                                             const EFI_GUID* Protocol, void* SearchKey,
                                             UINTN* NoHandles, EFI_HANDLE** Buffer) {
    return protocols_.LocateHandleBuffer(SearchType, Protocol, SearchKey, NoHandles, Buffer);
}
EFI_STATUS FirmwareModel::LocateProtocol(const EFI_GUID* Protocol, void* Registration,
                                         void** Interface) {
    return protocols_.LocateProtocol(Protocol, Registration, Interface);
}
EFI_STATUS FirmwareModel::InstallMultipleProtocolInterfaces(EFI_HANDLE* Handle,
                                                            const EFI_GUID* Protocol,
                                                            void* Interface) {
    return protocols_.InstallMultipleProtocolInterfaces(Handle, Protocol, Interface);
}
EFI_STATUS FirmwareModel::CalculateCrc32(const void* Data, UINTN DataSize, UINT32* Crc32) {
    return protocols_.CalculateCrc32(Data, DataSize, Crc32);
}
// Finds the HOB list only if SetHobList was given one and it fitted in memory.
EFI_STATUS FirmwareModel::FindConfigurationTable(const EFI_GUID* Guid,
                                                 EFI_PHYSICAL_ADDRESS* Table) {
    return protocols_.FindConfigurationTable(Guid, Table);
}

EFI_STATUS FirmwareModel::GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                      UINT32* Attributes, UINTN* DataSize, void* Data) {
    return variables_.GetVariable(VariableName, VendorGuid, Attributes, DataSize, Data);
}
// Shares its name with the board-description overload in the header, which takes a std::string and
// a vector. The argument types choose between them, and both end in variables_.
EFI_STATUS FirmwareModel::SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                      UINT32 Attributes, UINTN DataSize, const void* Data) {
    return variables_.SetVariable(VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS FirmwareModel::MpGetNumberOfProcessors(void* Mp, UINTN* NumberOfProcessors,
                                                  UINTN* NumberOfEnabledProcessors) {
    return platform_.MpGetNumberOfProcessors(Mp, NumberOfProcessors, NumberOfEnabledProcessors);
}
EFI_STATUS FirmwareModel::MpGetProcessorInfo(void* Mp, UINTN ProcessorNumber,
                                             EFI_PROCESSOR_INFORMATION* Info) {
    return platform_.MpGetProcessorInfo(Mp, ProcessorNumber, Info);
}
EFI_STATUS FirmwareModel::MpWhoAmI(void* Mp, UINTN* ProcessorNumber) {
    return platform_.MpWhoAmI(Mp, ProcessorNumber);
}
// The PcdGet calls return the value itself, not a status, so the caller cannot be told of a
// failure through the result.
UINT8 FirmwareModel::PcdGet8(void* Pcd, UINTN Token) {
    return platform_.PcdGet8(Pcd, Token);
}
UINT16 FirmwareModel::PcdGet16(void* Pcd, UINTN Token) {
    return platform_.PcdGet16(Pcd, Token);
}
UINT32 FirmwareModel::PcdGet32(void* Pcd, UINTN Token) {
    return platform_.PcdGet32(Pcd, Token);
}
UINT64 FirmwareModel::PcdGet64(void* Pcd, UINTN Token) {
    return platform_.PcdGet64(Pcd, Token);
}
BOOLEAN FirmwareModel::PcdGetBool(void* Pcd, UINTN Token) {
    return platform_.PcdGetBool(Pcd, Token);
}
EFI_STATUS FirmwareModel::CpuIoRead(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                    void* Buffer) {
    return platform_.CpuIoRead(CpuIo, Width, Address, Count, Buffer);
}
EFI_STATUS FirmwareModel::CpuIoWrite(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                     const void* Buffer) {
    return platform_.CpuIoWrite(CpuIo, Width, Address, Count, Buffer);
}
EFI_STATUS FirmwareModel::PciIoConfigRead(void* PciIo, EFI_IO_WIDTH Width, UINT32 Offset,
                                          UINTN Count, void* Buffer) {
    return platform_.PciIoConfigRead(PciIo, Width, Offset, Count, Buffer);
}

// Serves size probes only: a non-null Buffer for a file that exists gives EFI_UNSUPPORTED. The
// size counts a 4-byte header per section and pads between sections: sections of 5 and 8 bytes
// give 9, padded to 12, then 12 + 8 + 4 = 24.
EFI_STATUS FirmwareModel::FvReadFile(void* Fv, const EFI_GUID* NameGuid, void** Buffer,
                                     UINTN* BufferSize, EFI_FV_FILETYPE* FoundType,
                                     EFI_FV_FILE_ATTRIBUTES* FileAttributes, UINT32* Auth) {
    return volumes_.FvReadFile(Fv, NameGuid, Buffer, BufferSize, FoundType, FileAttributes, Auth);
}
// *Buffer must be null on entry, as only reads that allocate are served. On success the caller
// owns the new buffer and returns it through FreePool, which also ends its section record.
// SectionInstance counts from 0.
EFI_STATUS FirmwareModel::FvReadSection(void* Fv, const EFI_GUID* NameGuid,
                                        EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
                                        void** Buffer, UINTN* BufferSize, UINT32* Auth) {
    return volumes_.FvReadSection(Fv, NameGuid, SectionType, SectionInstance, Buffer, BufferSize,
                                  Auth);
}

// acpiInstallStatus, when set, decides the status by call index, which lets a test fail one chosen
// install.
EFI_STATUS FirmwareModel::AcpiInstallTable(void* AcpiTable, const void* AcpiTableBuffer,
                                           UINTN AcpiTableBufferSize, UINTN* TableKey) {
    return acpi_.AcpiInstallTable(AcpiTable, AcpiTableBuffer, AcpiTableBufferSize, TableKey);
}
// Index is a position and not a table key; acpiGetTableSource can redirect it to another installed
// table.
EFI_STATUS FirmwareModel::AcpiGetTable(void* AcpiSdt, UINTN Index, EFI_PHYSICAL_ADDRESS* Table,
                                       EFI_ACPI_TABLE_VERSION* Version, UINTN* TableKey) {
    return acpi_.AcpiGetTable(AcpiSdt, Index, Table, Version, TableKey);
}

} // namespace model
