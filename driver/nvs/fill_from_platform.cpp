// The NVS fields that describe the running platform: processors, the platform information
// record, the embedded controller, the Super-I/O chip, PCI bytes, PCD values and one GPIO pad.
//
// Records that may be missing:
// - Without a platform information HOB the record pointer stays null and start-up goes on:
//   every field taken from the record (NVS[0x290], [0x6F], [0x70], [0x4B], [0x50], [0x668]) is
//   left as it was, and the embedded controller, whose presence the record tells, is not asked.
// - Without the PCD protocol every field that a token gives or gates (the PCD rows, NVS[0x384],
//   [0x6BE], [0x6C2], [0x21F], [0x3FF], [0x404], [0x40E]) is left as it was, and the GPIO pad
//   that a token enables is not touched. The constants NVS[0x25] and NVS[0x21E] are written.
// - Without the CPU IO2 protocol the Super-I/O probe is not made: its fields keep the values
//   written just before it.
#include "driver/chipset/chipset_identity.h"
#include "driver/chipset/embedded_controller.h"
#include "driver/chipset/gpio_pads.h"
#include "driver/core/bytes.h"
#include "driver/core/driver_state.h"
#include "driver/core/firmware_services.h"
#include "driver/core/pcd_access.h"
#include "driver/core/platform_hardware.h"
#include "driver/core/platform_info.h"
#include "driver/nvs/global_nvs_area.h"
#include "driver/nvs/nvs_field_tables.h"
#include "driver/nvs/nvs_notes.h"

using namespace nvs;

namespace {

// clang-format off
constexpr CopyRow PLATFORM_INFO_FIELDS[] = {
    Field(0x290, PLATFORM_INFO, 0x03),
    Field(0x6F, PLATFORM_INFO, 0x01),
    Field(0x70, PLATFORM_INFO, 0x06),
    Field(0x4B, PLATFORM_INFO, PLATFORM_INFO_OEM_TABLE_ID_SUFFIX),
};
constexpr CopyRow PLATFORM_INFO_LATE_FIELDS[] = {
    Field(0x50, PLATFORM_INFO, PLATFORM_INFO_EC_PRESENT),
    Field(0x668, PLATFORM_INFO, 0xDA),
};
} // namespace

// clang-format off
constexpr PlatformSourceRow nvs::PROCESSOR_COUNT_FIELD =
    {0x27, U8,  PlatformSource::EnabledProcessors,  0xFF,    ALWAYS};
constexpr PlatformSourceRow nvs::EMBEDDED_CONTROLLER_FIELD =
    {0x40, U8,  PlatformSource::EcDataByte,         0x01,    RecordIs(PLATFORM_INFO, PLATFORM_INFO_EC_PRESENT, 1)};
constexpr PlatformSourceRow nvs::PROCESSOR_SIGNATURE_FIELD =
    {0x61, U32, PlatformSource::ProcessorSignature, 0xFFFFF, ALWAYS};
constexpr PciSeriesByteRow nvs::PCI_SERIES_BYTE_FIELD =
    // NVS  device  register H, other  mask H, other  when
    {0x2B2, 23,     {0x96, 0x93},      {0xFF, 0x0F},  RecordIs(SC, SYSTEM_CONFIG_LOW_POWER_S0_IDLE, 1)};
// clang-format on

