// Host model of the UEFI/PI environment the driver runs in: variables, a protocol database with
// handles, a tracked pool, pages, events and the End-of-DXE group, the configuration table with a
// HOB list, firmware volumes, the ACPI Table and ACPI SDT services, PCD, MP services, CPU IO2 and
// PCI I/O. Every call lands in the shared trace; any protocol can be left out.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/core/firmware_services.h"
#include "model/hardware_model.h"
#include "model/physical_memory.h"
#include "model/trace.h"

namespace model {

std::string GuidText(const EFI_GUID& guid);
std::string StatusName(EFI_STATUS status); // "SUCCESS", "NOT_FOUND", ...
std::string Utf8(const CHAR16* text);
std::u16string Utf16(const std::string& text);

// Orders GUIDs by their bytes, for maps keyed by GUID.
struct GuidOrder {
    bool operator()(const EFI_GUID& a, const EFI_GUID& b) const {
        return std::memcmp(&a, &b, sizeof(EFI_GUID)) < 0;
    }
};

struct Variable {
    std::u16string name;
    EFI_GUID guid{};
    uint32_t attributes = 7;
    std::vector<uint8_t> data;
};

struct InstalledTable {
    uint64_t address = 0;
    uint32_t length = 0;
    UINTN key = 0;
    std::string source; // who installed it: "preinstalled#0", "driver", ...
};

class FirmwareModel final : public FirmwareServices {
public:
    FirmwareModel(Trace& trace, HardwareModel& hardware);
    ~FirmwareModel();

    // --- Board description -----------------------------------------------------------------
    void SetVariable(const std::string& name, const EFI_GUID& guid, std::vector<uint8_t> data,
                     uint32_t attributes = 7);
    const Variable* FindVariable(const std::string& name, const EFI_GUID& guid) const;
    // Variables written by SetVariable calls, in call order.
    const std::vector<Variable>& VariablesWritten() const { return variablesWritten_; }

    // HOB list as raw bytes placed in physical memory and named in the configuration table;
    // nullopt leaves the configuration table without a HOB list.
    void SetHobList(std::optional<std::vector<uint8_t>> hobList);
    uint64_t HobListAddress() const { return hobList_; }

    struct Processor {
        uint32_t apicId = 0;
        uint32_t package = 0, core = 0, thread = 0;
        bool enabled = true;
    };
    void SetProcessors(std::vector<Processor> processors, size_t bootIndex);

    void SetPcd(UINTN token, uint64_t value) { pcd_[token] = value; }
    // Firmware volumes in handle order; each holds files of RAW sections.
    using FirmwareFile = std::vector<std::vector<uint8_t>>;
    void AddFirmwareVolume(std::map<std::string, FirmwareFile> filesByGuidText);
    // PCI I/O handles in handle order: the configuration dword at offset 0, or nullopt when the
    // read fails.
    void SetPciIoFunctions(std::vector<std::optional<uint32_t>> functions);
    // The platform policy protocol with byte 1 of its policy block; nullopt: not installed.
    void SetPolicyByte1(std::optional<uint8_t> byte1);

    // Protocols left out: "mp_services", "acpi_table", "acpi_sdt", "pcd", "cpu_io2", "fv",
    // "pci_io", "policy".
    void SetMissing(const std::vector<std::string>& protocols);
    // Installs the protocols according to the description; call once before the driver runs.
    void InstallPlatformProtocols();

    // Installs an ACPI table as the platform had done before the driver started.
    UINTN PreinstallTable(const std::vector<uint8_t>& table, const std::string& source);

    // --- Failure injection -----------------------------------------------------------------
    std::function<bool(UINTN pages, EFI_MEMORY_TYPE type)> failAllocatePages;
    std::function<bool(UINTN size)> failAllocatePool;
    bool failInstallProtocol = false;
    bool failSetVariable = false;
    // Replaces the status of a GetVariable call once the read has been served (name in UTF-8).
    std::function<EFI_STATUS(const std::string& name, EFI_STATUS status)> getVariableStatus;
    // Decides the status of each driver InstallAcpiTable call (call index from 0, the table).
    std::function<EFI_STATUS(size_t call, const uint8_t* table, UINTN size)> acpiInstallStatus;
    // GetAcpiTable: a status other than SUCCESS is returned instead of the table at that index;
    // acpiGetTableSource names which installed table an index yields (default: the index itself).
    std::function<EFI_STATUS(UINTN index)> acpiGetTableStatus;
    std::function<UINTN(UINTN index)> acpiGetTableSource;

