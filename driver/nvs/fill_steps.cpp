// The steps the NVS fills are written in (configuration_fill_rows.cpp, and the PCD part of the
// platform fill): the gate and value rules of their rows, and the walk of one step.
//
// SystemConfig[0x3A9] is read together with the run that fills NVS[0xE0..0xE4], but its one
// destination is a record behind a pointer that nothing ever sets (and NVS[0x69] belongs to no
// field). It is therefore written nowhere: the NVS area keeps no copy of it.
#include "driver/chipset/chipset_identity.h"
#include "driver/core/bytes.h"
#include "driver/core/driver_state.h"
#include "driver/core/pcd_access.h"
#include "driver/core/platform_hardware.h"
#include "driver/nvs/global_nvs_area.h"
#include "driver/nvs/nvs_field_tables.h"
#include "driver/nvs/nvs_notes.h"

using namespace nvs;

// ---- Rules --------------------------------------------------------------------------------------

UINT64 nvs::GateInput(const Gate& gate, const RecordImages& records) {
    // Returns the raw input, and GateHoldsFor applies the shift and width, so an MsrBits gate
    // hands over the whole register. Offset is a byte offset, an MSR number or a PCD token
    // depending on Reads. A RecordByte gate needs a non-null record, which GateHolds checks before
    // it calls here.
    switch (gate.Reads) {
    case Probe::RecordByte:
        return Read8(records.Of[gate.Source], gate.Offset);
    case Probe::MsrBits:
        return Hardware().ReadMsr(gate.Offset);
    case Probe::PcdBool:
        return ReadPcdBool(gate.Offset) ? 1 : 0;
    default:
        return 0;
    }
}

bool nvs::GateHoldsFor(const Gate& gate, UINT64 input) {
    if (gate.Reads == Probe::Always) {
        return true;
    }
    // A shift by 64 is undefined, so a field of 64 bits or more skips the mask. With Shift 33 and
    // Bits 2, input 0x400000000 becomes 2.
    UINT64 value = gate.Bits >= 64 ? input >> gate.Shift
                                   : (input >> gate.Shift) & ((UINT64{1} << gate.Bits) - 1);
    switch (gate.Test) {
    case GateTest::Is:
        return value == gate.Value;
    case GateTest::IsNot:
        return value != gate.Value;
    case GateTest::NotZero:
        return value != 0;
    case GateTest::Zero:
        return value == 0;
    case GateTest::OneOf:
        // Value is a bit set of accepted numbers: 0x06 accepts 1 and 2. Numbers from 8 up never
        // match.
        return value < 8 && ((gate.Value >> value) & 1) != 0;
    default:
        // The exact opposite of OneOf, so 8 and above pass: with Value 0x06, 0, 3 and 9 all hold.
        return !(value < 8 && ((gate.Value >> value) & 1) != 0);
    }
}

bool nvs::GateHolds(const Gate& gate, const RecordImages& records) {
    if (gate.Reads == Probe::RecordByte && records.Of[gate.Source] == nullptr) {
        NoteGate(gate, 0, false, true);
        return false;
    }
    if (gate.Reads == Probe::Always) {
        return true;
    }
    UINT64 input = GateInput(gate, records);
    bool holds = GateHoldsFor(gate, input);
    NoteGate(gate, input, holds, false);
    return holds;
}

UINT64 nvs::ChoiceValue(const Choice& choice, UINTN width, const RecordImages& records) {
    // RECORD_COUNT as the source means the constant 0, and no record is read.
    return choice.Source == RECORD_COUNT
               ? 0
               : ReadWidth(records.Of[choice.Source], choice.Offset, width);
}

bool nvs::SelectsThen(const SelectRow& row, const RecordImages& records) {
    // An Always gate in OrWhen means there is no second condition. Without that exclusion it would
    // hold every time, and such a row could never reach Else.
    return GateHolds(row.When, records) ||
           (row.OrWhen.Reads != Probe::Always && GateHolds(row.OrWhen, records));
}

