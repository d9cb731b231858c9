/*
 * Simulates the hardware the driver touches: PCI configuration space, MMIO, I/O ports, CPUID and
 * MSRs. The Read and Write methods add a trace entry, except for reads of the PM timer, and get
 * their values from stored state, partly through untraced helpers such as PciByte and IoRead8.
 * Some reads change state: polling the EC status uses up its busy count, reading EC data consumes
 * a reply byte, and reading the timer advances it. A repeated read can therefore give a different
 * value.
 */
#include "model/hardware_model.h"

#include <cstdio>

namespace model {

// Formatted by hand: the trace formats a value for nearly every model call.
std::string Hex(unsigned long long value) {
    static const char DIGITS[] = "0123456789ABCDEF";
    // Filled from the end backwards. A 64-bit value needs at most 16 digits and the prefix, 18
    // characters in all; no terminator is needed because the length is passed on.
    char text[20];
    size_t at = sizeof(text);
    // The body runs before the test so that 0 still yields one digit, "0x0". For 0x1F it stores F,
    // then 1, and stops.
    do {
        text[--at] = DIGITS[value & 0xF];
        value >>= 4;
    } while (value != 0);
    text[--at] = 'x';
    text[--at] = '0';
    return std::string(text + at, sizeof(text) - at);
}

namespace {
std::string Bdf(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) {
    char text[40];
    std::snprintf(text, sizeof(text), "%u:%u.%u r=0x%X", bus, device, function, reg);
    return text;
}
// Read as the EC's status, written as its command.
constexpr uint16_t EC_STATUS_PORT = 0x66;
constexpr uint16_t EC_DATA_PORT = 0x62;
constexpr uint16_t PM_TIMER_PORT = 0x1808;
constexpr uint16_t SUPER_IO_INDEX_PORT = 0x2E;
constexpr uint16_t SUPER_IO_DATA_PORT = 0x2F;
} // namespace

// Creates the function, filled with zeros, when it is not there yet. That also makes it present
// for PciByte, so its unset registers read 0 and no longer 0xFF.
std::array<uint8_t, 4096>& HardwareModel::PciFunction(uint8_t bus, uint8_t device,
                                                      uint8_t function) {
    auto key = std::make_tuple(bus, device, function);
    auto it = pci_.find(key);
    if (it == pci_.end()) {
        it = pci_.emplace(key, std::array<uint8_t, 4096>{}).first;
    }
    return it->second;
}

void HardwareModel::SetPci8(uint8_t b, uint8_t d, uint8_t f, uint16_t reg, uint8_t value) {
    // The mask keeps the offset inside the 4096-byte space.
    PciFunction(b, d, f)[reg & 0xFFF] = value;
}
// Stored low byte first: 0x8086 puts 0x86 at reg and 0x80 at reg + 1.
void HardwareModel::SetPci16(uint8_t b, uint8_t d, uint8_t f, uint16_t reg, uint16_t value) {
    SetPci8(b, d, f, reg, static_cast<uint8_t>(value));
    SetPci8(b, d, f, reg + 1, static_cast<uint8_t>(value >> 8));
}
void HardwareModel::SetPci32(uint8_t b, uint8_t d, uint8_t f, uint16_t reg, uint32_t value) {
    SetPci16(b, d, f, reg, static_cast<uint16_t>(value));
    SetPci16(b, d, f, reg + 2, static_cast<uint16_t>(value >> 16));
}

uint8_t HardwareModel::PciByte(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const {
    // While hidden, the function reads as absent even if its registers were set.
    if (bus == 0 && device == 31 && function == 1 && sidebandHidden_) {
        return 0xFF;
    }
    auto it = pci_.find(std::make_tuple(bus, device, function));
    if (it == pci_.end()) {
        return 0xFF; // no function: master abort reads all ones
    }
    return it->second[reg & 0xFFF];
}

UINT8 HardwareModel::ReadPciConfig8(UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register) {
    uint8_t value = PciByte(Bus, Device, Function, Register);
    trace_.Add(
        [&] { return "Pci.Read8 " + Bdf(Bus, Device, Function, Register) + " = " + Hex(value); });
    return value;
}

UINT16 HardwareModel::ReadPciConfig16(UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register) {
    // Built from two byte reads, low byte first, yet traced as one access. An absent function
    // gives 0xFFFF.
    uint16_t value = static_cast<uint16_t>(PciByte(Bus, Device, Function, Register) |
                                           (PciByte(Bus, Device, Function, Register + 1) << 8));
    trace_.Add(
        [&] { return "Pci.Read16 " + Bdf(Bus, Device, Function, Register) + " = " + Hex(value); });
    return value;
}

void HardwareModel::WritePciConfig8(UINT8 Bus, UINT8 Device, UINT8 Function, UINT16 Register,
                                    UINT8 Value) {
    trace_.Add(
        [&] { return "Pci.Write8 " + Bdf(Bus, Device, Function, Register) + " = " + Hex(Value); });
    // This register is a switch: nonzero hides the function, zero shows it again. It is handled
    // before the lookup and so works while the function is hidden; the value is not stored.
    if (Bus == 0 && Device == 31 && Function == 1 && Register == 0xE1) {
        sidebandHidden_ = Value != 0;
        return;
    }
    auto it = pci_.find(std::make_tuple(Bus, Device, Function));
    // A write to an absent function is dropped. Using PciFunction here would create it and make it
    // appear to later reads.
    if (it != pci_.end()) {
        it->second[Register & 0xFFF] = Value;
    }
}

uint32_t HardwareModel::Mmio32(uint64_t address) const {
    // Matches the exact address only: a value stored at 0x1000 is not seen by a read at 0x1002.
    // Unset addresses read 0.
    auto it = mmio_.find(address);
    return it == mmio_.end() ? 0 : it->second;
}

UINT32 HardwareModel::ReadMmio32(UINT64 Address) {
    uint32_t value = Mmio32(Address);
    trace_.Add([&] { return "Mmio.Read32 " + Hex(Address) + " = " + Hex(value); });
    return value;
}

void HardwareModel::WriteMmio32(UINT64 Address, UINT32 Value) {
    trace_.Add([&] { return "Mmio.Write32 " + Hex(Address) + " = " + Hex(Value); });
    mmio_[Address] = Value;
    // mmio_ keeps the last value per address, while this list keeps each write in order, repeats
    // included.
    mmioWrites_.push_back({Address, Value});
}

UINT8 HardwareModel::ReadPort8(UINT16 Port) {
    uint8_t value = IoRead8(Port);
    trace_.Add([&] { return "Port.Read8 " + Hex(Port) + " = " + Hex(value); });
    return value;
}

uint8_t HardwareModel::IoRead8(uint16_t Port) {
    // Ports with no model read all ones.
    uint8_t value = 0xFF;
    if (Port == EC_STATUS_PORT) {
        // Sampled before the count drops, so a count of 2 gives exactly two busy reads. ecStuck_
        // keeps the EC busy for good, whatever the count.
        bool busy = ecStuck_ || ecBusyReads_ > 0;
        if (ecBusyReads_ > 0) {
            --ecBusyReads_;
        }
        // Bit 1 means busy and bit 0 means a reply byte is waiting; busy with a byte waiting reads
        // 0x03.
        value = static_cast<uint8_t>((busy ? 0x02 : 0x00) | (ecPending_.empty() ? 0 : 0x01));
    } else if (Port == EC_DATA_PORT) {
        // Each read takes the oldest reply byte; once none are left the port reads 0.
        if (!ecPending_.empty()) {
            value = ecPending_.front();
            ecPending_.erase(ecPending_.begin());
        } else {
            value = 0;
        }
    } else if (Port == SUPER_IO_INDEX_PORT || Port == SUPER_IO_DATA_PORT) {
        value = Port == SUPER_IO_INDEX_PORT ? superIoIndex_ : superIoData_;
    }
    return value;
}

void HardwareModel::WritePort8(UINT16 Port, UINT8 Value) {
    trace_.Add([&] { return "Port.Write8 " + Hex(Port) + " = " + Hex(Value); });
    IoWrite8(Port, Value);
}

void HardwareModel::IoWrite8(uint16_t Port, uint8_t Value) {
    // A command replaces the whole pending reply, so unread bytes of the previous one are lost,
    // and an unknown command leaves nothing pending. A stuck EC ignores commands.
    if (Port == EC_STATUS_PORT && !ecStuck_) {
        auto it = ecResponses_.find(Value);
        ecPending_ = it == ecResponses_.end() ? std::vector<uint8_t>{} : it->second;
    } else if (Port == EC_DATA_PORT) {
        ecDataWritten_.push_back(Value);
    }
}

UINT32 HardwareModel::ReadPort32(UINT16 Port) {
    // Returns before the trace call, so timer polls leave no entry; pmTimerReads_ counts them
    // instead.
    if (Port == PM_TIMER_PORT) {
        ++pmTimerReads_;
        uint32_t value = pmTimer_;
        // The counter is 24 bits wide and wraps: 0xFFFFFE plus 5 ticks becomes 3. pmTicksElapsed_
        // is not masked and keeps the total across wraps. The caller gets the value from before
        // the step.
        pmTimer_ = (pmTimer_ + pmTicksPerRead_) & 0xFFFFFF;
        pmTicksElapsed_ += pmTicksPerRead_;
        return value; // the upper byte of the timer register reads 0 here
    }
    trace_.Add([&] { return "Port.Read32 " + Hex(Port) + " = 0xFFFFFFFF"; });
    return 0xFFFFFFFFu;
}

CpuidResult HardwareModel::ReadCpuid(UINT32 Leaf) {
    CpuidResult result{};
    // Only leaf 1 carries data, the signature in Eax; the other registers and leaves read 0.
    if (Leaf == 1) {
        result.Eax = cpuSignature_;
    }
    trace_.Add([&] {
        return "Cpuid " + Hex(Leaf) + " = eax " + Hex(result.Eax) + " ebx " + Hex(result.Ebx) +
               " ecx " + Hex(result.Ecx) + " edx " + Hex(result.Edx);
    });
    return result;
}

UINT64 HardwareModel::ReadMsr(UINT32 Index) {
    auto it = msrs_.find(Index);
    // An index that was never set reads 0 and raises no fault.
    uint64_t value = it == msrs_.end() ? 0 : it->second;
    trace_.Add([&] { return "Msr.Read " + Hex(Index) + " = " + Hex(value); });
    return value;
}

} // namespace model
