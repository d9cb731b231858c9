// The host model's physical address space below 4 GiB: regions of host memory at deterministic
// addresses, so two runs of the same board give byte-identical results.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace model {

class PhysicalMemory {
public:
    // A region's fill is written out only as far as anyone has mapped it, so pages nobody
    // touches (a 64 KiB NVS reservation, the rest of an installed table's page) cost nothing.
    // Every mapping and every view of the bytes (RegionAt, Regions) comes after the write-out,
    // so whatever is looked at holds its fill; in a sanitizer build the part not yet written out
    // is poisoned, so an access past every mapping is reported where it happens.
    struct Region {
        uint64_t base = 0;
        // The bytes written out so far; its capacity is the whole region from the start, so
        // growing it never moves bytes a caller already holds a pointer to.
        std::vector<uint8_t> bytes;
        std::string tag;   // what it holds: "pages:EfiACPIMemoryNVS", "acpi:DSDT", "hob-list", ...
        uint64_t size = 0; // whole pages
        uint8_t fill = 0;  // what the bytes past bytes.size() hold
    };

    // A page-aligned region of at least size bytes, wholly below limit (exclusive upper bound is
    // limit + 1), every byte set to fill. Returns 0 when the address space is exhausted (or the
    // host cannot back the region).
    uint64_t Allocate(uint64_t size, std::string tag, uint64_t limit = 0xFFFFFFFFull,
                      uint8_t fill = 0);
    // A region that begins with a copy of bytes[0, size); the rest of its last page is 0. Returns
    // 0 as Allocate does.
    uint64_t AllocateCopy(const uint8_t* bytes, uint64_t size, std::string tag);

    // Pool buffers live in host memory but draw on the same free space as the regions, as a
    // firmware's pool draws on its free pages: what the pool holds cannot be had as pages and the
    // other way round, and neither moves the other's addresses. False when the bytes are not free.
    bool ReservePool(uint64_t bytes);
    void ReleasePool(uint64_t bytes);
    // The bytes still free for regions and pool together.
    uint64_t FreeSpace() const;
    // Leaves at most bytes free from now on, so that a test reaches exhaustion with small
    // allocations.
    void LimitFreeSpace(uint64_t bytes);
    // The bytes [address, address + length) when one region holds them all; null otherwise.
    uint8_t* Map(uint64_t address, uint64_t length);
    // The region holding address, all its bytes written out; null when none does.
    const Region* RegionAt(uint64_t address);
    // The physical address of a host pointer into a region, or 0.
    uint64_t AddressOf(const void* pointer) const;
    // Every region, all bytes written out.
    const std::map<uint64_t, Region>& Regions();

private:
    uint64_t Place(uint64_t size, std::string tag, uint64_t limit, uint8_t fill,
                   const uint8_t* content);
    Region* Holding(uint64_t address, uint64_t length);
    static void WriteOut(Region& region, uint64_t end);

    std::map<uint64_t, Region> regions_;
    uint64_t next_ = 0x7E000000ull; // grows downward, like a firmware's top-down allocator
    uint64_t floor_ = 0x100000ull;  // nothing is placed below: the first MiB is never handed out
    uint64_t poolBytes_ = 0;        // what the pool holds of the free space
};

} // namespace model
