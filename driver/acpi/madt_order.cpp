// The MADT's processor order: the boot processor first, then the other processors of its package,
// all first threads by ascending core, then all second threads, and so on.
//
// Both arrays hold MAX_ORDERED_PROCESSORS entries. On a platform with more processors only the
// first MAX_ORDERED_PROCESSORS in MP-services order are taken into the order, and the MADT's
// Local APIC structures beyond the list are marked not present; nothing is written past the
// arrays. The boot processor is found by its own information even when its index lies beyond.
#include "driver/acpi/acpi_state.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/core/driver_state.h"
#include "driver/core/firmware_services.h"

namespace {

constexpr UINT8 NOT_PRESENT_APIC_ID = 0xFF;

UINTN Smaller(UINTN a, UINTN b) {
    return a < b ? a : b;
}

} // namespace

EFI_STATUS BuildProcessorOrder(void* MpServices, UINTN NumberOfProcessors) {
    AcpiState& acpi = Acpi();
    UINTN bootIndex = 0;
    Firmware().MpWhoAmI(MpServices, &bootIndex);

    void* buffer = nullptr;
    if (EFI_ERROR(Firmware().AllocatePool(EfiBootServicesData, sizeof(EFI_PROCESSOR_INFORMATION),
                                          &buffer)) ||
        buffer == nullptr) {
        return EFI_OUT_OF_RESOURCES;
    }
    auto* info = static_cast<EFI_PROCESSOR_INFORMATION*>(buffer);

    UINTN tableCount = Smaller(NumberOfProcessors, MAX_ORDERED_PROCESSORS);
    UINT8 maxThread = 0;
    UINT8 maxCore = 0;
    for (UINTN i = 0; i < NumberOfProcessors; ++i) {
        if (i >= tableCount && i != bootIndex) {
            continue;
        }
        // A failed call leaves the buffer zeroed: the entry reads as a disabled processor with
        // APIC id 0 at package, core and thread 0.
        SetBytes(info, 0, sizeof(*info));
        Firmware().MpGetProcessorInfo(MpServices, i, info);
        ProcessorEntry entry = {};
        entry.ApicId = static_cast<UINT8>(info->ProcessorId);
        entry.Enabled = (info->StatusFlag & PROCESSOR_ENABLED_BIT) != 0 ? 1 : 0;
        entry.Package = static_cast<UINT8>(info->Location.Package);
        entry.Core = static_cast<UINT8>(info->Location.Core);
        entry.Thread = static_cast<UINT8>(info->Location.Thread);
        if (i == bootIndex) {
            acpi.BootApicId = entry.ApicId;
            acpi.BootPackage = entry.Package;
        }
        if (i < tableCount) {
            acpi.ProcessorTable[i] = entry;
            maxThread = entry.Thread > maxThread ? entry.Thread : maxThread;
            maxCore = entry.Core > maxCore ? entry.Core : maxCore;
        }
    }

    acpi.OrderedProcessorList[0] = {acpi.BootPackage, acpi.BootApicId, 1};
    UINTN next = 1;
    for (UINTN thread = 0; thread <= maxThread; ++thread) {
        for (UINTN core = 0; core <= maxCore && next < MAX_ORDERED_PROCESSORS; ++core) {
            for (UINTN i = 0; i < tableCount; ++i) {
                const ProcessorEntry& entry = acpi.ProcessorTable[i];
                if (entry.Package == acpi.BootPackage && entry.Thread == thread &&
                    entry.Core == core && entry.ApicId != acpi.BootApicId) {
                    acpi.OrderedProcessorList[next++] = {acpi.BootPackage, entry.ApicId,
                                                         entry.Enabled};
                    break;
                }
            }
        }
    }
    Firmware().FreePool(buffer);
    return EFI_SUCCESS;
}

void RewriteMadtLocalApics(MutableByteView Madt, UINTN NumberOfProcessors) {
    const AcpiState& acpi = Acpi();
    UINTN listed = Smaller(NumberOfProcessors, MAX_ORDERED_PROCESSORS);
    UINTN k = 0;
    // A structure of Length 0 or one that runs past the table ends the walk.
    UINTN structureLength = 0;
    for (UINTN offset = MADT_FIRST_STRUCTURE;
         (structureLength = MadtStructureLength(Madt, offset)) != 0; offset += structureLength) {
        // A Local APIC structure too short for its fields is malformed: left alone, not counted.
        // Its fields are written through the one check of its extent.
        UINT8* entry = structureLength >= MADT_LOCAL_APIC_LENGTH
                           ? Madt.At(offset, MADT_LOCAL_APIC_LENGTH)
                           : nullptr;
        if (entry != nullptr && entry[MADT_STRUCTURE_TYPE] == MADT_PROCESSOR_LOCAL_APIC) {
            Write8(entry, MADT_LOCAL_APIC_PROCESSOR_UID, static_cast<UINT8>(k + 1));
            if (k < listed) {
                Write8(entry, MADT_LOCAL_APIC_ID, acpi.OrderedProcessorList[k].ApicId);
                Write32(entry, MADT_LOCAL_APIC_FLAGS, acpi.OrderedProcessorList[k].Flags);
            } else {
                Write8(entry, MADT_LOCAL_APIC_ID, NOT_PRESENT_APIC_ID);
                Write32(entry, MADT_LOCAL_APIC_FLAGS, 0);
            }
            ++k;
        }
    }
}
