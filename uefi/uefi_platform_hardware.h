// PlatformHardware on the machine itself: PCI configuration space through the memory-mapped
// window at PCI_EXPRESS_BASE, registers by physical address, port I/O, CPUID and RDMSR.
#pragma once

#include "driver/core/platform_hardware.h"

// Bytes of configuration space per function (PCI Express Base 5.0, 7.2.2).
constexpr UINT32 PCI_CONFIG_SPACE_SIZE = 4096;

// An access of Width bytes at Register stays inside the function's own 4 KiB; a register, device
// or function number out of range would otherwise reach a neighbour's configuration space.
constexpr bool PciConfigAccessInWindow(UINT8 Device, UINT8 Function, UINT16 Register,
                                       UINT32 Width) {
    return Device < 32 && Function < 8 && Register + Width <= PCI_CONFIG_SPACE_SIZE;
}

class UefiPlatformHardware final : public PlatformHardware {
public:
    constexpr UefiPlatformHardware() = default;

    // Out-of-window reads give all ones, as an absent function does; such writes are dropped.
    UINT8 ReadPciConfig8(UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register) override;
    UINT16 ReadPciConfig16(UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register) override;
    void WritePciConfig8(UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register,
                         UINT8 Value) override;
    UINT32 ReadMmio32(UINT64 Address) override;
    void WriteMmio32(UINT64 Address, UINT32 Value) override;
    UINT8 ReadPort8(UINT16 Port) override;
    void WritePort8(UINT16 Port, UINT8 Value) override;
    UINT32 ReadPort32(UINT16 Port) override;
    CpuidResult ReadCpuid(UINT32 Leaf) override;
    UINT64 ReadMsr(UINT32 Index) override;
};
