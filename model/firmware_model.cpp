#include "model/firmware_model.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"

namespace model {

namespace {

constexpr uint32_t INSTANCE_MAGIC = 0x4C444F4D; // "MODL"

struct KnownGuid {
    const EFI_GUID* guid;
    const char* name;
};
const KnownGuid KNOWN_GUIDS[] = {
    {&EFI_MP_SERVICES_PROTOCOL_GUID, "mp_services"},
    {&EFI_CPU_IO2_PROTOCOL_GUID, "cpu_io2"},
    {&EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, "fv"},
    {&EFI_ACPI_TABLE_PROTOCOL_GUID, "acpi_table"},
    {&EFI_ACPI_SDT_PROTOCOL_GUID, "acpi_sdt"},
    {&EFI_PCI_IO_PROTOCOL_GUID, "pci_io"},
    {&PCD_PROTOCOL_GUID, "pcd"},
    {&PLATFORM_POLICY_PROTOCOL_GUID, "policy"},
    {&EFI_HOB_LIST_GUID, "hob_list"},
    {&EFI_END_OF_DXE_EVENT_GROUP_GUID, "end_of_dxe"},
    {&GLOBAL_NVS_AREA_PROTOCOL_GUID, "global_nvs"},
};

std::string GuidName(const EFI_GUID& guid) {
    for (const KnownGuid& known : KNOWN_GUIDS) {
        if (SameGuid(*known.guid, guid)) {
            return known.name;
        }
    }
    return GuidText(guid);
}

const EFI_GUID* GuidOfKind(const std::string& kind) {
    for (const KnownGuid& known : KNOWN_GUIDS) {
        if (kind == known.name) {
            return known.guid;
        }
    }
    return nullptr;
}

std::string Signature(const uint8_t* table) {
    return std::string(reinterpret_cast<const char*>(table), 4);
}
constexpr uint32_t FACS_SIGNATURE = FourCc("FACS");
constexpr uint32_t DSDT_SIGNATURE = FourCc("DSDT");
constexpr uint32_t FADT_SIGNATURE = FourCc("FACP");

void SetChecksum(uint8_t* table, uint32_t length) {
    if (length < 10 || Read32(table, 0) == FACS_SIGNATURE) {
        return; // the FACS has no checksum
    }
    table[9] = 0;
    // Eight byte lanes in a word, each added modulo 256 (the top bit of each apart, so that no
    // carry crosses into the next lane); the lanes are summed at the end.
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t lanes = 0;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, table + i, sizeof(word));
        lanes = ((lanes & LOW7) + (word & LOW7)) ^ ((lanes ^ word) & ~LOW7);
    }
    uint8_t sum = 0;
    for (int lane = 0; lane < 8; ++lane) {
        sum = static_cast<uint8_t>(sum + (lanes >> (8 * lane)));
    }
    for (; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + table[i]);
    }
    table[9] = static_cast<uint8_t>(0 - sum);
}

} // namespace

// Every model call names its GUIDs in the trace, so this is formatted by hand rather than through
// snprintf, which would cost more than the driver's own work on a small board.
std::string GuidText(const EFI_GUID& g) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text(36, '-');
    auto put = [&](size_t at, uint64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value >>= 4) {
            text[at + static_cast<size_t>(i)] = DIGITS[value & 0xF];
        }
    };
    put(0, g.Data1, 8);
    put(9, g.Data2, 4);
    put(14, g.Data3, 4);
    put(19, static_cast<uint64_t>(g.Data4[0]) << 8 | g.Data4[1], 4);
    for (int i = 0; i < 6; ++i) {
        put(24 + 2 * static_cast<size_t>(i), g.Data4[2 + i], 2);
    }
    return text;
}

std::string Utf8(const CHAR16* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    }
    return out;
}

std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

FirmwareModel::FirmwareModel(Trace& trace, HardwareModel& hardware)
    : trace_(trace), hardware_(hardware) {}

FirmwareModel::~FirmwareModel() = default;

// --- Board description -------------------------------------------------------------------------

void FirmwareModel::SetVariable(const std::string& name, const EFI_GUID& guid,
                                std::vector<uint8_t> data, uint32_t attributes) {
    std::u16string wide = Utf16(name);
    for (Variable& v : variables_) {
        if (v.name == wide && SameGuid(v.guid, guid)) {
            v.data = std::move(data);
            v.attributes = attributes;
            return;
        }
    }
    variables_.push_back({wide, guid, attributes, std::move(data)});
}

const Variable* FirmwareModel::FindVariable(const std::string& name, const EFI_GUID& guid) const {
    std::u16string wide = Utf16(name);
    for (const Variable& v : variables_) {
        if (v.name == wide && SameGuid(v.guid, guid)) {
            return &v;
        }
    }
    return nullptr;
}

void FirmwareModel::SetHobList(std::optional<std::vector<uint8_t>> hobList) {
    hasHobList_ = hobList.has_value();
    hobList_ = 0;
    if (hobList) {
        hobList_ = memory_.Allocate(hobList->size(), "hob-list");
        if (!hobList->empty()) {
            std::memcpy(memory_.Map(hobList_, hobList->size()), hobList->data(), hobList->size());
        }
    }
}

