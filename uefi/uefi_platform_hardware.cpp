/*
 * Performs the raw accesses: PCI configuration and MMIO go through volatile loads and stores,
 * while ports, CPUID and MSRs use inline assembly. Only the PCI methods check their arguments,
 * before the address is computed; the others pass theirs straight to the hardware, so the caller
 * must supply valid ones.
 */
#include "uefi/uefi_platform_hardware.h"

namespace {

// One access at exactly the width asked for: volatile, so it is neither cached, merged nor
// split by the compiler.
template <typename T> T LoadRegister(UINT64 Address) {
    // The physical address is used directly as a pointer, which relies on an identity mapping of
    // that range.
    return *reinterpret_cast<volatile T*>(static_cast<uintptr_t>(Address));
}
template <typename T> void StoreRegister(UINT64 Address, T Value) {
    *reinterpret_cast<volatile T*>(static_cast<uintptr_t>(Address)) = Value;
}

} // namespace

UINT8 UefiPlatformHardware::ReadPciConfig8(UINT8 Bus, UINT8 Device, UINT8 Function,
                                           UINT16 Register) {
    if (!PciConfigAccessInWindow(Device, Function, Register, 1)) {
        return 0xFF;
    }
    return LoadRegister<UINT8>(PciConfigAddress(Bus, Device, Function, Register));
}

UINT16 UefiPlatformHardware::ReadPciConfig16(UINT8 Bus, UINT8 Device, UINT8 Function,
                                             UINT16 Register) {
    // The last register accepted is 4094, since 4094 + 2 = 4096; 4095 would spill into the next
    // function. The sum is 32 bits wide, so 0xFFFF + 2 cannot wrap to a small offset.
    if (!PciConfigAccessInWindow(Device, Function, Register, 2)) {
        return 0xFFFF;
    }
    return LoadRegister<UINT16>(PciConfigAddress(Bus, Device, Function, Register));
}

void UefiPlatformHardware::WritePciConfig8(UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register,
                                           UINT8 Value) {
    if (PciConfigAccessInWindow(Device, Function, Register, 1)) {
        StoreRegister<UINT8>(PciConfigAddress(Bus, Device, Function, Register), Value);
    }
}

UINT32 UefiPlatformHardware::ReadMmio32(UINT64 Address) {
    return LoadRegister<UINT32>(Address);
}

void UefiPlatformHardware::WriteMmio32(UINT64 Address, UINT32 Value) {
    StoreRegister<UINT32>(Address, Value);
}

UINT8 UefiPlatformHardware::ReadPort8(UINT16 Port) {
    UINT8 value;
    // Volatile keeps the read even if its value goes unused, since reading a port can change
    // device state.
    __asm__ __volatile__("inb %1, %0" : "=a"(value) : "Nd"(Port));
    return value;
}

void UefiPlatformHardware::WritePort8(UINT16 Port, UINT8 Value) {
    __asm__ __volatile__("outb %0, %1" : : "a"(Value), "Nd"(Port));
}

UINT32 UefiPlatformHardware::ReadPort32(UINT16 Port) {
    UINT32 value;
    __asm__ __volatile__("inl %1, %0" : "=a"(value) : "Nd"(Port));
    return value;
}

// Sub-leaf 0 in ECX, so that leaves with sub-leaves answer the same on every call.
CpuidResult UefiPlatformHardware::ReadCpuid(UINT32 Leaf) {
    CpuidResult result;
    // All four registers are outputs because the instruction overwrites each of them.
    __asm__ __volatile__("cpuid"
                         : "=a"(result.Eax), "=b"(result.Ebx), "=c"(result.Ecx), "=d"(result.Edx)
                         : "a"(Leaf), "c"(0u));
    return result;
}

UINT64 UefiPlatformHardware::ReadMsr(UINT32 Index) {
    UINT32 low;
    UINT32 high;
    // The value arrives split over EDX and EAX, so the high half is widened before shifting: high
    // 1 and low 2 give 0x100000002. An unimplemented index raises a general protection fault
    // instead of returning an error.
    __asm__ __volatile__("rdmsr" : "=a"(low), "=d"(high) : "c"(Index));
    return (static_cast<UINT64>(high) << 32) | low;
}
