// The FACS hardware signature (ACPI 6.5, 5.2.10): a CRC-32 over the configuration dword 0 of
// every readable PCI function and the DSDT address, so the OS sees a change of either.
#include "driver/acpi/acpi_state.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/core/efi_guids.h"
#include "driver/core/firmware_memory.h"
#include "driver/events/end_of_dxe.h"

namespace {

constexpr UINTN SIGNATURE_ENTRY_SIZE = 4;
constexpr UINTN FACS_MIN_LENGTH = FACS_HARDWARE_SIGNATURE + 4;

// Entries in order: the readable functions' dwords, then the DSDT entry, then one zero entry for
// each function that could not be read. Returns how many functions were read.
UINTN CollectPciIds(EFI_HANDLE* handles, UINTN count, UINT8* entries) {
    UINTN read = 0;
    for (UINTN i = 0; i < count; ++i) {
        void* pciIo = nullptr;
        if (EFI_ERROR(Firmware().HandleProtocol(handles[i], &EFI_PCI_IO_PROTOCOL_GUID, &pciIo)) ||
            pciIo == nullptr) {
            continue;
        }
        UINT32 ids = 0;
        if (EFI_ERROR(Firmware().PciIoConfigRead(pciIo, EfiIoWidthUint32, 0, 1, &ids))) {
            continue;
        }
        Write32(entries, read * SIGNATURE_ENTRY_SIZE, ids);
        ++read;
    }
    return read;
}

// The DSDT address the signature covers: the low half of X_DSDT, or the 32-bit DSDT field of a
// FADT too short to hold X_DSDT (ACPI 1.0 FADTs end before it). False when neither fits.
bool SignedDsdtAddress(ByteView fadt, UINT32* address) {
    *address = fadt.Holds(FADT_X_DSDT, 8) ? fadt.Read32(FADT_X_DSDT) : fadt.Read32(FADT_DSDT);
    return fadt.Holds(FADT_DSDT, 4);
}

// The FACS Hardware Signature field, or an empty view. FIRMWARE_CTRL names the FACS; when it is 0
// (or the FADT too short for it) the FACS may sit above 4 GiB, named only by X_FIRMWARE_CTRL
// (ACPI 6.5, 5.2.9). Without either, or when the address holds no FACS, there is nowhere to write.
MutableByteView FacsHardwareSignature(ByteView fadt) {
    UINT64 address = fadt.Read32(FADT_FIRMWARE_CTRL);
    if (address == 0) {
        address = fadt.Read64(FADT_X_FIRMWARE_CTRL);
    }
    if (address == 0) {
        return {};
    }
    MutableByteView facs = MapPhysical(address, FACS_MIN_LENGTH);
    if (facs.Read32(ACPI_HEADER_SIGNATURE) != FourCc("FACS") ||
        facs.Read32(FACS_LENGTH) < FACS_MIN_LENGTH) {
        return {};
    }
    return facs.Sub(FACS_HARDWARE_SIGNATURE, 4);
}

FacsSignatureOutcome SignFacs(ByteView fadt, UINT8* entries, UINTN entryCount, UINTN read) {
    UINT32 dsdt = 0;
    if (!SignedDsdtAddress(fadt, &dsdt)) {
        return FacsSignatureOutcome::NoDsdtAddress;
    }
    MutableByteView signature = FacsHardwareSignature(fadt);
    if (signature.Length() == 0) {
        return FacsSignatureOutcome::NoFacs;
    }
    Write32(entries, read * SIGNATURE_ENTRY_SIZE, dsdt);
    UINT32 crc = 0;
    // A failed CRC leaves the old signature rather than writing a value that means nothing.
    if (EFI_ERROR(Firmware().CalculateCrc32(entries, entryCount * SIGNATURE_ENTRY_SIZE, &crc))) {
        return FacsSignatureOutcome::CrcFailed;
    }
    signature.Write32(0, crc);
    return FacsSignatureOutcome::Written;
}

} // namespace

void ComputeHardwareSignature() {
    FacsSignatureOutcome& outcome = Acpi().FacsSignature;
    outcome = FacsSignatureOutcome::NoPciIoHandles;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (EFI_ERROR(Firmware().LocateHandleBuffer(ByProtocol, &EFI_PCI_IO_PROTOCOL_GUID, nullptr,
                                                &count, &handles)) ||
        handles == nullptr) {
        return;
    }
    UINT8* entries = nullptr;
    UINTN entryCount = count + 1;
    void* pool = nullptr;
    if (count < static_cast<UINTN>(-1) / SIGNATURE_ENTRY_SIZE &&
        !EFI_ERROR(Firmware().AllocatePool(EfiBootServicesData, entryCount * SIGNATURE_ENTRY_SIZE,
                                           &pool))) {
        entries = static_cast<UINT8*>(pool);
    }
    outcome = FacsSignatureOutcome::NoBuffer;
    if (entries != nullptr) {
        SetBytes(entries, 0, entryCount * SIGNATURE_ENTRY_SIZE);
        UINTN read = CollectPciIds(handles, count, entries);
        MutableByteView fadt;
        UINTN key = 0;
        EFI_STATUS status = GetFadtCopy(&fadt, &key);
        outcome = FacsSignatureOutcome::NoFadt;
        if (!EFI_ERROR(status) && fadt.Data() != nullptr) {
            outcome = SignFacs(fadt, entries, entryCount, read);
        }
        // The copy and both buffers belong to this handler and are not needed afterwards.
        if (fadt.Data() != nullptr) {
            Firmware().FreePool(fadt.Data());
        }
        Firmware().FreePool(entries);
    }
    Firmware().FreePool(handles);
}
