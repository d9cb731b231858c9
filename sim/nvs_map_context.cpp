// What the writers of one run decide on: the records after the import and what the board's
// firmware and hardware answer, asked of fresh models of the board.
#include "sim/nvs_map_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>

#include "driver/chipset/chipset_identity.h"
#include "driver/chipset/embedded_controller.h"
#include "driver/config/conversion_tables.h"
#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"
#include "driver/core/platform_info.h"
#include "driver/events/end_of_dxe.h"
#include "driver/module/driver_entry.h"
#include "driver/module/module_state.h"
#include "driver/nvs/global_nvs_area.h"
#include "model/firmware_model.h"
#include "model/hardware_model.h"

namespace sim {

using namespace nvsmap;

// ---- Run context ------------------------------------------------------------------------------

uint64_t RunContext::Pcd(uint64_t token) const {
    auto it = pcd.find(token);
    return it == pcd.end() ? 0 : it->second;
}

uint64_t RunContext::Msr(uint32_t index) const {
    auto it = msrs.find(index);
    return it == msrs.end() ? 0 : it->second;
}

uint8_t RunContext::Byte(Rec record, size_t offset) const {
    const std::vector<uint8_t>& bytes = records[record];
    return offset < bytes.size() ? bytes[offset] : 0;
}

uint64_t RunContext::Field(Rec record, size_t offset, size_t width) const {
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;) {
        value = value << 8 | Byte(record, offset + i);
    }
    return value;
}

bool Missing(const model::Board& board, const std::string& protocol) {
    return std::find(board.missing.begin(), board.missing.end(), protocol) != board.missing.end();
}

RunContext ContextFor(const model::Board& board, const SimulationResult& result) {
    RunContext context;
    context.hasNvs = !result.nvsAtEnd.empty();
    const char* names[] = {"SystemConfig", "NorthConfig", "CpuConfig", "ChipsetConfig", "ZoConfig"};
    for (size_t r = 0; r < 5; ++r) {
        for (const sim::Record& record : result.records) {
            if (record.name == names[r]) {
                context.records[r] = record.bytes;
                context.records[r].resize(records::RECORD_SIZE[r], 0);
            }
        }
    }
    context.hobList = board.hobList;
    context.pcdProtocol = !Missing(board, "pcd");
    context.cpuIo2 = !Missing(board, "cpu_io2");
    context.pcd = board.pcd;
    context.processorSignature = board.cpuSignature;
    for (const model::FirmwareModel::Processor& p : board.processors) {
        context.enabledProcessors += p.enabled ? 1 : 0;
    }
    context.superIoIndex = board.superIoIndex;
    context.superIoData = board.superIoData;
    for (const model::RunRecord::GateRead& read : result.gateReads) {
        if (read.gate == &nvs::SUPER_IO_PROBE) {
            context.superIoChip = static_cast<nvs::SuperIoChip>(read.input);
        }
    }
    for (UINTN f = 0; f < SERIAL_PORT_FLAG_VARIABLES.Count; ++f) {
        std::string name = model::Utf8(SERIAL_PORT_FLAG_VARIABLES.Rows[f].Name);
        context.serialVariables[name] = std::nullopt;
        for (const model::Board::VariableValue& v : board.variables) {
            if (v.name == name &&
                std::memcmp(&v.guid, &SERIAL_PORT_VARIABLE_GUID, sizeof(EFI_GUID)) == 0) {
                context.serialVariables[name] = v.data;
            }
        }
    }

    // What the hardware answers, asked of fresh models of the board through the driver's own
    // routines, so that the answers are the ones the run had.
    model::Trace trace;
    model::HardwareModel hardware(trace);
    model::FirmwareModel firmware(trace, hardware);
    model::ApplyBoard(board, firmware, hardware);
    ResetModuleState();
    Driver().Services = &firmware;
    Driver().Hardware = &hardware;
    for (const nvs::FillStep& step : nvs::CONFIGURATION_FILL_STEPS) {
        if (step.Kind != nvs::StepKind::Select) {
            continue;
        }
        for (const nvs::Gate* gate :
             {&step.Select->Also, &step.Select->When, &step.Select->OrWhen}) {
            if (gate->Reads == nvs::Probe::MsrBits) {
                context.msrs[gate->Offset] = hardware.ReadMsr(gate->Offset);
            }
        }
    }
    context.chipsetSeries = GetChipsetSeries();
    context.rootPorts = GetRootPortCount();
    const UINT8* platformInfo = nullptr;
    if (!EFI_ERROR(LocatePlatformInfo(&platformInfo)) && platformInfo != nullptr) {
        context.records[nvs::PLATFORM_INFO].assign(platformInfo, platformInfo + PLATFORM_INFO_SIZE);
        Driver().PlatformInfo = platformInfo;
        if (platformInfo[PLATFORM_INFO_EC_PRESENT] == 1) {
            UINT8 size = 1;
            UINT8 buffer = 0;
            EcRequest(0, &size, &buffer); // the one-byte request of the platform fill
            context.ecByte = buffer;
        }
    }
    const nvs::PciSeriesByteRow& pci = nvs::PCI_SERIES_BYTE_FIELD;
    context.pciVendor = hardware.ReadPciConfig16(0, pci.Device, 0, PCI_VENDOR_ID);
    for (size_t i = 0; i < 2; ++i) {
        context.pciBytes[i] = hardware.ReadPciConfig8(0, pci.Device, 0, pci.Register[i]);
    }
    for (const nvs::FillStep& step : nvs::PCD_FILL_STEPS) {
        if (step.Kind == nvs::StepKind::MmioDwords) {
            uint32_t address = static_cast<uint32_t>(context.Pcd(step.Mmio->AddressToken));
            context.mmioAtPcdAddress = hardware.ReadMmio32(address);
            context.mmioAtPcdAddressPlus12 =
                hardware.ReadMmio32(static_cast<uint64_t>(address) + step.Mmio->SecondOffset);
        }
    }
    ResetModuleState();
    return context;
}

} // namespace sim
