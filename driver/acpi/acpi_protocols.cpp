// The ACPI SDT and ACPI Table protocols, located once and cached, and the pool copy of the first
// installed FADT.
#include <emmintrin.h>

#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "driver/core/driver_state.h"
#include "driver/core/efi_guids.h"
#include "driver/core/firmware_services.h"

void LocateAcpiProtocols() {
    AcpiState& acpi = Module().Acpi;
    if (EFI_ERROR(
            Firmware().LocateProtocol(&EFI_ACPI_SDT_PROTOCOL_GUID, nullptr, &acpi.SdtProtocol))) {
        acpi.SdtProtocol = nullptr;
    }
    if (EFI_ERROR(Firmware().LocateProtocol(&EFI_ACPI_TABLE_PROTOCOL_GUID, nullptr,
                                            &acpi.TableProtocol))) {
        acpi.TableProtocol = nullptr;
    }
}

UINT8* MapAcpiTable(EFI_PHYSICAL_ADDRESS Address) {
    // The header first: its Length says how much more to map. A Length below the header size
    // cannot describe a table, so such a table is treated as not there.
    const void* header = Firmware().PhysToPtr(Address, ACPI_HEADER_SIZE);
    if (header == nullptr) {
        return nullptr;
    }
    UINT32 length = Read32(header, ACPI_HEADER_LENGTH);
    if (length < ACPI_HEADER_SIZE) {
        return nullptr;
    }
    return static_cast<UINT8*>(Firmware().PhysToPtr(Address, length));
}

EFI_STATUS GetFadtCopy(UINT8** Copy, UINTN* TableKey) {
    *Copy = nullptr;
    AcpiState& acpi = Module().Acpi;
    if (acpi.SdtProtocol == nullptr) {
        LocateAcpiProtocols();
    }
    if (acpi.SdtProtocol == nullptr) {
        return EFI_NOT_READY;
    }
    for (UINTN index = 0; index < ACPI_TABLE_INDEX_LIMIT; ++index) {
        EFI_PHYSICAL_ADDRESS address = 0;
        EFI_ACPI_TABLE_VERSION version = 0;
        EFI_STATUS status =
            Firmware().AcpiGetTable(acpi.SdtProtocol, index, &address, &version, TableKey);
        if (status == EFI_NOT_FOUND) {
            return status;
        }
        if (EFI_ERROR(status)) {
            // Any other error would repeat for every index: stop rather than walk forever.
            return status;
        }
        const UINT8* table = MapAcpiTable(address);
        if (table == nullptr || Read32(table, ACPI_HEADER_SIGNATURE) != FourCc("FACP")) {
            continue;
        }
        UINTN length = Read32(table, ACPI_HEADER_LENGTH);
        void* buffer = nullptr;
        if (EFI_ERROR(Firmware().AllocatePool(EfiBootServicesData, length, &buffer))) {
            buffer = nullptr;
        }
        if (buffer != nullptr) {
            CopyBytes(buffer, table, length);
        }
        *Copy = static_cast<UINT8*>(buffer);
        return status;
    }
    return EFI_NOT_FOUND; // a service that never ends its list holds no FADT we can reach
}

namespace {

// The sum modulo 256 of Length bytes. The DSDT runs to hundreds of KiB, so the bytes are added 16
// at a time in SSE2 byte lanes (each lane also modulo 256, which is all the checksum needs), on
// 16-byte aligned loads once the head is done.
UINT8 ByteSum(const UINT8* bytes, UINTN length) {
    UINT8 head = 0;
    UINTN i = 0;
    for (; i < length && (reinterpret_cast<UINTN>(bytes + i) & 15) != 0; ++i) {
        head = static_cast<UINT8>(head + bytes[i]);
    }
    const __m128i* at = reinterpret_cast<const __m128i*>(bytes + i);
    const __m128i* end = at + (length - i) / 16;
    // Each 16 bytes is one add from memory, into two running sums taken in turn, so the adds
    // do not all wait on each other; a step takes 512 bytes, so the loop count comes seldom.
    __m128i lanes0 = _mm_setzero_si128();
    __m128i lanes1 = _mm_setzero_si128();
    for (const __m128i* stop = at + (end - at) / 32 * 32; at != stop; at += 32) {
#pragma GCC unroll 16
        for (UINTN k = 0; k < 32; k += 2) {
            lanes0 = _mm_add_epi8(lanes0, _mm_load_si128(at + k));
            lanes1 = _mm_add_epi8(lanes1, _mm_load_si128(at + k + 1));
        }
    }
    for (; at < end; ++at) {
        lanes0 = _mm_add_epi8(lanes0, _mm_load_si128(at));
    }
    lanes0 = _mm_add_epi8(lanes0, lanes1);
    i = static_cast<UINTN>(reinterpret_cast<const UINT8*>(at) - bytes);
    // Sum of the 16 lanes: two partial sums of eight each.
    __m128i halves = _mm_sad_epu8(lanes0, _mm_setzero_si128());
    UINT8 sum = static_cast<UINT8>(head + _mm_cvtsi128_si32(halves) +
                                   _mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
    for (; i < length; ++i) {
        sum = static_cast<UINT8>(sum + bytes[i]);
    }
    return sum;
}

} // namespace

void SetAcpiChecksum(UINT8* Table, UINTN Length) {
    Write8(Table, ACPI_HEADER_CHECKSUM, 0);
    Write8(Table, ACPI_HEADER_CHECKSUM, static_cast<UINT8>(0x100 - ByteSum(Table, Length)));
}
