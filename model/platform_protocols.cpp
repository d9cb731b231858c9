#include "model/platform_protocols.h"

#include <string>

#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"
#include "model/efi_names.h"

namespace model {

// bootIndex is a position in processors, not an APIC id: MpGetProcessorInfo compares it with the
// processor number, and MpWhoAmI returns it as one.
void PlatformProtocols::SetProcessors(std::vector<Processor> processors, size_t bootIndex) {
    processors_ = std::move(processors);
    bootIndex_ = bootIndex;
}

// Entry i answers for the PCI I/O instance whose index is i, so the list needs an entry for each
// installed instance, in the same order.
void PlatformProtocols::SetPciIoFunctions(std::vector<std::optional<uint32_t>> functions) {
    pciIo_ = std::move(functions);
}

// Must run after SetPolicyByte1: the byte is copied into the block here, so a later change of
// policyByte1_ does not reach the installed protocol.
void PlatformProtocols::InstallPolicy() {
    if (policyByte1_ && !protocols_.Missing("policy")) {
        policyBlock_.assign(16, 0);
        policyBlock_[1] = *policyByte1_;
        // The policy interface's first field points at its block; the driver reads only that.
        policyInterface_.block = policyBlock_.data();
        // The database gets the address of a member, so this object must stay where it is as long
        // as the handle is in use.
        protocols_.NewHandle(PLATFORM_POLICY_PROTOCOL_GUID, &policyInterface_);
    }
}

EFI_STATUS PlatformProtocols::MpGetNumberOfProcessors(void* Mp, UINTN* NumberOfProcessors,
                                                      UINTN* NumberOfEnabledProcessors) {
    if (protocols_.Instance(Mp, "mp_services", "Mp.GetNumberOfProcessors") == nullptr ||
        NumberOfProcessors == nullptr || NumberOfEnabledProcessors == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // Disabled processors still count in the total: of three processors with one disabled, the
    // answer is 3 and 2.
    UINTN enabled = 0;
    for (const Processor& p : processors_) {
        enabled += p.enabled ? 1 : 0;
    }
    *NumberOfProcessors = processors_.size();
    *NumberOfEnabledProcessors = enabled;
    trace_.Add([&] {
        return "Mp.GetNumberOfProcessors -> " + std::to_string(processors_.size()) + " " +
               std::to_string(enabled);
    });
    return EFI_SUCCESS;
}

EFI_STATUS PlatformProtocols::MpGetProcessorInfo(void* Mp, UINTN ProcessorNumber,
                                                 EFI_PROCESSOR_INFORMATION* Info) {
    if (protocols_.Instance(Mp, "mp_services", "Mp.GetProcessorInfo") == nullptr ||
        Info == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // Processor numbers are positions counted from 0: with four processors, 3 is the last one
    // known and 4 is NOT_FOUND.
    if (ProcessorNumber >= processors_.size()) {
        trace_.Add([&] {
            return "Mp.GetProcessorInfo " + std::to_string(ProcessorNumber) + " -> NOT_FOUND";
        });
        return EFI_NOT_FOUND;
    }
    const Processor& p = processors_[ProcessorNumber];
    Info->ProcessorId = p.apicId;
    // The health bit is set for disabled processors too, so an enabled boot processor reports all
    // three bits and a disabled other one reports health alone.
    Info->StatusFlag = (p.enabled ? PROCESSOR_ENABLED_BIT : 0) | PROCESSOR_HEALTH_STATUS_BIT |
                       (ProcessorNumber == bootIndex_ ? PROCESSOR_AS_BSP_BIT : 0);
    Info->Location = {p.package, p.core, p.thread};
    trace_.Add([&] {
        return "Mp.GetProcessorInfo " + std::to_string(ProcessorNumber) + " -> SUCCESS id " +
               Hex(Info->ProcessorId) + " status " + Hex(Info->StatusFlag) + " package " +
               std::to_string(p.package) + " core " + std::to_string(p.core) + " thread " +
               std::to_string(p.thread);
    });
    return EFI_SUCCESS;
}

EFI_STATUS PlatformProtocols::MpWhoAmI(void* Mp, UINTN* ProcessorNumber) {
    if (protocols_.Instance(Mp, "mp_services", "Mp.WhoAmI") == nullptr ||
        ProcessorNumber == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    // No calling processor is modelled, so the answer is the boot processor's number whoever asks.
    trace_.Add([&] { return "Mp.WhoAmI -> " + std::to_string(bootIndex_); });
    *ProcessorNumber = bootIndex_;
    return EFI_SUCCESS;
}

// The board's value as the getter of that width answers it, and traced so: the low bytes of the
// value, and of a BOOLEAN the low byte tested (a BOOLEAN token is one byte of the PCD database,
// and GetBool answers that byte: of a wider value only the low byte counts, as in firmware where
// the same token is read at several widths).
uint64_t PlatformProtocols::PcdValue(const char* member, UINTN token, PcdWidth width) {
    auto it = pcd_.find(token);
    uint64_t value = it == pcd_.end() ? 0 : it->second;
    switch (width) {
    case PcdWidth::Boolean:
        value = (value & 0xFF) != 0 ? 1 : 0;
        break;
    case PcdWidth::Bits8:
        value &= 0xFF;
        break;
    case PcdWidth::Bits16:
        value &= 0xFFFF;
        break;
    case PcdWidth::Bits32:
        value &= 0xFFFFFFFF;
        break;
    case PcdWidth::Bits64:
        break;
    }
    trace_.Add(
        [&] { return std::string("Pcd.") + member + " " + Hex(token) + " = " + Hex(value); });
    return value;
}

UINT8 PlatformProtocols::PcdGet8(void* Pcd, UINTN Token) {
    return protocols_.Instance(Pcd, "pcd", "Pcd.Get8")
               ? static_cast<UINT8>(PcdValue("Get8", Token, PcdWidth::Bits8))
               : 0;
}
UINT16 PlatformProtocols::PcdGet16(void* Pcd, UINTN Token) {
    return protocols_.Instance(Pcd, "pcd", "Pcd.Get16")
               ? static_cast<UINT16>(PcdValue("Get16", Token, PcdWidth::Bits16))
               : 0;
}
UINT32 PlatformProtocols::PcdGet32(void* Pcd, UINTN Token) {
    return protocols_.Instance(Pcd, "pcd", "Pcd.Get32")
               ? static_cast<UINT32>(PcdValue("Get32", Token, PcdWidth::Bits32))
               : 0;
}
UINT64 PlatformProtocols::PcdGet64(void* Pcd, UINTN Token) {
    return protocols_.Instance(Pcd, "pcd", "Pcd.Get64") ? PcdValue("Get64", Token, PcdWidth::Bits64)
                                                        : 0;
}
BOOLEAN PlatformProtocols::PcdGetBool(void* Pcd, UINTN Token) {
    return protocols_.Instance(Pcd, "pcd", "Pcd.GetBool")
               ? static_cast<BOOLEAN>(PcdValue("GetBool", Token, PcdWidth::Boolean))
               : 0;
}

// PI 1.8 vol. 5, 8.2: a bad width or buffer is a bad parameter, a port range past 0xFFFF is
// UNSUPPORTED. The model serves the 8-bit width, whose port advances with each byte.
EFI_STATUS PlatformProtocols::CheckIo(const char* call, EFI_IO_WIDTH Width, UINT64 Address,
                                      UINTN Count, const void* Buffer) {
    // The address is tested before the subtraction, which would otherwise wrap. At port 0xFFFF
    // there is room for 0x10000 - 0xFFFF = 1 byte, so Count 1 passes and Count 2 does not.
    // Comparing Address + Count instead could overflow for a huge Count and let it through.
    EFI_STATUS status = Width != EfiIoWidthUint8 || Buffer == nullptr   ? EFI_INVALID_PARAMETER
                        : Address > 0xFFFF || Count > 0x10000 - Address ? EFI_UNSUPPORTED
                                                                        : EFI_SUCCESS;
    // Only a refusal is traced here; for an accepted call the caller traces each byte.
    if (status != EFI_SUCCESS) {
        trace_.Add([&] {
            return std::string(call) + " " + Hex(Address) + " width=" + std::to_string(Width) +
                   " -> " + StatusName(status);
        });
    }
    return status;
}

EFI_STATUS PlatformProtocols::CpuIoRead(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address,
                                        UINTN Count, void* Buffer) {
    if (protocols_.Instance(CpuIo, "cpu_io2", "CpuIo2.Read") == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS status = CheckIo("CpuIo2.Read", Width, Address, Count, Buffer);
    auto* bytes = static_cast<uint8_t*>(Buffer);
    // A refused call never enters the loop, so no port is read and the buffer keeps its contents.
    // Count 0 succeeds without touching a port.
    for (UINTN i = 0; status == EFI_SUCCESS && i < Count; ++i) {
        UINT64 port = Address + i;
        // CheckIo has kept Address + i at or below 0xFFFF, so the cast to 16 bits loses nothing.
        bytes[i] = hardware_.IoRead8(static_cast<uint16_t>(port));
        trace_.Add([&] { return "CpuIo2.Read " + Hex(port) + " = " + Hex(bytes[i]); });
    }
    return status;
}

EFI_STATUS PlatformProtocols::CpuIoWrite(void* CpuIo, EFI_IO_WIDTH Width, UINT64 Address,
                                         UINTN Count, const void* Buffer) {
    if (protocols_.Instance(CpuIo, "cpu_io2", "CpuIo2.Write") == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS status = CheckIo("CpuIo2.Write", Width, Address, Count, Buffer);
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    for (UINTN i = 0; status == EFI_SUCCESS && i < Count; ++i) {
        UINT64 port = Address + i;
        // Traced before the port is written, so that anything the write itself adds to the trace
        // follows its cause.
        trace_.Add([&] { return "CpuIo2.Write " + Hex(port) + " = " + Hex(bytes[i]); });
        hardware_.IoWrite8(static_cast<uint16_t>(port), bytes[i]);
    }
    return status;
}

EFI_STATUS PlatformProtocols::PciIoConfigRead(void* PciIo, EFI_IO_WIDTH Width, UINT32 Offset,
                                              UINTN Count, void* Buffer) {
    ProtocolDatabase::ProtocolInstance* function =
        protocols_.Instance(PciIo, "pci_io", "PciIo.Read");
    if (function == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto call = [&] {
        return "PciIo.Read handle=" + std::to_string(function->index) + " offset=" + Hex(Offset);
    };
    const auto& value = pciIo_[function->index];
    // The one form served is a single dword at offset 0. Any other request gets the same
    // DEVICE_ERROR as a function whose entry is nullopt, and Buffer is left alone.
    if (!value || Width != EfiIoWidthUint32 || Offset != 0 || Count != 1 || Buffer == nullptr) {
        trace_.Add([&] { return call() + " -> DEVICE_ERROR"; });
        return EFI_DEVICE_ERROR;
    }
    Write32(Buffer, 0, *value);
    trace_.Add([&] { return call() + " = " + Hex(*value); });
    return EFI_SUCCESS;
}

} // namespace model
