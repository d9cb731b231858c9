// The writers of the platform fill and of the End-of-DXE handler.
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

namespace sim::nvsmap {

uint64_t PcdAs(const RunContext& c, uint64_t token, nvs::PcdMember member) {
    uint64_t value = c.Pcd(token);
    switch (member) {
    case nvs::GET8:
        return value & 0xFF;
    case nvs::GET16:
        return value & 0xFFFF;
    case nvs::GET32:
        return value & 0xFFFFFFFF;
    case nvs::GET64:
        return value;
    default:
        return (value & 0xFF) != 0 ? 1 : 0; // a BOOLEAN token is its low byte
    }
}
const char* MemberName(nvs::PcdMember member) {
    static const char* const NAMES[] = {"Get8", "Get16", "Get32", "Get64", "GetBool"};
    return NAMES[member];
}
std::string PcdName(uint64_t token) {
    return "PCD " + Hex(token);
}
std::string PcdActual(const RunContext& c, uint64_t token, nvs::PcdMember member) {
    if (!c.pcdProtocol) {
        return "there is no PCD protocol";
    }
    uint64_t value = PcdAs(c, token, member);
    if (member == nvs::GET_BOOL) {
        return PcdName(token) + " is " + (value != 0 ? "TRUE" : "FALSE");
    }
    return PcdName(token) + " (" + MemberName(member) + ") is " + Hex(value);
}
Condition PcdBool(uint64_t token, bool wanted) {
    return {PcdName(token) + " is " + (wanted ? "TRUE" : "FALSE"),
            [=](const RunContext& c) { return (PcdAs(c, token, nvs::GET_BOOL) != 0) == wanted; },
            [=](const RunContext& c) { return PcdActual(c, token, nvs::GET_BOOL); }, ""};
}
Condition PcdNotZero(uint64_t token, nvs::PcdMember member) {
    return {PcdName(token) + " (" + MemberName(member) + ") is not 0",
            [=](const RunContext& c) { return PcdAs(c, token, member) != 0; },
            [=](const RunContext& c) { return PcdActual(c, token, member); }, ""};
}
Input PcdInput(uint64_t token, nvs::PcdMember member) {
    return TextInput(PcdName(token) + " (" + MemberName(member) + ")",
                     [=](const RunContext& c) { return Hex(PcdAs(c, token, member)); });
}

const Condition HOB_LIST = Flag(
    "there is a HOB list", [](const RunContext& c) { return c.hobList; },
    [](const RunContext&) {
        return "there is no HOB list: the entry returned after step 1 of the "
               "early platform fill";
    });
const Condition PLATFORM_INFO = Flag(
    "the PlatformInfo HOB was found",
    [](const RunContext& c) { return !c.records[nvs::PLATFORM_INFO].empty(); },
    [](const RunContext&) { return "the HOB list holds no PlatformInfo HOB"; });
const Condition PCD_PROTOCOL = Flag(
    "the PCD protocol is present", [](const RunContext& c) { return c.pcdProtocol; },
    [](const RunContext&) { return "there is no PCD protocol"; });
const Condition CPU_IO2 = Flag(
    "the CPU IO2 protocol is present", [](const RunContext& c) { return c.cpuIo2; },
    [](const RunContext&) { return "there is no CPU IO2 protocol: no Super-I/O probe"; });

std::string SeriesName(uint32_t series) {
    return series == CHIPSET_SERIES_H ? "H" : series == CHIPSET_SERIES_LP ? "LP" : "unrecognised";
}
Condition SeriesIsH(bool wanted) {
    return Flag(
        std::string("the chipset series is ") + (wanted ? "H" : "not H"),
        [=](const RunContext& c) { return (c.chipsetSeries == CHIPSET_SERIES_H) == wanted; },
        [](const RunContext& c) { return "the chipset series is " + SeriesName(c.chipsetSeries); });
}

// What a platform source is called and what the run read from it.
struct SourceName {
    std::string What;
    const char* Input;
    bool Decimal; // a count rather than a register
};
SourceName NameOf(nvs::PlatformSource source) {
    switch (source) {
    case nvs::PlatformSource::EnabledProcessors:
        return {"the number of enabled processors", "MP services: enabled processors", true};
    case nvs::PlatformSource::ProcessorSignature:
        return {"the processor signature (CPUID leaf 1 EAX)", "CPUID leaf 1 EAX", false};
    default:
        return {"the embedded controller's data byte (command " + Hex(EC_DATA_BYTE_COMMAND) + ")",
                "embedded controller answer", false};
    }
}

// A platform source row: its source under its mask ("bit 0 of", "low byte" or "AND mask"), the
// reading as its input, its gate (and that the record the gate reads is there) as conditions.
void AddPlatformSource(Builder& b, const nvs::PlatformSourceRow& row) {
    SourceName name = NameOf(row.Reads);
    std::string what = name.What;
    uint64_t all = row.Width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * row.Width)) - 1;
    if (row.Mask == 1) {
        what = "bit 0 of " + what;
    } else if (row.Mask == all && row.Width < 8) {
        what += ", low byte";
    } else if (row.Mask != all) {
        what += " AND " + Hex(row.Mask);
    }
    nvs::PlatformSource source = row.Reads;
    auto reading = [=](const RunContext& c) -> uint64_t {
        switch (source) {
        case nvs::PlatformSource::EnabledProcessors:
            return c.enabledProcessors;
        case nvs::PlatformSource::ProcessorSignature:
            return c.processorSignature;
        default:
            return c.ecByte;
        }
    };
    bool decimal = name.Decimal;
    std::vector<Condition> conditions;
    if (row.When.Reads == nvs::Probe::RecordByte && row.When.Source == nvs::PLATFORM_INFO) {
        conditions.push_back(PLATFORM_INFO);
    }
    conditions = With(conditions, row.When);
    b.Add(&row, WriterKind::Platform, row.Destination, row.Width, what,
          {TextInput(name.Input,
                     [=](const RunContext& c) {
                         return decimal ? std::to_string(reading(c)) : Hex(reading(c));
                     })},
          conditions);
}

