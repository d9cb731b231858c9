// The per-device blocks of the NVS area: four slot blocks and four named blocks, each a fixed
// layout repeated at a fixed stride in both SystemConfig and the area.
#include "driver/core/bytes.h"
#include "driver/nvs/global_nvs_area.h"
#include "driver/nvs/nvs_field_tables.h"
#include "driver/nvs/nvs_notes.h"

using namespace nvs;

namespace {

// clang-format off
constexpr CopyRow PREFIX[] = {Run(0x431, 0x439, SC, 0x5F, 0x67)};

// Offsets relative to the two blocks.
constexpr CopyRow SLOT_BLOCK[] = {
    Run(0, 3, SC, 0, 3),
    Field(4, SC, 4, U16),
    Field(26, SC, 6),
};
constexpr CopyRow NAMED_BLOCK[] = {
    Field(0, SC, 0x00),
    Field(10, SC, 0x13),
    Run(27, 28, SC, 0x34, 0x35),
    Run(29, 52, SC, 0x36, 0x4D, U16),
    Run(53, 64, SC, 0x4E, 0x59),
    Field(66, SC, 0x5B),
    Run(68, 70, SC, 0x5C, 0x5E),
    Run(71, 72, SC, 0x68, 0x69),
    Field(77, SC, 0x63, U32),
    Field(81, SC, 0x67),
};
// clang-format on
static_assert(CopyRowsFit(PREFIX, GLOBAL_NVS_AREA_SIZE));
static_assert(CopyRowsFit(SLOT_BLOCK, SLOT_BLOCK_SIZE, SLOT_BLOCK_SIZE));
static_assert(CopyRowsFit(NAMED_BLOCK, NAMED_BLOCK_NVS_SIZE, NAMED_BLOCK_SOURCE_SIZE));
static_assert(NAMED_EXTENSION_NVS + NAMED_EXTENSION_SIZE * BLOCK_COUNT == 0x70B);
static_assert(NAMED_BLOCK_NVS + NAMED_BLOCK_NVS_SIZE * BLOCK_COUNT == 0x5EE);
// SystemConfig is read at these fixed places without a check of its own: they lie inside it.
static_assert(SLOT_BLOCK_SOURCE + SLOT_BLOCK_SIZE * BLOCK_COUNT <= SYSTEM_CONFIG_SIZE);
static_assert(SLOT_EXTENSION_SOURCE + SLOT_EXTENSION_SOURCE_SIZE * BLOCK_COUNT <=
              SYSTEM_CONFIG_SIZE);
static_assert(NAMED_BLOCK_SOURCE + NAMED_BLOCK_SOURCE_SIZE * BLOCK_COUNT <= SYSTEM_CONFIG_SIZE);
static_assert(NAMED_EXTENSION_SOURCE + NAMED_EXTENSION_SIZE * BLOCK_COUNT <= SYSTEM_CONFIG_SIZE);
static_assert(SLOT_COUNT_OFFSET < SLOT_BLOCK_SIZE &&
              SLOT_ARRAY_SOURCE + SLOTS_PER_BLOCK * SLOT_ARRAYS <= SLOT_BLOCK_SIZE);
constexpr bool NamesInsideTheirBlock() {
    for (const BlockName& name : BLOCK_NAMES) {
        if (name.SourceOffset + name.SourceBytes > NAMED_BLOCK_SOURCE_SIZE ||
            name.SourceBytes > NAME_SCRATCH_BYTES) {
            return false;
        }
    }
    return true;
}
static_assert(NamesInsideTheirBlock());

} // namespace

const RowList<CopyRow> nvs::BLOCK_PREFIX_COPIES = RowsOf(PREFIX);
const RowList<CopyRow> nvs::SLOT_BLOCK_COPIES = RowsOf(SLOT_BLOCK);
const RowList<CopyRow> nvs::NAMED_BLOCK_COPIES = RowsOf(NAMED_BLOCK);

