// The writers of the defaults and of the configuration fill, read from the driver's own rows:
// the defaults table and the steps of the fill, each step said in the words of its row kind.
#include "sim/nvs_map_parts.h"

#include <iterator>

#include "driver/config/chipset_config.h"
#include "driver/nvs/global_nvs_area.h"

namespace sim::nvsmap {

using Test = Condition::Test;
using GateRead = model::RunRecord::GateRead;

// Port i is written while the count the driver asks before it is more than i.
Condition RootPortsAbove(const nvs::RootPortRow& row, size_t i) {
    Condition c = Reading(
        "the chipset has more than " + Plural(i, "root port", "root ports"), &row, Test::Holds,
        [](const RunContext&, const GateRead* read) {
            return "the count stopped short: the chipset has " +
                   Plural(read->input, "root port", "root ports");
        },
        static_cast<uint16_t>(row.Destination + i));
    c.walk = true;
    return c;
}

void AddDefaults(Builder& b) {
    // The stage is set before the rows are added, because the calls that add writers take no stage
    // of their own.
    b.stage = "defaults";
    b.Constants(WriterKind::Default, nvs::NVS_DEFAULTS);
}

// ---- The configuration fill, read from the driver's steps ----------------------------------

// The fill's stages by what switches them: three that always run and, between them, the two that
// SystemConfig[0x2D4] and [0x418] switch on.
const char* StageName(nvs::FillStage stage) {
    static const char* const NAMES[] = {"configuration fill, always (first)",
                                        "configuration fill, switched by SystemConfig[0x2D4]",
                                        "configuration fill, always (second)",
                                        "configuration fill, switched by SystemConfig[0x418]",
                                        "configuration fill, always (third)",
                                        "configuration fill, root ports",
                                        "configuration fill, device blocks",
                                        "configuration fill, tail",
                                        "platform fill, early",
                                        "platform fill, late"};
    static_assert(std::size(NAMES) == static_cast<size_t>(nvs::FillStage::PlatformLate) + 1);
    return NAMES[static_cast<size_t>(stage)];
}

std::string MsrBitsName(const nvs::Gate& gate) {
    std::string name = "MSR " + Hex(gate.Offset) + " bit";
    if (gate.Bits == 1) {
        return name + " " + std::to_string(gate.Shift);
    }
    return name + "s " + std::to_string(gate.Shift) + ".." +
           std::to_string(gate.Shift + gate.Bits - 1);
}
uint64_t MsrBitsOf(const nvs::Gate& gate, uint64_t msr) {
    return (msr >> gate.Shift) & ((uint64_t{1} << gate.Bits) - 1);
}
// "1 or 2": the values of a OneOf set; NoneOf names the other values the bits can hold.
std::string ValueSet(const nvs::Gate& gate) {
    std::string text;
    for (size_t v = 0; v < (size_t{1} << gate.Bits) && v < 8; ++v) {
        bool member = ((gate.Value >> v) & 1) != 0;
        if (member == (gate.Test == nvs::GateTest::OneOf)) {
            text += (text.empty() ? "" : " or ") + std::to_string(v);
        }
    }
    return text;
}
// A gate as the map's condition: a record byte with where "Setup" put it, register bits or a PCD
// boolean, as the text says it; told by the driver's note of the gate (the one in the row, also
// for the negated form).
Condition GateCondition(const nvs::Gate& gate, bool negated) {
    using nvs::GateTest;
    nvs::Gate shown = negated ? nvs::Negated(gate) : gate;
    Test test = negated ? Test::NotHolds : Test::Holds;
    if (gate.Reads == nvs::Probe::RecordByte) {
        switch (shown.Test) {
        case GateTest::Is:
            return RecordCondition(&gate, test, gate.Source, gate.Offset,
                                   "= " + std::to_string(gate.Value));
        case GateTest::IsNot:
            return RecordCondition(&gate, test, gate.Source, gate.Offset,
                                   "is not " + std::to_string(gate.Value));
        case GateTest::NotZero:
            return RecordCondition(&gate, test, gate.Source, gate.Offset, "is not 0");
        default:
            return RecordCondition(&gate, test, gate.Source, gate.Offset, "= 0");
        }
    }
    if (gate.Reads == nvs::Probe::PcdBool) {
        return PcdBool(gate, negated);
    }
    std::string name = MsrBitsName(gate);
    std::string text = shown.Bits == 1
                           ? name + (shown.Test == GateTest::NotZero ? " is set" : " is clear")
                           : name + " are " + ValueSet(shown);
    return Reading(text, &gate, test, [=](const RunContext&, const GateRead* read) {
        return name + (gate.Bits == 1 ? " is " : " are ") +
               std::to_string(MsrBitsOf(gate, read->input));
    });
}

// When or OrWhen, and its negation: conditions of two record bytes, without origins.
std::string GateText(const nvs::Gate& gate) {
    std::string name = FieldName(gate.Source, gate.Offset);
    return name + (gate.Test == nvs::GateTest::Is ? " = " : " is not ") +
           std::to_string(gate.Value);
}
Condition EitherCondition(const nvs::Gate& when, const nvs::Gate& orWhen, bool holds) {
    nvs::Gate first = holds ? when : nvs::Negated(when);
    nvs::Gate second = holds ? orWhen : nvs::Negated(orWhen);
    Condition c =
        Reading(GateText(first) + (holds ? " or " : " and ") + GateText(second), &when,
                holds ? Test::Holds : Test::NotHolds, [=](const RunContext& c, const GateRead*) {
                    return FieldName(when.Source, when.Offset) + " is " +
                           Hex(c.Byte(when.Source, when.Offset)) + ", " +
                           FieldName(orWhen.Source, orWhen.Offset) + " is " +
                           Hex(c.Byte(orWhen.Source, orWhen.Offset));
                });
    c.reading = Condition::Reading::Either;
    c.orGate = &orWhen;
    return c;
}

std::vector<Condition> With(std::vector<Condition> conditions, const nvs::Gate& gate,
                            bool negated) {
    if (gate.Reads != nvs::Probe::Always) {
        conditions.push_back(GateCondition(gate, negated));
    }
    return conditions;
}

void AddGatedCopies(Builder& b, const nvs::GatedCopies& step) {
    std::vector<Condition> also = With({}, step.Also);
    b.Copies(WriterKind::Copy, step.Copies, With(also, step.When));
    if (!step.ClearOtherwise) {
        return;
    }
    for (const CopyRow& row : step.Copies) {
        for (size_t i = 0; i < row.Fields(); ++i) {
            b.Constant(&step, WriterKind::Computed, row.First + i * row.Width, row.Width, 0,
                       With(also, step.When, true));
        }
    }
}

void AddChoice(Builder& b, const nvs::SelectRow& row, const nvs::Choice& choice,
               std::vector<Condition> conditions) {
    if (choice.Source == records::RECORD_COUNT) {
        b.Constant(&choice, WriterKind::Computed, row.Destination, row.Width, 0,
                   std::move(conditions));
    } else {
        b.CopyField(&choice, WriterKind::Copy, row.Destination, row.Width, choice.Source,
                    choice.Offset, row.Width, std::move(conditions));
    }
}

void AddSelect(Builder& b, const nvs::SelectRow& row) {
    std::vector<Condition> also = With({}, row.Also);
    if (row.OrWhen.Reads == nvs::Probe::Always) {
        AddChoice(b, row, row.Then, With(also, row.When));
        AddChoice(b, row, row.Else, With(also, row.When, true));
        return;
    }
    std::vector<Condition> then = also, otherwise = also;
    then.push_back(EitherCondition(row.When, row.OrWhen, true));
    otherwise.push_back(EitherCondition(row.When, row.OrWhen, false));
    AddChoice(b, row, row.Then, then);
    AddChoice(b, row, row.Else, otherwise);
}

std::string ShiftedName(const nvs::PackedPart& part) {
    return FieldName(part.Source, part.Offset) + " << " + std::to_string(part.Shift);
}
// The part's record byte as an input, named with its shift.
Input ShiftedInput(const nvs::PackedPart& part) {
    Input input = RecordInput(part.Source, part.Offset, 1);
    // Only the name carries the shift; the value shown stays the unshifted record byte.
    input.name = ShiftedName(part);
    return input;
}

// What a packed field is, said from its parts: a mask of bytes, a bit of two bytes with shifted
// bytes or-ed in, device flags beside raw values, or shifted bytes (one line when they fit a
// byte, one input each when there are more).
void AddPacked(Builder& b, const nvs::PackedRow& row) {
    using nvs::PartKind;
    std::string what;
    std::vector<Input> inputs;
    bool bothOne = false, deviceFlags = false, mask = false;
    for (const nvs::PackedPart& part : row.Parts) {
        bothOne = bothOne || part.Kind == PartKind::BothOne;
        deviceFlags = deviceFlags || part.Kind == PartKind::BothNotZero;
        mask = mask || part.Kind == PartKind::NotZeroRun;
    }
    if (mask) {
        const nvs::PackedPart& part = row.Parts[0];
        what = "or-ed with a mask: bit i set when " + std::string(RecordName(part.Source)) + "[" +
               Hex(part.Offset) + " + i] is not 0";
        for (size_t i = 0; i < part.Count; ++i) {
            Input input = RecordInput(part.Source, part.Offset + i, 1);
            input.name = "bit " + std::to_string(part.Shift + i) + ": " + input.name + " is not 0";
            inputs.push_back(input);
        }
    } else if (bothOne) {
        std::string shifted;
        for (const nvs::PackedPart& part : row.Parts) {
            if (part.Kind == PartKind::BothOne) {
                what = "bit " + std::to_string(part.Shift) + " set when " +
                       FieldName(part.Source, part.Offset) + " = 1 and " +
                       FieldName(part.Other, part.OtherOffset) + " = 1 (cleared otherwise)";
                inputs.push_back(RecordInput(part.Source, part.Offset, 1));
                inputs.push_back(RecordInput(part.Other, part.OtherOffset, 1));
            } else {
                shifted += (shifted.empty() ? "" : " and ") + ShiftedName(part);
                inputs.push_back(RecordInput(part.Source, part.Offset, 1));
            }
        }
        what += shifted.empty() ? "" : ", or-ed with " + shifted;
    } else if (deviceFlags) {
        what = "device-enable word: raw setup values and device flags";
        for (const nvs::PackedPart& part : row.Parts) {
            if (part.Kind == PartKind::Shifted) {
                inputs.push_back(ShiftedInput(part));
                continue;
            }
            Input first = RecordInput(part.Source, part.Offset, 1);
            Input other = RecordInput(part.Other, part.OtherOffset, 1);
            // The flag as the driver noted it (a raw value beside it may spill into its bit).
            const nvs::PackedPart* noted = &part;
            inputs.push_back(TextInput(
                "bit " + std::to_string(part.Shift) + ": " + first.name + " and " + other.name +
                    " both not 0",
                [=](const RunContext& c) {
                    const model::RunRecord::GateRead* read = c.Read(noted);
                    return std::string(read != nullptr && read->input != 0 ? "1" : "0");
                },
                first.origin + "; " + other.origin));
        }
    } else if (row.Width == 1) {
        bool allShifted = true;
        for (const nvs::PackedPart& part : row.Parts) {
            allShifted = allShifted && part.Shift != 0;
            what += (what.empty() ? "" : " | ") +
                    (part.Shift == 0 ? FieldName(part.Source, part.Offset) : ShiftedName(part));
            inputs.push_back(RecordInput(part.Source, part.Offset, 1));
        }
        what = (allShifted ? what : "(" + what + ")") + ", low 8 bits";
    } else {
        what = "the bytes below, each shifted, or-ed together";
        for (const nvs::PackedPart& part : row.Parts) {
            inputs.push_back(ShiftedInput(part));
        }
    }
    b.Add(&row, WriterKind::Computed, row.Destination, row.Width, what, inputs, {});
}

void AddDeviceBlocks(Builder& b, const nvs::Gate& gate);
void AddGuidFields(Builder& b);

void AddStep(Builder& b, const nvs::FillStep& step) {
    b.stage = StageName(step.Stage);
    switch (step.Kind) {
    case nvs::StepKind::Copies:
        AddGatedCopies(b, *step.Copies);
        break;
    case nvs::StepKind::Select:
        AddSelect(b, *step.Select);
        break;
    case nvs::StepKind::Packed:
        AddPacked(b, *step.Packed);
        break;
    case nvs::StepKind::RootPorts:
        for (size_t i = 0; i < step.RootPorts->Room; ++i) {
            b.CopyField(step.RootPorts, WriterKind::Copy, step.RootPorts->Destination + i, 1,
                        step.RootPorts->Source, step.RootPorts->SourceOffset + i, 1,
                        {RootPortsAbove(*step.RootPorts, i)});
        }
        break;
    case nvs::StepKind::DeviceBlocks:
        AddDeviceBlocks(b, *step.Blocks);
        break;
    case nvs::StepKind::GuidFields:
        AddGuidFields(b);
        break;
    case nvs::StepKind::Values:
        b.Constants(WriterKind::Computed, *step.Values);
        break;
    case nvs::StepKind::PcdFields:
        AddPcdFields(b, *step.PcdFields);
        break;
    case nvs::StepKind::MmioDwords:
        AddMmioDwords(b, *step.Mmio);
        break;
    case nvs::StepKind::PcdPair:
        AddPcdPair(b, *step.PcdPair);
        break;
    default: // the platform fills' own kinds (AddPlatformFill)
        break;
    }
}

void AddConfigurationFill(Builder& b) {
    // Table order has to be kept: where two writers cover the same byte, the later one decides its
    // value.
    for (const nvs::FillStep& step : nvs::CONFIGURATION_FILL_STEPS) {
        AddStep(b, step);
    }
}

void AddDeviceBlocks(Builder& b, const nvs::Gate& gate) {
    const WriterKind COPY = WriterKind::Copy;
    const WriterKind COMPUTED = WriterKind::Computed;
    std::vector<Condition> blocks = With({}, gate);
    b.Copies(COPY, nvs::BLOCK_PREFIX_COPIES, blocks);
    for (size_t k = 0; k < nvs::BLOCK_COUNT; ++k) {
        size_t block = nvs::SLOT_BLOCK_NVS + nvs::SLOT_BLOCK_SIZE * k;
        size_t source = nvs::SLOT_BLOCK_SOURCE + nvs::SLOT_BLOCK_SIZE * k;
        size_t extension = nvs::SLOT_EXTENSION_NVS + nvs::SLOT_EXTENSION_NVS_SIZE * k;
        b.Constant(&nvs::SLOT_EXTENSION_NVS, COMPUTED, extension, 1, 1, blocks,
                   "(slot block marker)");
        b.Copies(COPY, nvs::SLOT_BLOCK_COPIES, blocks, block, source);
        for (size_t i = 0; i < nvs::SLOT_EXTENSION_SOURCE_SIZE; ++i) {
            b.CopyField(&nvs::SLOT_EXTENSION_NVS, COPY, extension + 1 + i, 1, nvs::SC,
                        nvs::SLOT_EXTENSION_SOURCE + nvs::SLOT_EXTENSION_SOURCE_SIZE * k + i, 1,
                        blocks);
        }
        size_t count = source + nvs::SLOT_COUNT_OFFSET;
        std::string countName = "the slot count of block " + std::to_string(k);
        for (size_t i = 0; i < nvs::SLOTS_PER_BLOCK; ++i) {
            // The driver notes the count once per slot, at the slot's first byte.
            uint16_t slot = static_cast<uint16_t>(block + nvs::SLOT_ARRAY_NVS + i);
            for (size_t a = 0; a < nvs::SLOT_ARRAYS; ++a) {
                size_t place = nvs::SLOTS_PER_BLOCK * a + i;
                std::vector<Condition> used = blocks, unused = blocks;
                used.push_back(CountCondition(&nvs::SLOT_COUNT_OFFSET, Test::Holds, nvs::SC, count,
                                              i, countName, slot));
                unused.push_back(CountCondition(&nvs::SLOT_COUNT_OFFSET, Test::NotHolds, nvs::SC,
                                                count, i, countName, slot));
                b.CopyField(&nvs::SLOT_ARRAY_SOURCE, COPY, block + nvs::SLOT_ARRAY_NVS + place, 1,
                            nvs::SC, source + nvs::SLOT_ARRAY_SOURCE + place, 1, used);
                b.Constant(&nvs::EMPTY_SLOT[a], COMPUTED, block + nvs::SLOT_ARRAY_NVS + place, 1,
                           nvs::EMPTY_SLOT[a], unused, "(unused slot)");
            }
        }
    }
    for (size_t k = 0; k < nvs::BLOCK_COUNT; ++k) {
        size_t block = nvs::NAMED_BLOCK_NVS + nvs::NAMED_BLOCK_NVS_SIZE * k;
        size_t source = nvs::NAMED_BLOCK_SOURCE + nvs::NAMED_BLOCK_SOURCE_SIZE * k;
        b.Copies(COPY, nvs::NAMED_BLOCK_COPIES, blocks, block, source);
        b.Constant(&nvs::NAMED_MARKER, COMPUTED, block + nvs::NAMED_MARKER, 1, 1, blocks,
                   "(named block marker)");
        b.Constant(&nvs::NAMED_INDEX, COMPUTED, block + nvs::NAMED_INDEX, 1, k, blocks,
                   "(named block index)");
        for (size_t i = 0; i < nvs::NAMED_EXTENSION_SIZE; ++i) {
            b.CopyField(&nvs::NAMED_EXTENSION_NVS, COPY,
                        nvs::NAMED_EXTENSION_NVS + nvs::NAMED_EXTENSION_SIZE * k + i, 1, nvs::SC,
                        nvs::NAMED_EXTENSION_SOURCE + nvs::NAMED_EXTENSION_SIZE * k + i, 1, blocks);
        }
        for (const nvs::BlockName& name : nvs::BLOCK_NAMES) {
            size_t text = source + name.SourceOffset;
            size_t characters = name.SourceBytes / 2;
            size_t destination = block + name.Offset;
            std::vector<Condition> fits = blocks;
            fits.push_back(Reading(
                "the name has at most " + std::to_string(name.DestMax - 1) + " characters", &name,
                Test::Holds,
                [](const RunContext&, const GateRead* read) {
                    return "the name has " + std::to_string(read->input) + " characters";
                },
                static_cast<uint16_t>(destination)));
            b.Add(&name, COMPUTED, destination, name.DestMax,
                  "ASCII of the CHAR16[" + std::to_string(characters) + "] name at " +
                      FieldName(nvs::SC, text) + ", with a terminating 0",
                  {RecordInput(nvs::SC, text, 2)}, fits);
        }
    }
}

void AddGuidFields(Builder& b) {
    const WriterKind COMPUTED = WriterKind::Computed;
    for (size_t j = 0; j < CHIPSET_CONFIG_GUID_ENTRIES; ++j) {
        size_t text = CHIPSET_CONFIG_GUID_TEXT + CHIPSET_CONFIG_GUID_TEXT_BYTES * j;
        size_t field = nvs::GUID_NVS + nvs::GUID_NVS_SIZE * j;
        uint16_t at = static_cast<uint16_t>(field);
        Condition enabled = RecordCondition(&nvs::GUID_NVS, Test::Holds, nvs::CC,
                                            CHIPSET_CONFIG_GUID_ENABLE + j, "is not 0", at);
        std::vector<Input> inputs = {RecordInput(nvs::CC, text, 2)};
        inputs[0].name = "the CHAR16[37] GUID text at " + FieldName(nvs::CC, text);
        b.Add(&nvs::GUID_NVS, COMPUTED, field, 8, "Data1, Data2 and Data3 of the GUID text", inputs,
              {enabled});
        Condition parses = Reading(
            "the text holds all five fields of a GUID", &nvs::GUID_NVS_SIZE, Test::Holds,
            [](const RunContext&, const GateRead*) { return "the text has fewer than four \"-\""; },
            at);
        b.Add(&nvs::GUID_NVS_SIZE, COMPUTED, field + 8, 8, "Data4 of the GUID text", inputs,
              {enabled, parses});
    }
}

} // namespace sim::nvsmap