void FirmwareModel::SetProcessors(std::vector<Processor> processors, size_t bootIndex) {
    processors_ = std::move(processors);
    bootIndex_ = bootIndex;
}

void FirmwareModel::AddFirmwareVolume(std::map<std::string, FirmwareFile> filesByGuidText) {
    volumes_.push_back(std::move(filesByGuidText));
    // A map's nodes stay where they are when the map moves, so these pointers outlive the
    // growth of volumes_.
    std::map<EFI_GUID, const FirmwareFile*, GuidOrder> byGuid;
    for (const auto& [text, file] : volumes_.back()) {
        EFI_GUID guid{};
        unsigned d4[8];
        if (std::sscanf(text.c_str(), "%8x-%4hx-%4hx-%2x%2x-%2x%2x%2x%2x%2x%2x", &guid.Data1,
                        &guid.Data2, &guid.Data3, &d4[0], &d4[1], &d4[2], &d4[3], &d4[4], &d4[5],
                        &d4[6], &d4[7]) != 11) {
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            guid.Data4[i] = static_cast<uint8_t>(d4[i]);
        }
        if (GuidText(guid) == text) { // a read names its file by exactly this text
            byGuid[guid] = &file;
        }
    }
    filesByGuid_.push_back(std::move(byGuid));
}

const FirmwareModel::FirmwareFile* FirmwareModel::FileOf(size_t volume,
                                                         const EFI_GUID& file) const {
    const auto& files = filesByGuid_[volume];
    auto it = files.find(file);
    return it == files.end() ? nullptr : it->second;
}

void FirmwareModel::SetPciIoFunctions(std::vector<std::optional<uint32_t>> functions) {
    pciIo_ = std::move(functions);
}

void FirmwareModel::SetPolicyByte1(std::optional<uint8_t> byte1) {
    policyByte1_ = byte1;
}

void FirmwareModel::SetMissing(const std::vector<std::string>& protocols) {
    missing_ = protocols;
}

bool FirmwareModel::Missing(const std::string& kind) const {
    return std::find(missing_.begin(), missing_.end(), kind) != missing_.end();
}

void* FirmwareModel::NewInstance(const std::string& kind, size_t index) {
    auto instance = std::make_unique<ProtocolInstance>();
    instance->magic = INSTANCE_MAGIC;
    instance->kind = kind;
    instance->index = index;
    void* pointer = instance.get();
    instanceAt_[pointer] = instance.get();
    instances_.push_back(std::move(instance));
    return pointer;
}

EFI_HANDLE FirmwareModel::NewHandle(const EFI_GUID& guid, void* interface) {
    auto handle = std::make_unique<Handle>();
    handle->protocols.push_back({guid, interface});
    EFI_HANDLE h = handle.get();
    handles_.push_back(std::move(handle));
    return h;
}

void FirmwareModel::InstallPlatformProtocols() {
    for (const char* kind : {"mp_services", "acpi_table", "acpi_sdt", "pcd", "cpu_io2"}) {
        if (!Missing(kind)) {
            NewHandle(*GuidOfKind(kind), NewInstance(kind, 0));
        }
    }
    if (!Missing("fv")) {
        for (size_t i = 0; i < volumes_.size(); ++i) {
            NewHandle(EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, NewInstance("fv", i));
        }
    }
    if (!Missing("pci_io")) {
        for (size_t i = 0; i < pciIo_.size(); ++i) {
            NewHandle(EFI_PCI_IO_PROTOCOL_GUID, NewInstance("pci_io", i));
        }
    }
    if (policyByte1_ && !Missing("policy")) {
        policyBlock_.assign(16, 0);
        policyBlock_[1] = *policyByte1_;
        // The policy interface's first field points at its block; the driver reads only that.
        policyInterface_.block = policyBlock_.data();
        NewHandle(PLATFORM_POLICY_PROTOCOL_GUID, &policyInterface_);
    }
}

UINTN FirmwareModel::PreinstallTable(const std::vector<uint8_t>& table, const std::string& source) {
    trace_.Add([&] {
        return "AcpiTable.Preinstall " + (table.size() >= 4 ? Signature(table.data()) : "?") +
               " len=" + std::to_string(table.size());
    });
    return InstallTableCopy(table.data(), table.size(), source);
}

void* FirmwareModel::InstalledInterface(const EFI_GUID& guid) const {
    for (const auto& handle : handles_) {
        for (const auto& [g, interface] : handle->protocols) {
            if (SameGuid(g, guid)) {
                return interface;
            }
        }
    }
    return nullptr;
}

size_t FirmwareModel::OpenEvents() const {
    size_t n = 0;
    for (const auto& e : events_) {
        n += e->closed ? 0 : 1;
    }
    return n;
}

void FirmwareModel::NameSectionWalks(const EFI_GUID& file, std::vector<std::string> walkNames) {
    sectionWalkNames_[file] = std::move(walkNames);
}

size_t FirmwareModel::SignalEventGroup(const EFI_GUID& group) {
    trace_.Add([&] { return "SignalEventGroup " + GuidName(group); });
    // Snapshot: a notify function may close its own event.
    std::vector<Event*> toRun;
    for (const auto& e : events_) {
        if (!e->closed && SameGuid(e->group, group) && e->notify != nullptr) {
            toRun.push_back(e.get());
        }
    }
    size_t ran = 0;
    for (Event* e : toRun) {
        if (!e->closed) {
            e->notify(e, const_cast<void*>(e->context));
            ++ran;
        }
    }
    return ran;
}

