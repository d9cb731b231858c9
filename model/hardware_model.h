// Host model of the platform hardware: PCI configuration space per function (with the hidden
// sideband bridge), MMIO dwords, the embedded controller's two ports, the PM timer, the Super-I/O
// ports, CPUID leaf 1 and MSR 0xCE. Every access lands in the shared trace, except PM timer reads,
// which a delay makes by the thousand and which are only counted.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "driver/core/platform_hardware.h"
#include "model/trace.h"

namespace model {

class HardwareModel final : public PlatformHardware {
public:
    explicit HardwareModel(Trace& trace) : trace_(trace) {}

    // --- Board description -----------------------------------------------------------------
    // A present function: its 4 KiB configuration space, zero unless set.
    std::array<uint8_t, 4096>& PciFunction(uint8_t bus, uint8_t device, uint8_t function);
    void SetPci8(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint8_t value);
    void SetPci16(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint16_t value);
    void SetPci32(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg, uint32_t value);
    // The sideband bridge 0:31.1 reads all ones while hidden; writing 0 to its byte 0xE1 shows
    // it, writing 1 hides it again.
    void SetSidebandHidden(bool hidden) { sidebandHidden_ = hidden; }
    bool SidebandHidden() const { return sidebandHidden_; }

    void SetMmio32(uint64_t address, uint32_t value) { mmio_[address] = value; }
    uint32_t Mmio32(uint64_t address) const;
    struct MmioWrite {
        uint64_t address;
        uint32_t value;
    };
    const std::vector<MmioWrite>& MmioWrites() const { return mmioWrites_; }

    // Embedded controller: the bytes it answers after each command byte.
    void SetEcResponse(uint8_t command, std::vector<uint8_t> bytes) {
        ecResponses_[command] = bytes;
    }
    // A stuck controller keeps its input buffer full forever.
    void SetEcStuck(bool stuck) { ecStuck_ = stuck; }
    // The input buffer reads full for the next `reads` status reads, then clears.
    void SetEcBusyStatusReads(uint32_t reads) { ecBusyReads_ = reads; }
    const std::vector<uint8_t>& EcDataWritten() const { return ecDataWritten_; }

    // PM timer: the 24-bit count advances by this many ticks at every read.
    void SetPmTimer(uint32_t count, uint32_t ticksPerRead) {
        pmTimer_ = count & 0xFFFFFF;
        pmTicksPerRead_ = ticksPerRead;
    }
    uint64_t PmTimerReads() const { return pmTimerReads_; }
    uint64_t PmTimerTicksElapsed() const { return pmTicksElapsed_; }

    void SetSuperIo(uint8_t indexPortValue, uint8_t dataPortValue) {
        superIoIndex_ = indexPortValue;
        superIoData_ = dataPortValue;
    }
    void SetCpuSignature(uint32_t eax) { cpuSignature_ = eax; }
    void SetMsr(uint32_t index, uint64_t value) { msrs_[index] = value; }

    // Port space as CPU IO2 reaches it: the firmware model forwards Io.Read/Io.Write here and
    // traces them itself.
    uint8_t IoRead8(uint16_t port);
    void IoWrite8(uint16_t port, uint8_t value);

    // --- PlatformHardware --------------------------------------------------------------------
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

private:
    uint8_t PciByte(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const;

    Trace& trace_;
    std::map<std::tuple<uint8_t, uint8_t, uint8_t>, std::array<uint8_t, 4096>> pci_;
    bool sidebandHidden_ = false;
    std::map<uint64_t, uint32_t> mmio_;
    std::vector<MmioWrite> mmioWrites_;
    std::map<uint8_t, std::vector<uint8_t>> ecResponses_;
    std::vector<uint8_t> ecPending_;
    std::vector<uint8_t> ecDataWritten_;
    bool ecStuck_ = false;
    uint32_t ecBusyReads_ = 0;
    uint32_t pmTimer_ = 0;
    uint32_t pmTicksPerRead_ = 7;
    uint64_t pmTimerReads_ = 0;
    uint64_t pmTicksElapsed_ = 0;
    uint8_t superIoIndex_ = 0xFF;
    uint8_t superIoData_ = 0xFF;
    uint32_t cpuSignature_ = 0;
    std::map<uint32_t, uint64_t> msrs_;
};

} // namespace model
