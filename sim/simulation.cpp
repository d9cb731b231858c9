#include "sim/simulation.h"

#include "sim/table_rules.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "driver/acpi/acpi_state.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/config/chipset_config.h"
#include "driver/config/system_config.h"
#include "driver/core/bytes.h"
#include "driver/core/driver_state.h"
#include "driver/core/efi_guids.h"
#include "driver/core/platform_info.h"
#include "driver/module/driver_entry.h"
#include "driver/module/module_state.h"
#include "driver/nvs/global_nvs_area.h"
#include "model/firmware_model.h"
#include "model/hardware_model.h"
#include "sim/run_warnings.h"

namespace sim {

namespace {

// A null pointer gives an empty vector, so an address the models cannot map shows up as no bytes
// instead of being read.
std::vector<uint8_t> Copy(const uint8_t* bytes, size_t size) {
    return bytes == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(bytes, bytes + size);
}

// The hardware signature of every installed FACS, by address.
std::map<uint64_t, uint32_t> FacsSignatures(model::FirmwareModel& firmware) {
    std::map<uint64_t, uint32_t> signatures;
    for (const model::InstalledTable& t : firmware.InstalledTables()) {
        const uint8_t* table = firmware.Memory().Map(t.address, t.length);
        // The order of the tests matters: the pointer and the length are checked before HeaderText
        // reads four bytes, and the bound leaves room for the whole 32-bit signature.
        if (table != nullptr && t.length >= FACS_HARDWARE_SIGNATURE + 4 &&
            HeaderText(table, 4) == "FACS") {
            signatures[t.address] = Read32(table, FACS_HARDWARE_SIGNATURE);
        }
    }
    return signatures;
}

} // namespace

void NameTableFiles(std::vector<TableOut>& tables) {
    // Two passes, because the first table of a stem gets a number only if a later one shares it.
    // SSDT, DSDT, SSDT become ssdt1.dat, dsdt.dat, ssdt2.dat. Counting goes by stem, not by
    // signature, so signatures that differ only in case or in replaced characters still get
    // distinct names.
    std::map<std::string, size_t> count, seen;
    auto stem = [](const std::string& signature) {
        std::string s;
        for (char c : signature) {
            s += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                             : '_';
        }
        return s;
    };
    for (const TableOut& t : tables) {
        ++count[stem(t.signature)];
    }
    for (TableOut& t : tables) {
        std::string s = stem(t.signature);
        t.file = count[s] > 1 ? s + std::to_string(++seen[s]) + ".dat" : s + ".dat";
    }
}

TableOut TableOutOf(std::vector<uint8_t> bytes, const std::string& source) {
    TableOut out;
    out.bytes = std::move(bytes);
    // Taken from out.bytes, since the parameter has already been moved from.
    out.length = static_cast<uint32_t>(out.bytes.size());
    out.source = source;
    // The header's text fields, read from zeros where a short table ends.
    uint8_t header[ACPI_HEADER_SIZE] = {};
    std::copy_n(out.bytes.begin(), std::min(out.bytes.size(), sizeof(header)), header);
    out.signature = HeaderText(header + ACPI_HEADER_SIGNATURE, 4);
    bool facs = out.signature == "FACS"; // no OEM fields
    // At these offsets a FACS holds its hardware signature, waking vector and lock fields, which
    // would otherwise be printed as OEM text.
    out.oemId = facs ? "" : HeaderText(header + ACPI_HEADER_OEM_ID, ACPI_OEM_ID_SIZE);
    out.oemTableId =
        facs ? "" : HeaderText(header + ACPI_HEADER_OEM_TABLE_ID, ACPI_OEM_TABLE_ID_SIZE);
    return out;
}

namespace {

// Why a section the driver read was not installed: the rule the driver recorded, in the words
// explain and the page use, and the values it read.
std::string SkipReason(const model::FirmwareModel::SectionRead& read, bool pcdProtocol) {
    if (!read.decision) {
        return "version mask none";
    }
    std::string id = HeaderText(reinterpret_cast<const uint8_t*>(read.oemTableId.data()),
                                read.oemTableId.size());
    id = id.substr(0, id.find_last_not_of(' ') + 1); // blanks pad an id; they are not part of it
    std::string reason = RuleSentence(*read.decision, read.signature, id);
    for (const std::string& value : DecisionValues(*read.decision, pcdProtocol)) {
        reason += "; " + value;
    }
    return reason;
}
} // namespace

std::string HeaderText(const uint8_t* bytes, size_t size) {
    std::string text;
    // NULs become '?' here too, and the trailing ones are cut below by looking at the original
    // bytes. So 'A', 0, 'B', 0 gives "A?B", a real '?' at the end survives, and a field of zeros
    // gives an empty string.
    for (size_t i = 0; i < size; ++i) {
        text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?';
    }
    size_t end = size;
    while (end > 0 && bytes[end - 1] == 0) {
        --end;
    }
    return text.substr(0, end);
}

SimulationResult RunBoard(const model::Board& board, const RunSettings& settings) {
    model::Trace trace;
    // Only --trace wants the call record; a run's report comes from what the models keep.
    trace.SetRecording(settings.recordTrace);
    model::HardwareModel hardware(trace);
    model::FirmwareModel firmware(trace, hardware);
    model::ApplyBoard(board, firmware, hardware);
    trace.Clear(); // the board's set-up is not a call of the driver

    SimulationResult result;
    result.warnings = board.warnings;
    result.status =
        ImageEntryPoint(reinterpret_cast<EFI_HANDLE>(0x1000), nullptr, firmware, hardware);
    uint64_t nvsAddress = Driver().NvsProtocol.Area;
    auto nvs = [&] {
        return Copy(
            static_cast<const uint8_t*>(firmware.PhysToPtr(nvsAddress, GLOBAL_NVS_AREA_SIZE)),
            GLOBAL_NVS_AREA_SIZE);
    };
    if (nvsAddress != 0) {
        result.nvsAddress = nvsAddress;
        result.nvsAtEntry = nvs();
    }
    const ConfigState& config = Module().Config;
    // Zero when the import did not run, as the driver's own records were before it.
    std::vector<uint8_t> northConfig =
        firmware.Record().northConfig.value_or(std::vector<uint8_t>(NORTH_CONFIG_SIZE, 0));
    std::vector<uint8_t> cpuConfig =
        firmware.Record().cpuConfig.value_or(std::vector<uint8_t>(CPU_CONFIG_SIZE, 0));
    result.records = {
        {"SystemConfig", Copy(config.SystemConfig, sizeof(config.SystemConfig))},
        {"NorthConfig", northConfig},
        {"ChipsetConfig", Copy(config.ChipsetConfig, sizeof(config.ChipsetConfig))},
        {"CpuConfig", cpuConfig},
        {"ZoConfig", Copy(config.ZoConfig, sizeof(config.ZoConfig))},
    };

    size_t entryLookups = firmware.Lookups().size();
    result.nvsWritesAtEntry = firmware.Record().nvsWrites.size();
    std::map<uint64_t, uint32_t> facsBefore = FacsSignatures(firmware);
    result.endOfDxeRan = firmware.SignalEventGroup(EFI_END_OF_DXE_EVENT_GROUP_GUID) > 0;
    result.facsSignatureOutcome = Acpi().FacsSignature;
    // The platform's own installer at boot-manager time, after End-of-DXE.
    if (!board.installedLater.empty()) {
        std::vector<std::vector<uint8_t>> later;
        for (const model::Board::Table& t : board.installedLater) {
            later.push_back(t.bytes);
        }
        firmware.InstallAcpiTablesLater(later, board.laterWithdrawnOnRefusal, model::LATER_INSTALL);
    }
    if (nvsAddress != 0) {
        result.nvsAtEnd = nvs();
    }
    // The handler writes the signature in place; a FACS whose signature changed shows the write.
    // (A write of the value already stored cannot be told from no write.)
    for (const auto& [address, signature] : FacsSignatures(firmware)) {
        auto before = facsBefore.find(address);
        if (!result.facsSignature && (before == facsBefore.end() || before->second != signature)) {
            result.facsSignature = signature;
        }
    }

    for (const model::InstalledTable& t : firmware.InstalledTables()) {
        result.installed.push_back(
            TableOutOf(Copy(firmware.Memory().Map(t.address, t.length), t.length), t.source));
    }
    NameTableFiles(result.installed);
    std::vector<size_t> rootOrder = firmware.RootTableOrder();
    for (size_t place = 0; place < rootOrder.size(); ++place) {
        result.installed[rootOrder[place]].xsdtPlace = place;
    }

    // Whether a token the driver read had a protocol behind it, as the driver noted its reads.
    bool pcdProtocol = !firmware.Record().pcdReadWithoutProtocol;
    for (const model::FirmwareModel::SectionRead& read : firmware.SectionsRead()) {
        if (read.decision) {
            result.decisions[read.source] = *read.decision;
        }
        const uint8_t* id = reinterpret_cast<const uint8_t*>(read.oemTableId.data());
        SkippedTable skipped{read.source, read.signature, HeaderText(id, read.oemTableId.size()),
                             ""};
        bool xhciWalk = read.source.rfind(std::string(model::BOARD_XHCI_WALK) + "#", 0) == 0;
        if (!read.installCalled && !xhciWalk) {
            skipped.reason = SkipReason(read, pcdProtocol);
        } else if (read.installCalled && read.installStatus != EFI_SUCCESS) {
            skipped.reason = "install returned " + model::StatusName(read.installStatus);
        } else {
            continue; // installed, or passed over while looking for the board xHCI SSDT
        }
        result.skipped.push_back(std::move(skipped));
    }

    result.nvsWrites = firmware.Record().nvsWrites;
    result.gateReads = firmware.Record().gateReads;
    result.pcdReads = firmware.Record().pcdReads;
    result.pcdReadWithoutProtocol = firmware.Record().pcdReadWithoutProtocol;
    if (Driver().PlatformInfo != nullptr) {
        result.platformInfo = Copy(Driver().PlatformInfo, PLATFORM_INFO_SIZE);
    }

    for (const model::Variable& v : firmware.VariablesWritten()) {
        result.variablesWritten.push_back(
            {model::Utf8(v.name.c_str()), model::GuidText(v.guid), v.attributes, v.data});
    }
    for (const model::HardwareModel::MmioWrite& w : hardware.MmioWrites()) {
        result.mmioWrites.push_back({w.address, w.value});
    }
    for (const auto& [pointer, buffer] : firmware.OutstandingPool()) {
        ++result.poolLeaks;
        result.poolLeakBytes += buffer.bytes.size();
    }
    model::Warnings runWarnings = RunWarnings(board, firmware, entryLookups, result);
    result.warnings.insert(result.warnings.end(), runWarnings.begin(), runWarnings.end());
    result.trace = trace.Entries();
    // The module state points into the models, which end here.
    ResetModuleState();
    return result;
}

} // namespace sim