// --- FirmwareServices -------------------------------------------------------------------------

void* FirmwareModel::PhysToPtr(EFI_PHYSICAL_ADDRESS Address, UINTN Length) {
    return memory_.Map(Address, Length);
}

EFI_BOOT_SERVICES* FirmwareModel::BootServicesTable() {
    return reinterpret_cast<EFI_BOOT_SERVICES*>(bootServicesTable_);
}

EFI_RUNTIME_SERVICES* FirmwareModel::RuntimeServicesTable() {
    return reinterpret_cast<EFI_RUNTIME_SERVICES*>(runtimeServicesTable_);
}

EFI_STATUS FirmwareModel::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                        UINTN Pages, EFI_PHYSICAL_ADDRESS* Memory) {
    EFI_PHYSICAL_ADDRESS asked = Memory ? *Memory : 0; // *Memory is the result below
    auto call = [&] {
        return "AllocatePages alloc=" + std::to_string(Type) +
               " type=" + std::to_string(MemoryType) + " pages=" + std::to_string(Pages) +
               " max=" + Hex(asked);
    };
    EFI_STATUS status = EFI_SUCCESS;
    if (Memory == nullptr || Pages == 0) {
        status = EFI_INVALID_PARAMETER;
    } else if (failAllocatePages && failAllocatePages(Pages, MemoryType)) {
        status = EFI_OUT_OF_RESOURCES;
    } else {
        uint64_t limit = Type == AllocateMaxAddress ? *Memory : 0xFFFFFFFFFFFFull;
        // Fresh pages are not cleared by the firmware.
        uint64_t address = memory_.Allocate(Pages * EFI_PAGE_SIZE,
                                            "pages:" + std::to_string(MemoryType), limit, 0xA5);
        if (address == 0) {
            status = EFI_OUT_OF_RESOURCES;
        } else {
            *Memory = address;
        }
    }
    trace_.Add([&] {
        return call() + " -> " + StatusName(status) +
               (status == EFI_SUCCESS ? " " + Hex(*Memory) : "");
    });
    return status;
}

EFI_STATUS FirmwareModel::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer) {
    if (Buffer == nullptr) {
        trace_.Add(
            [&] { return "AllocatePool size=" + std::to_string(Size) + " -> INVALID_PARAMETER"; });
        return EFI_INVALID_PARAMETER;
    }
    if (failAllocatePool && failAllocatePool(Size)) {
        trace_.Add(
            [&] { return "AllocatePool size=" + std::to_string(Size) + " -> OUT_OF_RESOURCES"; });
        *Buffer = nullptr;
        return EFI_OUT_OF_RESOURCES;
    }
    auto buffer = std::make_unique<PoolBuffer>();
    // Pool memory is not cleared: a recognisable pattern shows a read of bytes nobody wrote.
    buffer->bytes.assign(Size == 0 ? 1 : Size, 0xAF);
    buffer->type = PoolType;
    buffer->serial = ++poolAllocations_;
    *Buffer = buffer->bytes.data();
    freedPool_.erase(*Buffer);
    pool_[*Buffer] = std::move(buffer);
    trace_.Add([&] {
        return "AllocatePool type=" + std::to_string(PoolType) + " size=" + std::to_string(Size);
    });
    return EFI_SUCCESS;
}

EFI_STATUS FirmwareModel::FreePool(void* Buffer) {
    auto it = pool_.find(Buffer);
    if (it == pool_.end()) {
        ++badFrees_;
        std::string fault = Buffer == nullptr               ? "FreePool of a null pointer"
                            : freedPool_.count(Buffer) != 0 ? "FreePool of a buffer already freed"
                                                            : "FreePool of a pointer the pool "
                                                              "never handed out";
        poolFaults_.push_back(fault);
        trace_.Add([&] { return fault + " -> INVALID_PARAMETER"; });
        return EFI_INVALID_PARAMETER;
    }
    trace_.Add([&] { return "FreePool size=" + std::to_string(it->second->bytes.size()); });
    sectionBuffers_.erase(Buffer);
    pool_.erase(it);
    freedPool_.insert(Buffer);
    return EFI_SUCCESS;
}

std::string FirmwareModel::OutstandingPoolText() const {
    std::vector<const PoolBuffer*> buffers;
    for (const auto& [pointer, buffer] : pool_) {
        buffers.push_back(buffer.get());
    }
    std::sort(buffers.begin(), buffers.end(),
              [](const PoolBuffer* a, const PoolBuffer* b) { return a->serial < b->serial; });
    std::string text;
    for (const PoolBuffer* buffer : buffers) {
        text += "#" + std::to_string(buffer->serial) + " " + std::to_string(buffer->bytes.size()) +
                " bytes, type " + std::to_string(buffer->type) + "\n";
    }
    return text;
}

