// Host model of the UEFI/PI environment the driver runs in, composed of one model per concern:
//   memory_pool         physical memory, pages and the tracked pool
//   protocol_database   handles and protocols, events and the End-of-DXE group, the
//                       configuration table with the HOB list, CalculateCrc32
//   variable_store      variables
//   firmware_volumes    firmware volumes, with section_provenance naming every section read
//   acpi_table_service  the ACPI Table and ACPI SDT services
//   platform_protocols  MP services, PCD, CPU IO2, PCI I/O and the platform policy
// FirmwareModel is the FirmwareServices the driver calls; it forwards each call to its model and
// keeps the board-description, failure-injection and inspection interface in one place. Every
// call lands in the shared trace; any protocol can be left out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/core/firmware_services.h"
#include "model/acpi_table_service.h"
#include "model/efi_names.h"
#include "model/firmware_volumes.h"
#include "model/hardware_model.h"
#include "model/memory_pool.h"
#include "model/physical_memory.h"
#include "model/platform_protocols.h"
#include "model/protocol_database.h"
#include "model/run_record.h"
#include "model/section_provenance.h"
#include "model/trace.h"
#include "model/variable_store.h"

namespace model {

class FirmwareModel final : public FirmwareServices {
    // The concern models come first: the failure-injection references below are bound to them.
    MemoryPool pool_;
    ProtocolDatabase protocols_;
    VariableStore variables_;
    SectionProvenance sections_;
    RunRecord record_;
    FirmwareVolumes volumes_;
    AcpiTableService acpi_;
    PlatformProtocols platform_;

public:
    FirmwareModel(Trace& trace, HardwareModel& hardware);
    ~FirmwareModel();
    FirmwareModel(const FirmwareModel&) = delete;
    FirmwareModel& operator=(const FirmwareModel&) = delete;

    using Processor = PlatformProtocols::Processor;
    using FirmwareFile = FirmwareVolumes::FirmwareFile;
    using PoolBuffer = MemoryPool::PoolBuffer;
    using SectionRead = SectionProvenance::SectionRead;
    using ProtocolInstance = ProtocolDatabase::ProtocolInstance;

    // --- Board description -----------------------------------------------------------------
    void SetVariable(const std::string& name, const EFI_GUID& guid, std::vector<uint8_t> data,
                     uint32_t attributes = 7) {
        variables_.SetVariable(name, guid, std::move(data), attributes);
    }
    // Variables written by SetVariable calls, in call order.
    const std::vector<Variable>& VariablesWritten() const { return variables_.VariablesWritten(); }
    const std::vector<VariableStore::VariableRead>& VariableReads() const {
        return variables_.VariableReads();
    }
    const std::vector<ProtocolDatabase::Lookup>& Lookups() const { return protocols_.Lookups(); }

    // HOB list as raw bytes placed in physical memory and named in the configuration table;
    // nullopt leaves the configuration table without a HOB list. False when the list does not
    // fit in the memory left (then there is none).
    bool SetHobList(std::optional<std::vector<uint8_t>> hobList) {
        return protocols_.SetHobList(std::move(hobList));
    }
    uint64_t HobListAddress() const { return protocols_.HobListAddress(); }

    void SetProcessors(std::vector<Processor> processors, size_t bootIndex) {
        platform_.SetProcessors(std::move(processors), bootIndex);
    }
    void SetPcd(UINTN token, uint64_t value) { platform_.SetPcd(token, value); }
    // Firmware volumes in handle order; each holds files of RAW sections.
    void AddFirmwareVolume(std::map<std::string, FirmwareFile> filesByGuidText) {
        volumes_.AddFirmwareVolume(std::move(filesByGuidText));
    }
    // PCI I/O handles in handle order: the configuration dword at offset 0, or nullopt when the
    // read fails.
    void SetPciIoFunctions(std::vector<std::optional<uint32_t>> functions) {
        platform_.SetPciIoFunctions(std::move(functions));
    }
    // The platform policy protocol with byte 1 of its policy block; nullopt: not installed.
    void SetPolicyByte1(std::optional<uint8_t> byte1) { platform_.SetPolicyByte1(byte1); }

    // Protocols left out: "mp_services", "acpi_table", "acpi_sdt", "pcd", "cpu_io2", "fv",
    // "pci_io", "policy".
    void SetMissing(const std::vector<std::string>& protocols) { protocols_.SetMissing(protocols); }
    // Installs the protocols according to the description; call once before the driver runs.
    void InstallPlatformProtocols();

    // Installs an ACPI table as the platform had done before the driver started; returns its key,
    // or 0 when its copy does not fit in the memory left.
    UINTN PreinstallTable(const std::vector<uint8_t>& table, const std::string& source) {
        return acpi_.PreinstallTable(table, source);
    }