namespace {

// clang-format off
// Written before the HOB list is looked for, so they hold even without one.
constexpr ValueRow BEFORE_HOB_CONSTANTS[] = {
    Value(0x3A, U8, 0), Value(0x3F, U8, 0),
};
// Written after the processor signature.
constexpr ValueRow AFTER_SIGNATURE_CONSTANTS[] = {
    Value(0x26, U8, 1),
};
constexpr ValueRow EARLY_CONSTANTS[] = {
    Value(0x0F, U8, 1), Value(0x1E, U8, 0), Value(0x1F, U8, 100), Value(0x22, U8, 84),
    Value(0x35, U8, 1), Value(0x36, U8, 0), Value(0x49, U8, 0),
};
constexpr ValueRow LATE_CONSTANTS[] = {
    Value(0x38, U8, 0), Value(0x39, U8, 0),
    Value(0x100, U16, 0x164E), Value(0x102, U16, 0x4E), Value(0x104, U16, 0x680),
    Each(0x30, 0x34, U8, 0),
};

// clang-format off
constexpr SuperIoRow SUPER_IO_ROWS[] = {
    // NVS value  when the probe finds
    {0x30, 1,    SuperIoChip::First},
    {0x31, 1,    SuperIoChip::First},
    {0x32, 1,    SuperIoChip::First},
    {0x38, 1,    SuperIoChip::Second},
    {0x35, 1,    SuperIoChip::Second},
    {0x36, 0,    SuperIoChip::Second},
};
// clang-format on

// The PCD part of the late fill, in the order it runs.
constexpr SelectRow PCD_GATED_FIELDS[] = {
    // NVS  width also    when               or when then           else
    {0x384, U8, ALWAYS, PcdIsTrue(0x139), ALWAYS, CONSTANT_ZERO, {SC, 0x28C}},
    {0x21F, U8, ALWAYS, PcdIsTrue(0x13C), ALWAYS, CONSTANT_ZERO, {SC, 0x2B8}},
    {0x40E, U8, ALWAYS, PcdIsTrue(0x130), ALWAYS, {SC, 0x453}, CONSTANT_ZERO},
};
static_assert(SelectRowsFit(PCD_GATED_FIELDS));
// NVS[0x6BE] and NVS[0x6C2]: the dwords at the address token 0xCF holds and 12 bytes above it.
constexpr MmioDwordsRow MMIO_DWORDS = {0xCF, 0xD0, 0x6BE, 0x6C2, 12};
constexpr PcdPairRow OPTIONAL_PAIR = {0x11E, 0x11F, 0x3FF, 0x404};
constexpr ValueRow AFTER_PCD_TABLE[] = {Value(0x25, U8, 14)};
constexpr ValueRow AFTER_21F[] = {Value(0x21E, U8, 1)};
constexpr RowList<ValueRow> AFTER_PCD_TABLE_ROWS = RowsOf(AFTER_PCD_TABLE);
constexpr RowList<ValueRow> AFTER_21F_ROWS = RowsOf(AFTER_21F);

constexpr FillStep PCD_STEPS[] = {
    {StepKind::Select, FillStage::PlatformLate, {.Select = &PCD_GATED_FIELDS[0]}},
    {StepKind::MmioDwords, FillStage::PlatformLate, {.Mmio = &MMIO_DWORDS}},
    {StepKind::PcdFields, FillStage::PlatformLate, {.PcdFields = &NVS_PCD_FIELDS}},
    {StepKind::Values, FillStage::PlatformLate, {.Values = &AFTER_PCD_TABLE_ROWS}},
    {StepKind::Select, FillStage::PlatformLate, {.Select = &PCD_GATED_FIELDS[1]}},
    {StepKind::Values, FillStage::PlatformLate, {.Values = &AFTER_21F_ROWS}},
    {StepKind::PcdPair, FillStage::PlatformLate, {.PcdPair = &OPTIONAL_PAIR}},
    {StepKind::Select, FillStage::PlatformLate, {.Select = &PCD_GATED_FIELDS[2]}},
};

constexpr RowList<ValueRow> BEFORE_HOB_ROWS = RowsOf(BEFORE_HOB_CONSTANTS);
constexpr RowList<ValueRow> EARLY_ROWS = RowsOf(EARLY_CONSTANTS);
constexpr RowList<ValueRow> AFTER_SIGNATURE_ROWS = RowsOf(AFTER_SIGNATURE_CONSTANTS);
constexpr RowList<ValueRow> LATE_ROWS = RowsOf(LATE_CONSTANTS);
constexpr GatedCopies PLATFORM_INFO_COPIES = {ALWAYS, ALWAYS, RowsOf(PLATFORM_INFO_FIELDS), false};
constexpr GatedCopies PLATFORM_INFO_LATE_COPIES = {ALWAYS, ALWAYS,
                                                   RowsOf(PLATFORM_INFO_LATE_FIELDS), false};
constexpr RowList<SuperIoRow> SUPER_IO_FIELDS = RowsOf(SUPER_IO_ROWS);
constexpr RowList<FillStep> PCD_STEP_ROWS = RowsOf(PCD_STEPS);

// The early fill: the processor count and two constants, then, once the HOB list is there, the
// record's fields, the embedded controller and the processor signature.
constexpr FillStep EARLY_STEPS[] = {
    {StepKind::PlatformSource, FillStage::PlatformEarly, {.Source = &PROCESSOR_COUNT_FIELD}},
    {StepKind::Values, FillStage::PlatformEarly, {.Values = &BEFORE_HOB_ROWS}},
    {StepKind::LocateRecord, FillStage::PlatformEarly, {.None = nullptr}},
    {StepKind::Copies, FillStage::PlatformEarly, {.Copies = &PLATFORM_INFO_COPIES}},
    {StepKind::Values, FillStage::PlatformEarly, {.Values = &EARLY_ROWS}},
    {StepKind::PlatformSource, FillStage::PlatformEarly, {.Source = &EMBEDDED_CONTROLLER_FIELD}},
    {StepKind::PlatformSource, FillStage::PlatformEarly, {.Source = &PROCESSOR_SIGNATURE_FIELD}},
    {StepKind::Values, FillStage::PlatformEarly, {.Values = &AFTER_SIGNATURE_ROWS}},
    {StepKind::Copies, FillStage::PlatformEarly, {.Copies = &PLATFORM_INFO_LATE_COPIES}},
};
// The late fill: its constants, the Super-I/O probe, the PCI byte and the PCD part.
constexpr FillStep LATE_STEPS[] = {
    {StepKind::Values, FillStage::PlatformLate, {.Values = &LATE_ROWS}},
    {StepKind::SuperIoProbe, FillStage::PlatformLate, {.SuperIo = &SUPER_IO_FIELDS}},
    {StepKind::PciSeriesByte, FillStage::PlatformLate, {.Pci = &PCI_SERIES_BYTE_FIELD}},
    {StepKind::PcdSteps, FillStage::PlatformLate, {.Steps = &PCD_STEP_ROWS}},
};
// clang-format on
static_assert(CopyRowsFit(PLATFORM_INFO_FIELDS, GLOBAL_NVS_AREA_SIZE));
static_assert(CopyRowsFit(PLATFORM_INFO_LATE_FIELDS, GLOBAL_NVS_AREA_SIZE));

} // namespace

