// The one interface through which the driver reaches the UEFI and PI environment.
//
// Boot and runtime services keep their UEFI names and argument order. Protocol members are
// reached through the protocol instance that LocateProtocol or HandleProtocol returned, passed
// back as the first argument: the firmware binding calls the instance's own function pointer,
// a host model looks the instance up in its protocol database.
//
// Firmware memory (pages, installed ACPI tables, the HOB list) is named by physical address, and
// the driver reaches it only through PhysToPtr, which maps a range or returns null when no such
// memory is there. Pool buffers and the driver's own data are ordinary pointers.
#pragma once

#include "driver/core/efi_types.h"
#include "driver/core/run_recorder.h"

class FirmwareServices {
public:
    // --- Memory seam ----------------------------------------------------------------------
    // The bytes [Address, Address + Length) as a pointer, or null when they are not all backed
    // by memory. Identity on real firmware.
    virtual void* PhysToPtr(EFI_PHYSICAL_ADDRESS Address, UINTN Length) = 0;

    // --- Firmware tables (recorded by ImageEntryPoint; opaque to the driver) ----------------
    virtual EFI_BOOT_SERVICES* BootServicesTable() = 0;
    virtual EFI_RUNTIME_SERVICES* RuntimeServicesTable() = 0;

    // --- Boot services (UEFI 2.10, chapter 7) -----------------------------------------------
    virtual EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                     UINTN Pages, EFI_PHYSICAL_ADDRESS* Memory) = 0;
    virtual EFI_STATUS AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer) = 0;
    virtual EFI_STATUS FreePool(void* Buffer) = 0;
    virtual EFI_STATUS CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl,
                                     EFI_EVENT_NOTIFY NotifyFunction, const void* NotifyContext,
                                     const EFI_GUID* EventGroup, EFI_EVENT* Event) = 0;
    virtual EFI_STATUS CloseEvent(EFI_EVENT Event) = 0;
    virtual EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                      void** Interface) = 0;
    // The handle buffer comes from pool; the caller frees it with FreePool.
    virtual EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType,
                                          const EFI_GUID* Protocol, void* SearchKey,
                                          UINTN* NoHandles, EFI_HANDLE** Buffer) = 0;
    virtual EFI_STATUS LocateProtocol(const EFI_GUID* Protocol, void* Registration,
                                      void** Interface) = 0;
    // InstallMultipleProtocolInterfaces with exactly one GUID/interface pair and the terminator.
    virtual EFI_STATUS InstallMultipleProtocolInterfaces(EFI_HANDLE* Handle,
                                                         const EFI_GUID* Protocol,
                                                         void* Interface) = 0;
    virtual EFI_STATUS CalculateCrc32(const void* Data, UINTN DataSize, UINT32* Crc32) = 0;

    // --- Runtime services (UEFI 2.10, 8.2) ---------------------------------------------------
    virtual EFI_STATUS GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                   UINT32* Attributes, UINTN* DataSize, void* Data) = 0;
    virtual EFI_STATUS SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                   UINT32 Attributes, UINTN DataSize, const void* Data) = 0;

    // --- System table ------------------------------------------------------------------------
    // The VendorTable of the configuration table entry with this GUID, as a physical address;
    // EFI_NOT_FOUND and 0 when there is none.
    virtual EFI_STATUS FindConfigurationTable(const EFI_GUID* Guid,
                                              EFI_PHYSICAL_ADDRESS* Table) = 0;

    // --- EFI_MP_SERVICES_PROTOCOL (PI 1.8 vol. 2, 13.4) --------------------------------------
    virtual EFI_STATUS MpGetNumberOfProcessors(void* Mp, UINTN* NumberOfProcessors,
                                               UINTN* NumberOfEnabledProcessors) = 0;
    virtual EFI_STATUS MpGetProcessorInfo(void* Mp, UINTN ProcessorNumber,
                                          EFI_PROCESSOR_INFORMATION* ProcessorInfoBuffer) = 0;
    virtual EFI_STATUS MpWhoAmI(void* Mp, UINTN* ProcessorNumber) = 0;

    // --- PCD_PROTOCOL: values by token number, no status -------------------------------------
    virtual UINT8 PcdGet8(void* Pcd, UINTN TokenNumber) = 0;
    virtual UINT16 PcdGet16(void* Pcd, UINTN TokenNumber) = 0;
    virtual UINT32 PcdGet32(void* Pcd, UINTN TokenNumber) = 0;
    virtual UINT64 PcdGet64(void* Pcd, UINTN TokenNumber) = 0;
    virtual BOOLEAN PcdGetBool(void* Pcd, UINTN TokenNumber) = 0;

    // --- EFI_CPU_IO2_PROTOCOL (PI 1.8 vol. 5, 8.2): Io.Read / Io.Write ------------------------
    virtual EFI_STATUS CpuIoRead(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                 void* Buffer) = 0;
    virtual EFI_STATUS CpuIoWrite(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                  const void* Buffer) = 0;

    // --- EFI_FIRMWARE_VOLUME2_PROTOCOL (PI 1.8 vol. 3, 3.4.1) --------------------------------
    // ReadFile with *Buffer null (or Buffer null) returns only size, type and attributes.
    virtual EFI_STATUS FvReadFile(void* Fv, const EFI_GUID* NameGuid, void** Buffer,
                                  UINTN* BufferSize, EFI_FV_FILETYPE* FoundType,
                                  EFI_FV_FILE_ATTRIBUTES* FileAttributes,
                                  UINT32* AuthenticationStatus) = 0;
    // With *Buffer null the volume allocates a pool buffer that the caller frees.
    virtual EFI_STATUS FvReadSection(void* Fv, const EFI_GUID* NameGuid,
                                     EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
                                     void** Buffer, UINTN* BufferSize,
                                     UINT32* AuthenticationStatus) = 0;

    // --- EFI_ACPI_TABLE_PROTOCOL (UEFI 2.10, 20.2) --------------------------------------------
    virtual EFI_STATUS AcpiInstallTable(void* AcpiTable, const void* AcpiTableBuffer,
                                        UINTN AcpiTableBufferSize, UINTN* TableKey) = 0;

    // --- EFI_ACPI_SDT_PROTOCOL (PI 1.8 vol. 5, 9.1): GetAcpiTable ----------------------------
    // Table receives the installed copy's physical address; map it with PhysToPtr.
    virtual EFI_STATUS AcpiGetTable(void* AcpiSdt, UINTN Index, EFI_PHYSICAL_ADDRESS* Table,
                                    EFI_ACPI_TABLE_VERSION* Version, UINTN* TableKey) = 0;

    // --- EFI_PCI_IO_PROTOCOL (UEFI 2.10, 14.4): Pci.Read --------------------------------------
    virtual EFI_STATUS PciIoConfigRead(void* PciIo, EFI_IO_WIDTH Width, UINT32 Offset, UINTN Count,
                                       void* Buffer) = 0;

    // --- Run record ---------------------------------------------------------------------------
    // Where the driver notes what it did (driver/core/run_recorder.h).
    virtual RunRecorder& Recorder() = 0;

protected:
    ~FirmwareServices() = default;
};
