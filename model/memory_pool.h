// The model's memory services: the physical address space with its pages, and a tracked pool
// that remembers every buffer it handed out, so a test can fail on a leak, a double free or a
// free of a pointer the pool never gave. Pages and pool share the address space's free space;
// a request it cannot satisfy fails with OUT_OF_RESOURCES, as on a firmware.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver/core/efi_types.h"
#include "model/address_list.h"
#include "model/physical_memory.h"
#include "model/trace.h"

namespace model {

class MemoryPool {
public:
    explicit MemoryPool(Trace& trace) : trace_(trace) {}

    PhysicalMemory& Memory() { return memory_; }

    // Failure injection: a hook that returns true makes the call fail with OUT_OF_RESOURCES.
    std::function<bool(UINTN pages, EFI_MEMORY_TYPE type)> failAllocatePages;
    std::function<bool(UINTN size)> failAllocatePool;

    struct PoolBuffer {
        std::vector<uint8_t> bytes;
        EFI_MEMORY_TYPE type;
        size_t serial = 0; // 1 for the first AllocatePool call that succeeded, and so on
    };
    // In address order.
    const std::vector<std::pair<const void*, PoolBuffer>>& OutstandingPool() const {
        return pool_.Entries();
    }
    size_t BadFrees() const { return poolFaults_.size(); }
    // Every FreePool the pool could not honour, in call order: a null pointer, a buffer freed
    // twice, or a pointer the pool never handed out. Each is a fault of the caller.
    const std::vector<std::string>& PoolFaults() const { return poolFaults_; }
    // The buffers still allocated, one line each ("#3 24 bytes, type 4"); empty when none.
    std::string OutstandingPoolText() const;

    void* PhysToPtr(EFI_PHYSICAL_ADDRESS Address, UINTN Length);
    EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                             EFI_PHYSICAL_ADDRESS* Memory);
    EFI_STATUS AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer);
    EFI_STATUS FreePool(void* Buffer);

private:
    Trace& trace_;
    PhysicalMemory memory_;
    AddressList<PoolBuffer> pool_;
    size_t poolAllocations_ = 0;
    std::vector<std::string> poolFaults_;
    AddressList<size_t> freedPool_; // freed and not handed out again since: the buffer's serial
};

} // namespace model
