#include "model/protocol_database.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "driver/core/efi_guids.h"
#include "model/efi_names.h"
#include "model/run_records.h"

namespace model {

namespace {

// A GUID argument as the trace names it; a null one too.
std::string NameOf(const EFI_GUID* guid) {
    // Calls are traced even when their GUID argument was refused as null, so the name must not
    // depend on a valid pointer.
    return guid != nullptr ? GuidName(*guid) : "null";
}

} // namespace

// Kinds are compared as whole strings, so an entry in missing_ must be spelled exactly as the
// installing code spells the kind.
bool ProtocolDatabase::Missing(const std::string& kind) const {
    return std::find(missing_.begin(), missing_.end(), kind) != missing_.end();
}

// Gives each instance its own handle, with indexes from 0 in handle order, so a service can use
// the index to find its entry in a table. A kind that is left out gets no handles at all, and
// lookups then fail as on a board without it.
void ProtocolDatabase::InstallInstances(const std::string& kind, size_t count) {
    if (Missing(kind)) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        auto instance = std::make_unique<ProtocolInstance>();
        instance->kind = kind;
        instance->index = i;
        // The instance's own address is both the key here and the interface the driver receives.
        // Moving the unique_ptr into instances_ below does not change that address.
        instanceAt_[instance.get()] = instance.get();
        // GuidOfKind's result is dereferenced unchecked, so kind must be one it has a GUID for.
        NewHandle(*GuidOfKind(kind), instance.get());
        instances_.push_back(std::move(instance));
    }
}

EFI_HANDLE ProtocolDatabase::NewHandle(const EFI_GUID& guid, void* interface) {
    auto handle = std::make_unique<Handle>();
    handle->protocols.push_back({guid, interface});
    EFI_HANDLE h = handle.get();
    handleAt_[h] = handle.get();
    handles_.push_back(std::move(handle));
    return h;
}

// Adds the trace line only; returning the status is left to the calling service.
void ProtocolDatabase::RefuseCall(const char* call) {
    trace_.Add([&] { return std::string(call) + " on a bad instance -> INVALID_PARAMETER"; });
}

// When several handles carry the protocol, the one created first wins.
void* ProtocolDatabase::InstalledInterface(const EFI_GUID& guid) const {
    for (const auto& handle : handles_) {
        for (const auto& [g, interface] : handle->protocols) {
            if (EqualGuids(g, guid)) {
                return interface;
            }
        }
    }
    return nullptr;
}

ProtocolDatabase::Handle* ProtocolDatabase::Known(EFI_HANDLE handle) const {
    auto found = handleAt_.find(handle);
    return found != handleAt_.end() ? found->second : nullptr;
}

// As a firmware's handle database answers (UEFI 2.10, 7.3): a handle it does not know, or no
// place for the interface, is a bad parameter; a known handle without the protocol is
// UNSUPPORTED, and the interface is then null.
EFI_STATUS ProtocolDatabase::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                            void** Interface) {
    ProtocolDatabase::Handle* handle = Known(Handle);
    EFI_STATUS status = EFI_INVALID_PARAMETER;
    // With a bad parameter *Interface is not written, since Interface itself may be the null one.
    if (handle != nullptr && Protocol != nullptr && Interface != nullptr) {
        *Interface = nullptr;
        status = EFI_UNSUPPORTED;
        for (const auto& [guid, interface] : handle->protocols) {
            if (EqualGuids(guid, *Protocol)) {
                *Interface = interface;
                status = EFI_SUCCESS;
            }
        }
    }
    trace_.Add([&] { return "HandleProtocol " + NameOf(Protocol) + " -> " + StatusName(status); });
    return status;
}

// Searches first, then judges the arguments, so the trace can give the number of matches even for
// a refused call. On success the handles are copied into a pool buffer, which the caller frees.
EFI_STATUS ProtocolDatabase::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType,
                                                const EFI_GUID* Protocol, void*, UINTN* NoHandles,
                                                EFI_HANDLE** Buffer) {
    std::vector<EFI_HANDLE> found;
    found.reserve(handles_.size());
    for (const auto& h : handles_) {
        for (const auto& [guid, interface] : h->protocols) {
            if (SearchType == AllHandles ||
                (SearchType == ByProtocol && Protocol != nullptr && EqualGuids(guid, *Protocol))) {
                found.push_back(h.get());
                // One match is enough: a handle carrying several protocols must appear only once
                // in an AllHandles search.
                break;
            }
        }
    }
    EFI_STATUS status = EFI_SUCCESS;
    if (NoHandles == nullptr || Buffer == nullptr ||
        (SearchType == ByProtocol && Protocol == nullptr) || SearchType > ByProtocol) {
        status = EFI_INVALID_PARAMETER;
    } else {
        *NoHandles = 0; // a firmware clears both before it searches
        *Buffer = nullptr;
        if (found.empty()) {
            status = EFI_NOT_FOUND; // also for ByRegisterNotify: the model keeps no registrations
        }
    }
    // Recorded before the pool is asked, so the status here is that of the search alone.
    AddRecord(lookups_,
              Lookup{"LocateHandleBuffer", Protocol != nullptr ? *Protocol : EFI_GUID{}, status});
    trace_.Add([&] {
        return "LocateHandleBuffer " + NameOf(Protocol) + " -> " + StatusName(status) + " " +
               std::to_string(found.size());
    });
    if (status != EFI_SUCCESS) {
        return status;
    }
    void* pool = nullptr;
    // The buffer is charged to the pool like any other allocation: three handles at 8 bytes each
    // take 24. If this fails, the caller is left with a count of 0 and a null buffer.
    status = pool_.AllocatePool(EfiBootServicesData, found.size() * sizeof(EFI_HANDLE), &pool);
    if (status != EFI_SUCCESS) {
        // back() must still be the entry added above, so nothing in between may add a lookup.
        lookups_.back().status = status; // the call answered what the pool did
        return status;
    }
    std::memcpy(pool, found.data(), found.size() * sizeof(EFI_HANDLE));
    *NoHandles = found.size();
    *Buffer = static_cast<EFI_HANDLE*>(pool);
    return EFI_SUCCESS;
}