UINT32 nvs::PartValue(const PackedPart& part, const RecordImages& records) {
    UINT8 first = Read8(records.Of[part.Source], part.Offset);
    switch (part.Kind) {
    case PartKind::Shifted:
        // The byte is not masked to one bit, so larger values reach the neighbouring bits: 3 with
        // Shift 4 gives 0x30.
        return static_cast<UINT32>(first) << part.Shift;
    case PartKind::BothNotZero:
        return first != 0 && Read8(records.Of[part.Other], part.OtherOffset) != 0 ? 1u << part.Shift
                                                                                  : 0;
    case PartKind::BothOne:
        // Stricter than BothNotZero: a byte holding 2 counts there but not here.
        return first == 1 && Read8(records.Of[part.Other], part.OtherOffset) == 1 ? 1u << part.Shift
                                                                                  : 0;
    default: {
        // A run of Count bytes becomes a run of bits, one per non-zero byte. With Shift 0,
        // non-zero bytes 1 and 3 give 0xA. Shift + Count must not exceed 32.
        UINT32 mask = 0;
        for (UINTN i = 0; i < part.Count; ++i) {
            mask |=
                Read8(records.Of[part.Source], part.Offset + i) != 0 ? 1u << (part.Shift + i) : 0;
        }
        return mask;
    }
    }
}

UINT32 nvs::PackedValue(const PackedRow& row, const RecordImages& records, UINT32 old) {
    // Parts are only ORed in, so a bit that must be able to drop to 0 has to be absent from Keep.
    // Old 0x81 with Keep 0xFE starts from 0x80.
    UINT32 value = old & row.Keep;
    for (const PackedPart& part : row.Parts) {
        value |= PartValue(part, records);
    }
    return value;
}

// ---- The walk -----------------------------------------------------------------------------------

namespace {

UINT64 ReadPcd(PcdMember member, UINTN token) {
    switch (member) {
    case GET8:
        return ReadPcd8(token);
    case GET16:
        return ReadPcd16(token);
    case GET32:
        return ReadPcd32(token);
    case GET64:
        return ReadPcd64(token);
    default:
        return ReadPcdBool(token);
    }
}

void WritePcdFields(UINT8* nvs, const RowList<PcdRow>& list) {
    for (UINTN r = 0; r < list.Count; ++r) {
        const PcdRow& row = list.Rows[r];
        UINTN width = PcdWidth(row.Member);
        UINTN destination = row.Destination;
        for (UINTN token = row.FirstToken; token <= row.LastToken; ++token, destination += width) {
            WriteWidth(nvs, destination, width, ReadPcd(row.Member, token));
        }
        NoteWrite(&row, nvs, row.Destination, (row.LastToken - row.FirstToken + 1u) * width);
    }
}

void ApplyGatedCopies(UINT8* nvs, const GatedCopies& step, const RecordImages& records) {
    if (!GateHolds(step.Also, records)) {
        return;
    }
    if (GateHolds(step.When, records)) {
        ApplyCopies(nvs, step.Copies, records);
        NoteCopies(nvs, step.Copies, records);
        return;
    }
    if (step.ClearOtherwise) {
        for (const CopyRow& row : step.Copies) {
            SetBytes(nvs + row.First, 0, row.Bytes());
            NoteWrite(&step, nvs, row.First, row.Bytes());
        }
    }
}

void ApplySelect(UINT8* nvs, const SelectRow& row, const RecordImages& records) {
    if (!GateHolds(row.Also, records)) {
        return;
    }
    const Choice& choice = SelectsThen(row, records) ? row.Then : row.Else;
    WriteWidth(nvs, row.Destination, row.Width, ChoiceValue(choice, row.Width, records));
    NoteWrite(&choice, nvs, row.Destination, row.Width);
}

void ApplyPacked(UINT8* nvs, const PackedRow& row, const RecordImages& records) {
    UINT32 old = static_cast<UINT32>(ReadWidth(nvs, row.Destination, row.Width));
    WriteWidth(nvs, row.Destination, row.Width, PackedValue(row, records, old));
    if (NotesKept()) {
        for (const PackedPart& part : row.Parts) {
            NoteGate(&part, PartValue(part, records), true);
        }
    }
    NoteWrite(&row, nvs, row.Destination, row.Width);
}

void FillRootPorts(UINT8* nvs, const RootPortRow& row, const RecordImages& records) {
    // The count is asked again before each port, as the chipset layer expects.
    for (UINTN i = 0; i < row.Room; ++i) {
        UINTN count = GetRootPortCount();
        NoteGate(&row, count, i < count, false, row.Destination + i);
        if (i >= count) {
            return;
        }
        Write8(nvs, row.Destination + i, Read8(records.Of[row.Source], row.SourceOffset + i));
        NoteWrite(&row, nvs, row.Destination + i, 1);
    }
}

void MmioDwords(UINT8* nvs, const MmioDwordsRow& row) {
    UINT32 address = ReadPcd32(row.AddressToken);
    UINT16 enable = ReadPcd16(row.EnableToken);
    NoteGate(&row, enable, enable != 0);
    if (enable != 0) {
        Write32(nvs, row.First, Hardware().ReadMmio32(address));
        Write32(nvs, row.Second, Hardware().ReadMmio32(UINT64{address} + row.SecondOffset));
        NoteWrite(&row, nvs, row.First, 4);
        NoteWrite(&row, nvs, row.Second, 4);
    }
}

void PcdPair(UINT8* nvs, const PcdPairRow& row) {
    UINT8 first = ReadPcd8(row.FirstToken);
    NoteGate(&row, first, first != 0);
    if (first != 0) {
        Write8(nvs, row.First, ReadPcd8(row.FirstToken));
        Write8(nvs, row.Second, ReadPcd8(row.SecondToken));
        NoteWrite(&row, nvs, row.First, 1);
        NoteWrite(&row, nvs, row.Second, 1);
    }
}

} // namespace

