/*
 * Holds firmware variables in a vector and finds them through a hash index from name and GUID to
 * vector position, so a change of positions must reach both. Add and Remove are the two places
 * that do this, and the rest goes through Find. The board's setup fills the store without checks,
 * while the pointer-taking SetVariable validates, charges the space limit and logs successful
 * writes and deletions apart from the store. GetVariable reads from the same vector, lets a hook
 * replace the status, and then records the outcome.
 */
#include "model/variable_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "model/efi_names.h"
#include "model/run_records.h"

namespace model {

namespace {

// The name, a NUL (no name holds one), then the GUID's 16 bytes as 8 characters.
std::u16string KeyOf(std::u16string_view name, const EFI_GUID& guid) {
    std::u16string key(name);
    key += u'\0';
    // Each pair of bytes packs low byte first, so 0x34, 0x12 becomes 0x1234. No bits are lost, so
    // two GUIDs give the same key only when all 16 bytes match.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&guid);
    for (size_t i = 0; i < sizeof(EFI_GUID); i += 2) {
        key += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    }
    return key;
}

} // namespace

std::vector<Variable>::iterator VariableStore::Find(std::u16string_view name,
                                                    const EFI_GUID& guid) {
    auto found = indexOf_.find(KeyOf(name, guid));
    // The index holds positions, not iterators, because push_back may move the vector's elements
    // and leave stored iterators dangling.
    return found == indexOf_.end() ? variables_.end()
                                   : variables_.begin() + static_cast<long>(found->second);
}

void VariableStore::Add(Variable v) {
    // Built before the move on the next line, which empties v.name.
    std::u16string key = KeyOf(v.name, v.guid);
    variables_.push_back(std::move(v));
    try {
        indexOf_[key] = variables_.size() - 1;
    } catch (...) {
        variables_.pop_back(); // all or nothing: a failed write leaves the store as it was
        throw;
    }
}

void VariableStore::Remove(std::vector<Variable>::iterator at) {
    variables_.erase(at);
    // Erasing moves later elements down one, so their stored positions are stale: with four
    // variables, removing position 1 turns 2 and 3 into 1 and 2. Iterators from an earlier Find
    // are invalid after this.
    indexOf_.clear(); // a deletion is rare: the index is made again
    for (size_t i = 0; i < variables_.size(); ++i) {
        indexOf_[KeyOf(variables_[i].name, variables_[i].guid)] = i;
    }
}

void VariableStore::SetVariable(const std::string& name, const EFI_GUID& guid,
                                std::vector<uint8_t> data, uint32_t attributes) {
    std::u16string wide = Utf16(name);
    auto existing = Find(wide, guid);
    if (existing != variables_.end()) {
        // Replaces in place, so the position and its index entry stay valid. Unlike the driver's
        // overload, this one may change the attributes, and it neither uses up space nor logs.
        existing->data = std::move(data);
        existing->attributes = attributes;
        return;
    }
    Add({wide, guid, attributes, std::move(data)});
}

EFI_STATUS VariableStore::GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                      UINT32* Attributes, UINTN* DataSize, void* Data) {
    // Saved now because *DataSize is overwritten below, and the trace and the read record need the
    // original.
    UINTN askedSize = DataSize ? *DataSize : 0; // as the caller passed it
    auto call = [&] {
        return "GetVariable " + Utf8(VariableName) + " " +
               (VendorGuid != nullptr ? GuidText(*VendorGuid) : "null") +
               " size=" + std::to_string(askedSize);
    };
    EFI_STATUS status = EFI_NOT_FOUND;
    std::optional<size_t> storedSize;
    if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr) {
        status = EFI_INVALID_PARAMETER;
    } else {
        auto found = Find(VariableName, *VendorGuid);
        if (found != variables_.end()) {
            const Variable& v = *found;
            storedSize = v.data.size();
            // Size is tested before the Data pointer, so a first call with size 0 and null Data
            // works: for 10 stored bytes it gets BUFFER_TOO_SMALL and *DataSize = 10, and a second
            // call with that size copies them.
            if (*DataSize < v.data.size()) {
                *DataSize = v.data.size();
                status = EFI_BUFFER_TOO_SMALL;
            } else if (Data == nullptr) {
                status = EFI_INVALID_PARAMETER;
            } else {
                // An empty vector's data() may be null, which memcpy must not be given even for
                // zero bytes.
                if (!v.data.empty()) {
                    std::memcpy(Data, v.data.data(), v.data.size());
                }
                *DataSize = v.data.size();
                status = EFI_SUCCESS;
            }
            // UEFI 2.10, 8.2: the attributes come back with the data and with the size asked for.
            if (Attributes != nullptr && status != EFI_INVALID_PARAMETER) {
                *Attributes = v.attributes;
            }
        }
    }
    // Only the status changes here: data, size and attributes already written stay with the
    // caller. The record and the trace show the replaced status.
    if (getVariableStatus && VariableName != nullptr) {
        status = getVariableStatus(Utf8(VariableName), status);
    }
    if (VariableName != nullptr && VendorGuid != nullptr) {
        AddRecord(reads_,
                  VariableRead{Utf8(VariableName), *VendorGuid, askedSize, storedSize, status});
    }
    trace_.Add([&] { return call() + " -> " + StatusName(status); });
    return status;
}

