/*
 * Carries the driver's firmware requests to the tables and protocol instances that the firmware
 * supplies. Bind checks the system table and the two service tables it points to, then stores
 * three pointers; the boot, runtime and configuration table methods use these without checking
 * them again, so Bind must have succeeded first. The protocol methods need nothing from Bind: they
 * take the instance as a plain pointer, refuse null, recover the type through As and call the
 * member. Statuses from the firmware go back to the caller unchanged.
 */
#include "uefi/uefi_firmware_services.h"

#include "uefi/efi_protocols.h"

namespace {

// A table is usable when its header names it and it reaches past the last member called.
bool TableHeaderCovers(const EFI_TABLE_HEADER& Header, UINT64 Signature, UINTN RequiredSize) {
    // The size test is "at least", so a longer table from newer firmware passes. For runtime
    // services the bound is 0x58 + 8 = 0x60: a HeaderSize of 0x60 is accepted, 0x58 is refused
    // because SetVariable would lie outside the table.
    return Header.Signature == Signature && Header.HeaderSize >= RequiredSize;
}

// The whole structure is required, since the configuration table pointer that
// FindConfigurationTable reads is its last member.
constexpr UINTN SYSTEM_TABLE_REQUIRED = sizeof(EFI_SYSTEM_TABLE);
// The end of the last boot service called here, 0x170 + 8 = 0x178. A call to a member further down
// the table needs this bound moved to that member, or Bind would accept tables that lack it.
constexpr UINTN BOOT_SERVICES_REQUIRED =
    offsetof(EFI_BOOT_SERVICES, CreateEventEx) + sizeof(EFI_BOOT_SERVICES::CreateEventEx);
// Stops at SetVariable, so a runtime table without the later capsule and variable query members is
// still accepted.
constexpr UINTN RUNTIME_SERVICES_REQUIRED =
    offsetof(EFI_RUNTIME_SERVICES, SetVariable) + sizeof(EFI_RUNTIME_SERVICES::SetVariable);

// An unchecked cast: the caller must pass an instance of exactly this protocol, because a wrong
// one would have its memory read as function pointers.
template <typename Protocol> Protocol* As(void* Instance) {
    return static_cast<Protocol*>(Instance);
}

} // namespace

// The driver's notification functions have the platform's default convention; on the image's
// target that is the firmware's, so the pointer is handed over as it is. The host build of the
// binding (for its unit tests) never lets the firmware call it.
#if defined(_WIN64)
static_assert(__is_same(EFI_EVENT_NOTIFY, UEFI_EVENT_NOTIFY));
#endif

// Nothing is stored until every check has passed, so a failed call leaves the earlier pointers as
// they were. The image entry point calls this before it hands the binding to the driver.
EFI_STATUS UefiFirmwareServices::Bind(EFI_SYSTEM_TABLE* SystemTable) {
    // The order matters: null is ruled out before the header is read, and the header is accepted
    // before the table's members are.
    if (SystemTable == nullptr ||
        !TableHeaderCovers(SystemTable->Hdr, EFI_SYSTEM_TABLE_SIGNATURE, SYSTEM_TABLE_REQUIRED)) {
        return EFI_INVALID_PARAMETER;
    }
    EFI_BOOT_SERVICES* boot = SystemTable->BootServices;
    EFI_RUNTIME_SERVICES* runtime = SystemTable->RuntimeServices;
    // Both pointers are tested before either header is read, as the short-circuit evaluation keeps
    // a null table from being dereferenced.
    if (boot == nullptr || runtime == nullptr ||
        !TableHeaderCovers(boot->Hdr, EFI_BOOT_SERVICES_SIGNATURE, BOOT_SERVICES_REQUIRED) ||
        !TableHeaderCovers(runtime->Hdr, EFI_RUNTIME_SERVICES_SIGNATURE,
                           RUNTIME_SERVICES_REQUIRED)) {
        return EFI_INVALID_PARAMETER;
    }
    systemTable_ = SystemTable;
    bootServices_ = boot;
    runtimeServices_ = runtime;
    return EFI_SUCCESS;
}

