// The model's handle and protocol database, with the events and event groups and the system
// table's configuration table (which names the HOB list). Protocol instances the model serves
// are objects of a known kind: every protocol call looks its instance up here, so a call on an
// interface the model never handed out is refused and traced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "driver/core/efi_types.h"
#include "model/memory_pool.h"
#include "model/trace.h"

namespace model {

class ProtocolDatabase {
public:
    ProtocolDatabase(Trace& trace, MemoryPool& pool) : trace_(trace), pool_(pool) {}

    // The objects the interface pointers the model hands out point at.
    struct ProtocolInstance {
        std::string kind;
        size_t index; // volume or PCI I/O function number
    };

    // Protocols left out: "mp_services", "acpi_table", "acpi_sdt", "pcd", "cpu_io2", "fv",
    // "pci_io", "policy".
    void SetMissing(const std::vector<std::string>& protocols) { missing_ = protocols; }
    bool Missing(const std::string& kind) const;
    // Installs count instances of a kind, each on a new handle, unless the kind is left out.
    void InstallInstances(const std::string& kind, size_t count);
    EFI_HANDLE NewHandle(const EFI_GUID& guid, void* interface);
    // The instance an interface pointer names when it is of this kind; null (and traced as a
    // refused call) otherwise. Every protocol call asks this first: inline, so that the kind, a
    // literal at each caller, is compared with its length known.
    ProtocolInstance* Instance(void* interface, std::string_view kind, const char* call) {
        auto found = instanceAt_.find(interface);
        if (found != instanceAt_.end() && found->second->kind == kind) {
            return found->second;
        }
        RefuseCall(call);
        return nullptr;
    }
    // The first interface installed for a GUID, on any handle.
    void* InstalledInterface(const EFI_GUID& guid) const;

    bool failInstallProtocol = false;

    // Every lookup of a protocol or configuration table, in call order, whether or not the
    // trace records: which call, for which GUID, and what it returned.
    struct Lookup {
        const char* call; // "LocateProtocol", "LocateHandleBuffer", "FindConfigurationTable"
        EFI_GUID guid{};
        EFI_STATUS status = EFI_SUCCESS;
    };
    const std::vector<Lookup>& Lookups() const { return lookups_; }

    EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol, void** Interface);
    EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID* Protocol,
                                  void* SearchKey, UINTN* NoHandles, EFI_HANDLE** Buffer);
    EFI_STATUS LocateProtocol(const EFI_GUID* Protocol, void* Registration, void** Interface);
    EFI_STATUS InstallMultipleProtocolInterfaces(EFI_HANDLE* Handle, const EFI_GUID* Protocol,
                                                 void* Interface);

    // --- Events ------------------------------------------------------------------------------
    EFI_STATUS CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                             const void* NotifyContext, const EFI_GUID* EventGroup,
                             EFI_EVENT* Event);
    EFI_STATUS CloseEvent(EFI_EVENT Event);
    // Signals an event group: runs the notify function of every open event in it; returns how
    // many ran.
    size_t SignalEventGroup(const EFI_GUID& group);
    size_t OpenEvents() const;

    // --- Configuration table -----------------------------------------------------------------
    // HOB list as raw bytes placed in physical memory and named in the configuration table;
    // nullopt leaves the configuration table without a HOB list. False when the list does not
    // fit in the memory left (then there is none).
    bool SetHobList(std::optional<std::vector<uint8_t>> hobList);
    uint64_t HobListAddress() const { return hobList_; }
    EFI_STATUS FindConfigurationTable(const EFI_GUID* Guid, EFI_PHYSICAL_ADDRESS* Table);

    EFI_STATUS CalculateCrc32(const void* Data, UINTN DataSize, UINT32* Crc32);

private:
    std::vector<Lookup> lookups_;
    struct Handle {
        std::vector<std::pair<EFI_GUID, void*>> protocols;
    };
    struct Event {
        UINT32 type;
        EFI_EVENT_NOTIFY notify;
        const void* context;
        EFI_GUID group;
        bool closed = false;
    };

    Handle* Known(EFI_HANDLE handle) const;
    void RefuseCall(const char* call); // a call on an interface that is not an instance of its kind

    Trace& trace_;
    MemoryPool& pool_;
    std::vector<std::string> missing_;
    std::vector<std::unique_ptr<Handle>> handles_;
    // The same handles by address, for HandleProtocol on each of many handles.
    std::unordered_map<const void*, Handle*> handleAt_;
    std::vector<std::unique_ptr<ProtocolInstance>> instances_;
    // The same instances by address: every protocol call looks its instance up.
    std::unordered_map<const void*, ProtocolInstance*> instanceAt_;
    std::vector<std::unique_ptr<Event>> events_;
    uint64_t hobList_ = 0;
    bool hasHobList_ = false;
};

} // namespace model
