// FirmwareServices over the firmware's own tables: the system table handed to the image, its
// boot and runtime services, and the protocol instances that LocateProtocol and HandleProtocol
// return (each cast to its protocol table and called with itself as This where the protocol
// takes one).
#pragma once

#include "driver/core/firmware_services.h"
#include "uefi/efi_tables.h"

class UefiFirmwareServices final : public FirmwareServices {
public:
    // Being constexpr with null members, a static object can be initialised at compile time and
    // needs no constructor run before the image's entry point.
    constexpr UefiFirmwareServices() = default;

    // Records the tables after checking that they are what they claim to be and long enough
    // for every member the binding calls. EFI_INVALID_PARAMETER, and nothing recorded, when not.
    EFI_STATUS Bind(EFI_SYSTEM_TABLE* SystemTable);

    void* PhysToPtr(EFI_PHYSICAL_ADDRESS Address, UINTN Length) override;
    // Returns the recorded pointer unchecked, so it is null until Bind has succeeded.
    EFI_BOOT_SERVICES* BootServicesTable() override { return bootServices_; }
    EFI_RUNTIME_SERVICES* RuntimeServicesTable() override { return runtimeServices_; }

    // Memory is input as well as output: for an address or maximum-address request it must hold
    // that address before the call. Pages counts 4 KiB units, so 3 means 12288 bytes.
    EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                             EFI_PHYSICAL_ADDRESS* Memory) override;
    EFI_STATUS AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer) override;
    EFI_STATUS FreePool(void* Buffer) override;
    EFI_STATUS CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                             const void* NotifyContext, const EFI_GUID* EventGroup,
                             EFI_EVENT* Event) override;
    EFI_STATUS CloseEvent(EFI_EVENT Event) override;
    EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                              void** Interface) override;
    // The firmware allocates the handle array from pool; the caller owns it and releases it with
    // FreePool.
    EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID* Protocol,
                                  void* SearchKey, UINTN* NoHandles, EFI_HANDLE** Buffer) override;
    EFI_STATUS LocateProtocol(const EFI_GUID* Protocol, void* Registration,
                              void** Interface) override;
    // Takes exactly one GUID and interface pair, where the firmware's own service takes a
    // null-terminated list of pairs. A null handle behind Handle asks for a new one to be created.
    EFI_STATUS InstallMultipleProtocolInterfaces(EFI_HANDLE* Handle, const EFI_GUID* Protocol,
                                                 void* Interface) override;
    EFI_STATUS CalculateCrc32(const void* Data, UINTN DataSize, UINT32* Crc32) override;

    // DataSize carries the buffer's capacity in and the variable's size out. With a capacity of 4
    // and a 10-byte variable, the call fails with EFI_BUFFER_TOO_SMALL and leaves 10 there.
    EFI_STATUS GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                           UINT32* Attributes, UINTN* DataSize, void* Data) override;
    EFI_STATUS SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                           UINT32 Attributes, UINTN DataSize, const void* Data) override;

    // The result is a physical address, not a pointer, so it has to be converted, as PhysToPtr
    // does, before it is read.
    EFI_STATUS FindConfigurationTable(const EFI_GUID* Guid, EFI_PHYSICAL_ADDRESS* Table) override;

    // Processor numbers run up to the total, not the enabled count: with 8 processors and 6
    // enabled, a scan must cover 0 to 7.
    EFI_STATUS MpGetNumberOfProcessors(void* Mp, UINTN* NumberOfProcessors,
                                       UINTN* NumberOfEnabledProcessors) override;
    EFI_STATUS MpGetProcessorInfo(void* Mp, UINTN ProcessorNumber,
                                  EFI_PROCESSOR_INFORMATION* ProcessorInfoBuffer) override;
    EFI_STATUS MpWhoAmI(void* Mp, UINTN* ProcessorNumber) override;

    UINT8 PcdGet8(void* Pcd, UINTN TokenNumber) override;
    UINT16 PcdGet16(void* Pcd, UINTN TokenNumber) override;
    UINT32 PcdGet32(void* Pcd, UINTN TokenNumber) override;
    UINT64 PcdGet64(void* Pcd, UINTN TokenNumber) override;
    BOOLEAN PcdGetBool(void* Pcd, UINTN TokenNumber) override;

    // Count is in units of Width, not bytes: 4 accesses of 32 bits need a 16-byte Buffer.
    EFI_STATUS CpuIoRead(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                         void* Buffer) override;
    EFI_STATUS CpuIoWrite(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                          const void* Buffer) override;

    // If the pointer behind Buffer is null, the firmware allocates the space and the caller frees
    // it; otherwise BufferSize must give the capacity beforehand.
    EFI_STATUS FvReadFile(void* Fv, const EFI_GUID* NameGuid, void** Buffer, UINTN* BufferSize,
                          EFI_FV_FILETYPE* FoundType, EFI_FV_FILE_ATTRIBUTES* FileAttributes,
                          UINT32* AuthenticationStatus) override;
    EFI_STATUS FvReadSection(void* Fv, const EFI_GUID* NameGuid, EFI_SECTION_TYPE SectionType,
                             UINTN SectionInstance, void** Buffer, UINTN* BufferSize,
                             UINT32* AuthenticationStatus) override;

    EFI_STATUS AcpiInstallTable(void* AcpiTable, const void* AcpiTableBuffer,
                                UINTN AcpiTableBufferSize, UINTN* TableKey) override;
    EFI_STATUS AcpiGetTable(void* AcpiSdt, UINTN Index, EFI_PHYSICAL_ADDRESS* Table,
                            EFI_ACPI_TABLE_VERSION* Version, UINTN* TableKey) override;

    EFI_STATUS PciIoConfigRead(void* PciIo, EFI_IO_WIDTH Width, UINT32 Offset, UINTN Count,
                               void* Buffer) override;

    // Nothing on real firmware reads what the driver notes of its work: nothing is kept, and
    // nothing is gathered for it.
    RunRecorder& Recorder() override { return recorder_; }

private:
    class DroppedNotes final : public RunRecorder {
    public:
        bool Keeps() override { return false; }
        void Note(RunNoteKind, const void*, const void*) override {}
    };
    DroppedNotes recorder_;
    EFI_SYSTEM_TABLE* systemTable_ = nullptr;
    // Valid only until ExitBootServices, unlike the runtime table. The tables belong to the
    // firmware, so nothing here frees them.
    EFI_BOOT_SERVICES* bootServices_ = nullptr;
    EFI_RUNTIME_SERVICES* runtimeServices_ = nullptr;
};
