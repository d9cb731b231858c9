// Every storage-file table passes through here before installation: the platform's header
// identity, the version mask that decides installation, and the change its signature calls for.
#include "driver/acpi/acpi_tables.h"
#include "driver/chipset/chipset_identity.h"
#include "driver/config/chipset_config.h"
#include "driver/config/config_records.h"
#include "driver/core/driver_state.h"
#include "driver/core/efi_guids.h"
#include "driver/core/firmware_services.h"
#include "driver/core/platform_hardware.h"
#include "driver/core/platform_info.h"

namespace {

// CPUID leaf 1 EAX with processor type and stepping cleared: extended family, extended model,
// family and model.
constexpr UINT32 PROCESSOR_KEY_MASK = 0x0FFF0FF0;
constexpr UINT32 PROCESSOR_STEPPING_MASK = 0xF;

struct GenerationSignature {
    UINT32 Key;
    UINT8 FirstStepping; // second generation from this stepping ...
    UINT8 LastStepping;  // ... to this one, inclusive
};
// The processors of the second generation. The first two were built in both generations and
// tell them apart by stepping; the other two are second generation at every stepping.
constexpr GenerationSignature SECOND_GENERATION[] = {
    {0x000906E0, 4, 10},
    {0x000806E0, 4, 10},
    {0x000A0650, 0, 15},
    {0x000A0660, 0, 15},
};

constexpr char OEM_ID[7] = "VELDO ";
constexpr char CREATOR_ID[5] = "MSFT";
constexpr UINT8 OEM_ID_FORM_WITH_SUFFIX = 2;
constexpr UINT8 SUFFIX_MTQ_BOARD = 8;

// Header fields, written through the header's one check (PatchAcpiTable).
void WriteText(UINT8* header, UINTN offset, const char* text, UINTN fieldSize) {
    UINT8* field = header + offset;
    SetBytes(field, 0, fieldSize);
    for (UINTN i = 0; i < fieldSize && text[i] != '\0'; ++i) {
        field[i] = static_cast<UINT8>(text[i]);
    }
}

void WriteOemTableId(UINT8* header, bool secondGeneration) {
    char id[9] = {};
    const char* code = secondGeneration ? "PNR" : "DWT";
    for (UINTN i = 0; i < 3; ++i) {
        id[i] = code[i];
    }
    // Without the platform information record the form is unknown (it reads as 0): the bare
    // code is used.
    ByteView info = PlatformInfoRecord();
    if (info.Read8(PLATFORM_INFO_OEM_TABLE_ID_FORM) == OEM_ID_FORM_WITH_SUFFIX) {
        const char* suffix =
            info.Read8(PLATFORM_INFO_OEM_TABLE_ID_SUFFIX) == SUFFIX_MTQ_BOARD ? "-MTQ" : "-NVH";
        for (UINTN i = 0; i < 4; ++i) {
            id[3 + i] = suffix[i];
        }
    }
    WriteText(header, ACPI_HEADER_OEM_TABLE_ID, id, ACPI_OEM_TABLE_ID_SIZE);
}

void PatchHpetBase(MutableByteView table, TableDecision* decision) {
    UINT8 enabled = ByteView(Config().ChipsetConfig).Read8(CHIPSET_CONFIG_HPET_ENABLE);
    NoteDecisionInput(decision, DecisionInputKind::ChipsetConfig, CHIPSET_CONFIG_HPET_ENABLE,
                      enabled);
    if (enabled == 0) {
        DecideTable(decision, TableRule::HpetSwitch, EFI_ACPI_TABLE_VERSION_NONE);
        return;
    }
    DecideTable(decision, TableRule::HpetSwitch, ACPI_VERSIONS_1_0B_TO_3_0);
    if (!table.Holds(HPET_BASE_ADDRESS, GAS_SIZE)) {
        return; // no Base Address field to write
    }
    UINT8 config = 0;
    ReadSidebandBridgeByte(SIDEBAND_HPET_CONFIG, 1, &config);
    table.Write64(HPET_BASE_ADDRESS + GAS_ADDRESS, HPET_BASE_DEFAULT + (config & 3u) * 0x1000u);
}

} // namespace