// Boot services run identity-mapped (UEFI 2.10, 2.3.4), so a physical address is its pointer.
// Address 0 and ranges that run past the top of the address space are "not there".
void* UefiFirmwareServices::PhysToPtr(EFI_PHYSICAL_ADDRESS Address, UINTN Length) {
    // Length - 1 gives the last byte, so a range may end exactly at the top: 0xFFFFFFFFFFFFF000
    // with length 0x1000 ends at 0xFFFFFFFFFFFFFFFF and passes, while length 0x1001 wraps to 0 and
    // yields null. Length 0 is tested apart, because 0 - 1 would wrap and make every nonzero
    // address fail.
    if (Address == 0 || (Length != 0 && Address + (Length - 1) < Address)) {
        return nullptr;
    }
    return reinterpret_cast<void*>(static_cast<uintptr_t>(Address));
}

// --- Boot services ---------------------------------------------------------------------------

EFI_STATUS UefiFirmwareServices::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                               UINTN Pages, EFI_PHYSICAL_ADDRESS* Memory) {
    return bootServices_->AllocatePages(Type, MemoryType, Pages, Memory);
}

EFI_STATUS UefiFirmwareServices::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer) {
    return bootServices_->AllocatePool(PoolType, Size, Buffer);
}

// Takes back pool memory, both from AllocatePool and from services that allocate for the caller,
// such as LocateHandleBuffer.
EFI_STATUS UefiFirmwareServices::FreePool(void* Buffer) {
    return bootServices_->FreePool(Buffer);
}

EFI_STATUS UefiFirmwareServices::CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl,
                                               EFI_EVENT_NOTIFY NotifyFunction,
                                               const void* NotifyContext,
                                               const EFI_GUID* EventGroup, EFI_EVENT* Event) {
    // On a host build the two function pointer types differ in calling convention, so the cast is
    // needed to compile; on the image's target the assertion above proves them the same type.
    return bootServices_->CreateEventEx(Type, NotifyTpl,
                                        reinterpret_cast<UEFI_EVENT_NOTIFY>(NotifyFunction),
                                        NotifyContext, EventGroup, Event);
}

EFI_STATUS UefiFirmwareServices::CloseEvent(EFI_EVENT Event) {
    return bootServices_->CloseEvent(Event);
}

EFI_STATUS UefiFirmwareServices::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                                void** Interface) {
    return bootServices_->HandleProtocol(Handle, Protocol, Interface);
}

// On success the handle array is pool memory that belongs to the caller, who releases it with
// FreePool.
EFI_STATUS UefiFirmwareServices::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType,
                                                    const EFI_GUID* Protocol, void* SearchKey,
                                                    UINTN* NoHandles, EFI_HANDLE** Buffer) {
    return bootServices_->LocateHandleBuffer(SearchType, Protocol, SearchKey, NoHandles, Buffer);
}

EFI_STATUS UefiFirmwareServices::LocateProtocol(const EFI_GUID* Protocol, void* Registration,
                                                void** Interface) {
    return bootServices_->LocateProtocol(Protocol, Registration, Interface);
}

// The fixed parameters allow one interface per call. Putting several on one handle takes several
// calls with the same Handle, and a later failure does not undo the earlier ones.
EFI_STATUS UefiFirmwareServices::InstallMultipleProtocolInterfaces(EFI_HANDLE* Handle,
                                                                   const EFI_GUID* Protocol,
                                                                   void* Interface) {
    // One GUID/interface pair, then the null that ends the list (UEFI 2.10, 7.3).
    return bootServices_->InstallMultipleProtocolInterfaces(Handle, Protocol, Interface,
                                                            static_cast<void*>(nullptr));
}

EFI_STATUS UefiFirmwareServices::CalculateCrc32(const void* Data, UINTN DataSize, UINT32* Crc32) {
    return bootServices_->CalculateCrc32(Data, DataSize, Crc32);
}

// --- Runtime services ------------------------------------------------------------------------

