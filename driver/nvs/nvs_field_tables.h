// The NVS area's fields as data: copy lists, constant fields, the defaults and the PCD rows, in
// the row language of driver/config/record_tables.h, each walked by one small routine.
#pragma once

#include "driver/config/config_records.h"
#include "driver/config/record_tables.h"
#include "driver/core/efi_types.h"
#include "driver/core/platform_info.h"
#include "driver/core/row_list.h"
#include "driver/nvs/global_nvs_area.h"

namespace nvs {

using namespace records;

// ---- Defaults ----------------------------------------------------------------------------------

// The 221 defaults that the allocation writes after clearing the area, and the area they leave.
extern const RowList<ValueRow> NVS_DEFAULTS;
extern const UINT8 (&NVS_DEFAULT_AREA)[GLOBAL_NVS_AREA_SIZE];

// ---- PCD rows ---------------------------------------------------------------------------------

enum PcdMember : UINT8 { GET8, GET16, GET32, GET64, GET_BOOL };

constexpr UINT8 PcdWidth(PcdMember member) {
    return member == GET16 ? U16 : member == GET32 ? U32 : member == GET64 ? U64 : U8;
}

// Tokens FirstToken..LastToken read with Member into consecutive fields from Destination.
struct PcdRow {
    UINT16 FirstToken;
    UINT16 LastToken;
    PcdMember Member;
    UINT16 Destination;
};

// Tokens a..b into the fields whose first and last offsets are given.
consteval PcdRow Tokens(UINT16 firstToken, UINT16 lastToken, PcdMember member, UINT16 firstField,
                        UINT16 lastField) {
    if (lastToken < firstToken ||
        (lastToken - firstToken) * PcdWidth(member) != lastField - firstField) {
        RowDoesNotMatchItsRange();
    }
    return {firstToken, lastToken, member, firstField};
}
consteval PcdRow Token(UINT16 token, PcdMember member, UINT16 field) {
    return {token, token, member, field};
}

// The plain PCD fields of the late platform fill, in table order.
extern const RowList<PcdRow> NVS_PCD_FIELDS;

// ---- Fields written by rule ----------------------------------------------------------------
//
// Every field of the configuration fill that is not a plain copy is one row of these kinds, and
// the fill is the walk of CONFIGURATION_FILL_STEPS: gated copies, a choice between two sources by
// a gate, a packed field of record bytes, the root ports, the device blocks and the GUID fields.
// The tools that explain the area read the same rows; the functions below that decide a gate or
// compute a value from the bytes read are the ones the fill uses.

// What a gate reads: nothing (it always holds), a record byte, bits of a model-specific
// register, or a PCD boolean (Offset the token).
enum class Probe : UINT8 { Always, RecordByte, MsrBits, PcdBool };
enum class GateTest : UINT8 {
    Is,    // the value equals Value
    IsNot, // it does not
    NotZero,
    Zero,
    OneOf,  // bit v of Value is set for the value v
    NoneOf, // it is not
};
struct Gate {
    Probe Reads;
    Record Source; // RecordByte
    UINT16 Offset; // the record offset, or the register
    UINT8 Shift;   // MsrBits: the lowest bit read
    UINT8 Bits;    // MsrBits: how many
    GateTest Test;
    UINT8 Value;
};
static_assert(sizeof(Gate) == 8);

// Whether a field of width bytes at offset lies inside its record (the constant 0, Source
// RECORD_COUNT, reads none). The fill reads its records through pointers to the whole record, so
// every row proves this where it is built or where its table is written.
constexpr bool FieldInside(Record source, UINTN offset, UINTN width) {
    return source == RECORD_COUNT ||
           (source < RECORD_COUNT && offset + width <= RECORD_SIZE[source]);
}

constexpr Gate ALWAYS = {Probe::Always, SC, 0, 0, 0, GateTest::Is, 0};
consteval Gate RecordIs(Record source, UINTN offset, UINT8 value) {
    if (!FieldInside(source, offset, 1)) {
        RowDoesNotMatchItsRange();
    }
    return {Probe::RecordByte, source, static_cast<UINT16>(offset), 0, 8, GateTest::Is, value};
}
consteval Gate RecordNotZero(Record source, UINTN offset) {
    if (!FieldInside(source, offset, 1)) {
        RowDoesNotMatchItsRange();
    }
    return {Probe::RecordByte, source, static_cast<UINT16>(offset), 0, 8, GateTest::NotZero, 0};
}
consteval Gate MsrBitSet(UINTN msr, UINTN bit) {
    return {Probe::MsrBits,    SC, static_cast<UINT16>(msr), static_cast<UINT8>(bit), 1,
            GateTest::NotZero, 0};
}
// Bits first..last of the register hold one of the values in the set (bit v set for value v).
consteval Gate MsrBitsOneOf(UINTN msr, UINTN first, UINTN last, UINT8 set) {
    return {Probe::MsrBits,
            SC,
            static_cast<UINT16>(msr),
            static_cast<UINT8>(first),
            static_cast<UINT8>(last - first + 1),
            GateTest::OneOf,
            set};
}
consteval Gate PcdIsTrue(UINTN token) {
    return {Probe::PcdBool, SC, static_cast<UINT16>(token), 0, 1, GateTest::NotZero, 0};
}
// The gate that holds exactly when the given one does not.
constexpr Gate Negated(const Gate& gate) {
    Gate negated = gate;
    switch (gate.Test) {
    case GateTest::Is:
        negated.Test = GateTest::IsNot;
        break;
    case GateTest::IsNot:
        negated.Test = GateTest::Is;
        break;
    case GateTest::NotZero:
        negated.Test = GateTest::Zero;
        break;
    case GateTest::Zero:
        negated.Test = GateTest::NotZero;
        break;
    case GateTest::OneOf:
        negated.Test = GateTest::NoneOf;
        break;
    case GateTest::NoneOf:
        negated.Test = GateTest::OneOf;
        break;
    }
    return negated;
}

// The value a gate tests, taken from what it reads (a record byte, or the whole register).
UINT64 GateInput(const Gate& gate, const RecordImages& records);
// Whether the gate holds for that value; pure.
bool GateHoldsFor(const Gate& gate, UINT64 input);
// A gate on a byte of a record that is missing does not hold.
bool GateHolds(const Gate& gate, const RecordImages& records);

// The copies of a list, written when When (and Also) hold; with ClearOtherwise their fields are
// zeroed when Also holds and When does not.
struct GatedCopies {
    Gate Also;
    Gate When;
    RowList<CopyRow> Copies;
    bool ClearOtherwise;
};

// One field: Then when When or OrWhen holds, Else otherwise; nothing when Also does not hold. A
// source is a record field of the field's width, or the constant 0 (Source RECORD_COUNT).
struct Choice {
    Record Source;
    UINT16 Offset;
};
constexpr Choice CONSTANT_ZERO = {RECORD_COUNT, 0};
struct SelectRow {
    UINT16 Destination;
    UINT8 Width;
    Gate Also;
    Gate When;
    Gate OrWhen; // Probe::Always here means "no second gate"
    Choice Then;
    Choice Else;
};
UINT64 ChoiceValue(const Choice& choice, UINTN width, const RecordImages& records);
constexpr bool GateInside(const Gate& gate) {
    return gate.Reads != Probe::RecordByte || FieldInside(gate.Source, gate.Offset, 1);
}
// Every gate and choice of the rows lies inside its record.
template <UINTN N> constexpr bool SelectRowsFit(const SelectRow (&rows)[N]) {
    for (const SelectRow& row : rows) {
        if (!GateInside(row.Also) || !GateInside(row.When) || !GateInside(row.OrWhen) ||
            !FieldInside(row.Then.Source, row.Then.Offset, row.Width) ||
            !FieldInside(row.Else.Source, row.Else.Offset, row.Width)) {
            return false;
        }
    }
    return true;
}
// Whether Then is chosen (When or OrWhen holds); Also is the caller's.
bool SelectsThen(const SelectRow& row, const RecordImages& records);

// One part of a packed field: a record byte shifted into place, or one bit set by a test of one or
// two bytes, or a run of bits, one per byte.
enum class PartKind : UINT8 {
    Shifted,     // Source[Offset] << Shift, taken whole (a wide value spills into higher bits)
    BothNotZero, // bit Shift: Source[Offset] and Other[OtherOffset] are both not 0
    BothOne,     // bit Shift: Source[Offset] and Other[OtherOffset] are both 1
    NotZeroRun,  // bit Shift + i, i below Count: Source[Offset + i] is not 0
};
struct PackedPart {
    PartKind Kind;
    Record Source;
    UINT16 Offset;
    Record Other;
    UINT8 Shift;
    UINT16 OtherOffset;
    UINT8 Count;
};
consteval PackedPart MakePart(PartKind kind, UINTN bit, Record source, UINTN offset, Record other,
                              UINTN otherOffset, UINTN count = 1) {
    if (!FieldInside(source, offset, count) || !FieldInside(other, otherOffset, 1)) {
        RowDoesNotMatchItsRange();
    }
    return {kind,
            source,
            static_cast<UINT16>(offset),
            other,
            static_cast<UINT8>(bit),
            static_cast<UINT16>(otherOffset),
            static_cast<UINT8>(count)};
}
consteval PackedPart Shifted(Record source, UINTN offset, UINTN shift) {
    return MakePart(PartKind::Shifted, shift, source, offset, source, 0);
}
consteval PackedPart BothNotZero(UINTN bit, Record source, UINTN offset, Record other,
                                 UINTN otherOffset) {
    return MakePart(PartKind::BothNotZero, bit, source, offset, other, otherOffset);
}
consteval PackedPart BothOne(UINTN bit, Record source, UINTN offset, Record other,
                             UINTN otherOffset) {
    return MakePart(PartKind::BothOne, bit, source, offset, other, otherOffset);
}
consteval PackedPart NotZeroRun(Record source, UINTN offset, UINTN count) {
    return MakePart(PartKind::NotZeroRun, 0, source, offset, source, 0, count);
}
// Destination (Width bytes) = (its old value AND Keep) OR every part, truncated to the width.
struct PackedRow {
    UINT16 Destination;
    UINT8 Width;
    UINT32 Keep;
    RowList<PackedPart> Parts;
};
UINT32 PartValue(const PackedPart& part, const RecordImages& records);
UINT32 PackedValue(const PackedRow& row, const RecordImages& records, UINT32 old);

// NVS[Destination + i] <- Source[SourceOffset + i] while i is below the chipset's root-port count
// (asked again before each port) and below Room.
struct RootPortRow {
    UINT16 Destination;
    Record Source;
    UINT16 SourceOffset;
    UINT8 Room;
};

// Two dwords at the physical address that AddressToken (Get32) holds, the second SecondOffset
// bytes above the first, read when EnableToken (Get16) is not 0.
struct MmioDwordsRow {
    UINT16 AddressToken;
    UINT16 EnableToken;
    UINT16 First;
    UINT16 Second;
    UINT8 SecondOffset;
};
// Two Get8 tokens into two u8 fields, read when the first token reads non-zero.
struct PcdPairRow {
    UINT16 FirstToken;
    UINT16 SecondToken;
    UINT16 First;
    UINT16 Second;
};

// The stages of the fills, in the order they run: the configuration fill's five copy stages
// (unconditional, or switched by SystemConfig[0x2D4] or [0x418], with the fields written by rule
// among them), its root ports, device blocks and tail, and the two platform fills.
enum class FillStage : UINT8 {
    CopiedFirst,
    SwitchedBySc2D4,
    CopiedSecond,
    SwitchedBySc418,
    CopiedThird,
    RootPorts,
    DeviceBlocks,
    Tail,
    PlatformEarly,
    PlatformLate,
};
enum class StepKind : UINT8 {
    Copies,
    Select,
    Packed,
    RootPorts,
    DeviceBlocks,
    GuidFields,
    Values,    // constants, written whether or not the step's source is there
    PcdFields, // the plain PCD table
    MmioDwords,
    PcdPair,
    // The platform fills' own steps, which their walk runs (the others go to ApplyFillStep):
    PlatformSource, // a PlatformSourceRow
    LocateRecord,   // the platform information record; without a HOB list the walk ends
    SuperIoProbe,   // the Super-I/O probe and its rows, with CPU IO2
    PciSeriesByte,  // a PciSeriesByteRow
    PcdSteps,       // a list of steps that need the PCD protocol (its Values steps do not)
};
struct PlatformSourceRow;
struct PciSeriesByteRow;
struct SuperIoRow;
struct FillStep {
    StepKind Kind;
    FillStage Stage;
    union {
        const GatedCopies* Copies;
        const SelectRow* Select;
        const PackedRow* Packed;
        const RootPortRow* RootPorts;
        const Gate* Blocks; // the gate of the device blocks
        const RowList<ValueRow>* Values;
        const RowList<PcdRow>* PcdFields;
        const MmioDwordsRow* Mmio;
        const PcdPairRow* PcdPair;
        const PlatformSourceRow* Source;
        const PciSeriesByteRow* Pci;
        const RowList<SuperIoRow>* SuperIo;
        const RowList<FillStep>* Steps;
        const void* None;
    };
};
extern const RowList<FillStep> CONFIGURATION_FILL_STEPS;
// The PCD part of the late platform fill; without the PCD protocol only its Values steps run.
extern const RowList<FillStep> PCD_FILL_STEPS;
// The two platform fills' steps, in the order they run.
extern const RowList<FillStep> PLATFORM_EARLY_STEPS;
extern const RowList<FillStep> PLATFORM_LATE_STEPS;
// Runs one step of the configuration fill's kinds; DeviceBlocks and GuidFields read
// SystemConfig and ChipsetConfig of records.
void ApplyFillStep(UINT8* Nvs, const FillStep& Step, const RecordImages& Records);

// ---- Platform fill ---------------------------------------------------------------------------

// A field the platform fill takes from the running platform rather than from a record: what it
// reads, masked, under a gate.
enum class PlatformSource : UINT8 {
    EnabledProcessors,  // MP services
    ProcessorSignature, // CPUID leaf 1 EAX
    EcDataByte,         // the embedded controller's answer to EC_REQUEST_DATA_BYTE
};
struct PlatformSourceRow {
    UINT16 Destination;
    UINT8 Width;
    PlatformSource Reads;
    UINT32 Mask;
    Gate When;
};
static_assert(sizeof(PlatformSourceRow) == 16);
extern const PlatformSourceRow PROCESSOR_COUNT_FIELD;
extern const PlatformSourceRow EMBEDDED_CONTROLLER_FIELD;
extern const PlatformSourceRow PROCESSOR_SIGNATURE_FIELD;
// What the rows' sources read on this run; the embedded controller is asked only when asked for.
struct PlatformReadings {
    UINTN EnabledProcessors;
    UINT32 ProcessorSignature;
};
void ApplyPlatformSource(UINT8* Nvs, const PlatformSourceRow& Row, const PlatformReadings& Readings,
                         const RecordImages& Records);

// A byte of a PCI function's configuration space whose register and mask depend on the chipset
// series, written when the gate holds and the function is present (its vendor id is not 0xFFFF).
// The vendor id is read once, after the gate and before the series; then the one byte.

struct PciSeriesByteRow {
    UINT16 Destination;
    UINT8 Device;      // PCI 0:Device.0
    UINT8 Register[2]; // [0] on the H series, [1] on any other
    UINT8 Mask[2];
    Gate When;
};
static_assert(sizeof(PciSeriesByteRow) == 16);
extern const PciSeriesByteRow PCI_SERIES_BYTE_FIELD;
void ApplyPciSeriesByte(UINT8* Nvs, const PciSeriesByteRow& Row, const RecordImages& Records);

// The Super-I/O probe: select the chip id register through the index port and read the data
// port; the first chip answers its id at once; otherwise, when the index port reads back as
// anything but NoChip, the register is selected and read again for one of the second chip's ids.
struct SuperIoProbe {
    UINT16 IndexPort;
    UINT16 DataPort;
    UINT8 ChipIdRegister;
    UINT8 FirstChipId;
    UINT8 SecondChipIds[2];
    UINT8 NoChip; // the index port's reading when nothing decodes it
};
inline constexpr SuperIoProbe SUPER_IO_PROBE = {0x2E, 0x2F, 0x20, 0xEA, {0xF4, 0xF1}, 0xFF};
enum class SuperIoChip : UINT8 { None, First, Second };
// A byte the probe writes when it finds the chip.
struct SuperIoRow {
    UINT16 Destination;
    UINT8 Value;
    SuperIoChip When;
};

// ---- Device blocks ---------------------------------------------------------------------------

inline constexpr UINTN BLOCK_COUNT = 4;

// Slot block k: NVS at 0x43A + 27k from SystemConfig at 0x68 + 27k; extension NVS at
// 0x6E3 + 7k (a marker, then six bytes from SystemConfig at 0x4BE + 6k).
inline constexpr UINTN SLOT_BLOCK_NVS = 0x43A;
inline constexpr UINTN SLOT_BLOCK_SOURCE = 0x68;
inline constexpr UINTN SLOT_BLOCK_SIZE = 27;
inline constexpr UINTN SLOT_EXTENSION_NVS = 0x6E3;
inline constexpr UINTN SLOT_EXTENSION_SOURCE = 0x4BE;
inline constexpr UINTN SLOT_EXTENSION_NVS_SIZE = 7;
inline constexpr UINTN SLOT_EXTENSION_SOURCE_SIZE = 6;
inline constexpr UINTN SLOTS_PER_BLOCK = 4;
inline constexpr UINTN SLOT_COUNT_OFFSET = 2; // within the source block
// Five per-slot arrays of four bytes: NVS block +6, +10, ... from source block +7, +11, ...
inline constexpr UINTN SLOT_ARRAYS = 5;
inline constexpr UINTN SLOT_ARRAY_NVS = 6;
inline constexpr UINTN SLOT_ARRAY_SOURCE = 7;
// What an unused slot's five array bytes hold.
inline constexpr UINT8 EMPTY_SLOT[SLOT_ARRAYS] = {0, 0, 0, 1, 0};

// Named block k: NVS at 0x4A6 + 82k from SystemConfig at 0xD4 + 106k; three extension bytes
// at NVS 0x6FF + 3k from SystemConfig 0x4D6 + 3k.
inline constexpr UINTN NAMED_BLOCK_NVS = 0x4A6;
inline constexpr UINTN NAMED_BLOCK_SOURCE = 0xD4;
inline constexpr UINTN NAMED_BLOCK_NVS_SIZE = 82;
inline constexpr UINTN NAMED_BLOCK_SOURCE_SIZE = 106;
inline constexpr UINTN NAMED_EXTENSION_NVS = 0x6FF;
inline constexpr UINTN NAMED_EXTENSION_SOURCE = 0x4D6;
inline constexpr UINTN NAMED_EXTENSION_SIZE = 3;
inline constexpr UINTN NAMED_MARKER = 65;
inline constexpr UINTN NAMED_INDEX = 67;

// A name: CHAR16 text at SourceOffset of SourceBytes bytes, ASCII into DestMax bytes at Offset.
struct BlockName {
    UINT8 Offset;
    UINT8 DestMax;
    UINT8 SourceOffset;
    UINT8 SourceBytes;
};
inline constexpr BlockName BLOCK_NAMES[] = {
    {11, 16, 0x14, 32}, // long name, at most 15 characters
    {1, 9, 0x01, 18},   // short name, at most 8 characters
};
inline constexpr UINTN NAME_SCRATCH_BYTES = 32;

// ---- GUID fields -----------------------------------------------------------------------------

// Entry j: the enable byte ChipsetConfig[CHIPSET_CONFIG_GUID_ENABLE + j], the CHAR16[37] text at
// ChipsetConfig[CHIPSET_CONFIG_GUID_TEXT + 74 * j], the 16-byte value at NVS[GUID_NVS + 16 * j].
inline constexpr UINTN GUID_NVS = 0x62B;
inline constexpr UINTN GUID_NVS_SIZE = 16;

extern const RowList<CopyRow> BLOCK_PREFIX_COPIES; // into the area
extern const RowList<CopyRow> SLOT_BLOCK_COPIES;   // relative to slot block k, both sides
extern const RowList<CopyRow> NAMED_BLOCK_COPIES;  // relative to named block k, both sides

} // namespace nvs