const RowList<FillStep> nvs::PCD_FILL_STEPS = PCD_STEP_ROWS;
const RowList<FillStep> nvs::PLATFORM_EARLY_STEPS = RowsOf(EARLY_STEPS);
const RowList<FillStep> nvs::PLATFORM_LATE_STEPS = RowsOf(LATE_STEPS);

namespace {

constexpr UINTN PCD_DRIVE_BOARD_PAD = 0x13A;
constexpr GpioPadId BOARD_PAD = 0x02000015; // LP, group 0, pad 21

// One byte through CPU IO2; the same buffer carries the byte written and the byte read, and
// the statuses are not examined (a failed read leaves the buffer as it was).
void SuperIoWrite(void* cpuIo, UINT16 port, UINT8* buffer) {
    Firmware().CpuIoWrite(cpuIo, EfiIoWidthUint8, port, 1, buffer);
}
void SuperIoRead(void* cpuIo, UINT16 port, UINT8* buffer) {
    Firmware().CpuIoRead(cpuIo, EfiIoWidthUint8, port, 1, buffer);
}

// The chip the probe finds; the accesses run in this order and stop as soon as it is known.
SuperIoChip FindSuperIoChip(void* cpuIo) {
    constexpr SuperIoProbe probe = SUPER_IO_PROBE;
    UINT8 buffer = probe.ChipIdRegister;
    SuperIoWrite(cpuIo, probe.IndexPort, &buffer);
    SuperIoRead(cpuIo, probe.DataPort, &buffer);
    NoteGate(&SUPER_IO_PROBE.DataPort, buffer, true);
    if (buffer == probe.FirstChipId) {
        return SuperIoChip::First;
    }
    SuperIoRead(cpuIo, probe.IndexPort, &buffer);
    NoteGate(&SUPER_IO_PROBE.NoChip, buffer, true);
    if (buffer == probe.NoChip) {
        return SuperIoChip::None;
    }
    buffer = probe.ChipIdRegister;
    SuperIoWrite(cpuIo, probe.IndexPort, &buffer);
    SuperIoRead(cpuIo, probe.DataPort, &buffer);
    NoteGate(&SUPER_IO_PROBE.DataPort, buffer, true);
    for (UINT8 id : probe.SecondChipIds) {
        if (buffer == id) {
            return SuperIoChip::Second;
        }
    }
    return SuperIoChip::None;
}

void ProbeSuperIo(UINT8* nvs, const FillStep& step) {
    void* cpuIo = Driver().CpuIo2;
    NoteGate(&step, 0, cpuIo != nullptr);
    if (cpuIo == nullptr) {
        return;
    }
    SuperIoChip chip = FindSuperIoChip(cpuIo);
    NoteGate(&SUPER_IO_PROBE, static_cast<UINT64>(chip), chip != SuperIoChip::None, false);
    for (const SuperIoRow& row : *step.SuperIo) {
        if (row.When == chip) {
            Write8(nvs, row.Destination, row.Value);
            NoteWrite(&row, nvs, row.Destination, 1);
        }
    }
}

// The only hardware write of the NVS fill: drive the board's pad high when the firmware owns it.
void DriveBoardPadHigh() {
    if (!ReadPcdBool(PCD_DRIVE_BOARD_PAD) || !IsGpioPadValid(BOARD_PAD)) {
        return;
    }
    UINT32 owner = 0;
    if (!EFI_ERROR(GetGpioPadOwnership(BOARD_PAD, &owner)) && owner == 0) {
        SetGpioPadOutputHigh(BOARD_PAD);
    }
}

} // namespace