    // --- Inspection --------------------------------------------------------------------------
    PhysicalMemory& Memory() { return memory_; }
    const std::vector<InstalledTable>& InstalledTables() const { return tables_; }
    struct PoolBuffer {
        std::vector<uint8_t> bytes;
        EFI_MEMORY_TYPE type;
        size_t serial = 0; // 1 for the first AllocatePool call that succeeded, and so on
    };
    const std::map<const void*, std::unique_ptr<PoolBuffer>>& OutstandingPool() const {
        return pool_;
    }
    size_t PoolAllocations() const { return poolAllocations_; }
    size_t BadFrees() const { return badFrees_; }
    // Every FreePool the pool could not honour, in call order: a null pointer, a buffer freed
    // twice, or a pointer the pool never handed out. Each is a fault of the caller.
    const std::vector<std::string>& PoolFaults() const { return poolFaults_; }
    // The buffers still allocated, one line each ("#3 24 bytes, type 4"); empty when none.
    std::string OutstandingPoolText() const;
    // Signals an event group: runs the notify function of every open event in it; returns how
    // many ran.
    size_t SignalEventGroup(const EFI_GUID& group);
    size_t OpenEvents() const;
    // Interfaces installed by the driver (on new handles), by GUID.
    void* InstalledInterface(const EFI_GUID& guid) const;

    // Where the driver's tables come from. Every RAW section served is recorded with a source
    // name, "<walk name>#<instance>"; a walk over a file begins at each read of instance 0, and
    // walk k of a file takes the k-th of its names (the last one for later walks, the file GUID
    // when it has none). A driver install from a section buffer carries the section's source.
    void NameSectionWalks(const EFI_GUID& file, std::vector<std::string> walkNames);
    struct SectionRead {
        std::string source;
        std::string signature;  // as stored
        std::string oemTableId; // as stored, 8 bytes
        size_t sectionSize = 0;
        uint32_t storedLength = 0; // the header's Length as stored; 0 when the section is shorter
        bool installCalled = false;
        EFI_STATUS installStatus = EFI_SUCCESS;
    };
    const std::vector<SectionRead>& SectionsRead() const { return sectionsRead_; }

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

    // Instance objects: the interface pointers the model hands out point at these.
    struct ProtocolInstance {
        uint32_t magic;
        std::string kind;
        size_t index;                         // volume or PCI I/O function number
        const uint8_t* policyBlock = nullptr; // the policy protocol's first field
    };

private:
    struct Handle {
        std::vector<std::pair<EFI_GUID, void*>> protocols;
    };
    struct Event {
        UINT32 type;
        EFI_TPL tpl;
        EFI_EVENT_NOTIFY notify;
        const void* context;
        EFI_GUID group;
        bool closed = false;
    };

    ProtocolInstance* Instance(void* interface, const char* kind, const char* call);
    void* NewInstance(const std::string& kind, size_t index);
    EFI_HANDLE NewHandle(const EFI_GUID& guid, void* interface);
    bool Missing(const std::string& kind) const;
    UINTN InstallTableCopy(const uint8_t* table, UINTN size, const std::string& source);
    void RecordSectionRead(const EFI_GUID& file, UINTN instance,
                           const std::vector<uint8_t>& section, const void* buffer);
    const FirmwareFile* FileOf(size_t volume, const EFI_GUID& file) const;
    SectionRead* SectionOf(const void* table);
    void LinkFadts();
    uint64_t PcdValue(const char* member, UINTN token);

    Trace& trace_;
    HardwareModel& hardware_;
    PhysicalMemory memory_;
    std::vector<Variable> variables_;
    std::vector<Variable> variablesWritten_;
    uint64_t hobList_ = 0;
    bool hasHobList_ = false;
    std::vector<Processor> processors_{Processor{}};
    size_t bootIndex_ = 0;
    std::map<UINTN, uint64_t> pcd_;
    std::vector<std::map<std::string, FirmwareFile>> volumes_;
    // The files of each volume whose name is a GUID's text, by that GUID: a read finds its file
    // without formatting the GUID it is asked for.
    std::vector<std::map<EFI_GUID, const FirmwareFile*, GuidOrder>> filesByGuid_;
    std::vector<std::optional<uint32_t>> pciIo_;
    std::optional<uint8_t> policyByte1_;
    std::vector<uint8_t> policyBlock_;
    std::vector<std::string> missing_;
    std::vector<std::unique_ptr<Handle>> handles_;
    std::vector<std::unique_ptr<ProtocolInstance>> instances_;
    // The same instances by address: every protocol call looks its instance up.
    std::unordered_map<const void*, ProtocolInstance*> instanceAt_;
    std::vector<std::unique_ptr<Event>> events_;
    std::map<const void*, std::unique_ptr<PoolBuffer>> pool_;
    size_t poolAllocations_ = 0;
    size_t badFrees_ = 0;
    std::vector<std::string> poolFaults_;
    std::set<const void*> freedPool_; // freed and not handed out again since
    std::vector<InstalledTable> tables_;
    std::vector<uint8_t*> tableBytes_; // each installed table's bytes, in tables_ order
    size_t driverInstallCalls_ = 0;
    std::map<EFI_GUID, std::vector<std::string>, GuidOrder> sectionWalkNames_; // by file
    std::map<EFI_GUID, size_t, GuidOrder> sectionWalks_; // walks begun, by file
    std::vector<SectionRead> sectionsRead_;
    std::map<const void*, size_t> sectionBuffers_; // live section buffers -> sectionsRead_ index
    UINTN nextTableKey_ = 1;
    struct PolicyInterface {
        const uint8_t* block;
    } policyInterface_{};
    char bootServicesTable_[8] = {};
    char runtimeServicesTable_[8] = {};
};

} // namespace model