EFI_STATUS ProtocolDatabase::LocateProtocol(const EFI_GUID* Protocol, void*, void** Interface) {
    void* interface = Protocol != nullptr ? InstalledInterface(*Protocol) : nullptr;
    EFI_STATUS status = Interface == nullptr   ? EFI_INVALID_PARAMETER
                        : interface == nullptr ? EFI_NOT_FOUND
                                               : EFI_SUCCESS;
    // Written on failure too, so the caller finds null rather than an old pointer.
    if (Interface != nullptr) {
        *Interface = interface;
    }
    AddRecord(lookups_,
              Lookup{"LocateProtocol", Protocol != nullptr ? *Protocol : EFI_GUID{}, status});
    trace_.Add([&] { return "LocateProtocol " + NameOf(Protocol) + " -> " + StatusName(status); });
    return status;
}

EFI_STATUS ProtocolDatabase::InstallMultipleProtocolInterfaces(EFI_HANDLE* Handle,
                                                               const EFI_GUID* Protocol,
                                                               void* Interface) {
    // Has to be read now: a successful install overwrites *Handle, and the trace line built
    // afterwards would call the new handle an existing one.
    bool newHandle = Handle && *Handle == nullptr; // as the caller passed it
    auto call = [&] {
        return "InstallProtocol " + NameOf(Protocol) +
               (newHandle ? " handle=new" : " handle=existing");
    };
    // The forced failure comes before the argument checks, so it also hides a bad parameter, and
    // it changes no handle.
    if (failInstallProtocol) {
        trace_.Add([&] { return call() + " -> OUT_OF_RESOURCES"; });
        return EFI_OUT_OF_RESOURCES;
    }
    // A firmware refuses a handle it does not know and a protocol the handle already carries.
    ProtocolDatabase::Handle* existing =
        Handle != nullptr && *Handle != nullptr ? Known(*Handle) : nullptr;
    bool carried = existing != nullptr && Protocol != nullptr &&
                   std::any_of(existing->protocols.begin(), existing->protocols.end(),
                               [&](const auto& entry) { return SameGuid(entry.first, *Protocol); });
    // A null existing has two meanings: the caller wants a new handle, or passed one that is not
    // known. Testing *Handle tells them apart, so past this point null can only mean a new handle.
    if (Handle == nullptr || Protocol == nullptr || (*Handle != nullptr && existing == nullptr) ||
        carried) {
        trace_.Add([&] { return call() + " -> INVALID_PARAMETER"; });
        return EFI_INVALID_PARAMETER;
    }
    if (existing == nullptr) {
        *Handle = NewHandle(*Protocol, Interface);
    } else {
        existing->protocols.push_back({*Protocol, Interface});
    }
    trace_.Add([&] { return call() + " -> SUCCESS"; });
    return EFI_SUCCESS;
}

// --- Events --------------------------------------------------------------------------------

