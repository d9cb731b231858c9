// The one interface through which the driver touches hardware. Every call is one access at the
// width given, never served from a cache: callers poll status registers and read between writes.
#pragma once

#include "driver/core/efi_types.h"

struct CpuidResult {
    UINT32 Eax;
    UINT32 Ebx;
    UINT32 Ecx;
    UINT32 Edx;
};

class PlatformHardware {
public:
    // PCI configuration space, memory-mapped at PCI_EXPRESS_BASE (see PciConfigAddress).
    virtual UINT8 ReadPciConfig8(UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register) = 0;
    virtual UINT16 ReadPciConfig16(UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register) = 0;
    virtual void WritePciConfig8(UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register,
                                 UINT8 Value) = 0;
    // Memory-mapped registers by physical address (chipset private registers and the like).
    virtual UINT32 ReadMmio32(UINT64 Address) = 0;
    virtual void WriteMmio32(UINT64 Address, UINT32 Value) = 0;
    // I/O ports.
    virtual UINT8 ReadPort8(UINT16 Port) = 0;
    virtual void WritePort8(UINT16 Port, UINT8 Value) = 0;
    virtual UINT32 ReadPort32(UINT16 Port) = 0;
    // Processor instructions.
    virtual CpuidResult ReadCpuid(UINT32 Leaf) = 0;
    virtual UINT64 ReadMsr(UINT32 Index) = 0;

protected:
    ~PlatformHardware() = default;
};

constexpr UINT64 PCI_EXPRESS_BASE = 0xF8000000ull;
// A function is absent when its vendor id (configuration offset 0) reads all ones.
constexpr UINT16 PCI_VENDOR_ID = 0x00;
constexpr UINT16 PCI_ABSENT = 0xFFFF;
constexpr UINT64 PciConfigAddress(UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register) {
    return PCI_EXPRESS_BASE + (static_cast<UINT64>(Bus) << 20) +
           (static_cast<UINT64>(Device) << 15) + (static_cast<UINT64>(Function) << 12) + Register;
}

constexpr UINT64 PRIVATE_REGISTER_BASE = 0xFD000000ull;
constexpr UINT64 PrivateRegisterAddress(UINT8 Port, UINT16 Offset) {
    return PRIVATE_REGISTER_BASE | (static_cast<UINT64>(Port) << 16) | Offset;
}