void nvs::ApplyPciSeriesByte(UINT8* Nvs, const PciSeriesByteRow& Row, const RecordImages& Records) {
    if (!GateHolds(Row.When, Records)) {
        return;
    }
    UINT16 vendor = Hardware().ReadPciConfig16(0, Row.Device, 0, PCI_VENDOR_ID);
    NoteGate(&Row.Device, vendor, vendor != PCI_ABSENT);
    if (vendor == PCI_ABSENT) {
        return;
    }
    UINT32 series = GetChipsetSeries();
    UINTN other = series == CHIPSET_SERIES_H ? 0 : 1;
    NoteGate(&Row, series, other == 0);
    UINT8 value = Hardware().ReadPciConfig8(0, Row.Device, 0, Row.Register[other]);
    NoteGate(&Row.Register[other], value, true);
    Write8(Nvs, Row.Destination, value & Row.Mask[other]);
    NoteWrite(&Row.Register[other], Nvs, Row.Destination, 1);
}

void nvs::ApplyPlatformSource(UINT8* Nvs, const PlatformSourceRow& Row,
                              const PlatformReadings& Readings, const RecordImages& Records) {
    if (!GateHolds(Row.When, Records)) {
        return;
    }
    UINT32 value = Row.Reads == PlatformSource::EnabledProcessors
                       ? static_cast<UINT32>(Readings.EnabledProcessors)
                       : Readings.ProcessorSignature;
    if (Row.Reads == PlatformSource::EcDataByte) {
        UINT8 size = 1;
        UINT8 buffer = 0;
        EcRequest(EC_REQUEST_DATA_BYTE, &size, &buffer); // status not examined: 0 on failure
        value = buffer;
    }
    NoteGate(&Row, value, true);
    WriteWidth(Nvs, Row.Destination, Row.Width, value & Row.Mask);
    NoteWrite(&Row, Nvs, Row.Destination, Row.Width);
}

