#include "sim/nvs_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>

#include "driver/chipset/chipset_identity.h"
#include "driver/chipset/embedded_controller.h"
#include "driver/config/conversion_tables.h"
#include "driver/core/bytes.h"
#include "driver/module/driver_entry.h"
#include "driver/module/module_state.h"
#include "driver/core/efi_guids.h"
#include "driver/core/platform_info.h"
#include "driver/events/end_of_dxe.h"
#include "driver/nvs/global_nvs_area.h"
#include "model/firmware_model.h"
#include "model/hardware_model.h"

namespace sim {

using Json = nlohmann::ordered_json;
using Rec = nvs::Record;

std::string WidthName(size_t size) {
    switch (size) {
    case 1:
        return "u8";
    case 2:
        return "u16";
    case 4:
        return "u32";
    case 8:
        return "u64";
    default:
        return std::to_string(size) + " bytes";
    }
}

const char* WriterKindName(WriterKind kind) {
    switch (kind) {
    case WriterKind::Default:
        return "default";
    case WriterKind::Copy:
        return "copy";
    case WriterKind::Computed:
        return "computed";
    case WriterKind::Platform:
        return "platform";
    default:
        return "end-of-dxe";
    }
}

// ---- Run context ------------------------------------------------------------------------------

uint64_t RunContext::Pcd(uint64_t token) const {
    auto it = pcd.find(token);
    return it == pcd.end() ? 0 : it->second;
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

namespace {

bool Missing(const model::Board& board, const std::string& protocol) {
    return std::find(board.missing.begin(), board.missing.end(), protocol) != board.missing.end();
}

// The PCD tokens that gate or feed platform fields written in code, as the driver names them.
using nvs::PCD_ENABLE_40E;
using nvs::PCD_HIDE_21F;
using nvs::PCD_HIDE_384;
using nvs::PCD_MMIO_ADDRESS;
using nvs::PCD_MMIO_ENABLE;
using nvs::PCD_OPTIONAL_FIRST;
using nvs::PCD_OPTIONAL_SECOND;

} // namespace

RunContext ContextFor(const model::Board& board, const SimulationResult& result) {
    RunContext context;
    context.hasNvs = !result.nvsAtEnd.empty();
    const char* names[] = {"SystemConfig", "NorthConfig", "CpuConfig", "ChipsetConfig", "ZoConfig"};
    for (size_t r = 0; r < 5; ++r) {
        for (const sim::Record& record : result.records) {
            if (record.name == names[r]) {
                context.records[r] = record.bytes;
            }
        }
    }
    context.hobList = board.hobList;
    context.pcdProtocol = !Missing(board, "pcd");
    context.cpuIo2 = !Missing(board, "cpu_io2");
    context.pcd = board.pcd;
    context.processorSignature = board.cpuSignature;
    context.msrCe = board.msrCe;
    for (const model::FirmwareModel::Processor& p : board.processors) {
        context.enabledProcessors += p.enabled ? 1 : 0;
    }
    context.superIoIndex = board.superIoIndex;
    context.superIoData = board.superIoData;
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
    context.pci23Vendor = hardware.ReadPciConfig16(0, 23, 0, 0);
    context.pci23Byte93 = hardware.ReadPciConfig8(0, 23, 0, 0x93);
    context.pci23Byte96 = hardware.ReadPciConfig8(0, 23, 0, 0x96);
    uint32_t address = static_cast<uint32_t>(context.Pcd(PCD_MMIO_ADDRESS));
    context.mmioAtPcdAddress = hardware.ReadMmio32(address);
    context.mmioAtPcdAddressPlus12 = hardware.ReadMmio32(static_cast<uint64_t>(address) + 12);
    ResetModuleState();
    return context;
}

// ---- Names and origins ------------------------------------------------------------------------

namespace {

const char* RecordName(Rec record) {
    static const char* const NAMES[] = {"SystemConfig",  "NorthConfig", "CpuConfig",
                                        "ChipsetConfig", "ZoConfig",    "PlatformInfo"};
    return NAMES[record];
}

std::string FieldName(Rec record, size_t offset, size_t width = 1) {
    std::string name = std::string(RecordName(record)) + "[" + Hex(offset) + "]";
    return width == 1 ? name : name + " " + WidthName(width);
}

std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

template <typename Row> const Row* Covering(const RowList<Row>& list, size_t offset) {
    for (UINTN i = 0; i < list.Count; ++i) {
        if (offset >= list.Rows[i].First && offset <= list.Rows[i].Last) {
            return &list.Rows[i];
        }
    }
    return nullptr;
}

std::string DefaultOf(const RowList<ValueRow>& defaults, size_t offset) {
    const ValueRow* run = Covering(defaults, offset);
    if (run == nullptr) {
        return "default 0";
    }
    size_t byte = (offset - run->First) % run->Width;
    return "default " + Hex((run->Value >> (8 * byte)) & 0xFF);
}

// An array row's entry that holds the byte, and the "Setup" byte it is copied from.
std::string ArrayOrigin(const RowList<ArrayRow>& rows, size_t offset, const char* countName) {
    for (UINTN r = 0; r < rows.Count; ++r) {
        const ArrayRow& row = rows.Rows[r];
        size_t room = EntryRoom(row.Count);
        if (offset < row.Base || offset >= row.Base + row.Width * room) {
            continue;
        }
        size_t entry = (offset - row.Base) / row.Width;
        size_t byte = (offset - row.Base) % row.Width;
        size_t source = (row.OneSourceForAll ? row.Source : row.Source + row.Width * entry) + byte;
        return "Setup[" + Hex(source) + "], entry " + std::to_string(entry) + " of " + countName +
               " (written only while the chipset has more than " + std::to_string(entry) +
               "; default " + Hex((row.Default >> (8 * byte)) & 0xFF) + ")";
    }
    return "";
}

const char* EntryCountName(EntryCount count) {
    switch (count) {
    case EntryCount::Group16Of12:
        return "the 16/12 group";
    case EntryCount::Group10Of6:
        return "the 10/6 group";
    case EntryCount::Group8Of3:
        return "the 8/3 group";
    case EntryCount::RootPorts:
        return "the root ports";
    default:
        return "the three units";
    }
}

std::string RowsOrigin(const RowList<ArrayRow>& rows, size_t offset) {
    for (UINTN r = 0; r < rows.Count; ++r) {
        const ArrayRow& row = rows.Rows[r];
        RowList<ArrayRow> one = {&row, 1};
        std::string origin = ArrayOrigin(one, offset, EntryCountName(row.Count));
        if (!origin.empty()) {
            return origin;
        }
    }
    return "";
}

} // namespace

// Where a record byte comes from: the "Setup" byte a conversion copies into it, its default, or
// the variable or HOB it is an image of.
std::string OriginOf(Rec record, size_t offset) {
    auto fromRun = [&](const CopyRow* run) {
        return "Setup[" + Hex(run->SourceFirst + (offset - run->First)) + "]";
    };
    switch (record) {
    case nvs::SC: {
        const CopyRow* run = Covering(SYSTEM_CONFIG_COPY_RUNS, offset);
        return run != nullptr ? fromRun(run) : "written by no conversion: always 0";
    }
    case nvs::NC: {
        if (Covering(NORTH_CONFIG_AFTER_COPY_RUNS, offset) != nullptr) {
            return "0 whenever \"Setup\" is read (" + DefaultOf(NORTH_CONFIG_DEFAULT_RUNS, offset) +
                   " without it)";
        }
        if (const CopyRow* run = Covering(NORTH_CONFIG_COPY_RUNS, offset)) {
            return fromRun(run) + " (" + DefaultOf(NORTH_CONFIG_DEFAULT_RUNS, offset) +
                   " without \"Setup\")";
        }
        std::string unit = RowsOrigin(NORTH_CONFIG_UNIT_ROWS, offset);
        return unit.empty() ? DefaultOf(NORTH_CONFIG_DEFAULT_RUNS, offset) : unit;
    }
    case nvs::CC: {
        if (const CopyRow* run = Covering(CHIPSET_CONFIG_COPY_RUNS, offset)) {
            return fromRun(run) + " (" + DefaultOf(CHIPSET_CONFIG_DEFAULT_RUNS, offset) +
                   " without \"Setup\")";
        }
        std::string entry = RowsOrigin(CHIPSET_CONFIG_GROUP_ROWS, offset);
        if (entry.empty()) {
            entry = RowsOrigin(CHIPSET_CONFIG_ROOT_PORT_ROWS, offset);
        }
        return entry.empty() ? DefaultOf(CHIPSET_CONFIG_DEFAULT_RUNS, offset) : entry;
    }
    case nvs::CPU:
        return "\"CpuSetup\"[" + Hex(offset) + "]";
    case nvs::ZO:
        return "\"ZoSetup\"[" + Hex(offset) + "]";
    default:
        return "the PlatformInfo HOB, byte " + Hex(offset);
    }
}

namespace {

// ---- Inputs and conditions --------------------------------------------------------------------

Input RecordInput(Rec record, size_t offset, size_t width) {
    return {FieldName(record, offset, width), OriginOf(record, offset),
            [=](const RunContext& c) { return Hex(c.Field(record, offset, width)); }};
}

Input TextInput(std::string name, std::function<std::string(const RunContext&)> value,
                std::string origin = "") {
    return {std::move(name), std::move(origin), std::move(value)};
}

Condition RecordCondition(Rec record, size_t offset, std::string relation,
                          std::function<bool(uint8_t)> test) {
    std::string name = FieldName(record, offset);
    std::string origin = OriginOf(record, offset);
    return {name + " " + relation,
            [=](const RunContext& c) { return test(c.Byte(record, offset)); },
            [=](const RunContext& c) {
                return name + " is " + Hex(c.Byte(record, offset)) + " (" + origin + ")";
            },
            name + " <- " + origin};
}
Condition RecordIs(Rec record, size_t offset, uint8_t value) {
    return RecordCondition(record, offset, "= " + std::to_string(value),
                           [=](uint8_t v) { return v == value; });
}
Condition RecordIsNot(Rec record, size_t offset, uint8_t value) {
    return RecordCondition(record, offset, "is not " + std::to_string(value),
                           [=](uint8_t v) { return v != value; });
}
Condition RecordNotZero(Rec record, size_t offset) {
    return RecordCondition(record, offset, "is not 0", [](uint8_t v) { return v != 0; });
}
Condition RecordGreaterThan(Rec record, size_t offset, size_t count, std::string what) {
    std::string name = FieldName(record, offset);
    return {what + " (" + name + ") is more than " + std::to_string(count),
            [=](const RunContext& c) { return c.Byte(record, offset) > count; },
            [=](const RunContext& c) {
                return "the count stopped short: " + name + " is " +
                       std::to_string(c.Byte(record, offset));
            },
            name + " <- " + OriginOf(record, offset)};
}
Condition RecordAtMost(Rec record, size_t offset, size_t count, std::string what) {
    std::string name = FieldName(record, offset);
    return {
        what + " (" + name + ") is at most " + std::to_string(count),
        [=](const RunContext& c) { return c.Byte(record, offset) <= count; },
        [=](const RunContext& c) { return name + " is " + std::to_string(c.Byte(record, offset)); },
        name + " <- " + OriginOf(record, offset)};
}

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
        return value != 0 ? 1 : 0;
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

Condition Flag(std::string text, std::function<bool(const RunContext&)> holds,
               std::function<std::string(const RunContext&)> actual) {
    return {std::move(text), std::move(holds), std::move(actual), ""};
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
Condition RootPortsAbove(size_t i) {
    return Flag(
        "the chipset has more than " + Plural(i, "root port", "root ports"),
        [=](const RunContext& c) { return c.rootPorts > i; },
        [](const RunContext& c) {
            return "the count stopped short: the chipset has " +
                   Plural(c.rootPorts, "root port", "root ports");
        });
}
std::string SeriesName(uint32_t series) {
    return series == CHIPSET_SERIES_H ? "H" : series == CHIPSET_SERIES_LP ? "LP" : "unrecognised";
}
Condition SeriesIsH(bool wanted) {
    return Flag(
        std::string("the chipset series is ") + (wanted ? "H" : "not H"),
        [=](const RunContext& c) { return (c.chipsetSeries == CHIPSET_SERIES_H) == wanted; },
        [](const RunContext& c) { return "the chipset series is " + SeriesName(c.chipsetSeries); });
}

// ---- Writers ------------------------------------------------------------------------------

struct Builder {
    std::vector<Writer> writers;
    std::string stage;
    std::vector<Condition> common; // conditions every writer of the stage adds

    Writer& Add(WriterKind kind, size_t offset, size_t size, std::string what,
                std::vector<Input> inputs, std::vector<Condition> conditions,
                std::function<void(const RunContext&, uint8_t*)> write) {
        std::vector<Condition> all = common;
        all.insert(all.end(), conditions.begin(), conditions.end());
        writers.push_back({kind, stage, static_cast<uint16_t>(offset), static_cast<uint16_t>(size),
                           std::move(what), std::move(inputs), std::move(all), std::move(write)});
        return writers.back();
    }

    void Constant(WriterKind kind, size_t offset, size_t width, uint64_t value,
                  std::vector<Condition> conditions = {}, std::string note = "") {
        std::string what = "constant " + std::to_string(value) + (note.empty() ? "" : " " + note);
        Add(kind, offset, width, what, {}, std::move(conditions),
            [=](const RunContext&, uint8_t* nvs) { WriteWidth(nvs, offset, width, value); });
    }

    void Constants(WriterKind kind, const RowList<ValueRow>& list,
                   std::vector<Condition> conditions = {}) {
        for (const ValueRow& row : list) {
            for (size_t offset = row.First; offset <= row.Last; offset += row.Width) {
                Constant(kind, offset, row.Width, row.Value, conditions);
            }
        }
    }

    void CopyField(WriterKind kind, size_t destination, size_t width, Rec source,
                   size_t sourceOffset, size_t sourceWidth,
                   std::vector<Condition> conditions = {}) {
        std::string what = FieldName(source, sourceOffset, sourceWidth);
        if (sourceWidth != width) {
            what += ", zero-extended";
        }
        Add(kind, destination, width, what, {RecordInput(source, sourceOffset, sourceWidth)},
            std::move(conditions), [=](const RunContext& c, uint8_t* nvs) {
                WriteWidth(nvs, destination, width, c.Field(source, sourceOffset, sourceWidth));
            });
    }

    void Copies(WriterKind kind, const RowList<CopyRow>& list,
                std::vector<Condition> conditions = {}, size_t destinationBase = 0,
                size_t sourceBase = 0) {
        for (UINTN r = 0; r < list.Count; ++r) {
            const CopyRow& row = list.Rows[r];
            for (size_t i = 0; i < row.Fields(); ++i) {
                CopyField(kind, destinationBase + row.First + i * row.Width, row.Width, row.Source,
                          sourceBase + row.SourceFirst + i * row.SourceWidth, row.SourceWidth,
                          conditions);
            }
        }
    }
};

std::vector<Input> ShiftedInputs(const RowList<nvs::ShiftedByte>& list) {
    std::vector<Input> inputs;
    for (UINTN i = 0; i < list.Count; ++i) {
        Input input = RecordInput(list.Rows[i].Source, list.Rows[i].Offset, 1);
        input.name += " << " + std::to_string(list.Rows[i].Shift);
        inputs.push_back(std::move(input));
    }
    return inputs;
}
uint32_t OrShifted(const RunContext& c, const RowList<nvs::ShiftedByte>& list) {
    uint32_t value = 0;
    for (UINTN i = 0; i < list.Count; ++i) {
        value |= static_cast<uint32_t>(c.Byte(list.Rows[i].Source, list.Rows[i].Offset))
                 << list.Rows[i].Shift;
    }
    return value;
}

// MSR 0xCE answers of the two group-2 fields.
bool MsrBits33To34InWindow(const RunContext& c) {
    uint64_t bits = (c.msrCe >> 33) & 3;
    return bits == 1 || bits == 2;
}

void AddDefaults(Builder& b) {
    b.stage = "defaults";
    b.Constants(WriterKind::Default, nvs::NVS_DEFAULTS);
}

void AddConfigurationFill(Builder& b) {
    const WriterKind COPY = WriterKind::Copy;
    const WriterKind COMPUTED = WriterKind::Computed;
    b.stage = "configuration fill, group 1";
    b.Copies(COPY, nvs::GROUP1_COPIES);

    b.stage = "configuration fill, group 2";
    Condition group2 = RecordIs(nvs::SC, 0x2D4, 1);
    b.Copies(COPY, nvs::GROUP2_COPIES, {group2});
    Condition msrWindow =
        Flag("MSR 0xCE bits 33..34 are 1 or 2", MsrBits33To34InWindow, [](const RunContext& c) {
            return "MSR 0xCE bits 33..34 are " + std::to_string((c.msrCe >> 33) & 3);
        });
    Condition msrOutside = Flag(
        "MSR 0xCE bits 33..34 are 0 or 3",
        [](const RunContext& c) { return !MsrBits33To34InWindow(c); }, msrWindow.actual);
    b.CopyField(COPY, 0xBF, 1, nvs::SC, 0x2EC, 1, {group2, msrWindow});
    b.Constant(COMPUTED, 0xBF, 1, 0, {group2, msrOutside});
    auto bit32 = [](const RunContext& c) { return ((c.msrCe >> 32) & 1) != 0; };
    auto bit32Actual = [](const RunContext& c) {
        return "MSR 0xCE bit 32 is " + std::to_string((c.msrCe >> 32) & 1);
    };
    b.CopyField(COPY, 0xC0, 1, nvs::SC, 0x2ED, 1,
                {group2, Flag("MSR 0xCE bit 32 is set", bit32, bit32Actual)});
    b.Constant(COMPUTED, 0xC0, 1, 0,
               {group2, Flag(
                            "MSR 0xCE bit 32 is clear",
                            [=](const RunContext& c) { return !bit32(c); }, bit32Actual)});

    b.stage = "configuration fill, group 3";
    b.Copies(COPY, nvs::GROUP3_COPIES);
    auto clearsFe = [](const RunContext& c) {
        return c.Byte(nvs::CPU, 0x529) == 1 || c.Byte(nvs::SC, 0x2D4) == 1;
    };
    auto feActual = [](const RunContext& c) {
        return "CpuConfig[0x529] is " + Hex(c.Byte(nvs::CPU, 0x529)) + ", SystemConfig[0x2D4] is " +
               Hex(c.Byte(nvs::SC, 0x2D4));
    };
    b.Constant(COMPUTED, 0xFE, 1, 0,
               {Flag("CpuConfig[0x529] = 1 or SystemConfig[0x2D4] = 1", clearsFe, feActual)});
    b.CopyField(COPY, 0xFE, 1, nvs::CPU, 0x52A, 1,
                {Flag(
                    "CpuConfig[0x529] is not 1 and SystemConfig[0x2D4] is not 1",
                    [=](const RunContext& c) { return !clearsFe(c); }, feActual)});

    b.stage = "configuration fill, group 4";
    Condition group4 = RecordIs(nvs::SC, 0x418, 1);
    b.Copies(COPY, nvs::GROUP4_COPIES, {group4});
    struct GatedRun {
        const RowList<CopyRow>& run;
        size_t gate;
    };
    for (const GatedRun& gated :
         {GatedRun{nvs::GROUP4_SC438_RUN, 0x438}, GatedRun{nvs::GROUP4_SC4B1_RUN, 0x4B1}}) {
        b.Copies(COPY, gated.run, {group4, RecordIs(nvs::SC, gated.gate, 1)});
        for (UINTN r = 0; r < gated.run.Count; ++r) {
            const CopyRow& row = gated.run.Rows[r];
            for (size_t i = 0; i < row.Fields(); ++i) {
                b.Constant(COMPUTED, row.First + i * row.Width, row.Width, 0,
                           {group4, RecordIsNot(nvs::SC, gated.gate, 1)});
            }
        }
    }

    b.stage = "configuration fill, group 5";
    b.Copies(COPY, nvs::GROUP5_COPIES);
    b.Add(COMPUTED, 0x203, 1, "(SystemConfig[0x3C3] << 4 | SystemConfig[0x3C2]), low 8 bits",
          {RecordInput(nvs::SC, 0x3C3, 1), RecordInput(nvs::SC, 0x3C2, 1)}, {},
          [](const RunContext& c, uint8_t* nvs) {
              Write8(nvs, 0x203,
                     static_cast<UINT8>(c.Byte(nvs::SC, 0x3C3) << 4 | c.Byte(nvs::SC, 0x3C2)));
          });
    struct Packed {
        size_t offset;
        const RowList<nvs::ShiftedByte>& bits;
    };
    for (const Packed& packed :
         {Packed{0x219, nvs::NVS_219_PACKED_BITS}, Packed{0x21B, nvs::NVS_21B_PACKED_BITS}}) {
        b.Add(COMPUTED, packed.offset, 2, "the bytes below, each shifted, or-ed together",
              ShiftedInputs(packed.bits), {}, [=](const RunContext& c, uint8_t* nvs) {
                  Write16(nvs, packed.offset, static_cast<UINT16>(OrShifted(c, packed.bits)));
              });
    }
    b.Add(COMPUTED, 0x28F, 1,
          "bit 0 set when SystemConfig[0x15] = 1 and SystemConfig[0x2E] = 1 (cleared otherwise), "
          "or-ed with NorthConfig[0xC7] << 3 and NorthConfig[0xC9] << 4",
          {RecordInput(nvs::SC, 0x15, 1), RecordInput(nvs::SC, 0x2E, 1),
           RecordInput(nvs::NC, 0xC7, 1), RecordInput(nvs::NC, 0xC9, 1)},
          {}, [](const RunContext& c, uint8_t* nvs) {
              UINT8 value = Read8(nvs, 0x28F);
              if (c.Byte(nvs::SC, 0x15) == 1 && c.Byte(nvs::SC, 0x2E) == 1) {
                  value |= 1;
              } else {
                  value &= static_cast<UINT8>(~1u);
              }
              value |= static_cast<UINT8>(c.Byte(nvs::NC, 0xC7) << 3);
              value |= static_cast<UINT8>(c.Byte(nvs::NC, 0xC9) << 4);
              Write8(nvs, 0x28F, value);
          });
    b.Add(COMPUTED, 0x205, 1, "NorthConfig[0xC8] << 6 | NorthConfig[0xCA] << 7, low 8 bits",
          {RecordInput(nvs::NC, 0xC8, 1), RecordInput(nvs::NC, 0xCA, 1)}, {},
          [](const RunContext& c, uint8_t* nvs) {
              Write8(nvs, 0x205,
                     static_cast<UINT8>(static_cast<UINT8>(c.Byte(nvs::NC, 0xC8) << 6) |
                                        static_cast<UINT8>(c.Byte(nvs::NC, 0xCA) << 7)));
          });
    b.CopyField(COPY, 0x622, 1, nvs::SC, 0x288, 1, {RecordIs(nvs::SC, 0x282, 6)});
    b.CopyField(COPY, 0x622, 1, nvs::SC, 0x287, 1, {RecordIsNot(nvs::SC, 0x282, 6)});
    {
        std::vector<Input> inputs = ShiftedInputs(nvs::NVS_289_PACKED_VALUES);
        for (UINTN i = 0; i < nvs::NVS_289_DEVICE_FLAGS.Count; ++i) {
            const nvs::DeviceEnable& d = nvs::NVS_289_DEVICE_FLAGS.Rows[i];
            Input first = RecordInput(d.First, d.FirstOffset, 1);
            Input system = RecordInput(nvs::SC, d.SystemOffset, 1);
            inputs.push_back(TextInput(
                "bit " + std::to_string(d.Bit) + ": " + first.name + " and " + system.name +
                    " both not 0",
                [=](const RunContext& c) {
                    return c.Byte(d.First, d.FirstOffset) != 0 &&
                                   c.Byte(nvs::SC, d.SystemOffset) != 0
                               ? std::string("1")
                               : std::string("0");
                },
                first.origin + "; " + system.origin));
        }
        b.Add(COMPUTED, 0x289, 4, "device-enable word: raw setup values and device flags", inputs,
              {}, [](const RunContext& c, uint8_t* nvs) {
                  UINT32 word = OrShifted(c, nvs::NVS_289_PACKED_VALUES);
                  for (UINTN i = 0; i < nvs::NVS_289_DEVICE_FLAGS.Count; ++i) {
                      const nvs::DeviceEnable& d = nvs::NVS_289_DEVICE_FLAGS.Rows[i];
                      if (c.Byte(d.First, d.FirstOffset) != 0 &&
                          c.Byte(nvs::SC, d.SystemOffset) != 0) {
                          word |= 1u << d.Bit;
                      }
                  }
                  Write32(nvs, 0x289, word);
              });
    }

    b.stage = "configuration fill, root ports";
    for (size_t i = 0; i < 24; ++i) {
        b.CopyField(COPY, 0x78 + i, 1, nvs::CC, 0x41C + i, 1, {RootPortsAbove(i)});
    }

    b.stage = "configuration fill, device blocks";
    std::vector<Condition> blocks = {RecordNotZero(nvs::CC, 0x66E)};
    b.Copies(COPY, nvs::BLOCK_PREFIX_COPIES, blocks);
    for (size_t k = 0; k < nvs::BLOCK_COUNT; ++k) {
        size_t block = nvs::SLOT_BLOCK_NVS + nvs::SLOT_BLOCK_SIZE * k;
        size_t source = nvs::SLOT_BLOCK_SOURCE + nvs::SLOT_BLOCK_SIZE * k;
        size_t extension = nvs::SLOT_EXTENSION_NVS + nvs::SLOT_EXTENSION_NVS_SIZE * k;
        b.Constant(COMPUTED, extension, 1, 1, blocks, "(slot block marker)");
        b.Copies(COPY, nvs::SLOT_BLOCK_COPIES, blocks, block, source);
        for (size_t i = 0; i < nvs::SLOT_EXTENSION_SOURCE_SIZE; ++i) {
            b.CopyField(COPY, extension + 1 + i, 1, nvs::SC,
                        nvs::SLOT_EXTENSION_SOURCE + nvs::SLOT_EXTENSION_SOURCE_SIZE * k + i, 1,
                        blocks);
        }
        size_t count = source + nvs::SLOT_COUNT_OFFSET;
        std::string countName = "the slot count of block " + std::to_string(k);
        for (size_t i = 0; i < nvs::SLOTS_PER_BLOCK; ++i) {
            for (size_t a = 0; a < nvs::SLOT_ARRAYS; ++a) {
                size_t place = nvs::SLOTS_PER_BLOCK * a + i;
                std::vector<Condition> used = blocks, unused = blocks;
                used.push_back(RecordGreaterThan(nvs::SC, count, i, countName));
                unused.push_back(RecordAtMost(nvs::SC, count, i, countName));
                b.CopyField(COPY, block + nvs::SLOT_ARRAY_NVS + place, 1, nvs::SC,
                            source + nvs::SLOT_ARRAY_SOURCE + place, 1, used);
                b.Constant(COMPUTED, block + nvs::SLOT_ARRAY_NVS + place, 1, nvs::EMPTY_SLOT[a],
                           unused, "(unused slot)");
            }
        }
    }
    for (size_t k = 0; k < nvs::BLOCK_COUNT; ++k) {
        size_t block = nvs::NAMED_BLOCK_NVS + nvs::NAMED_BLOCK_NVS_SIZE * k;
        size_t source = nvs::NAMED_BLOCK_SOURCE + nvs::NAMED_BLOCK_SOURCE_SIZE * k;
        b.Copies(COPY, nvs::NAMED_BLOCK_COPIES, blocks, block, source);
        b.Constant(COMPUTED, block + nvs::NAMED_MARKER, 1, 1, blocks, "(named block marker)");
        b.Constant(COMPUTED, block + nvs::NAMED_INDEX, 1, k, blocks, "(named block index)");
        for (size_t i = 0; i < nvs::NAMED_EXTENSION_SIZE; ++i) {
            b.CopyField(COPY, nvs::NAMED_EXTENSION_NVS + nvs::NAMED_EXTENSION_SIZE * k + i, 1,
                        nvs::SC, nvs::NAMED_EXTENSION_SOURCE + nvs::NAMED_EXTENSION_SIZE * k + i, 1,
                        blocks);
        }
        for (const nvs::BlockName& name : nvs::BLOCK_NAMES) {
            size_t text = source + name.SourceOffset;
            size_t characters = name.SourceBytes / 2;
            auto scratch = [=](const RunContext& c) {
                std::vector<CHAR16> chars(nvs::NAME_SCRATCH_BYTES / 2, 0);
                for (size_t i = 0; i < characters; ++i) {
                    chars[i] = static_cast<CHAR16>(c.Field(nvs::SC, text + 2 * i, 2));
                }
                return chars;
            };
            auto length = [=](const RunContext& c) {
                std::vector<CHAR16> chars = scratch(c);
                size_t n = 0;
                while (n < chars.size() && chars[n] != 0) {
                    ++n;
                }
                return n;
            };
            std::vector<Condition> fits = blocks;
            fits.push_back(Flag(
                "the name has at most " + std::to_string(name.DestMax - 1) + " characters",
                [=](const RunContext& c) { return length(c) < name.DestMax; },
                [=](const RunContext& c) {
                    return "the name has " + std::to_string(length(c)) + " characters";
                }));
            size_t destination = block + name.Offset;
            b.Add(COMPUTED, destination, name.DestMax,
                  "ASCII of the CHAR16[" + std::to_string(characters) + "] name at " +
                      FieldName(nvs::SC, text) + ", with a terminating 0",
                  {RecordInput(nvs::SC, text, 2)}, fits, [=](const RunContext& c, uint8_t* nvs) {
                      std::vector<CHAR16> chars = scratch(c);
                      ConvertChar16ToAscii(chars.data(), nvs + destination, name.DestMax);
                  });
        }
    }

    b.stage = "configuration fill, tail";
    b.CopyField(COPY, 0x60E, 1, nvs::CC, 0x561, 1);
    {
        std::vector<Input> inputs;
        for (size_t i = 0; i < 32; ++i) {
            Input input = RecordInput(nvs::CC, 0x56E + i, 1);
            input.name = "bit " + std::to_string(i) + ": " + input.name + " is not 0";
            inputs.push_back(input);
        }
        b.Add(COMPUTED, 0x627, 4,
              "or-ed with a mask: bit i set when ChipsetConfig[0x56E + i] is not 0", inputs, {},
              [](const RunContext& c, uint8_t* nvs) {
                  UINT32 mask = 0;
                  for (size_t i = 0; i < 32; ++i) {
                      mask |= c.Byte(nvs::CC, 0x56E + i) != 0 ? 1u << i : 0;
                  }
                  Write32(nvs, 0x627, Read32(nvs, 0x627) | mask);
              });
    }
    for (size_t j = 0; j < CHIPSET_CONFIG_GUID_ENTRIES; ++j) {
        size_t text = CHIPSET_CONFIG_GUID_TEXT + CHIPSET_CONFIG_GUID_TEXT_BYTES * j;
        size_t field = nvs::GUID_NVS + nvs::GUID_NVS_SIZE * j;
        auto parse = [=](const RunContext& c, UINT64* low, UINT64* high) {
            CHAR16 chars[CHIPSET_CONFIG_GUID_TEXT_CHARACTERS + 1] = {};
            for (size_t i = 0; i < CHIPSET_CONFIG_GUID_TEXT_CHARACTERS; ++i) {
                chars[i] = static_cast<CHAR16>(c.Field(nvs::CC, text + 2 * i, 2));
            }
            return ParseGuidText(chars, low, high);
        };
        Condition enabled = RecordNotZero(nvs::CC, CHIPSET_CONFIG_GUID_ENABLE + j);
        std::vector<Input> inputs = {RecordInput(nvs::CC, text, 2)};
        inputs[0].name = "the CHAR16[37] GUID text at " + FieldName(nvs::CC, text);
        b.Add(COMPUTED, field, 8, "Data1, Data2 and Data3 of the GUID text", inputs, {enabled},
              [=](const RunContext& c, uint8_t* nvs) {
                  UINT64 low = 0, high = 0;
                  parse(c, &low, &high);
                  Write64(nvs, field, low);
              });
        Condition parses = Flag(
            "the text holds all five fields of a GUID",
            [=](const RunContext& c) {
                UINT64 low = 0, high = 0;
                return !EFI_ERROR(parse(c, &low, &high));
            },
            [](const RunContext&) { return "the text has fewer than four \"-\""; });
        b.Add(COMPUTED, field + 8, 8, "Data4 of the GUID text", inputs, {enabled, parses},
              [=](const RunContext& c, uint8_t* nvs) {
                  UINT64 low = 0, high = 0;
                  parse(c, &low, &high);
                  Write64(nvs, field + 8, high);
              });
    }
    b.CopyField(COPY, 0x27E, 1, nvs::CC, 0x68E, 1);
    b.CopyField(COPY, 0x5EE, 1, nvs::SC, 0xD, 1);
    b.CopyField(COPY, 0x65B, 1, nvs::SC, 0x4A3, 1);
}

void AddPlatformFill(Builder& b) {
    const WriterKind PLATFORM = WriterKind::Platform;
    b.stage = "platform fill, early";
    b.Add(PLATFORM, 0x27, 1, "the number of enabled processors, low byte",
          {TextInput("MP services: enabled processors",
                     [](const RunContext& c) { return std::to_string(c.enabledProcessors); })},
          {}, [](const RunContext& c, uint8_t* nvs) {
              Write8(nvs, 0x27, static_cast<UINT8>(c.enabledProcessors));
          });
    b.Constant(PLATFORM, 0x3A, 1, 0);
    b.Constant(PLATFORM, 0x3F, 1, 0);

    b.common = {HOB_LIST};
    b.Copies(PLATFORM, nvs::PLATFORM_INFO_EARLY_COPIES, {PLATFORM_INFO});
    b.Constants(PLATFORM, nvs::PLATFORM_EARLY_CONSTANTS);
    b.Add(PLATFORM, 0x40, 1, "bit 0 of the embedded controller's data byte (command 0x8A)",
          {TextInput("embedded controller answer",
                     [](const RunContext& c) { return Hex(c.ecByte); })},
          {PLATFORM_INFO, RecordIs(nvs::PLATFORM_INFO, PLATFORM_INFO_EC_PRESENT, 1)},
          [](const RunContext& c, uint8_t* nvs) { Write8(nvs, 0x40, c.ecByte & 1); });
    b.Add(PLATFORM, 0x61, 4, "the processor signature (CPUID leaf 1 EAX) AND 0xFFFFF",
          {TextInput("CPUID leaf 1 EAX",
                     [](const RunContext& c) { return Hex(c.processorSignature); })},
          {}, [](const RunContext& c, uint8_t* nvs) {
              Write32(nvs, 0x61, c.processorSignature & 0xFFFFF);
          });
    b.Constant(PLATFORM, 0x26, 1, 1);
    b.Copies(PLATFORM, nvs::PLATFORM_INFO_LATE_COPIES, {PLATFORM_INFO});

    b.stage = "platform fill, late";
    b.Constants(PLATFORM, nvs::PLATFORM_LATE_CONSTANTS);
    Condition firstChip = Flag(
        "the Super-I/O data port 0x2F reads 0xEA",
        [](const RunContext& c) { return c.superIoData == 0xEA; },
        [](const RunContext& c) { return "port 0x2F reads " + Hex(c.superIoData); });
    for (size_t offset : {0x30, 0x31, 0x32}) {
        b.Constant(PLATFORM, offset, 1, 1, {CPU_IO2, firstChip}, "(Super-I/O probe)");
    }
    Condition secondChip = Flag(
        "the first probe found nothing, port 0x2E does not read 0xFF and port 0x2F reads 0xF4 or "
        "0xF1",
        [](const RunContext& c) {
            return c.superIoData != 0xEA && c.superIoIndex != 0xFF &&
                   (c.superIoData == 0xF4 || c.superIoData == 0xF1);
        },
        [](const RunContext& c) {
            return "port 0x2E reads " + Hex(c.superIoIndex) + ", port 0x2F reads " +
                   Hex(c.superIoData);
        });
    b.Constant(PLATFORM, 0x38, 1, 1, {CPU_IO2, secondChip}, "(Super-I/O probe)");
    b.Constant(PLATFORM, 0x35, 1, 1, {CPU_IO2, secondChip}, "(Super-I/O probe)");
    b.Constant(PLATFORM, 0x36, 1, 0, {CPU_IO2, secondChip}, "(Super-I/O probe)");

    Condition pciPresent = Flag(
        "PCI 0:23.0 is present (vendor id not 0xFFFF)",
        [](const RunContext& c) { return c.pci23Vendor != 0xFFFF; },
        [](const RunContext& c) { return "PCI 0:23.0 vendor id reads " + Hex(c.pci23Vendor); });
    b.Add(
        PLATFORM, 0x2B2, 1, "PCI 0:23.0 configuration byte 0x96",
        {TextInput("PCI 0:23.0 byte 0x96", [](const RunContext& c) { return Hex(c.pci23Byte96); })},
        {RecordIs(nvs::SC, 0x15, 1), pciPresent, SeriesIsH(true)},
        [](const RunContext& c, uint8_t* nvs) { Write8(nvs, 0x2B2, c.pci23Byte96); });
    b.Add(
        PLATFORM, 0x2B2, 1, "PCI 0:23.0 configuration byte 0x93, low four bits",
        {TextInput("PCI 0:23.0 byte 0x93", [](const RunContext& c) { return Hex(c.pci23Byte93); })},
        {RecordIs(nvs::SC, 0x15, 1), pciPresent, SeriesIsH(false)},
        [](const RunContext& c, uint8_t* nvs) { Write8(nvs, 0x2B2, c.pci23Byte93 & 0x0F); });

    std::vector<Condition> pcd = {PCD_PROTOCOL};
    auto with = [&](std::vector<Condition> more) {
        std::vector<Condition> all = pcd;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    b.Constant(PLATFORM, 0x384, 1, 0, with({PcdBool(PCD_HIDE_384, true)}));
    b.CopyField(PLATFORM, 0x384, 1, nvs::SC, 0x28C, 1, with({PcdBool(PCD_HIDE_384, false)}));
    Condition mmio = PcdNotZero(PCD_MMIO_ENABLE, nvs::GET16);
    b.Add(PLATFORM, 0x6BE, 4, "the u32 at the address PCD 0xCF (Get32) holds",
          {PcdInput(PCD_MMIO_ADDRESS, nvs::GET32),
           TextInput("memory at that address",
                     [](const RunContext& c) { return Hex(c.mmioAtPcdAddress); })},
          with({mmio}),
          [](const RunContext& c, uint8_t* nvs) { Write32(nvs, 0x6BE, c.mmioAtPcdAddress); });
    b.Add(PLATFORM, 0x6C2, 4, "the u32 12 bytes above the address PCD 0xCF (Get32) holds",
          {PcdInput(PCD_MMIO_ADDRESS, nvs::GET32),
           TextInput("memory at that address + 12",
                     [](const RunContext& c) { return Hex(c.mmioAtPcdAddressPlus12); })},
          with({mmio}),
          [](const RunContext& c, uint8_t* nvs) { Write32(nvs, 0x6C2, c.mmioAtPcdAddressPlus12); });
    for (UINTN r = 0; r < nvs::NVS_PCD_FIELDS.Count; ++r) {
        const nvs::PcdRow& row = nvs::NVS_PCD_FIELDS.Rows[r];
        size_t width = nvs::PcdWidth(row.Member);
        size_t destination = row.Destination;
        for (size_t token = row.FirstToken; token <= row.LastToken; ++token, destination += width) {
            nvs::PcdMember member = row.Member;
            b.Add(PLATFORM, destination, width, PcdName(token) + " (" + MemberName(member) + ")",
                  {PcdInput(token, member)}, pcd, [=](const RunContext& c, uint8_t* nvs) {
                      WriteWidth(nvs, destination, width, PcdAs(c, token, member));
                  });
        }
    }
    b.Constant(PLATFORM, 0x25, 1, 14);
    b.Constant(PLATFORM, 0x21F, 1, 0, with({PcdBool(PCD_HIDE_21F, true)}));
    b.CopyField(PLATFORM, 0x21F, 1, nvs::SC, 0x2B8, 1, with({PcdBool(PCD_HIDE_21F, false)}));
    b.Constant(PLATFORM, 0x21E, 1, 1);
    Condition optional = PcdNotZero(PCD_OPTIONAL_FIRST, nvs::GET8);
    for (auto [offset, token] : {std::pair<size_t, uint64_t>{0x3FF, PCD_OPTIONAL_FIRST},
                                 std::pair<size_t, uint64_t>{0x404, PCD_OPTIONAL_SECOND}}) {
        b.Add(PLATFORM, offset, 1, PcdName(token) + " (Get8)", {PcdInput(token, nvs::GET8)},
              with({optional}),
              // Structured bindings are named in the capture: clang 14 cannot capture them.
              [=, offset = offset, token = token](const RunContext& c, uint8_t* nvs) {
                  Write8(nvs, offset, static_cast<UINT8>(PcdAs(c, token, nvs::GET8)));
              });
    }
    b.CopyField(PLATFORM, 0x40E, 1, nvs::SC, 0x453, 1, with({PcdBool(PCD_ENABLE_40E, true)}));
    b.Constant(PLATFORM, 0x40E, 1, 0, with({PcdBool(PCD_ENABLE_40E, false)}));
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
        auto value = [=](const RunContext& c) {
            auto it = c.serialVariables.find(name);
            bool read =
                it != c.serialVariables.end() && it->second && it->second->size() <= bufferSize;
            return read && !it->second->empty() && (*it->second)[0] != 0 ? 1 : 0;
        };
        b.Add(WriterKind::EndOfDxe, offset, 1,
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
              {}, [=](const RunContext& c, uint8_t* nvs) { Write8(nvs, offset, value(c)); });
    }
}

} // namespace

NvsMap::NvsMap() {
    Builder b;
    AddDefaults(b);
    AddConfigurationFill(b);
    AddPlatformFill(b);
    AddEndOfDxe(b);
    writers_ = std::move(b.writers);

    // Bytes written together by any writer belong to one field.
    std::vector<size_t> parent(GLOBAL_NVS_AREA_SIZE);
    std::iota(parent.begin(), parent.end(), 0);
    std::function<size_t(size_t)> root = [&](size_t x) {
        return parent[x] == x ? x : parent[x] = root(parent[x]);
    };
    std::vector<bool> written(GLOBAL_NVS_AREA_SIZE, false);
    for (const Writer& w : writers_) {
        for (size_t i = w.offset; i < w.offset + w.size; ++i) {
            written[i] = true;
            parent[root(i)] = root(w.offset);
        }
    }
    // Each group is a run of bytes; the first byte met opens its field.
    fieldOfByte_.assign(GLOBAL_NVS_AREA_SIZE, -1);
    std::map<size_t, int> fieldOfGroup;
    for (size_t i = 0; i < GLOBAL_NVS_AREA_SIZE; ++i) {
        if (!written[i]) {
            continue;
        }
        auto [it, opened] = fieldOfGroup.emplace(root(i), static_cast<int>(fields_.size()));
        if (opened) {
            fields_.push_back({static_cast<uint16_t>(i), 0, {}});
        }
        NvsField& field = fields_[it->second];
        field.size = static_cast<uint16_t>(i - field.offset + 1);
        fieldOfByte_[i] = it->second;
    }
    for (size_t w = 0; w < writers_.size(); ++w) {
        fields_[fieldOfByte_[writers_[w].offset]].writers.push_back(w);
    }
}

const NvsField* NvsMap::FieldAt(size_t offset) const {
    if (offset >= fieldOfByte_.size() || fieldOfByte_[offset] < 0) {
        return nullptr;
    }
    return &fields_[fieldOfByte_[offset]];
}

const NvsMap& TheNvsMap() {
    static const NvsMap map;
    return map;
}

// ---- Text and JSON ------------------------------------------------------------------------

std::string UnwrittenText(size_t offset) {
    std::string text = "written by no step of the driver: it keeps the 0 of the allocation";
    if (offset == S3_ADDRESS_NVS_OFFSET) {
        text += "; its address is what the variable \"ZubEntryS3Addr\" holds";
    }
    return text;
}

std::string WriterLine(const Writer& w) {
    std::string line = std::string(WriterKindName(w.kind)) + " (" + w.stage + "): " + w.what;
    if (!w.conditions.empty()) {
        line += ", when ";
        for (size_t i = 0; i < w.conditions.size(); ++i) {
            line += (i == 0 ? "" : " and ") + w.conditions[i].text;
        }
    }
    return line;
}

namespace {

std::string FieldTitle(const NvsField& field) {
    std::string title = "NVS[" + Hex(field.offset) + "]";
    return title + " " + WidthName(field.size);
}

} // namespace

std::string FieldText(const NvsMap& map, const NvsField& field) {
    std::string text = FieldTitle(field) + "\n";
    for (size_t n = 0; n < field.writers.size(); ++n) {
        const Writer& w = map.Writers()[field.writers[n]];
        text += "  " + std::to_string(n + 1) + ". " + WriterLine(w) + "\n";
        if (w.offset != field.offset || w.size != field.size) {
            text += "       writes " + WidthName(w.size) + " at " + Hex(w.offset) + "\n";
        }
        for (const Input& input : w.inputs) {
            text +=
                "       " + input.name + (input.origin.empty() ? "" : " <- " + input.origin) + "\n";
        }
        for (const Condition& c : w.conditions) {
            if (!c.origin.empty()) {
                text += "       " + c.origin + " (condition)\n";
            }
        }
    }
    return text;
}

Json FieldJson(const NvsMap& map, const NvsField& field) {
    Json writers = Json::array();
    for (size_t index : field.writers) {
        const Writer& w = map.Writers()[index];
        Json inputs = Json::array(), conditions = Json::array();
        for (const Input& input : w.inputs) {
            inputs.push_back({{"name", input.name}, {"origin", input.origin}});
        }
        for (const Condition& c : w.conditions) {
            Json condition = {{"text", c.text}};
            if (!c.origin.empty()) {
                condition["origin"] = c.origin;
            }
            conditions.push_back(condition);
        }
        writers.push_back({{"kind", WriterKindName(w.kind)},
                           {"stage", w.stage},
                           {"offset", w.offset},
                           {"size", w.size},
                           {"value", w.what},
                           {"inputs", inputs},
                           {"conditions", conditions}});
    }
    return {{"offset", field.offset},
            {"width", WidthName(field.size)},
            {"size", field.size},
            {"writers", writers}};
}

Json MapJson(const NvsMap& map) {
    Json fields = Json::array();
    for (const NvsField& field : map.Fields()) {
        fields.push_back(FieldJson(map, field));
    }
    return {{"size", GLOBAL_NVS_AREA_SIZE}, {"fields", fields}};
}

// ---- Evaluation -----------------------------------------------------------------------------

Evaluation Evaluate(const NvsMap& map, const RunContext& context) {
    Evaluation e;
    e.outcomes.resize(map.Writers().size());
    if (!context.hasNvs) {
        return e;
    }
    std::vector<uint8_t> nvs(GLOBAL_NVS_AREA_SIZE, 0);
    e.lastWriter.assign(GLOBAL_NVS_AREA_SIZE, -1);
    bool entryDone = false;
    for (size_t w = 0; w < map.Writers().size(); ++w) {
        const Writer& writer = map.Writers()[w];
        if (writer.kind == WriterKind::EndOfDxe && !entryDone) {
            e.atEntry = nvs;
            e.lastWriterAtEntry = e.lastWriter;
            entryDone = true;
        }
        WriterOutcome& outcome = e.outcomes[w];
        for (const Condition& c : writer.conditions) {
            if (!c.holds(context)) {
                outcome.unmet.push_back(c.actual(context) + "; it writes only when " + c.text);
            }
        }
        outcome.ran = outcome.unmet.empty();
        if (!outcome.ran) {
            continue;
        }
        writer.write(context, nvs.data());
        outcome.wrote.assign(nvs.begin() + writer.offset,
                             nvs.begin() + writer.offset + writer.size);
        for (size_t i = writer.offset; i < writer.offset + writer.size; ++i) {
            e.lastWriter[i] = static_cast<int>(w);
        }
    }
    if (!entryDone) {
        e.atEntry = nvs;
        e.lastWriterAtEntry = e.lastWriter;
    }
    e.atEnd = nvs;
    return e;
}

} // namespace sim