namespace {

void FillSlotBlock(UINT8* nvs, const UINT8* sc, UINTN k) {
    UINT8* block = nvs + SLOT_BLOCK_NVS + SLOT_BLOCK_SIZE * k;
    const UINT8* source = sc + SLOT_BLOCK_SOURCE + SLOT_BLOCK_SIZE * k;
    UINT8* extension = nvs + SLOT_EXTENSION_NVS + SLOT_EXTENSION_NVS_SIZE * k;

    Write8(extension, 0, 1);
    ApplyCopies(block, SLOT_BLOCK_COPIES, RecordImages{{source}});
    CopyBytes(extension + 1, sc + SLOT_EXTENSION_SOURCE + SLOT_EXTENSION_SOURCE_SIZE * k,
              SLOT_EXTENSION_SOURCE_SIZE);
    NoteCopies(nvs, SLOT_BLOCK_COPIES, RecordImages{{source}},
               SLOT_BLOCK_NVS + SLOT_BLOCK_SIZE * k);
    NoteWrite(&SLOT_EXTENSION_NVS, nvs, SLOT_EXTENSION_NVS + SLOT_EXTENSION_NVS_SIZE * k,
              SLOT_EXTENSION_NVS_SIZE);

    UINT8 slotCount = Read8(source, SLOT_COUNT_OFFSET);
    for (UINTN i = 0; i < SLOTS_PER_BLOCK; ++i) {
        NoteGate(&SLOT_COUNT_OFFSET, slotCount, i < slotCount, false,
                 SLOT_BLOCK_NVS + SLOT_BLOCK_SIZE * k + SLOT_ARRAY_NVS + i);
        for (UINTN a = 0; a < SLOT_ARRAYS; ++a) {
            UINTN place = SLOTS_PER_BLOCK * a + i;
            UINT8 value = i < slotCount ? Read8(source, SLOT_ARRAY_SOURCE + place) : EMPTY_SLOT[a];
            Write8(block, SLOT_ARRAY_NVS + place, value);
            // A used slot's byte is named by where it came from, an unused one's by its constant.
            NoteWrite(i < slotCount ? static_cast<const void*>(&SLOT_ARRAY_SOURCE) : &EMPTY_SLOT[a],
                      nvs, SLOT_BLOCK_NVS + SLOT_BLOCK_SIZE * k + SLOT_ARRAY_NVS + place, 1);
        }
    }
}

void FillNamedBlock(UINT8* nvs, const UINT8* sc, UINTN k) {
    UINT8* block = nvs + NAMED_BLOCK_NVS + NAMED_BLOCK_NVS_SIZE * k;
    const UINT8* source = sc + NAMED_BLOCK_SOURCE + NAMED_BLOCK_SOURCE_SIZE * k;

    ApplyCopies(block, NAMED_BLOCK_COPIES, RecordImages{{source}});
    Write8(block, NAMED_MARKER, 1);
    Write8(block, NAMED_INDEX, static_cast<UINT8>(k));
    CopyBytes(nvs + NAMED_EXTENSION_NVS + NAMED_EXTENSION_SIZE * k,
              sc + NAMED_EXTENSION_SOURCE + NAMED_EXTENSION_SIZE * k, NAMED_EXTENSION_SIZE);
    UINTN at = NAMED_BLOCK_NVS + NAMED_BLOCK_NVS_SIZE * k;
    NoteCopies(nvs, NAMED_BLOCK_COPIES, RecordImages{{source}}, at);
    NoteWrite(&NAMED_MARKER, nvs, at + NAMED_MARKER, 1);
    NoteWrite(&NAMED_INDEX, nvs, at + NAMED_INDEX, 1);
    NoteWrite(&NAMED_EXTENSION_NVS, nvs, NAMED_EXTENSION_NVS + NAMED_EXTENSION_SIZE * k,
              NAMED_EXTENSION_SIZE);

    for (const BlockName& name : BLOCK_NAMES) {
        // A whole scratch buffer, zeroed, so that the conversion never reads past the bytes
        // copied. A name that does not fit leaves its place as it was.
        CHAR16 scratch[NAME_SCRATCH_BYTES / sizeof(CHAR16)];
        SetBytes(scratch, 0, sizeof(scratch));
        CopyBytes(scratch, source + name.SourceOffset, name.SourceBytes);
        EFI_STATUS converted = ConvertChar16ToAscii(scratch, block + name.Offset, name.DestMax);
        if (NotesKept()) {
            UINTN length = 0;
            while (length < NAME_SCRATCH_BYTES / sizeof(CHAR16) && scratch[length] != 0) {
                ++length;
            }
            NoteGate(&name, length, !EFI_ERROR(converted), false, at + name.Offset);
            if (!EFI_ERROR(converted)) {
                NoteWrite(&name, nvs, at + name.Offset, name.DestMax);
            }
        }
    }
}

} // namespace

void FillNvsDeviceBlocks(UINT8* Nvs, const UINT8* SystemConfig) {
    ApplyCopies(Nvs, BLOCK_PREFIX_COPIES, RecordImages{{SystemConfig}});
    NoteCopies(Nvs, BLOCK_PREFIX_COPIES, RecordImages{{SystemConfig}});
    for (UINTN k = 0; k < BLOCK_COUNT; ++k) {
        FillSlotBlock(Nvs, SystemConfig, k);
    }
    for (UINTN k = 0; k < BLOCK_COUNT; ++k) {
        FillNamedBlock(Nvs, SystemConfig, k);
    }
}
