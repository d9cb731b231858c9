#include "model/physical_memory.h"

namespace model {

uint64_t PhysicalMemory::Allocate(uint64_t size, std::string tag, uint64_t limit, uint8_t fill) {
    return Place(size, std::move(tag), limit, fill, nullptr);
}

uint64_t PhysicalMemory::AllocateCopy(const uint8_t* bytes, uint64_t size, std::string tag) {
    return Place(size, std::move(tag), 0xFFFFFFFFull, 0, bytes);
}

// Each byte is written once: the copied ones, then the fill after them.
uint64_t PhysicalMemory::Place(uint64_t size, std::string tag, uint64_t limit, uint8_t fill,
                               const uint8_t* content) {
    uint64_t pages = (size + 0xFFF) / 0x1000;
    if (pages == 0) {
        pages = 1;
    }
    uint64_t bytes = pages * 0x1000;
    // A one-page guard gap between regions keeps a read past one region from landing in another.
    if (next_ < bytes + 0x100000 + 0x1000) {
        return 0;
    }
    uint64_t base = next_ - bytes;
    if (base + bytes - 1 > limit) {
        return 0;
    }
    next_ = base - 0x1000;
    auto region = std::make_unique<Region>();
    region->base = base;
    if (content != nullptr) {
        region->bytes.reserve(bytes);
        region->bytes.assign(content, content + size);
    }
    region->bytes.resize(bytes, fill);
    region->tag = std::move(tag);
    regions_[base] = std::move(region);
    return base;
}

uint8_t* PhysicalMemory::Map(uint64_t address, uint64_t length) {
    auto it = regions_.upper_bound(address);
    if (it == regions_.begin()) {
        return nullptr;
    }
    --it;
    Region& region = *it->second;
    uint64_t offset = address - region.base;
    if (offset > region.bytes.size() || length > region.bytes.size() - offset) {
        return nullptr;
    }
    return region.bytes.data() + offset;
}

const PhysicalMemory::Region* PhysicalMemory::RegionAt(uint64_t address) const {
    auto it = regions_.upper_bound(address);
    if (it == regions_.begin()) {
        return nullptr;
    }
    --it;
    const Region& region = *it->second;
    if (address - region.base >= region.bytes.size()) {
        return nullptr;
    }
    return &region;
}

uint64_t PhysicalMemory::AddressOf(const void* pointer) const {
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    for (const auto& [base, region] : regions_) {
        const uint8_t* start = region->bytes.data();
        if (p >= start && p < start + region->bytes.size()) {
            return base + static_cast<uint64_t>(p - start);
        }
    }
    return 0;
}

} // namespace model
