// The writers of the platform fill and of the End-of-DXE handler.
#include "sim/nvs_map_parts.h"

#include "driver/chipset/chipset_identity.h"
#include "driver/chipset/embedded_controller.h"
#include "driver/events/end_of_dxe.h"
#include "driver/nvs/global_nvs_area.h"

namespace sim::nvsmap {

using Test = Condition::Test;
using GateRead = model::RunRecord::GateRead;

const char* MemberName(nvs::PcdMember member) {
    static const char* const NAMES[] = {"Get8", "Get16", "Get32", "Get64", "GetBool"};
    return NAMES[member];
}
std::string PcdName(uint64_t token) {
    return "PCD " + Hex(token);
}
// A PCD boolean gate, told by what the gate read.
Condition PcdBool(const nvs::Gate& gate, bool negated) {
    bool wanted = (gate.Test == nvs::GateTest::NotZero) != negated;
    uint64_t token = gate.Offset;
    return Reading(PcdName(token) + " is " + (wanted ? "TRUE" : "FALSE"), &gate,
                   negated ? Test::NotHolds : Test::Holds,
                   [=](const RunContext&, const GateRead* read) {
                       return PcdName(token) + " is " + (read->input != 0 ? "TRUE" : "FALSE");
                   });
}
// The token that enables a row, told by the row's note of the value it read.
Condition PcdNotZero(const void* row, uint64_t token, nvs::PcdMember member) {
    std::string name = PcdName(token) + " (" + MemberName(member) + ")";
    return Reading(
        name + " is not 0", row, Test::Holds,
        [=](const RunContext&, const GateRead* read) { return name + " is " + Hex(read->input); });
}
Input PcdInput(uint64_t token, nvs::PcdMember member) {
    return TextInput(PcdName(token) + " (" + MemberName(member) + ")",
                     [=](const RunContext& c) { return Hex(c.Pcd(token)); });
}

// The platform steps' own readings, each noted under its step: the HOB-list lookup (the entry
// ends without a HOB list; with one, the record may be missing), the PCD protocol and CPU IO2.
Condition HobList(const nvs::FillStep& locate) {
    return StaticReading(
        "there is a HOB list", &locate, Test::Found,
        "there is no HOB list: the entry returned after step 1 of the early platform fill");
}
Condition PlatformInfoFound(const nvs::FillStep& locate) {
    return StaticReading("the PlatformInfo HOB was found", &locate, Test::Holds,
                         "the HOB list holds no PlatformInfo HOB");
}
Condition PcdProtocol(const nvs::FillStep& steps) {
    return StaticReading("the PCD protocol is present", &steps, Test::Holds,
                         "there is no PCD protocol");
}
Condition CpuIo2(const nvs::FillStep& probe) {
    return StaticReading("the CPU IO2 protocol is present", &probe, Test::Holds,
                         "there is no CPU IO2 protocol: no Super-I/O probe");
}

std::string SeriesName(uint64_t series) {
    return series == CHIPSET_SERIES_H ? "H" : series == CHIPSET_SERIES_LP ? "LP" : "unrecognised";
}
Condition SeriesIsH(const nvs::PciSeriesByteRow& row, bool wanted) {
    return Reading(std::string("the chipset series is ") + (wanted ? "H" : "not H"), &row,
                   wanted ? Test::Holds : Test::NotHolds,
                   [](const RunContext&, const GateRead* read) {
                       return "the chipset series is " + SeriesName(read->input);
                   });
}

// What a platform source is called and what the run read from it.
struct SourceName {
    // What goes into the description of the write, where a mask may be added to it; Input labels
    // the raw reading.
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
    std::vector<Condition> conditions;
    if (row.When.Reads == nvs::Probe::RecordByte && row.When.Source == nvs::PLATFORM_INFO) {
        conditions.push_back(PlatformInfoFound(*b.locate));
    }
    conditions = With(conditions, row.When);
    // The driver notes what its source gave under the row.
    b.Add(&row, WriterKind::Platform, row.Destination, row.Width, what,
          {ReadInput(name.Input, &row, name.Decimal)}, conditions);
}

// What the driver's Super-I/O probe found, and the bytes it read from the two ports, as its
// record tells: the first data read for the first chip, the index read and the last data read for
// the second (the probe reads the index port only when the first chip did not answer).
std::string PortReading(const RunContext& c, const void* port, uint16_t number, bool first) {
    const GateRead* read = first ? c.FirstRead(port) : c.Read(port);
    return read == nullptr ? "" : "port " + Hex(number) + " reads " + Hex(read->input);
}
Condition FirstChip() {
    const nvs::SuperIoProbe& p = nvs::SUPER_IO_PROBE;
    Condition chip =
        Reading("the Super-I/O data port " + Hex(p.DataPort) + " reads " + Hex(p.FirstChipId),
                &nvs::SUPER_IO_PROBE, Test::InputIs, [](const RunContext& c, const GateRead*) {
                    const nvs::SuperIoProbe& probe = nvs::SUPER_IO_PROBE;
                    return PortReading(c, &probe.DataPort, probe.DataPort, true);
                });
    chip.value = static_cast<uint64_t>(nvs::SuperIoChip::First);
    return chip;
}
Condition SecondChip() {
    const nvs::SuperIoProbe p = nvs::SUPER_IO_PROBE;
    std::string index = "port " + Hex(p.IndexPort), data = "port " + Hex(p.DataPort);
    Condition chip = Reading(
        "the first probe found nothing, " + index + " does not read " + Hex(p.NoChip) + " and " +
            data + " reads " + Hex(p.SecondChipIds[0]) + " or " + Hex(p.SecondChipIds[1]),
        &nvs::SUPER_IO_PROBE, Test::InputIs, [](const RunContext& c, const GateRead*) {
            const nvs::SuperIoProbe& probe = nvs::SUPER_IO_PROBE;
            std::string index = PortReading(c, &probe.NoChip, probe.IndexPort, false);
            std::string data = PortReading(c, &probe.DataPort, probe.DataPort, false);
            return index.empty() ? data : index + ", " + data;
        });
    chip.value = static_cast<uint64_t>(nvs::SuperIoChip::Second);
    return chip;
}

// The PCI series-byte row: one writer per series, each under the row's gate, the function's
// presence and its series.
void AddPciSeriesByte(Builder& b, const nvs::PciSeriesByteRow& row) {
    std::string function = "PCI 0:" + std::to_string(row.Device) + ".0";
    Condition present =
        Reading(function + " is present (vendor id not " + Hex(PCI_ABSENT) + ")", &row.Device,
                Test::Holds, [=](const RunContext&, const GateRead* read) {
                    return function + " vendor id reads " + Hex(read->input);
                });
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
        conditions.push_back(SeriesIsH(row, i == 0));
        // The driver names the write, and the byte it read, by the register.
        b.Add(&row.Register[i], WriterKind::Platform, row.Destination, 1, what,
              {ReadInput(byte, &row.Register[i])}, conditions);
    }
}