bool IsSecondGeneration(UINT32 ProcessorSignature) {
    UINT32 key = ProcessorSignature & PROCESSOR_KEY_MASK;
    UINT32 stepping = ProcessorSignature & PROCESSOR_STEPPING_MASK;
    for (const GenerationSignature& signature : SECOND_GENERATION) {
        if (signature.Key == key && stepping >= signature.FirstStepping &&
            stepping <= signature.LastStepping) {
            return true;
        }
    }
    return false;
}

EFI_STATUS PatchAcpiTable(UINT8* Table, UINTN BufferSize, TableDecision* Decision) {
    *Decision = {};
    // A section that does not hold the whole table its header describes is neither patched nor
    // installed: installing Length bytes would read past the buffer. The storage DSDT is the
    // exception: it is never installed and only its signature is read, so four bytes are enough
    // to send it on to the installed DSDT's patch.
    // A field the section is too short for reads as 0.
    MutableByteView section(Table, BufferSize);
    UINT32 signature = section.Read32(ACPI_HEADER_SIGNATURE);
    bool storageDsdt = signature == FourCc("DSDT");
    MutableByteView table = WholeTable(section);
    if (table.Length() == 0 && !storageDsdt) {
        DecideTable(Decision, TableRule::NotWholeTable, EFI_ACPI_TABLE_VERSION_NONE);
        NoteDecisionInput(Decision, DecisionInputKind::TableLength, 0,
                          section.Read32(ACPI_HEADER_LENGTH));
        NoteDecisionInput(Decision, DecisionInputKind::SectionSize, 0, BufferSize);
        return EFI_SUCCESS;
    }

    bool secondGeneration = IsSecondGeneration(Hardware().ReadCpuid(1).Eax);

    // Null for the storage DSDT that is not whole, which keeps its identity anyway.
    UINT8* header = table.At(0, ACPI_HEADER_SIZE);
    bool keepsIdentity =
        header == nullptr || signature == FourCc("FACS") || signature == FourCc("DSDT");
    if (!keepsIdentity) {
        WriteText(header, ACPI_HEADER_OEM_ID, OEM_ID, ACPI_OEM_ID_SIZE);
    }
    if (!keepsIdentity && signature != FourCc("SSDT") && signature != FourCc("PSDT")) {
        WriteOemTableId(header, secondGeneration);
        WriteText(header, ACPI_HEADER_CREATOR_ID, CREATOR_ID, ACPI_CREATOR_ID_SIZE);
        Write32(header, ACPI_HEADER_CREATOR_REVISION, ACPI_CREATOR_REVISION);
    }

    void* mpServices = nullptr;
    UINTN numberOfProcessors = 1;
    UINTN numberOfEnabledProcessors = 0;
    if (EFI_ERROR(
            Firmware().LocateProtocol(&EFI_MP_SERVICES_PROTOCOL_GUID, nullptr, &mpServices))) {
        mpServices = nullptr;
    }
    if (mpServices != nullptr) {
        Firmware().MpGetNumberOfProcessors(mpServices, &numberOfProcessors,
                                           &numberOfEnabledProcessors);
    }

    DecideTable(Decision, TableRule::NoRule, ACPI_VERSIONS_1_0B_TO_3_0);
    if (signature == FourCc("APIC")) {
        // Without MP services there is nothing to order by: the MADT stays as stored.
        if (mpServices != nullptr) {
            BuildProcessorOrder(mpServices, numberOfProcessors);
            RewriteMadtLocalApics(table, numberOfProcessors);
        }
    } else if (signature == FourCc("DSDT")) {
        DecideTable(Decision, TableRule::StorageDsdt, EFI_ACPI_TABLE_VERSION_NONE);
        NoteDecisionInput(Decision, DecisionInputKind::DsdtPatch, 0,
                          static_cast<UINT64>(PatchInstalledDsdt()));
    } else if (signature == FourCc("PSDT")) {
        DecideTable(Decision, TableRule::Psdt, EFI_ACPI_TABLE_VERSION_1_0B);
    } else if (signature == FourCc("SSDT")) {
        SelectSsdt(table, Decision);
    } else if (signature == FourCc("HPET")) {
        PatchHpetBase(table, Decision);
    }
    return EFI_SUCCESS;
}