void nvs::ApplyFillStep(UINT8* Nvs, const FillStep& Step, const RecordImages& Records) {
    switch (Step.Kind) {
    case StepKind::Copies:
        ApplyGatedCopies(Nvs, *Step.Copies, Records);
        break;
    case StepKind::Select:
        ApplySelect(Nvs, *Step.Select, Records);
        break;
    case StepKind::Packed:
        ApplyPacked(Nvs, *Step.Packed, Records);
        break;
    case StepKind::RootPorts:
        FillRootPorts(Nvs, *Step.RootPorts, Records);
        break;
    case StepKind::DeviceBlocks:
        if (GateHolds(*Step.Blocks, Records)) {
            FillNvsDeviceBlocks(Nvs, Records.Of[SC]);
        }
        break;
    case StepKind::GuidFields:
        FillNvsGuidFields(Nvs, Records.Of[CC]);
        break;
    case StepKind::Values:
        WriteValues(Nvs, *Step.Values);
        NoteValues(Nvs, *Step.Values);
        break;
    case StepKind::PcdFields:
        WritePcdFields(Nvs, *Step.PcdFields);
        break;
    case StepKind::MmioDwords:
        MmioDwords(Nvs, *Step.Mmio);
        break;
    case StepKind::PcdPair:
        PcdPair(Nvs, *Step.PcdPair);
        break;
    default: // the platform fills' own kinds, which their walk runs
        break;
    }
}

void FillNvsFromConfiguration(UINT8* Nvs, const UINT8* SystemConfig, const UINT8* NorthConfig,
                              const UINT8* CpuConfig, const UINT8* ChipsetConfig,
                              const UINT8* ZoConfig) {
    // Rows pick a record by its position here, so the order must match the source indexes. Record
    // gates on the two null entries fail.
    const RecordImages records = {
        {SystemConfig, NorthConfig, CpuConfig, ChipsetConfig, ZoConfig, nullptr, nullptr}};
    // List order matters: a later step overwrites an earlier one, and a packed step builds on the
    // bytes already in place.
    for (const FillStep& step : CONFIGURATION_FILL_STEPS) {
        ApplyFillStep(Nvs, step, records);
    }
}