// The platform fills' steps in the order the driver walks them. Once the record is located,
// every writer needs the HOB list, and a copy of the record's fields needs the record.
void AddPlatformSteps(Builder& b, const RowList<nvs::FillStep>& steps) {
    const WriterKind PLATFORM = WriterKind::Platform;
    b.kind = PLATFORM;
    for (const nvs::FillStep& step : steps) {
        b.stage = StageName(step.Stage);
        switch (step.Kind) {
        case nvs::StepKind::PlatformSource:
            AddPlatformSource(b, *step.Source);
            break;
        case nvs::StepKind::LocateRecord:
            b.common = {HobList(step)};
            b.locate = &step;
            break;
        case nvs::StepKind::Copies: {
            std::vector<Condition> conditions;
            for (const CopyRow& row : step.Copies->Copies) {
                if (row.Source == nvs::PLATFORM_INFO && conditions.empty()) {
                    conditions.push_back(PlatformInfoFound(*b.locate));
                }
            }
            b.Copies(PLATFORM, step.Copies->Copies, conditions);
            break;
        }
        case nvs::StepKind::SuperIoProbe: {
            std::vector<Condition> chipFound[] = {
                {}, {CpuIo2(step), FirstChip()}, {CpuIo2(step), SecondChip()}};
            for (const nvs::SuperIoRow& row : *step.SuperIo) {
                b.Constant(&row, PLATFORM, row.Destination, 1, row.Value,
                           chipFound[static_cast<size_t>(row.When)], "(Super-I/O probe)");
            }
            break;
        }
        case nvs::StepKind::PciSeriesByte:
            AddPciSeriesByte(b, *step.Pci);
            break;
        case nvs::StepKind::PcdSteps: {
            // Without the PCD protocol only the constants among the steps are written.
            std::vector<Condition> common = b.common;
            for (const nvs::FillStep& inner : *step.Steps) {
                b.common = common;
                if (inner.Kind != nvs::StepKind::Values) {
                    b.common.push_back(PcdProtocol(step));
                }
                AddStep(b, inner);
            }
            b.common = common;
            break;
        }
        default:
            AddStep(b, step);
            break;
        }
    }
    b.kind.reset();
}