// What the driver's Super-I/O probe found, as its record tells; the text gives the board's two
// port readings.
Condition FirstChip() {
    const nvs::SuperIoProbe& p = nvs::SUPER_IO_PROBE;
    std::string data = "port " + Hex(p.DataPort);
    uint8_t first = p.FirstChipId;
    return Flag(
        "the Super-I/O data " + data + " reads " + Hex(first),
        [](const RunContext& c) { return c.superIoChip == nvs::SuperIoChip::First; },
        [=](const RunContext& c) { return data + " reads " + Hex(c.superIoData); });
}
Condition SecondChip() {
    const nvs::SuperIoProbe p = nvs::SUPER_IO_PROBE;
    std::string index = "port " + Hex(p.IndexPort), data = "port " + Hex(p.DataPort);
    return Flag(
        "the first probe found nothing, " + index + " does not read " + Hex(p.NoChip) + " and " +
            data + " reads " + Hex(p.SecondChipIds[0]) + " or " + Hex(p.SecondChipIds[1]),
        [](const RunContext& c) { return c.superIoChip == nvs::SuperIoChip::Second; },
        [=](const RunContext& c) {
            return index + " reads " + Hex(c.superIoIndex) + ", " + data + " reads " +
                   Hex(c.superIoData);
        });
}

// The PCI series-byte row: one writer per series, each under the row's gate, the function's
// presence and its series.
void AddPciSeriesByte(Builder& b, const nvs::PciSeriesByteRow& row) {
    std::string function = "PCI 0:" + std::to_string(row.Device) + ".0";
    Condition present = Flag(
        function + " is present (vendor id not " + Hex(PCI_ABSENT) + ")",
        [](const RunContext& c) { return c.pciVendor != PCI_ABSENT; },
        [=](const RunContext& c) { return function + " vendor id reads " + Hex(c.pciVendor); });
    for (size_t i = 0; i < 2; ++i) {
        std::string byte = function + " byte " + Hex(row.Register[i]);
        std::string what = function + " configuration byte " + Hex(row.Register[i]);
        if (row.Mask[i] == 0x0F) {
            what += ", low four bits";
        } else if (row.Mask[i] != 0xFF) {
            what += " AND " + Hex(row.Mask[i]);
        }
        std::vector<Condition> conditions = With({}, row.When);
        conditions.push_back(present);
        conditions.push_back(SeriesIsH(i == 0));
        // The driver names the write by the register it read.
        b.Add(&row.Register[i], WriterKind::Platform, row.Destination, 1, what,
              {TextInput(byte, [=](const RunContext& c) { return Hex(c.pciBytes[i]); })},
              conditions);
    }
}