EFI_STATUS UefiFirmwareServices::GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                             UINT32* Attributes, UINTN* DataSize, void* Data) {
    return runtimeServices_->GetVariable(VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS UefiFirmwareServices::SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                             UINT32 Attributes, UINTN DataSize, const void* Data) {
    return runtimeServices_->SetVariable(VariableName, VendorGuid, Attributes, DataSize, Data);
}

// --- System table ----------------------------------------------------------------------------

EFI_STATUS UefiFirmwareServices::FindConfigurationTable(const EFI_GUID* Guid,
                                                        EFI_PHYSICAL_ADDRESS* Table) {
    // On this path the output is left untouched; past it, the output is 0 unless a match is found.
    if (Guid == nullptr || Table == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *Table = 0;
    // Read from the system table on each call rather than kept from Bind, so that entries the
    // firmware adds or moves later are seen.
    const EFI_CONFIGURATION_TABLE* entries = systemTable_->ConfigurationTable;
    if (entries == nullptr) {
        return EFI_NOT_FOUND;
    }
    // The first match wins if a GUID occurs twice. A matching entry whose VendorTable is null
    // still returns success, with address 0.
    for (UINTN i = 0; i < systemTable_->NumberOfTableEntries; ++i) {
        if (SameGuid(entries[i].VendorGuid, *Guid)) {
            *Table = static_cast<EFI_PHYSICAL_ADDRESS>(
                reinterpret_cast<uintptr_t>(entries[i].VendorTable));
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

// --- MP services -----------------------------------------------------------------------------

EFI_STATUS UefiFirmwareServices::MpGetNumberOfProcessors(void* Mp, UINTN* NumberOfProcessors,
                                                         UINTN* NumberOfEnabledProcessors) {
    // Only the instance is checked here; the output pointers go to the firmware as they came.
    if (Mp == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* mp = As<EFI_MP_SERVICES_PROTOCOL>(Mp);
    return mp->GetNumberOfProcessors(mp, NumberOfProcessors, NumberOfEnabledProcessors);
}

// The firmware writes into a record of the full PI 1.8 size, so that one which also fills the
// extended location cannot run past the caller's shorter record; the caller gets the standard
// fields, and only when the call succeeded.
EFI_STATUS
UefiFirmwareServices::MpGetProcessorInfo(void* Mp, UINTN ProcessorNumber,
                                         EFI_PROCESSOR_INFORMATION* ProcessorInfoBuffer) {
    if (Mp == nullptr || ProcessorInfoBuffer == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* mp = As<EFI_MP_SERVICES_PROTOCOL>(Mp);
    // Zeroed first, so a field the firmware leaves unwritten reaches the caller as 0 and not as
    // stack contents.
    UEFI_PROCESSOR_INFORMATION full = {};
    EFI_STATUS status = mp->GetProcessorInfo(mp, ProcessorNumber, &full);
    // Copied field by field because the two record types differ in size; on an error the caller's
    // record keeps its old contents.
    if (!EFI_ERROR(status)) {
        ProcessorInfoBuffer->ProcessorId = full.ProcessorId;
        ProcessorInfoBuffer->StatusFlag = full.StatusFlag;
        ProcessorInfoBuffer->Location = full.Location;
    }
    return status;
}

EFI_STATUS UefiFirmwareServices::MpWhoAmI(void* Mp, UINTN* ProcessorNumber) {
    if (Mp == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* mp = As<EFI_MP_SERVICES_PROTOCOL>(Mp);
    return mp->WhoAmI(mp, ProcessorNumber);
}

// --- PCD (members take no This) --------------------------------------------------------------

UINT8 UefiFirmwareServices::PcdGet8(void* Pcd, UINTN TokenNumber) {
    // A missing instance reads as 0, which the caller cannot tell from a token whose value is 0.
    // The wider getters below follow the same rule.
    return Pcd == nullptr ? 0 : As<PCD_PROTOCOL>(Pcd)->Get8(TokenNumber);
}
UINT16 UefiFirmwareServices::PcdGet16(void* Pcd, UINTN TokenNumber) {
    return Pcd == nullptr ? 0 : As<PCD_PROTOCOL>(Pcd)->Get16(TokenNumber);
}
UINT32 UefiFirmwareServices::PcdGet32(void* Pcd, UINTN TokenNumber) {
    return Pcd == nullptr ? 0 : As<PCD_PROTOCOL>(Pcd)->Get32(TokenNumber);
}
UINT64 UefiFirmwareServices::PcdGet64(void* Pcd, UINTN TokenNumber) {
    return Pcd == nullptr ? 0 : As<PCD_PROTOCOL>(Pcd)->Get64(TokenNumber);
}
BOOLEAN UefiFirmwareServices::PcdGetBool(void* Pcd, UINTN TokenNumber) {
    // Any nonzero answer becomes exactly 1, so callers may compare the result with 1.
    return Pcd == nullptr ? 0 : (As<PCD_PROTOCOL>(Pcd)->GetBool(TokenNumber) ? 1 : 0);
}

// --- CPU IO2 ---------------------------------------------------------------------------------

EFI_STATUS UefiFirmwareServices::CpuIoRead(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address,
                                           UINTN Count, void* Buffer) {
    if (CpuIo == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* io = As<EFI_CPU_IO2_PROTOCOL>(CpuIo);
    return io->Io.Read(io, Width, Address, Count, Buffer);
}

EFI_STATUS UefiFirmwareServices::CpuIoWrite(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address,
                                            UINTN Count, const void* Buffer) {
    if (CpuIo == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* io = As<EFI_CPU_IO2_PROTOCOL>(CpuIo);
    // The standard's Write takes a non-const buffer that it only reads.
    return io->Io.Write(io, Width, Address, Count, const_cast<void*>(Buffer));
}

// --- Firmware volume 2 -----------------------------------------------------------------------

EFI_STATUS UefiFirmwareServices::FvReadFile(void* Fv, const EFI_GUID* NameGuid, void** Buffer,
                                            UINTN* BufferSize, EFI_FV_FILETYPE* FoundType,
                                            EFI_FV_FILE_ATTRIBUTES* FileAttributes,
                                            UINT32* AuthenticationStatus) {
    if (Fv == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* fv = As<EFI_FIRMWARE_VOLUME2_PROTOCOL>(Fv);
    return fv->ReadFile(fv, NameGuid, Buffer, BufferSize, FoundType, FileAttributes,
                        AuthenticationStatus);
}

// Follows the same buffer rules as FvReadFile. SectionInstance counts from 0 among the sections of
// the requested type.
EFI_STATUS UefiFirmwareServices::FvReadSection(void* Fv, const EFI_GUID* NameGuid,
                                               EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
                                               void** Buffer, UINTN* BufferSize,
                                               UINT32* AuthenticationStatus) {
    if (Fv == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* fv = As<EFI_FIRMWARE_VOLUME2_PROTOCOL>(Fv);
    return fv->ReadSection(fv, NameGuid, SectionType, SectionInstance, Buffer, BufferSize,
                           AuthenticationStatus);
}

// --- ACPI Table and ACPI SDT -----------------------------------------------------------------

EFI_STATUS UefiFirmwareServices::AcpiInstallTable(void* AcpiTable, const void* AcpiTableBuffer,
                                                  UINTN AcpiTableBufferSize, UINTN* TableKey) {
    if (AcpiTable == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* acpi = As<EFI_ACPI_TABLE_PROTOCOL>(AcpiTable);
    return acpi->InstallAcpiTable(acpi, AcpiTableBuffer, AcpiTableBufferSize, TableKey);
}

// Callers can walk the installed tables by raising Index from 0 until an error comes back.
EFI_STATUS UefiFirmwareServices::AcpiGetTable(void* AcpiSdt, UINTN Index,
                                              EFI_PHYSICAL_ADDRESS* Table,
                                              EFI_ACPI_TABLE_VERSION* Version, UINTN* TableKey) {
    if (AcpiSdt == nullptr || Table == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // The protocol returns a pointer, while the caller expects a physical address, so a local
    // takes the result. It is converted only on success; on an error the caller gets 0.
    EFI_ACPI_SDT_HEADER* header = nullptr;
    EFI_STATUS status =
        As<EFI_ACPI_SDT_PROTOCOL>(AcpiSdt)->GetAcpiTable(Index, &header, Version, TableKey);
    *Table = EFI_ERROR(status)
                 ? 0
                 : static_cast<EFI_PHYSICAL_ADDRESS>(reinterpret_cast<uintptr_t>(header));
    return status;
}

// --- PCI I/O ---------------------------------------------------------------------------------

EFI_STATUS UefiFirmwareServices::PciIoConfigRead(void* PciIo, EFI_IO_WIDTH Width, UINT32 Offset,
                                                 UINTN Count, void* Buffer) {
    if (PciIo == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* pci = As<EFI_PCI_IO_PROTOCOL>(PciIo);
    // Uses the Pci member, which is configuration space, so Offset is a register offset within the
    // device's own configuration space and not a BAR address.
    return pci->Pci.Read(pci, Width, Offset, Count, Buffer);
}