void AddPlatformFill(Builder& b) {
    AddPlatformSteps(b, nvs::PLATFORM_EARLY_STEPS);
    AddPlatformSteps(b, nvs::PLATFORM_LATE_STEPS);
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

// The dword the row read, which it wrote as it read it.
Input WrittenInput(std::string name) {
    return {std::move(name), "", [](const RunContext&, const std::vector<uint8_t>& wrote) {
                uint64_t value = 0;
                for (size_t i = wrote.size(); i-- > 0;) {
                    value = value << 8 | wrote[i];
                }
                return Hex(value);
            }};
}

void AddMmioDwords(Builder& b, const nvs::MmioDwordsRow& row) {
    Condition enabled = PcdNotZero(&row, row.EnableToken, nvs::GET16);
    std::string address = "the address " + PcdName(row.AddressToken) + " (Get32) holds";
    b.Add(&row, WriterKind::Platform, row.First, 4, "the u32 at " + address,
          {PcdInput(row.AddressToken, nvs::GET32), WrittenInput("memory at that address")},
          {enabled});
    std::string above = std::to_string(row.SecondOffset);
    b.Add(
        &row, WriterKind::Platform, row.Second, 4, "the u32 " + above + " bytes above " + address,
        {PcdInput(row.AddressToken, nvs::GET32), WrittenInput("memory at that address + " + above)},
        {enabled});
}

void AddPcdPair(Builder& b, const nvs::PcdPairRow& row) {
    Condition optional = PcdNotZero(&row, row.FirstToken, nvs::GET8);
    for (auto [offset, token] : {std::pair<size_t, uint64_t>{row.First, row.FirstToken},
                                 std::pair<size_t, uint64_t>{row.Second, row.SecondToken}}) {
        b.Add(&row, WriterKind::Platform, offset, 1, PcdName(token) + " (Get8)",
              {PcdInput(token, nvs::GET8)}, {optional});
    }
}

void AddEndOfDxe(Builder& b) {
    b.stage = "End-of-DXE";
    Condition handler = StaticReading("the End-of-DXE handler was registered", nullptr, Test::Holds,
                                      "the entry returned before registering the handler");
    handler.reading = Condition::Reading::EndOfDxe;
    b.common = {handler};
    for (UINTN f = 0; f < SERIAL_PORT_FLAG_VARIABLES.Count; ++f) {
        const SerialPortVariable& flag = SERIAL_PORT_FLAG_VARIABLES.Rows[f];
        std::string name = model::Utf8(flag.Name);
        size_t bufferSize = flag.BufferSize;
        size_t offset = flag.NvsOffset;
        b.Add(&flag, WriterKind::EndOfDxe, offset, 1,
              "1 when the variable \"" + name + "\" reads into " + std::to_string(bufferSize) +
                  " bytes and its first byte is not 0, else 0",
              {TextInput("variable \"" + name + "\"",
                         [=, flag = &flag](const RunContext& c) {
                             // What the handler's read of the variable returned.
                             const GateRead* read = c.Read(flag);
                             if (read == nullptr || read->missing) {
                                 return std::string("missing");
                             }
                             if (!read->holds) {
                                 return std::to_string(read->size) + " bytes, more than its " +
                                        std::to_string(bufferSize) + "-byte buffer";
                             }
                             return std::to_string(read->size) + " bytes, first " +
                                    (read->size == 0 ? "none" : Hex(read->input));
                         })},
              {});
    }
}

} // namespace sim::nvsmap