    // Signatures the ACPI table service installs once only (AcpiTableService::SetSingleInstance).
    size_t InstallAcpiTablesLater(const std::vector<std::vector<uint8_t>>& tables, bool withdraw,
                                  const std::string& source) {
        return acpi_.InstallLater(tables, withdraw, source);
    }
    void SetAcpiSingleInstance(std::vector<std::string> signatures) {
        acpi_.SetSingleInstance(std::move(signatures));
    }

    // --- Failure injection (each held by the model it acts on) ------------------------------
    std::function<bool(UINTN pages, EFI_MEMORY_TYPE type)>& failAllocatePages;
    std::function<bool(UINTN size)>& failAllocatePool;
    bool& failInstallProtocol;
    bool& failSetVariable;
    // Replaces the status of a GetVariable call once the read has been served (name in UTF-8).
    std::function<EFI_STATUS(const std::string& name, EFI_STATUS status)>& getVariableStatus;
    // Decides the status of each driver InstallAcpiTable call (call index from 0, the table).
    std::function<EFI_STATUS(size_t call, const uint8_t* table, UINTN size)>& acpiInstallStatus;
    // GetAcpiTable: a status other than SUCCESS is returned instead of the table at that index;
    // acpiGetTableSource names which installed table an index yields (default: the index itself).
    std::function<EFI_STATUS(UINTN index)>& acpiGetTableStatus;
    std::function<UINTN(UINTN index)>& acpiGetTableSource;

    // --- Inspection --------------------------------------------------------------------------
    PhysicalMemory& Memory() { return pool_.Memory(); }
    const std::vector<InstalledTable>& InstalledTables() const { return acpi_.InstalledTables(); }
    std::vector<size_t> RootTableOrder() const { return acpi_.RootTableOrder(); }
    const std::vector<std::pair<const void*, PoolBuffer>>& OutstandingPool() const {
        return pool_.OutstandingPool();
    }
    size_t BadFrees() const { return pool_.BadFrees(); }
    // Every FreePool the pool could not honour, in call order: a null pointer, a buffer freed
    // twice, or a pointer the pool never handed out. Each is a fault of the caller.
    const std::vector<std::string>& PoolFaults() const { return pool_.PoolFaults(); }
    // The buffers still allocated, one line each ("#3 24 bytes, type 4"); empty when none.
    std::string OutstandingPoolText() const { return pool_.OutstandingPoolText(); }
    // Signals an event group: runs the notify function of every open event in it; returns how
    // many ran.
    size_t SignalEventGroup(const EFI_GUID& group) { return protocols_.SignalEventGroup(group); }
    size_t OpenEvents() const { return protocols_.OpenEvents(); }
    // Interfaces installed by the driver (on new handles), by GUID.
    void* InstalledInterface(const EFI_GUID& guid) const {
        return protocols_.InstalledInterface(guid);
    }

    // Where the driver's tables come from (model/section_provenance.h).
    void NameSectionWalks(const EFI_GUID& file, std::vector<std::string> walkNames) {
        sections_.NameSectionWalks(file, std::move(walkNames));
    }
    const std::vector<SectionRead>& SectionsRead() const { return sections_.Reads(); }

    // --- FirmwareServices ------------------------------------------------------------------
    void* PhysToPtr(EFI_PHYSICAL_ADDRESS Address, UINTN Length) override;
    EFI_BOOT_SERVICES* BootServicesTable() override;
    EFI_RUNTIME_SERVICES* RuntimeServicesTable() override;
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
    EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID* Protocol,
                                  void* SearchKey, UINTN* NoHandles, EFI_HANDLE** Buffer) override;
    EFI_STATUS LocateProtocol(const EFI_GUID* Protocol, void* Registration,
                              void** Interface) override;
    EFI_STATUS InstallMultipleProtocolInterfaces(EFI_HANDLE* Handle, const EFI_GUID* Protocol,
                                                 void* Interface) override;
    EFI_STATUS CalculateCrc32(const void* Data, UINTN DataSize, UINT32* Crc32) override;
    EFI_STATUS GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                           UINT32* Attributes, UINTN* DataSize, void* Data) override;
    EFI_STATUS SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                           UINT32 Attributes, UINTN DataSize, const void* Data) override;
    EFI_STATUS FindConfigurationTable(const EFI_GUID* Guid, EFI_PHYSICAL_ADDRESS* Table) override;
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
    EFI_STATUS CpuIoRead(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                         void* Buffer) override;
    EFI_STATUS CpuIoWrite(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                          const void* Buffer) override;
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
    // What the driver noted of its work; a table decision is kept beside the section its buffer
    // holds (a buffer that holds none records nothing).
    RunRecorder& Recorder() override { return record_; }
    const RunRecord& Record() const { return record_; }
    void SetRecordKeeping(bool keep) { record_.SetKeeping(keep); }

private:
    // What the driver records from its image entry and passes on untouched.
    char bootServicesTable_[8] = {};
    char runtimeServicesTable_[8] = {};
};

} // namespace model
