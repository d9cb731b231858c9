#include "model/variable_store.h"

#include <cstring>
#include <new>
#include <string>

#include "model/efi_names.h"

namespace model {

void VariableStore::SetVariable(const std::string& name, const EFI_GUID& guid,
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

const Variable* VariableStore::FindVariable(const std::string& name, const EFI_GUID& guid) const {
    std::u16string wide = Utf16(name);
    for (const Variable& v : variables_) {
        if (v.name == wide && SameGuid(v.guid, guid)) {
            return &v;
        }
    }
    return nullptr;
}

EFI_STATUS VariableStore::GetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                      UINT32* Attributes, UINTN* DataSize, void* Data) {
    UINTN askedSize = DataSize ? *DataSize : 0; // as the caller passed it
    auto call = [&] {
        return "GetVariable " + Utf8(VariableName) + " " + GuidText(*VendorGuid) +
               " size=" + std::to_string(askedSize);
    };
    EFI_STATUS status = EFI_NOT_FOUND;
    std::optional<size_t> storedSize;
    if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr) {
        status = EFI_INVALID_PARAMETER;
    } else {
        std::u16string name(VariableName);
        for (const Variable& v : variables_) {
            if (v.name != name || !SameGuid(v.guid, *VendorGuid)) {
                continue;
            }
            storedSize = v.data.size();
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
    if (VariableName != nullptr && VendorGuid != nullptr) {
        reads_.push_back({Utf8(VariableName), *VendorGuid, askedSize, storedSize, status});
    }
    trace_.Add([&] { return call() + " -> " + StatusName(status); });
    return status;
}

EFI_STATUS VariableStore::SetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                      UINT32 Attributes, UINTN DataSize, const void* Data) {
    auto call = [&] {
        return "SetVariable " + Utf8(VariableName) + " " + GuidText(*VendorGuid) +
               " attrs=" + std::to_string(Attributes) + " size=" + std::to_string(DataSize);
    };
    auto refuse = [&](EFI_STATUS status) {
        trace_.Add([&] { return call() + " -> " + StatusName(status); });
        return status;
    };
    if (failSetVariable) {
        return refuse(EFI_DEVICE_ERROR);
    }
    size_t needed =
        (std::char_traits<CHAR16>::length(VariableName) + 1) * sizeof(CHAR16) + DataSize;
    if (space_ && needed > *space_) {
        return refuse(EFI_OUT_OF_RESOURCES);
    }
    try {
        Variable v{VariableName, *VendorGuid, Attributes,
                   std::vector<uint8_t>(static_cast<const uint8_t*>(Data),
                                        static_cast<const uint8_t*>(Data) + DataSize)};
        variablesWritten_.reserve(variablesWritten_.size() + 1); // the push below cannot throw
        SetVariable(Utf8(VariableName), *VendorGuid, v.data, Attributes);
        variablesWritten_.push_back(std::move(v));
    } catch (const std::bad_alloc&) {
        return refuse(EFI_OUT_OF_RESOURCES);
    }
    if (space_) {
        *space_ -= needed;
    }
    trace_.Add([&] { return call() + " -> SUCCESS"; });
    return EFI_SUCCESS;
}

} // namespace model
