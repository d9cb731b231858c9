// The platform's own protocols in the model: MP services (PI 1.8 vol. 2, 13.4) over a list of
// processors, PCD values by token, CPU IO2 (PI 1.8 vol. 5, 8.2) onto the hardware model's ports,
// PCI I/O configuration reads, and the platform policy protocol's block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "driver/core/efi_types.h"
#include "model/hardware_model.h"
#include "model/protocol_database.h"
#include "model/trace.h"

namespace model {

class PlatformProtocols {
public:
    PlatformProtocols(Trace& trace, HardwareModel& hardware, ProtocolDatabase& protocols)
        : trace_(trace), hardware_(hardware), protocols_(protocols) {}

    struct Processor {
        uint32_t apicId = 0;
        uint32_t package = 0, core = 0, thread = 0;
        bool enabled = true;
    };
    void SetProcessors(std::vector<Processor> processors, size_t bootIndex);
    void SetPcd(UINTN token, uint64_t value) { pcd_[token] = value; }
    // PCI I/O handles in handle order: the configuration dword at offset 0, or nullopt when the
    // read fails.
    void SetPciIoFunctions(std::vector<std::optional<uint32_t>> functions);
    size_t PciIoFunctions() const { return pciIo_.size(); }
    // The platform policy protocol with byte 1 of its policy block; nullopt: not installed.
    void SetPolicyByte1(std::optional<uint8_t> byte1) { policyByte1_ = byte1; }
    // Installs the policy protocol when the board has one and it is not left out.
    void InstallPolicy();

    EFI_STATUS MpGetNumberOfProcessors(void* Mp, UINTN* NumberOfProcessors,
                                       UINTN* NumberOfEnabledProcessors);
    EFI_STATUS MpGetProcessorInfo(void* Mp, UINTN ProcessorNumber,
                                  EFI_PROCESSOR_INFORMATION* ProcessorInfoBuffer);
    EFI_STATUS MpWhoAmI(void* Mp, UINTN* ProcessorNumber);
    UINT8 PcdGet8(void* Pcd, UINTN TokenNumber);
    UINT16 PcdGet16(void* Pcd, UINTN TokenNumber);
    UINT32 PcdGet32(void* Pcd, UINTN TokenNumber);
    UINT64 PcdGet64(void* Pcd, UINTN TokenNumber);
    BOOLEAN PcdGetBool(void* Pcd, UINTN TokenNumber);
    EFI_STATUS CpuIoRead(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                         void* Buffer);
    EFI_STATUS CpuIoWrite(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                          const void* Buffer);
    EFI_STATUS PciIoConfigRead(void* PciIo, EFI_IO_WIDTH Width, UINT32 Offset, UINTN Count,
                               void* Buffer);

private:
    enum class PcdWidth { Boolean, Bits8, Bits16, Bits32, Bits64 };
    uint64_t PcdValue(const char* member, UINTN token, PcdWidth width);
    EFI_STATUS CheckIo(const char* call, EFI_IO_WIDTH Width, UINT64 Address, UINTN Count,
                       const void* Buffer);

    Trace& trace_;
    HardwareModel& hardware_;
    ProtocolDatabase& protocols_;
    std::vector<Processor> processors_{Processor{}};
    size_t bootIndex_ = 0;
    std::unordered_map<UINTN, uint64_t> pcd_;
    std::vector<std::optional<uint32_t>> pciIo_;
    std::optional<uint8_t> policyByte1_;
    std::vector<uint8_t> policyBlock_;
    struct PolicyInterface {
        const uint8_t* block;
    } policyInterface_{};
};

} // namespace model