EFI_STATUS ProtocolDatabase::CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl,
                                           EFI_EVENT_NOTIFY NotifyFunction,
                                           const void* NotifyContext, const EFI_GUID* EventGroup,
                                           EFI_EVENT* Event) {
    // Both exits go through this helper, so a refused event is traced with its arguments just like
    // a created one.
    auto traced = [&](EFI_STATUS status) {
        trace_.Add([&] {
            return "CreateEventEx type=" + Hex(Type) + " tpl=" + std::to_string(NotifyTpl) +
                   " context=" + (NotifyContext == nullptr ? "null" : "set") +
                   " group=" + (EventGroup ? GuidName(*EventGroup) : "none") + " -> " +
                   StatusName(status);
        });
        return status;
    };
    // UEFI 2.10, 7.1: a notify event needs its function and a TPL a notification may run at.
    bool notify = (Type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0;
    // The function and the TPL matter only to notify events; a plain event may leave them null or
    // arbitrary. SignalEventGroup calls notify without a null check and depends on this test.
    if (Event == nullptr || (notify && (NotifyFunction == nullptr ||
                                        (NotifyTpl != TPL_APPLICATION &&
                                         NotifyTpl != TPL_CALLBACK && NotifyTpl != TPL_NOTIFY)))) {
        return traced(EFI_INVALID_PARAMETER);
    }
    auto event = std::make_unique<ProtocolDatabase::Event>();
    event->type = Type;
    event->notify = NotifyFunction;
    event->context = NotifyContext;
    event->group = EventGroup ? *EventGroup : EFI_GUID{};
    *Event = event.get();
    events_.push_back(std::move(event));
    return traced(EFI_SUCCESS);
}

// Only marks the event closed. Freeing it would leave a dangling pointer in the list
// SignalEventGroup is working through. Closing the same event twice gives INVALID_PARAMETER the
// second time.
EFI_STATUS ProtocolDatabase::CloseEvent(EFI_EVENT Event) {
    for (auto& e : events_) {
        if (e.get() == Event && !e->closed) {
            e->closed = true;
            trace_.Add("CloseEvent -> SUCCESS");
            return EFI_SUCCESS;
        }
    }
    trace_.Add("CloseEvent unknown -> INVALID_PARAMETER");
    return EFI_INVALID_PARAMETER;
}

// Runs the group's open signal events in creation order, whatever their TPL, and returns how many
// functions ran. An event created by one of these functions is not part of the running signal.
size_t ProtocolDatabase::SignalEventGroup(const EFI_GUID& group) {
    trace_.Add([&] { return "SignalEventGroup " + GuidName(group); });
    // Snapshot: a notify function may close its own event.
    std::vector<Event*> toRun;
    for (const auto& e : events_) {
        // Signalling runs the notify function of signal events only, not of wait events.
        if (!e->closed && SameGuid(e->group, group) && (e->type & EVT_NOTIFY_SIGNAL) != 0) {
            toRun.push_back(e.get());
        }
    }
    size_t ran = 0;
    for (Event* e : toRun) {
        // Checked again because an earlier function may have closed this event: if A and B are in
        // the group and A closes B, only A runs and the result is 1.
        if (!e->closed) {
            e->notify(e, const_cast<void*>(e->context));
            ++ran;
        }
    }
    return ran;
}

// Closed events remain in events_, so its size would count too many.
size_t ProtocolDatabase::OpenEvents() const {
    size_t n = 0;
    for (const auto& e : events_) {
        n += e->closed ? 0 : 1;
    }
    return n;
}

// --- Configuration table -------------------------------------------------------------------

bool ProtocolDatabase::SetHobList(std::optional<std::vector<uint8_t>> hobList) {
    // Cleared first, so that both a board without a HOB list and a failed allocation end with
    // none. Only the second returns false.
    hasHobList_ = false;
    hobList_ = 0;
    if (!hobList) {
        return true;
    }
    PhysicalMemory& memory = pool_.Memory();
    // Each call takes a new region, and an earlier list's region is not given back. A list of
    // 0x1800 bytes takes two pages; as the first region it would lie at 0x7E000000 - 0x2000 =
    // 0x7DFFE000.
    uint64_t address = memory.AllocateCopy(hobList->data(), hobList->size(), "hob-list");
    // 0 cannot be a real address, as nothing is placed in the first MiB.
    if (address == 0) {
        return false;
    }
    hasHobList_ = true;
    hobList_ = address;
    return true;
}

// The HOB list is the only table known here; any other GUID is NOT_FOUND with *Table 0. Both
// pointers are dereferenced at once, so neither may be null.
EFI_STATUS ProtocolDatabase::FindConfigurationTable(const EFI_GUID* Guid,
                                                    EFI_PHYSICAL_ADDRESS* Table) {
    EFI_STATUS status = EFI_NOT_FOUND;
    *Table = 0;
    if (SameGuid(*Guid, EFI_HOB_LIST_GUID) && hasHobList_) {
        *Table = hobList_;
        status = EFI_SUCCESS;
    }
    AddRecord(lookups_, Lookup{"FindConfigurationTable", *Guid, status});
    trace_.Add(
        [&] { return "FindConfigurationTable " + GuidName(*Guid) + " -> " + StatusName(status); });
    return status;
}

// Uses zlib's crc32 started from 0, the common CRC-32: the nine ASCII bytes 123456789 give
// 0xCBF43926. An empty buffer is refused rather than answered with 0.
EFI_STATUS ProtocolDatabase::CalculateCrc32(const void* Data, UINTN DataSize, UINT32* Crc32) {
    if (Data == nullptr || Crc32 == nullptr || DataSize == 0) {
        trace_.Add([&] {
            return "CalculateCrc32 size=" + std::to_string(DataSize) + " -> INVALID_PARAMETER";
        });
        return EFI_INVALID_PARAMETER;
    }
    *Crc32 = static_cast<UINT32>(
        crc32(0L, static_cast<const Bytef*>(Data), static_cast<uInt>(DataSize)));
    trace_.Add([&] {
        return "CalculateCrc32 size=" + std::to_string(DataSize) + " -> SUCCESS " + Hex(*Crc32);
    });
    return EFI_SUCCESS;
}

} // namespace model
