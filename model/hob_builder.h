// Builds HOB lists (PI 1.8 vol. 3, 5) for the firmware model.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/core/efi_types.h"

namespace model {

class HobListBuilder {
public:
    // A generic HOB of any type with the given data after its 8-byte header.
    HobListBuilder& Add(uint16_t type, const std::vector<uint8_t>& data) {
        uint16_t length = static_cast<uint16_t>((8 + data.size() + 7) & ~size_t{7});
        size_t start = bytes_.size();
        bytes_.resize(start + length, 0);
        bytes_[start] = static_cast<uint8_t>(type);
        bytes_[start + 1] = static_cast<uint8_t>(type >> 8);
        bytes_[start + 2] = static_cast<uint8_t>(length);
        bytes_[start + 3] = static_cast<uint8_t>(length >> 8);
        for (size_t i = 0; i < data.size(); ++i) {
            bytes_[start + 8 + i] = data[i];
        }
        return *this;
    }
    // A GUID-extension HOB: the name GUID, then the data.
    HobListBuilder& AddGuid(const EFI_GUID& guid, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> body(16 + data.size());
        const uint8_t* g = reinterpret_cast<const uint8_t*>(&guid);
        for (size_t i = 0; i < 16; ++i) {
            body[i] = g[i];
        }
        for (size_t i = 0; i < data.size(); ++i) {
            body[16 + i] = data[i];
        }
        return Add(EFI_HOB_TYPE_GUID_EXTENSION, body);
    }
    // Raw bytes, for malformed lists.
    HobListBuilder& AddRaw(const std::vector<uint8_t>& raw) {
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
        return *this;
    }
    std::vector<uint8_t> End() {
        Add(EFI_HOB_TYPE_END_OF_HOB_LIST, {});
        return bytes_;
    }
    std::vector<uint8_t> Unterminated() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

} // namespace model
