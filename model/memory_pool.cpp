#include "model/memory_pool.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "model/efi_names.h"

namespace model {

namespace {

// UEFI 2.10, 7.2: the memory types a page or pool allocation may ask for. Free memory
// (conventional, persistent, unaccepted) is not one, nor a value between the standard types and
// the OEM range at 0x70000000.
bool AllocatableType(EFI_MEMORY_TYPE type) {
    constexpr uint32_t UNACCEPTED = 15, STANDARD_TYPES = 16, FIRST_OEM = 0x70000000;
    return type < STANDARD_TYPES
               ? type != EfiConventionalMemory && type != EfiPersistentMemory && type != UNACCEPTED
               : type >= FIRST_OEM;
}

} // namespace

void* MemoryPool::PhysToPtr(EFI_PHYSICAL_ADDRESS Address, UINTN Length) {
    return memory_.Map(Address, Length);
}

EFI_STATUS MemoryPool::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                     UINTN Pages, EFI_PHYSICAL_ADDRESS* Memory) {
    EFI_PHYSICAL_ADDRESS asked = Memory ? *Memory : 0; // *Memory is the result below
    auto call = [&] {
        return "AllocatePages alloc=" + std::to_string(Type) +
               " type=" + std::to_string(MemoryType) + " pages=" + std::to_string(Pages) +
               " max=" + Hex(asked);
    };
    EFI_STATUS status = EFI_SUCCESS;
    if (Memory == nullptr || Type > AllocateAddress || !AllocatableType(MemoryType)) {
        status = EFI_INVALID_PARAMETER;
    } else if ((failAllocatePages && failAllocatePages(Pages, MemoryType)) || Pages == 0 ||
               Pages > UINT64_MAX / EFI_PAGE_SIZE) {
        // A firmware finds no free run for no pages at all, as for too many.
        status = EFI_OUT_OF_RESOURCES;
    } else if (Type == AllocateAddress) {
        // The model places no block at an address of the caller's choosing: to the caller, as
        // when a firmware finds that range taken.
        status = EFI_NOT_FOUND;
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

EFI_STATUS MemoryPool::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer) {
    if (Buffer == nullptr || !AllocatableType(PoolType)) {
        trace_.Add(
            [&] { return "AllocatePool size=" + std::to_string(Size) + " -> INVALID_PARAMETER"; });
        return EFI_INVALID_PARAMETER;
    }
    // A zero-byte request still gets a buffer of its own, as from a firmware's pool.
    UINTN bytes = Size == 0 ? 1 : Size;
    auto outOfResources = [&] {
        trace_.Add(
            [&] { return "AllocatePool size=" + std::to_string(Size) + " -> OUT_OF_RESOURCES"; });
        *Buffer = nullptr;
        return EFI_OUT_OF_RESOURCES;
    };
    if ((failAllocatePool && failAllocatePool(Size)) || !memory_.ReservePool(bytes)) {
        return outOfResources();
    }
    std::vector<uint8_t> bytesOf;
    try {
        // Pool memory is not cleared: a recognisable pattern shows a read of bytes nobody wrote.
        bytesOf.assign(bytes, 0xAF);
    } catch (const std::bad_alloc&) {
        memory_.ReleasePool(bytes);
        return outOfResources();
    }
    *Buffer = bytesOf.data();
    freedPool_.Erase(*Buffer);
    pool_.Set(*Buffer, PoolBuffer{std::move(bytesOf), PoolType, ++poolAllocations_});
    trace_.Add([&] {
        return "AllocatePool type=" + std::to_string(PoolType) + " size=" + std::to_string(Size) +
               " -> SUCCESS";
    });
    return EFI_SUCCESS;
}

EFI_STATUS MemoryPool::FreePool(void* Buffer) {
    PoolBuffer* buffer = pool_.Find(Buffer);
    if (buffer == nullptr) {
        bool freedBefore = freedPool_.Find(Buffer) != nullptr;
        std::string fault = Buffer == nullptr ? "FreePool of a null pointer"
                            : freedBefore     ? "FreePool of a buffer already freed"
                                              : "FreePool of a pointer the pool never handed out";
        poolFaults_.push_back(fault);
        trace_.Add([&] { return fault + " -> INVALID_PARAMETER"; });
        return EFI_INVALID_PARAMETER;
    }
    trace_.Add(
        [&] { return "FreePool size=" + std::to_string(buffer->bytes.size()) + " -> SUCCESS"; });
    memory_.ReleasePool(buffer->bytes.size());
    freedPool_.Set(Buffer, buffer->serial);
    pool_.Erase(Buffer);
    return EFI_SUCCESS;
}

std::string MemoryPool::OutstandingPoolText() const {
    std::vector<const PoolBuffer*> buffers;
    for (const auto& [pointer, buffer] : pool_.Entries()) {
        buffers.push_back(&buffer);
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

} // namespace model