void AddPlatformFill(Builder& b) {
    const WriterKind PLATFORM = WriterKind::Platform;
    b.stage = "platform fill, early";
    AddPlatformSource(b, nvs::PROCESSOR_COUNT_FIELD);
    b.Constants(PLATFORM, nvs::PLATFORM_BEFORE_HOB_CONSTANTS);

    b.common = {HOB_LIST};
    b.Copies(PLATFORM, nvs::PLATFORM_INFO_EARLY_COPIES, {PLATFORM_INFO});
    b.Constants(PLATFORM, nvs::PLATFORM_EARLY_CONSTANTS);
    AddPlatformSource(b, nvs::EMBEDDED_CONTROLLER_FIELD);
    AddPlatformSource(b, nvs::PROCESSOR_SIGNATURE_FIELD);
    b.Constants(PLATFORM, nvs::PLATFORM_AFTER_SIGNATURE_CONSTANTS);
    b.Copies(PLATFORM, nvs::PLATFORM_INFO_LATE_COPIES, {PLATFORM_INFO});

    b.stage = "platform fill, late";
    b.Constants(PLATFORM, nvs::PLATFORM_LATE_CONSTANTS);
    std::vector<Condition> chipFound[] = {{}, {CPU_IO2, FirstChip()}, {CPU_IO2, SecondChip()}};
    for (const nvs::SuperIoRow& row : nvs::SUPER_IO_FIELDS) {
        b.Constant(&row, PLATFORM, row.Destination, 1, row.Value,
                   chipFound[static_cast<size_t>(row.When)], "(Super-I/O probe)");
    }

    AddPciSeriesByte(b, nvs::PCI_SERIES_BYTE_FIELD);

    // Without the PCD protocol only the constants among the steps are written.
    std::vector<Condition> common = b.common;
    b.kind = PLATFORM;
    for (const nvs::FillStep& step : nvs::PCD_FILL_STEPS) {
        b.common = common;
        if (step.Kind != nvs::StepKind::Values) {
            b.common.push_back(PCD_PROTOCOL);
        }
        AddStep(b, step);
    }
    b.kind.reset();
    b.common = common;
}

void AddPcdFields(Builder& b, const RowList<nvs::PcdRow>& rows) {
    for (const nvs::PcdRow& row : rows) {
        size_t width = nvs::PcdWidth(row.Member);
        size_t destination = row.Destination;
        for (size_t token = row.FirstToken; token <= row.LastToken; ++token, destination += width) {
            nvs::PcdMember member = row.Member;
            b.Add(&row, WriterKind::Platform, destination, width,
                  PcdName(token) + " (" + MemberName(member) + ")", {PcdInput(token, member)}, {});
        }
    }
}

void AddMmioDwords(Builder& b, const nvs::MmioDwordsRow& row) {
    Condition enabled = PcdNotZero(row.EnableToken, nvs::GET16);
    std::string address = "the address " + PcdName(row.AddressToken) + " (Get32) holds";
    b.Add(&row, WriterKind::Platform, row.First, 4, "the u32 at " + address,
          {PcdInput(row.AddressToken, nvs::GET32),
           TextInput("memory at that address",
                     [](const RunContext& c) { return Hex(c.mmioAtPcdAddress); })},
          {enabled});
    std::string above = std::to_string(row.SecondOffset);
    b.Add(&row, WriterKind::Platform, row.Second, 4, "the u32 " + above + " bytes above " + address,
          {PcdInput(row.AddressToken, nvs::GET32),
           TextInput("memory at that address + " + above,
                     [](const RunContext& c) { return Hex(c.mmioAtPcdAddressPlus12); })},
          {enabled});
}

void AddPcdPair(Builder& b, const nvs::PcdPairRow& row) {
    Condition optional = PcdNotZero(row.FirstToken, nvs::GET8);
    for (auto [offset, token] : {std::pair<size_t, uint64_t>{row.First, row.FirstToken},
                                 std::pair<size_t, uint64_t>{row.Second, row.SecondToken}}) {
        b.Add(&row, WriterKind::Platform, offset, 1, PcdName(token) + " (Get8)",
              {PcdInput(token, nvs::GET8)}, {optional});
    }
}

void AddEndOfDxe(Builder& b) {
    b.stage = "End-of-DXE";
    b.common = {Flag(
        "the End-of-DXE handler was registered", [](const RunContext& c) { return c.hobList; },
        [](const RunContext&) { return "the entry returned before registering the handler"; })};
    for (UINTN f = 0; f < SERIAL_PORT_FLAG_VARIABLES.Count; ++f) {
        const SerialPortVariable& flag = SERIAL_PORT_FLAG_VARIABLES.Rows[f];
        std::string name = model::Utf8(flag.Name);
        size_t bufferSize = flag.BufferSize;
        size_t offset = flag.NvsOffset;
        b.Add(&flag, WriterKind::EndOfDxe, offset, 1,
              "1 when the variable \"" + name + "\" reads into " + std::to_string(bufferSize) +
                  " bytes and its first byte is not 0, else 0",
              {TextInput("variable \"" + name + "\"",
                         [=](const RunContext& c) {
                             auto it = c.serialVariables.find(name);
                             if (it == c.serialVariables.end() || !it->second) {
                                 return std::string("missing");
                             }
                             return std::to_string(it->second->size()) + " bytes, first " +
                                    (it->second->empty() ? "none" : Hex((*it->second)[0]));
                         })},
              {});
    }
}

} // namespace sim::nvsmap