EFI_STATUS VariableStore::SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                      UINT32 Attributes, UINTN DataSize, const void* Data) {
    auto call = [&] {
        return "SetVariable " + Utf8(VariableName) + " " +
               (VendorGuid != nullptr ? GuidText(*VendorGuid) : "null") +
               " attrs=" + std::to_string(Attributes) + " size=" + std::to_string(DataSize);
    };
    auto refuse = [&](EFI_STATUS status) {
        trace_.Add([&] { return call() + " -> " + StatusName(status); });
        return status;
    };
    // Tested before the arguments, so even an invalid call reports DEVICE_ERROR.
    if (failSetVariable) {
        return refuse(EFI_DEVICE_ERROR);
    }
    // UEFI 2.10, 8.2: a name, data for a size, and no runtime access without boot-service access.
    if (VariableName == nullptr || VariableName[0] == 0 || VendorGuid == nullptr ||
        (Data == nullptr && DataSize != 0) ||
        (Attributes & (EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_BOOTSERVICE_ACCESS)) ==
            EFI_VARIABLE_RUNTIME_ACCESS) {
        return refuse(EFI_INVALID_PARAMETER);
    }
    std::u16string name(VariableName);
    auto existing = Find(name, *VendorGuid);
    // No data or no attributes deletes the variable; one that is not there cannot be.
    if (DataSize == 0 || Attributes == 0) {
        if (existing == variables_.end()) {
            return refuse(EFI_NOT_FOUND);
        }
        Remove(existing);
        // A deletion is logged with empty data, even if the caller passed some with zero
        // attributes. It returns before the attribute and space checks, so it needs no matching
        // attributes and costs no room.
        variablesWritten_.push_back({name, *VendorGuid, Attributes, {}});
        trace_.Add([&] { return call() + " -> SUCCESS"; });
        return EFI_SUCCESS;
    }
    // A variable keeps the attributes it was made with.
    if (existing != variables_.end() && existing->attributes != Attributes) {
        return refuse(EFI_INVALID_PARAMETER);
    }
    // A five-character name with 100 bytes of data needs (5 + 1) * 2 + 100 = 112 bytes; exactly
    // 112 left still fits.
    size_t needed = (name.size() + 1) * sizeof(CHAR16) + DataSize;
    if (space_ && needed > *space_) {
        return refuse(EFI_OUT_OF_RESOURCES);
    }
    try {
        Variable v{VariableName, *VendorGuid, Attributes,
                   std::vector<uint8_t>(static_cast<const uint8_t*>(Data),
                                        static_cast<const uint8_t*>(Data) + DataSize)};
        // Reserving before the store changes keeps store and log in step: if memory runs out here,
        // neither has the write.
        variablesWritten_.reserve(variablesWritten_.size() + 1); // the push below cannot throw
        if (existing != variables_.end()) {
            // Copied, not moved, because v goes into the log afterwards.
            existing->data = v.data;
        } else {
            Add(v);
        }
        variablesWritten_.push_back(std::move(v));
    } catch (const std::bad_alloc&) {
        return refuse(EFI_OUT_OF_RESOURCES);
    }
    // Charged only once the write has succeeded, so a refused one costs nothing. The earlier check
    // keeps the subtraction from going below zero.
    if (space_) {
        *space_ -= needed;
    }
    trace_.Add([&] { return call() + " -> SUCCESS"; });
    return EFI_SUCCESS;
}

} // namespace model