EFI_STATUS FirmwareModel::CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl,
                                        EFI_EVENT_NOTIFY NotifyFunction, const void* NotifyContext,
                                        const EFI_GUID* EventGroup, EFI_EVENT* Event) {
    trace_.Add([&] {
        return "CreateEventEx type=" + Hex(Type) + " tpl=" + std::to_string(NotifyTpl) +
               " context=" + (NotifyContext == nullptr ? "null" : "set") +
               " group=" + (EventGroup ? GuidName(*EventGroup) : "none");
    });
    if (Event == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto event = std::make_unique<FirmwareModel::Event>();
    event->type = Type;
    event->tpl = NotifyTpl;
    event->notify = NotifyFunction;
    event->context = NotifyContext;
    event->group = EventGroup ? *EventGroup : EFI_GUID{};
    *Event = event.get();
    events_.push_back(std::move(event));
    return EFI_SUCCESS;
}

EFI_STATUS FirmwareModel::CloseEvent(EFI_EVENT Event) {
    for (auto& e : events_) {
        if (e.get() == Event && !e->closed) {
            e->closed = true;
            trace_.Add("CloseEvent");
            return EFI_SUCCESS;
        }
    }
    trace_.Add("CloseEvent unknown -> INVALID_PARAMETER");
    return EFI_INVALID_PARAMETER;
}

EFI_STATUS FirmwareModel::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                         void** Interface) {
    EFI_STATUS status = EFI_UNSUPPORTED;
    for (const auto& h : handles_) {
        if (h.get() != Handle) {
            continue;
        }
        for (const auto& [guid, interface] : h->protocols) {
            if (SameGuid(guid, *Protocol)) {
                *Interface = interface;
                status = EFI_SUCCESS;
            }
        }
    }
    trace_.Add(
        [&] { return "HandleProtocol " + GuidName(*Protocol) + " -> " + StatusName(status); });
    return status;
}

EFI_STATUS FirmwareModel::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType,
                                             const EFI_GUID* Protocol, void*, UINTN* NoHandles,
                                             EFI_HANDLE** Buffer) {
    std::vector<EFI_HANDLE> found;
    for (const auto& h : handles_) {
        for (const auto& [guid, interface] : h->protocols) {
            if (SearchType == AllHandles || SameGuid(guid, *Protocol)) {
                found.push_back(h.get());
                break;
            }
        }
    }
    EFI_STATUS status = EFI_SUCCESS;
    if (NoHandles == nullptr || Buffer == nullptr) {
        status = EFI_INVALID_PARAMETER;
    } else if (found.empty()) {
        status = EFI_NOT_FOUND;
        *NoHandles = 0;
    }
    trace_.Add([&] {
        return "LocateHandleBuffer " + GuidName(*Protocol) + " -> " + StatusName(status) + " " +
               std::to_string(found.size());
    });
    if (status != EFI_SUCCESS) {
        return status;
    }
    void* pool = nullptr;
    status = AllocatePool(EfiBootServicesData, found.size() * sizeof(EFI_HANDLE), &pool);
    if (status != EFI_SUCCESS) {
        return status;
    }
    std::memcpy(pool, found.data(), found.size() * sizeof(EFI_HANDLE));
    *NoHandles = found.size();
    *Buffer = static_cast<EFI_HANDLE*>(pool);
    return EFI_SUCCESS;
}

EFI_STATUS FirmwareModel::LocateProtocol(const EFI_GUID* Protocol, void*, void** Interface) {
    void* interface = InstalledInterface(*Protocol);
    EFI_STATUS status = interface == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
    if (Interface != nullptr) {
        *Interface = interface;
    }
    trace_.Add(
        [&] { return "LocateProtocol " + GuidName(*Protocol) + " -> " + StatusName(status); });
    return status;
}

EFI_STATUS FirmwareModel::InstallMultipleProtocolInterfaces(EFI_HANDLE* Handle,
                                                            const EFI_GUID* Protocol,
                                                            void* Interface) {
    bool newHandle = Handle && *Handle == nullptr; // as the caller passed it
    auto call = [&] {
        return "InstallProtocol " + GuidName(*Protocol) +
               (newHandle ? " handle=new" : " handle=existing");
    };
    if (failInstallProtocol) {
        trace_.Add([&] { return call() + " -> OUT_OF_RESOURCES"; });
        return EFI_OUT_OF_RESOURCES;
    }
    if (Handle == nullptr) {
        trace_.Add([&] { return call() + " -> INVALID_PARAMETER"; });
        return EFI_INVALID_PARAMETER;
    }
    if (*Handle == nullptr) {
        *Handle = NewHandle(*Protocol, Interface);
    } else {
        static_cast<FirmwareModel::Handle*>(*Handle)->protocols.push_back({*Protocol, Interface});
    }
    trace_.Add([&] { return call() + " -> SUCCESS"; });
    return EFI_SUCCESS;
}

EFI_STATUS FirmwareModel::CalculateCrc32(const void* Data, UINTN DataSize, UINT32* Crc32) {
    trace_.Add([&] { return "CalculateCrc32 size=" + std::to_string(DataSize); });
    if (Data == nullptr || Crc32 == nullptr || DataSize == 0) {
        return EFI_INVALID_PARAMETER;
    }
    *Crc32 = static_cast<UINT32>(
        crc32(0L, static_cast<const Bytef*>(Data), static_cast<uInt>(DataSize)));
    return EFI_SUCCESS;
}