namespace {

// The steps in order; without a HOB list the walk ends at LocateRecord with the lookup's status.
// The walk is unrolled at compile time, step by step, so that the image holds the calls each step
// makes and not the lists: the tools read the lists, the firmware runs what they say.
template <const FillStep* Steps, UINTN Count, UINTN I = 0>
[[gnu::always_inline]] inline EFI_STATUS
RunPlatformSteps(UINT8* nvs, const PlatformReadings& readings, RecordImages& records) {
    if constexpr (I == Count) {
        return EFI_SUCCESS;
    } else {
        constexpr const FillStep& step = Steps[I];
        if constexpr (step.Kind == StepKind::PlatformSource) {
            ApplyPlatformSource(nvs, *step.Source, readings, records);
        } else if constexpr (step.Kind == StepKind::LocateRecord) {
            // A list without the record leaves it null, and the fill goes on without it.
            EFI_STATUS status = LocatePlatformInfo(&Driver().PlatformInfo);
            NoteGate(&step, status, !EFI_ERROR(status) && Driver().PlatformInfo != nullptr,
                     EFI_ERROR(status));
            if (EFI_ERROR(status)) {
                return status;
            }
            // The record's whole extent, checked once: every row that reads it lies inside (the
            // row tables' checks prove it at compile time).
            records.Of[PLATFORM_INFO] = PlatformInfoRecord().At(0, PLATFORM_INFO_SIZE);
        } else if constexpr (step.Kind == StepKind::Values) {
            WriteValues(nvs, *step.Values);
            NoteValues(nvs, *step.Values);
        } else if constexpr (step.Kind == StepKind::Copies) {
            // The platform fills' copies have no gate: a missing record's rows are passed over.
            static_assert(step.Copies->Also.Reads == Probe::Always &&
                          step.Copies->When.Reads == Probe::Always);
            ApplyCopies(nvs, step.Copies->Copies, records);
            NoteCopies(nvs, step.Copies->Copies, records);
        } else if constexpr (step.Kind == StepKind::SuperIoProbe) {
            ProbeSuperIo(nvs, step);
        } else if constexpr (step.Kind == StepKind::PciSeriesByte) {
            ApplyPciSeriesByte(nvs, *step.Pci, records);
        } else {
            static_assert(step.Kind == StepKind::PcdSteps);
            bool pcd = GetPcdProtocol() != nullptr;
            NoteGate(&step, 0, pcd);
            for (const FillStep& inner : *step.Steps) {
                if (pcd || inner.Kind == StepKind::Values) {
                    ApplyFillStep(nvs, inner, records);
                }
            }
            if (pcd) {
                DriveBoardPadHigh();
            }
        }
        return RunPlatformSteps<Steps, Count, I + 1>(nvs, readings, records);
    }
}

} // namespace

EFI_STATUS FillNvsFromPlatformEarly(UINT8* Nvs, UINTN NumberOfEnabledProcessors,
                                    UINT32 ProcessorSignature) {
    RecordImages sources = {};
    return RunPlatformSteps<EARLY_STEPS, RowsOf(EARLY_STEPS).Count>(
        Nvs, {NumberOfEnabledProcessors, ProcessorSignature}, sources);
}

void FillNvsFromPlatformLate(UINT8* Nvs, const UINT8* SystemConfig) {
    RecordImages records = {};
    records.Of[SC] = SystemConfig;
    RunPlatformSteps<LATE_STEPS, RowsOf(LATE_STEPS).Count>(Nvs, {0, 0}, records);
}
