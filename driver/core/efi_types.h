// UEFI 2.10 / PI 1.8 base types, status codes and constants used by the driver.
// Written from the public standards; only <stdint.h> and <stddef.h> are used.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int32_t INT32;
typedef uint64_t UINTN; // x86-64 only
typedef uint8_t BOOLEAN;
typedef char16_t CHAR16;
typedef UINTN EFI_STATUS;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef void* EFI_HANDLE;
typedef void* EFI_EVENT;

// UEFI 2.10, 2.3.1: a 128-bit GUID in its standard memory layout.
struct EFI_GUID {
    UINT32 Data1;
    UINT16 Data2;
    UINT16 Data3;
    UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

inline bool SameGuid(const EFI_GUID& a, const EFI_GUID& b) {
    const UINT8* x = reinterpret_cast<const UINT8*>(&a);
    const UINT8* y = reinterpret_cast<const UINT8*>(&b);
    for (int i = 0; i < 16; ++i) {
        if (x[i] != y[i]) {
            return false;
        }
    }
    return true;
}

// UEFI 2.10, Appendix D: status codes. Errors have the top bit set.
constexpr EFI_STATUS EFI_ERROR_BIT = 0x8000000000000000ull;
constexpr bool EFI_ERROR(EFI_STATUS status) {
    return (status & EFI_ERROR_BIT) != 0;
}

constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = EFI_ERROR_BIT | 1;
constexpr EFI_STATUS EFI_INVALID_PARAMETER = EFI_ERROR_BIT | 2;
constexpr EFI_STATUS EFI_UNSUPPORTED = EFI_ERROR_BIT | 3;
constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = EFI_ERROR_BIT | 4;
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EFI_ERROR_BIT | 5;
constexpr EFI_STATUS EFI_NOT_READY = EFI_ERROR_BIT | 6;
constexpr EFI_STATUS EFI_DEVICE_ERROR = EFI_ERROR_BIT | 7;
constexpr EFI_STATUS EFI_WRITE_PROTECTED = EFI_ERROR_BIT | 8;
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EFI_ERROR_BIT | 9;
constexpr EFI_STATUS EFI_NOT_FOUND = EFI_ERROR_BIT | 14;
constexpr EFI_STATUS EFI_ACCESS_DENIED = EFI_ERROR_BIT | 15;
constexpr EFI_STATUS EFI_TIMEOUT = EFI_ERROR_BIT | 18;
constexpr EFI_STATUS EFI_ABORTED = EFI_ERROR_BIT | 21;
constexpr EFI_STATUS EFI_WARN_UNKNOWN_GLYPH = 1; // a warning: not an error

// UEFI 2.10, 7.2: memory allocation.
enum EFI_ALLOCATE_TYPE : UINT32 { AllocateAnyPages, AllocateMaxAddress, AllocateAddress };
enum EFI_MEMORY_TYPE : UINT32 {
    EfiReservedMemoryType,
    EfiLoaderCode,
    EfiLoaderData,
    EfiBootServicesCode,
    EfiBootServicesData,
    EfiRuntimeServicesCode,
    EfiRuntimeServicesData,
    EfiConventionalMemory,
    EfiUnusableMemory,
    EfiACPIReclaimMemory,
    EfiACPIMemoryNVS,
    EfiMemoryMappedIO,
    EfiMemoryMappedIOPortSpace,
    EfiPalCode,
    EfiPersistentMemory,
};
constexpr UINTN EFI_PAGE_SIZE = 4096;

// UEFI 2.10, 7.3: protocol handler services.
enum EFI_LOCATE_SEARCH_TYPE : UINT32 { AllHandles, ByRegisterNotify, ByProtocol };

// UEFI 2.10, 7.1: events and task priority levels.
constexpr EFI_TPL TPL_APPLICATION = 4;
constexpr EFI_TPL TPL_CALLBACK = 8;
constexpr EFI_TPL TPL_NOTIFY = 16;
constexpr UINT32 EVT_TIMER = 0x80000000u;
constexpr UINT32 EVT_NOTIFY_WAIT = 0x00000100u;
constexpr UINT32 EVT_NOTIFY_SIGNAL = 0x00000200u;
typedef void (*EFI_EVENT_NOTIFY)(EFI_EVENT Event, void* Context);

// UEFI 2.10, 8.2: variable attributes.
constexpr UINT32 EFI_VARIABLE_NON_VOLATILE = 0x1;
constexpr UINT32 EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x2;
constexpr UINT32 EFI_VARIABLE_RUNTIME_ACCESS = 0x4;

// PI 1.8 vol. 3, 2.1.4.1 and 3.2.5: firmware file and section types.
typedef UINT8 EFI_FV_FILETYPE;
typedef UINT32 EFI_FV_FILE_ATTRIBUTES;
typedef UINT8 EFI_SECTION_TYPE;
constexpr EFI_SECTION_TYPE EFI_SECTION_RAW = 0x19;

// PI 1.8 vol. 3, 5.3: HOB header; vol. 3, 5.5: GUID extension HOB.
constexpr UINT16 EFI_HOB_TYPE_GUID_EXTENSION = 0x0004;
constexpr UINT16 EFI_HOB_TYPE_END_OF_HOB_LIST = 0xFFFF;
constexpr UINTN EFI_HOB_TYPE = 0;                // u16
constexpr UINTN EFI_HOB_LENGTH = 2;              // u16, the whole HOB in bytes
constexpr UINTN EFI_HOB_GENERIC_HEADER_SIZE = 8; // u16 type, u16 length, u32 reserved
constexpr UINTN EFI_HOB_GUID_OFFSET = 8;
constexpr UINTN EFI_HOB_GUID_DATA_OFFSET = 24;

// PI 1.8 vol. 2, 13.4: EFI_PROCESSOR_INFORMATION (24 bytes, packed layout of the standard).
struct EFI_CPU_PHYSICAL_LOCATION {
    UINT32 Package;
    UINT32 Core;
    UINT32 Thread;
};
struct EFI_PROCESSOR_INFORMATION {
    UINT64 ProcessorId;
    UINT32 StatusFlag;
    EFI_CPU_PHYSICAL_LOCATION Location;
};
static_assert(sizeof(EFI_PROCESSOR_INFORMATION) == 24);
constexpr UINT32 PROCESSOR_AS_BSP_BIT = 0x1;
constexpr UINT32 PROCESSOR_ENABLED_BIT = 0x2;
constexpr UINT32 PROCESSOR_HEALTH_STATUS_BIT = 0x4;

// PI 1.8 vol. 5, 8.2 / UEFI 2.10, 13.4: I/O widths of CPU IO2 and PCI I/O.
enum EFI_IO_WIDTH : UINT32 {
    EfiIoWidthUint8 = 0,
    EfiIoWidthUint16 = 1,
    EfiIoWidthUint32 = 2,
    EfiIoWidthUint64 = 3,
};

// ACPI table versions of the PI ACPI SDT / UEFI ACPI Table protocols.
typedef UINT32 EFI_ACPI_TABLE_VERSION;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_NONE = 1u << 0;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_1_0B = 1u << 1;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_2_0 = 1u << 2;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_3_0 = 1u << 3;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_4_0 = 1u << 4;
constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_5_0 = 1u << 5;

// The system table and service tables are opaque to the driver: only the binding reads them.
struct EFI_SYSTEM_TABLE;
struct EFI_BOOT_SERVICES;
struct EFI_RUNTIME_SERVICES;