EFI_STATUS FirmwareModel::GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                      UINT32* Attributes, UINTN* DataSize, void* Data) {
    UINTN askedSize = DataSize ? *DataSize : 0; // as the caller passed it
    auto call = [&] {
        return "GetVariable " + Utf8(VariableName) + " " + GuidText(*VendorGuid) +
               " size=" + std::to_string(askedSize);
    };
    EFI_STATUS status = EFI_NOT_FOUND;
    if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr) {
        status = EFI_INVALID_PARAMETER;
    } else {
        std::u16string name(VariableName);
        for (const Variable& v : variables_) {
            if (v.name != name || !SameGuid(v.guid, *VendorGuid)) {
                continue;
            }
            if (*DataSize < v.data.size()) {
                *DataSize = v.data.size();
                status = EFI_BUFFER_TOO_SMALL;
            } else if (Data == nullptr) {
                status = EFI_INVALID_PARAMETER;
            } else {
                if (!v.data.empty()) {
                    std::memcpy(Data, v.data.data(), v.data.size());
                }
                *DataSize = v.data.size();
                if (Attributes != nullptr) {
                    *Attributes = v.attributes;
                }
                status = EFI_SUCCESS;
            }
            break;
        }
    }
    if (getVariableStatus && VariableName != nullptr) {
        status = getVariableStatus(Utf8(VariableName), status);
    }
    trace_.Add([&] { return call() + " -> " + StatusName(status); });
    return status;
}

EFI_STATUS FirmwareModel::SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                      UINT32 Attributes, UINTN DataSize, const void* Data) {
    auto call = [&] {
        return "SetVariable " + Utf8(VariableName) + " " + GuidText(*VendorGuid) +
               " attrs=" + std::to_string(Attributes) + " size=" + std::to_string(DataSize);
    };
    if (failSetVariable) {
        trace_.Add([&] { return call() + " -> DEVICE_ERROR"; });
        return EFI_DEVICE_ERROR;
    }
    Variable v{VariableName, *VendorGuid, Attributes,
               std::vector<uint8_t>(static_cast<const uint8_t*>(Data),
                                    static_cast<const uint8_t*>(Data) + DataSize)};
    variablesWritten_.push_back(v);
    SetVariable(Utf8(VariableName), *VendorGuid, v.data, Attributes);
    trace_.Add([&] { return call() + " -> SUCCESS"; });
    return EFI_SUCCESS;
}

EFI_STATUS FirmwareModel::FindConfigurationTable(const EFI_GUID* Guid,
                                                 EFI_PHYSICAL_ADDRESS* Table) {
    EFI_STATUS status = EFI_NOT_FOUND;
    *Table = 0;
    if (SameGuid(*Guid, EFI_HOB_LIST_GUID) && hasHobList_) {
        *Table = hobList_;
        status = EFI_SUCCESS;
    }
    trace_.Add(
        [&] { return "FindConfigurationTable " + GuidName(*Guid) + " -> " + StatusName(status); });
    return status;
}

FirmwareModel::ProtocolInstance* FirmwareModel::Instance(void* interface, const char* kind,
                                                         const char* call) {
    auto found = instanceAt_.find(interface);
    if (found != instanceAt_.end() && found->second->kind == kind) {
        return found->second;
    }
    trace_.Add([&] { return std::string(call) + " on a bad instance -> INVALID_PARAMETER"; });
    return nullptr;
}

