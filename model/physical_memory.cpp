#include "model/physical_memory.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ACPIPUB_POISON_UNWRITTEN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ACPIPUB_POISON_UNWRITTEN 1
#endif
#endif
#ifdef ACPIPUB_POISON_UNWRITTEN
#include <sanitizer/asan_interface.h>
#endif

namespace model {

namespace {

// Marks bytes [from, to) of a region's storage as not to be touched, or as usable again.
void Poison([[maybe_unused]] const uint8_t* data, [[maybe_unused]] uint64_t from,
            [[maybe_unused]] uint64_t to) {
#ifdef ACPIPUB_POISON_UNWRITTEN
    __asan_poison_memory_region(data + from, to - from);
#endif
}
void Unpoison([[maybe_unused]] const uint8_t* data, [[maybe_unused]] uint64_t from,
              [[maybe_unused]] uint64_t to) {
#ifdef ACPIPUB_POISON_UNWRITTEN
    __asan_unpoison_memory_region(data + from, to - from);
#endif
}

constexpr uint64_t PAGE = 0x1000;

} // namespace

uint64_t PhysicalMemory::Allocate(uint64_t size, std::string tag, uint64_t limit, uint8_t fill) {
    return Place(size, std::move(tag), limit, fill, nullptr);
}

uint64_t PhysicalMemory::AllocateCopy(const uint8_t* bytes, uint64_t size, std::string tag) {
    return Place(size, std::move(tag), 0xFFFFFFFFull, 0, bytes);
}

// The copied bytes are written now; the fill waits until someone maps past them.
uint64_t PhysicalMemory::Place(uint64_t size, std::string tag, uint64_t limit, uint8_t fill,
                               const uint8_t* content) {
    uint64_t free = FreeSpace();
    if (size > free) { // before rounding up, which could overflow
        return 0;
    }
    uint64_t bytes = size == 0 ? PAGE : (size + PAGE - 1) / PAGE * PAGE;
    if (bytes > free) {
        return 0;
    }
    uint64_t base = next_ - bytes;
    if (base + bytes - 1 > limit) {
        return 0;
    }
    Region region;
    region.base = base;
    region.size = bytes;
    region.fill = fill;
    try {
        region.bytes.reserve(bytes);
        if (content != nullptr) {
            region.bytes.assign(content, content + size);
        }
    } catch (const std::bad_alloc&) {
        return 0; // the host has not the memory: to the firmware, the space is exhausted
    }
    Poison(region.bytes.data(), region.bytes.size(), bytes);
    region.tag = std::move(tag);
    // Each region lies below all the others, so it goes in at the front. Moving the region keeps
    // its bytes where they are.
    regions_.emplace_hint(regions_.begin(), base, std::move(region));
    // A one-page guard gap between regions keeps a read past one region from landing in another.
    next_ = base - PAGE;
    return base;
}

// A guard page stays between the lowest region and the pool's share of the space.
uint64_t PhysicalMemory::FreeSpace() const {
    uint64_t used = floor_ + poolBytes_ + PAGE;
    return next_ > used ? next_ - used : 0;
}

bool PhysicalMemory::ReservePool(uint64_t bytes) {
    if (bytes > FreeSpace()) {
        return false;
    }
    poolBytes_ += bytes;
    return true;
}

void PhysicalMemory::ReleasePool(uint64_t bytes) {
    poolBytes_ -= bytes < poolBytes_ ? bytes : poolBytes_;
}

void PhysicalMemory::LimitFreeSpace(uint64_t bytes) {
    uint64_t free = FreeSpace();
    if (bytes < free) {
        floor_ += free - bytes;
    }
}

// Writes the fill out through offset end (at most the region's size).
void PhysicalMemory::WriteOut(Region& region, uint64_t end) {
    uint64_t written = region.bytes.size();
    if (end > written) {
        Unpoison(region.bytes.data(), written, end);
        region.bytes.resize(end, region.fill); // within capacity: nothing moves
    }
}

PhysicalMemory::Region* PhysicalMemory::Holding(uint64_t address, uint64_t length) {
    auto it = regions_.upper_bound(address);
    if (it == regions_.begin()) {
        return nullptr;
    }
    --it;
    Region& region = it->second;
    uint64_t offset = address - region.base;
    if (offset > region.size || length > region.size - offset) {
        return nullptr;
    }
    return &region;
}

uint8_t* PhysicalMemory::Map(uint64_t address, uint64_t length) {
    Region* region = Holding(address, length);
    if (region == nullptr) {
        return nullptr;
    }
    uint64_t offset = address - region->base;
    WriteOut(*region, offset + length);
    return region->bytes.data() + offset;
}

const PhysicalMemory::Region* PhysicalMemory::RegionAt(uint64_t address) {
    Region* region = Holding(address, 1);
    if (region != nullptr) {
        WriteOut(*region, region->size);
    }
    return region;
}

const std::map<uint64_t, PhysicalMemory::Region>& PhysicalMemory::Regions() {
    for (auto& [base, region] : regions_) {
        WriteOut(region, region.size);
    }
    return regions_;
}

// Pointers are handed out only to bytes written out.
uint64_t PhysicalMemory::AddressOf(const void* pointer) const {
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    for (const auto& [base, region] : regions_) {
        const uint8_t* start = region.bytes.data();
        if (p >= start && p < start + region.bytes.size()) {
            return base + static_cast<uint64_t>(p - start);
        }
    }
    return 0;
}

} // namespace model