EFI_STATUS FirmwareModel::MpGetNumberOfProcessors(void* Mp, UINTN* NumberOfProcessors,
                                                  UINTN* NumberOfEnabledProcessors) {
    if (Instance(Mp, "mp_services", "Mp.GetNumberOfProcessors") == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    UINTN enabled = 0;
    for (const Processor& p : processors_) {
        enabled += p.enabled ? 1 : 0;
    }
    *NumberOfProcessors = processors_.size();
    *NumberOfEnabledProcessors = enabled;
    trace_.Add([&] {
        return "Mp.GetNumberOfProcessors -> " + std::to_string(processors_.size()) + " " +
               std::to_string(enabled);
    });
    return EFI_SUCCESS;
}

EFI_STATUS FirmwareModel::MpGetProcessorInfo(void* Mp, UINTN ProcessorNumber,
                                             EFI_PROCESSOR_INFORMATION* Info) {
    if (Instance(Mp, "mp_services", "Mp.GetProcessorInfo") == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    trace_.Add([&] { return "Mp.GetProcessorInfo " + std::to_string(ProcessorNumber); });
    if (ProcessorNumber >= processors_.size()) {
        return EFI_NOT_FOUND;
    }
    const Processor& p = processors_[ProcessorNumber];
    Info->ProcessorId = p.apicId;
    Info->StatusFlag = (p.enabled ? PROCESSOR_ENABLED_BIT : 0) | PROCESSOR_HEALTH_STATUS_BIT |
                       (ProcessorNumber == bootIndex_ ? PROCESSOR_AS_BSP_BIT : 0);
    Info->Location = {p.package, p.core, p.thread};
    return EFI_SUCCESS;
}

EFI_STATUS FirmwareModel::MpWhoAmI(void* Mp, UINTN* ProcessorNumber) {
    if (Instance(Mp, "mp_services", "Mp.WhoAmI") == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    trace_.Add([&] { return "Mp.WhoAmI -> " + std::to_string(bootIndex_); });
    *ProcessorNumber = bootIndex_;
    return EFI_SUCCESS;
}

uint64_t FirmwareModel::PcdValue(const char* member, UINTN token) {
    auto it = pcd_.find(token);
    uint64_t value = it == pcd_.end() ? 0 : it->second;
    trace_.Add(
        [&] { return std::string("Pcd.") + member + " " + Hex(token) + " = " + Hex(value); });
    return value;
}

UINT8 FirmwareModel::PcdGet8(void* Pcd, UINTN Token) {
    return Instance(Pcd, "pcd", "Pcd.Get8") ? static_cast<UINT8>(PcdValue("Get8", Token)) : 0;
}
UINT16 FirmwareModel::PcdGet16(void* Pcd, UINTN Token) {
    return Instance(Pcd, "pcd", "Pcd.Get16") ? static_cast<UINT16>(PcdValue("Get16", Token)) : 0;
}
UINT32 FirmwareModel::PcdGet32(void* Pcd, UINTN Token) {
    return Instance(Pcd, "pcd", "Pcd.Get32") ? static_cast<UINT32>(PcdValue("Get32", Token)) : 0;
}
UINT64 FirmwareModel::PcdGet64(void* Pcd, UINTN Token) {
    return Instance(Pcd, "pcd", "Pcd.Get64") ? PcdValue("Get64", Token) : 0;
}
BOOLEAN FirmwareModel::PcdGetBool(void* Pcd, UINTN Token) {
    return Instance(Pcd, "pcd", "Pcd.GetBool") ? (PcdValue("GetBool", Token) != 0 ? 1 : 0) : 0;
}

EFI_STATUS FirmwareModel::CpuIoRead(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                    void* Buffer) {
    if (Instance(CpuIo, "cpu_io2", "CpuIo2.Read") == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (Width != EfiIoWidthUint8 || Buffer == nullptr || Address > 0xFFFF) {
        trace_.Add([&] {
            return "CpuIo2.Read " + Hex(Address) + " width=" + std::to_string(Width) +
                   " -> INVALID_PARAMETER";
        });
        return EFI_INVALID_PARAMETER;
    }
    auto* bytes = static_cast<uint8_t*>(Buffer);
    for (UINTN i = 0; i < Count; ++i) {
        bytes[i] = hardware_.IoRead8(static_cast<uint16_t>(Address));
        trace_.Add([&] { return "CpuIo2.Read " + Hex(Address) + " = " + Hex(bytes[i]); });
    }
    return EFI_SUCCESS;
}

EFI_STATUS FirmwareModel::CpuIoWrite(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                                     const void* Buffer) {
    if (Instance(CpuIo, "cpu_io2", "CpuIo2.Write") == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (Width != EfiIoWidthUint8 || Buffer == nullptr || Address > 0xFFFF) {
        trace_.Add([&] {
            return "CpuIo2.Write " + Hex(Address) + " width=" + std::to_string(Width) +
                   " -> INVALID_PARAMETER";
        });
        return EFI_INVALID_PARAMETER;
    }
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    for (UINTN i = 0; i < Count; ++i) {
        trace_.Add([&] { return "CpuIo2.Write " + Hex(Address) + " = " + Hex(bytes[i]); });
        hardware_.IoWrite8(static_cast<uint16_t>(Address), bytes[i]);
    }
    return EFI_SUCCESS;
}

EFI_STATUS FirmwareModel::FvReadFile(void* Fv, const EFI_GUID* NameGuid, void** Buffer,
                                     UINTN* BufferSize, EFI_FV_FILETYPE* FoundType,
                                     EFI_FV_FILE_ATTRIBUTES* FileAttributes, UINT32* Auth) {
    ProtocolInstance* volume = Instance(Fv, "fv", "Fv.ReadFile");
    if (volume == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const FirmwareFile* found = FileOf(volume->index, *NameGuid);
    EFI_STATUS status = EFI_NOT_FOUND;
    if (found != nullptr) {
        status = EFI_SUCCESS;
        UINTN size = 0;
        for (const auto& section : *found) {
            size += section.size() + 4; // each with its 4-byte section header
        }
        if (Buffer != nullptr && *Buffer != nullptr) {
            status = EFI_UNSUPPORTED; // the model serves size probes only
        } else {
            if (BufferSize)
                *BufferSize = size;
            if (FoundType)
                *FoundType = 0x02; // EFI_FV_FILETYPE_FREEFORM
            if (FileAttributes)
                *FileAttributes = 0;
            if (Auth)
                *Auth = 0;
        }
    }
    trace_.Add([&] {
        return "Fv.ReadFile vol=" + std::to_string(volume->index) + " " + GuidText(*NameGuid) +
               " -> " + StatusName(status);
    });
    return status;
}

EFI_STATUS FirmwareModel::FvReadSection(void* Fv, const EFI_GUID* NameGuid,
                                        EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
                                        void** Buffer, UINTN* BufferSize, UINT32* Auth) {
    ProtocolInstance* volume = Instance(Fv, "fv", "Fv.ReadSection");
    if (volume == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto call = [&] {
        return "Fv.ReadSection vol=" + std::to_string(volume->index) + " " + GuidText(*NameGuid) +
               " instance=" + std::to_string(SectionInstance);
    };
    const FirmwareFile* found = FileOf(volume->index, *NameGuid);
    EFI_STATUS status = EFI_NOT_FOUND;
    if (Buffer == nullptr || BufferSize == nullptr) {
        status = EFI_INVALID_PARAMETER;
    } else if (found != nullptr && SectionType == EFI_SECTION_RAW &&
               SectionInstance < found->size()) {
        const auto& section = (*found)[SectionInstance];
        if (*Buffer != nullptr) {
            status = EFI_UNSUPPORTED; // the model serves pool-allocating reads only
        } else {
            trace_.Add(
                [&] { return call() + " -> SUCCESS size=" + std::to_string(section.size()); });
            void* pool = nullptr;
            status = AllocatePool(EfiBootServicesData, section.size(), &pool);
            if (status != EFI_SUCCESS) {
                return status;
            }
            if (!section.empty()) {
                std::memcpy(pool, section.data(), section.size());
            }
            RecordSectionRead(*NameGuid, SectionInstance, section, pool);
            *Buffer = pool;
            *BufferSize = section.size();
            if (Auth)
                *Auth = 0;
            return EFI_SUCCESS;
        }
    }
    trace_.Add([&] { return call() + " -> " + StatusName(status); });
    return status;
}

void FirmwareModel::RecordSectionRead(const EFI_GUID& file, UINTN instance,
                                      const std::vector<uint8_t>& section, const void* buffer) {
    size_t& walks = sectionWalks_[file];
    if (instance == 0) {
        ++walks;
    }
    size_t walk = std::max<size_t>(walks, 1);
    auto named = sectionWalkNames_.find(file);
    SectionRead read;
    read.source = named == sectionWalkNames_.end() || named->second.empty()
                      ? GuidText(file)
                      : named->second[std::min(walk, named->second.size()) - 1];
    read.source += "#" + std::to_string(instance);
    read.signature = section.size() >= 4 ? Signature(section.data()) : "";
    if (section.size() >= 24) {
        read.oemTableId.assign(reinterpret_cast<const char*>(section.data()) + 16, 8);
    }
    read.sectionSize = section.size();
    if (section.size() >= 8) {
        read.storedLength = static_cast<uint32_t>(section[4]) | section[5] << 8 | section[6] << 16 |
                            static_cast<uint32_t>(section[7]) << 24;
    }
    sectionBuffers_[buffer] = sectionsRead_.size();
    sectionsRead_.push_back(read);
}

FirmwareModel::SectionRead* FirmwareModel::SectionOf(const void* table) {
    auto it = sectionBuffers_.find(table);
    return it == sectionBuffers_.end() ? nullptr : &sectionsRead_[it->second];
}

UINTN FirmwareModel::InstallTableCopy(const uint8_t* table, UINTN size, const std::string& source) {
    uint64_t address = memory_.AllocateCopy(table, size, "acpi:" + Signature(table));
    uint8_t* copy = memory_.Map(address, size);
    uint32_t length = static_cast<uint32_t>(size);
    SetChecksum(copy, length);
    tables_.push_back({address, length, nextTableKey_, source});
    tableBytes_.push_back(copy);
    LinkFadts();
    return nextTableKey_++;
}

void FirmwareModel::LinkFadts() {
    uint64_t facs = 0, dsdt = 0;
    std::vector<std::pair<uint8_t*, uint32_t>> fadts;
    for (size_t i = 0; i < tables_.size(); ++i) {
        const InstalledTable& t = tables_[i];
        uint8_t* bytes = tableBytes_[i];
        uint32_t sig = Read32(bytes, 0);
        if (sig == FACS_SIGNATURE && facs == 0) {
            facs = t.address;
        } else if (sig == DSDT_SIGNATURE && dsdt == 0) {
            dsdt = t.address;
        } else if (sig == FADT_SIGNATURE) {
            fadts.push_back({bytes, t.length});
        }
    }
    for (const auto& [fadt, length] : fadts) {
        if (facs != 0 && length >= 40)
            Write32(fadt, 36, static_cast<uint32_t>(facs));
        if (dsdt != 0 && length >= 44)
            Write32(fadt, 40, static_cast<uint32_t>(dsdt));
        if (dsdt != 0 && length >= 148)
            Write64(fadt, 140, dsdt);
        SetChecksum(fadt, length);
    }
}

EFI_STATUS FirmwareModel::AcpiInstallTable(void* AcpiTable, const void* AcpiTableBuffer,
                                           UINTN AcpiTableBufferSize, UINTN* TableKey) {
    if (Instance(AcpiTable, "acpi_table", "AcpiTable.Install") == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const auto* table = static_cast<const uint8_t*>(AcpiTableBuffer);
    size_t call = driverInstallCalls_++;
    SectionRead* section = SectionOf(table);
    if (section != nullptr) {
        section->installCalled = true;
    }
    std::string sig = table && AcpiTableBufferSize >= 4 ? Signature(table) : "?";
    auto what = [&] {
        return "AcpiTable.Install " + sig + " len=" + std::to_string(AcpiTableBufferSize);
    };
    if (table == nullptr || TableKey == nullptr || AcpiTableBufferSize < 36 ||
        Read32(table, 4) != AcpiTableBufferSize) {
        trace_.Add([&] { return what() + " -> INVALID_PARAMETER"; });
        if (section != nullptr) {
            section->installStatus = EFI_INVALID_PARAMETER;
        }
        return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS status =
        acpiInstallStatus ? acpiInstallStatus(call, table, AcpiTableBufferSize) : EFI_SUCCESS;
    if (status != EFI_SUCCESS) {
        trace_.Add([&] { return what() + " -> " + StatusName(status); });
        if (section != nullptr) {
            section->installStatus = status;
        }
        return status;
    }
    // A call with an installed FADT's own buffer replaces that FADT in place.
    uint64_t own = memory_.AddressOf(table);
    for (const InstalledTable& t : tables_) {
        if (own != 0 && t.address == own && sig == "FACP") {
            SetChecksum(memory_.Map(t.address, t.length), t.length);
            *TableKey = t.key;
            trace_.Add(
                [&] { return what() + " -> SUCCESS replaced key=" + std::to_string(t.key); });
            return EFI_SUCCESS;
        }
    }
    *TableKey = InstallTableCopy(table, AcpiTableBufferSize,
                                 section != nullptr ? section->source : "driver");
    trace_.Add([&] { return what() + " -> SUCCESS key=" + std::to_string(*TableKey); });
    return EFI_SUCCESS;
}

EFI_STATUS FirmwareModel::AcpiGetTable(void* AcpiSdt, UINTN Index, EFI_PHYSICAL_ADDRESS* Table,
                                       EFI_ACPI_TABLE_VERSION* Version, UINTN* TableKey) {
    if (Instance(AcpiSdt, "acpi_sdt", "AcpiSdt.GetAcpiTable") == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS injected = acpiGetTableStatus ? acpiGetTableStatus(Index) : EFI_SUCCESS;
    if (injected != EFI_SUCCESS) {
        trace_.Add([&] {
            return "AcpiSdt.GetAcpiTable " + std::to_string(Index) + " -> " + StatusName(injected);
        });
        return injected;
    }
    UINTN source = acpiGetTableSource ? acpiGetTableSource(Index) : Index;
    if (source >= tables_.size()) {
        trace_.Add(
            [&] { return "AcpiSdt.GetAcpiTable " + std::to_string(Index) + " -> NOT_FOUND"; });
        return EFI_NOT_FOUND;
    }
    const InstalledTable& t = tables_[source];
    *Table = t.address;
    if (Version)
        *Version =
            EFI_ACPI_TABLE_VERSION_1_0B | EFI_ACPI_TABLE_VERSION_2_0 | EFI_ACPI_TABLE_VERSION_3_0;
    if (TableKey)
        *TableKey = t.key;
    trace_.Add([&] {
        return "AcpiSdt.GetAcpiTable " + std::to_string(Index) + " -> " +
               Signature(memory_.Map(t.address, 4));
    });
    return EFI_SUCCESS;
}

EFI_STATUS FirmwareModel::PciIoConfigRead(void* PciIo, EFI_IO_WIDTH Width, UINT32 Offset,
                                          UINTN Count, void* Buffer) {
    ProtocolInstance* function = Instance(PciIo, "pci_io", "PciIo.Read");
    if (function == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto call = [&] {
        return "PciIo.Read handle=" + std::to_string(function->index) + " offset=" + Hex(Offset);
    };
    const auto& value = pciIo_[function->index];
    if (!value || Width != EfiIoWidthUint32 || Offset != 0 || Count != 1 || Buffer == nullptr) {
        trace_.Add([&] { return call() + " -> DEVICE_ERROR"; });
        return EFI_DEVICE_ERROR;
    }
    Write32(Buffer, 0, *value);
    trace_.Add([&] { return call() + " = " + Hex(*value); });
    return EFI_SUCCESS;
}

struct StatusNameEntry {
    EFI_STATUS status;
    const char* name;
};
const StatusNameEntry STATUS_NAMES[] = {
    {EFI_SUCCESS, "SUCCESS"},
    {EFI_LOAD_ERROR, "LOAD_ERROR"},
    {EFI_INVALID_PARAMETER, "INVALID_PARAMETER"},
    {EFI_UNSUPPORTED, "UNSUPPORTED"},
    {EFI_BAD_BUFFER_SIZE, "BAD_BUFFER_SIZE"},
    {EFI_BUFFER_TOO_SMALL, "BUFFER_TOO_SMALL"},
    {EFI_NOT_READY, "NOT_READY"},
    {EFI_DEVICE_ERROR, "DEVICE_ERROR"},
    {EFI_WRITE_PROTECTED, "WRITE_PROTECTED"},
    {EFI_OUT_OF_RESOURCES, "OUT_OF_RESOURCES"},
    {EFI_NOT_FOUND, "NOT_FOUND"},
    {EFI_ACCESS_DENIED, "ACCESS_DENIED"},
    {EFI_TIMEOUT, "TIMEOUT"},
    {EFI_ABORTED, "ABORTED"},
};

std::string StatusName(EFI_STATUS status) {
    for (const StatusNameEntry& entry : STATUS_NAMES) {
        if (entry.status == status) {
            return entry.name;
        }
    }
    return Hex(status);
}

} // namespace model
