// The UEFI system table, boot services and runtime services tables, member by member in the
// order of UEFI 2.10, 4.3 to 4.5. Members the binding does not call are still declared at their
// places so that the offsets of the ones it calls are right; their signatures are kept plain
// (UefiUnusedMember) where the binding has no use for them.
#pragma once

#include <stddef.h>

#include "driver/core/efi_types.h"

// Firmware calls on x86-64 use the Microsoft x64 calling convention (UEFI 2.10, 2.3.4). On the
// x86_64-unknown-windows target that is already the default; on a host build it is explicit.
#define EFIAPI __attribute__((ms_abi))

// A table slot the binding never calls.
typedef void(EFIAPI* UefiUnusedMember)(void);

// UEFI 2.10, 7.1: the notification function as the firmware calls it.
typedef void(EFIAPI* UEFI_EVENT_NOTIFY)(EFI_EVENT Event, void* Context);

// UEFI 2.10, 4.2.
struct EFI_TABLE_HEADER {
    UINT64 Signature;
    UINT32 Revision;
    UINT32 HeaderSize;
    UINT32 CRC32;
    UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

constexpr UINT64 EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249ull;     // "IBI SYST"
constexpr UINT64 EFI_BOOT_SERVICES_SIGNATURE = 0x56524553544f4f42ull;    // "BOOTSERV"
constexpr UINT64 EFI_RUNTIME_SERVICES_SIGNATURE = 0x56524553544e5552ull; // "RUNTSERV"

// UEFI 2.10, 4.6.
struct EFI_CONFIGURATION_TABLE {
    EFI_GUID VendorGuid;
    void* VendorTable;
};
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 24);

// UEFI 2.10, 4.5.
struct EFI_RUNTIME_SERVICES {
    EFI_TABLE_HEADER Hdr;
    // Time services
    UefiUnusedMember GetTime;
    UefiUnusedMember SetTime;
    UefiUnusedMember GetWakeupTime;
    UefiUnusedMember SetWakeupTime;
    // Virtual memory services
    UefiUnusedMember SetVirtualAddressMap;
    UefiUnusedMember ConvertPointer;
    // Variable services
    EFI_STATUS(EFIAPI* GetVariable)
    (const CHAR16* VariableName, const EFI_GUID* VendorGuid, UINT32* Attributes, UINTN* DataSize,
     void* Data);
    UefiUnusedMember GetNextVariableName;
    EFI_STATUS(EFIAPI* SetVariable)
    (const CHAR16* VariableName, const EFI_GUID* VendorGuid, UINT32 Attributes, UINTN DataSize,
     const void* Data);
    // Miscellaneous services
    UefiUnusedMember GetNextHighMonotonicCount;
    UefiUnusedMember ResetSystem;
    // Capsule services (UEFI 2.0 and later)
    UefiUnusedMember UpdateCapsule;
    UefiUnusedMember QueryCapsuleCapabilities;
    // Miscellaneous (UEFI 2.0 and later)
    UefiUnusedMember QueryVariableInfo;
};
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 0x48);
static_assert(offsetof(EFI_RUNTIME_SERVICES, SetVariable) == 0x58);
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 0x88);

// UEFI 2.10, 7.2: one entry of GetMemoryMap's array. The firmware's descriptor size may be larger
// than this record; entries are DescriptorSize apart.
struct EFI_MEMORY_DESCRIPTOR {
    UINT32 Type;
    EFI_PHYSICAL_ADDRESS PhysicalStart;
    UINT64 VirtualStart;
    UINT64 NumberOfPages;
    UINT64 Attribute;
};
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40);

// UEFI 2.10, 4.4.
struct EFI_BOOT_SERVICES {
    EFI_TABLE_HEADER Hdr;
    // Task priority services
    UefiUnusedMember RaiseTPL;
    UefiUnusedMember RestoreTPL;
    // Memory services
    EFI_STATUS(EFIAPI* AllocatePages)
    (EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages, EFI_PHYSICAL_ADDRESS* Memory);
    UefiUnusedMember FreePages;
    EFI_STATUS(EFIAPI* GetMemoryMap)
    (UINTN* MemoryMapSize, EFI_MEMORY_DESCRIPTOR* MemoryMap, UINTN* MapKey, UINTN* DescriptorSize,
     UINT32* DescriptorVersion);
    EFI_STATUS(EFIAPI* AllocatePool)(EFI_MEMORY_TYPE PoolType, UINTN Size, void** Buffer);
    EFI_STATUS(EFIAPI* FreePool)(void* Buffer);
    // Event and timer services
    UefiUnusedMember CreateEvent;
    UefiUnusedMember SetTimer;
    UefiUnusedMember WaitForEvent;
    EFI_STATUS(EFIAPI* SignalEvent)(EFI_EVENT Event);
    EFI_STATUS(EFIAPI* CloseEvent)(EFI_EVENT Event);
    UefiUnusedMember CheckEvent;
    // Protocol handler services
    // InterfaceType: EFI_NATIVE_INTERFACE (0) is the only one.
    EFI_STATUS(EFIAPI* InstallProtocolInterface)
    (EFI_HANDLE* Handle, const EFI_GUID* Protocol, UINT32 InterfaceType, void* Interface);
    UefiUnusedMember ReinstallProtocolInterface;
    EFI_STATUS(EFIAPI* UninstallProtocolInterface)
    (EFI_HANDLE Handle, const EFI_GUID* Protocol, void* Interface);
    EFI_STATUS(EFIAPI* HandleProtocol)
    (EFI_HANDLE Handle, const EFI_GUID* Protocol, void** Interface);
    void* Reserved;
    UefiUnusedMember RegisterProtocolNotify;
    UefiUnusedMember LocateHandle;
    UefiUnusedMember LocateDevicePath;
    UefiUnusedMember InstallConfigurationTable;
    // Image services
    UefiUnusedMember LoadImage;
    UefiUnusedMember StartImage;
    UefiUnusedMember Exit;
    UefiUnusedMember UnloadImage;
    UefiUnusedMember ExitBootServices;
    // Miscellaneous services
    UefiUnusedMember GetNextMonotonicCount;
    UefiUnusedMember Stall;
    UefiUnusedMember SetWatchdogTimer;
    // Driver support services (EFI 1.1 and later)
    UefiUnusedMember ConnectController;
    UefiUnusedMember DisconnectController;
    // Open and close protocol services (EFI 1.1 and later)
    UefiUnusedMember OpenProtocol;
    UefiUnusedMember CloseProtocol;
    UefiUnusedMember OpenProtocolInformation;
    // Library services (EFI 1.1 and later)
    UefiUnusedMember ProtocolsPerHandle;
    EFI_STATUS(EFIAPI* LocateHandleBuffer)
    (EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID* Protocol, void* SearchKey, UINTN* NoHandles,
     EFI_HANDLE** Buffer);
    EFI_STATUS(EFIAPI* LocateProtocol)
    (const EFI_GUID* Protocol, void* Registration, void** Interface);
    // Variadic: GUID/interface pairs ended by a null GUID.
    EFI_STATUS(EFIAPI* InstallMultipleProtocolInterfaces)(EFI_HANDLE* Handle, ...);
    UefiUnusedMember UninstallMultipleProtocolInterfaces;
    // 32-bit CRC services (EFI 1.1 and later)
    EFI_STATUS(EFIAPI* CalculateCrc32)(const void* Data, UINTN DataSize, UINT32* Crc32);
    // Miscellaneous services (EFI 1.1 and later)
    UefiUnusedMember CopyMem;
    UefiUnusedMember SetMem;
    // UEFI 2.0 and later
    EFI_STATUS(EFIAPI* CreateEventEx)
    (UINT32 Type, EFI_TPL NotifyTpl, UEFI_EVENT_NOTIFY NotifyFunction, const void* NotifyContext,
     const EFI_GUID* EventGroup, EFI_EVENT* Event);
};
static_assert(offsetof(EFI_BOOT_SERVICES, AllocatePages) == 0x28);
static_assert(offsetof(EFI_BOOT_SERVICES, GetMemoryMap) == 0x38);
static_assert(offsetof(EFI_BOOT_SERVICES, AllocatePool) == 0x40);
static_assert(offsetof(EFI_BOOT_SERVICES, FreePool) == 0x48);
static_assert(offsetof(EFI_BOOT_SERVICES, SignalEvent) == 0x68);
static_assert(offsetof(EFI_BOOT_SERVICES, CloseEvent) == 0x70);
static_assert(offsetof(EFI_BOOT_SERVICES, InstallProtocolInterface) == 0x80);
static_assert(offsetof(EFI_BOOT_SERVICES, UninstallProtocolInterface) == 0x90);
static_assert(offsetof(EFI_BOOT_SERVICES, HandleProtocol) == 0x98);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateHandleBuffer) == 0x138);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 0x140);
static_assert(offsetof(EFI_BOOT_SERVICES, InstallMultipleProtocolInterfaces) == 0x148);
static_assert(offsetof(EFI_BOOT_SERVICES, CalculateCrc32) == 0x158);
static_assert(offsetof(EFI_BOOT_SERVICES, CreateEventEx) == 0x170);
static_assert(sizeof(EFI_BOOT_SERVICES) == 0x178);

// UEFI 2.10, 4.3.
struct EFI_SYSTEM_TABLE {
    EFI_TABLE_HEADER Hdr;
    CHAR16* FirmwareVendor;
    UINT32 FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    void* ConIn;
    EFI_HANDLE ConsoleOutHandle;
    void* ConOut;
    EFI_HANDLE StandardErrorHandle;
    void* StdErr;
    EFI_RUNTIME_SERVICES* RuntimeServices;
    EFI_BOOT_SERVICES* BootServices;
    UINTN NumberOfTableEntries;
    EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
static_assert(offsetof(EFI_SYSTEM_TABLE, RuntimeServices) == 0x58);
static_assert(offsetof(EFI_SYSTEM_TABLE, BootServices) == 0x60);
static_assert(offsetof(EFI_SYSTEM_TABLE, NumberOfTableEntries) == 0x68);
static_assert(offsetof(EFI_SYSTEM_TABLE, ConfigurationTable) == 0x70);
static_assert(sizeof(EFI_SYSTEM_TABLE) == 0x78);

// PI 1.8 vol. 2, 7.2: the DXE services table, found in the configuration table under
// DXE_SERVICES_TABLE_GUID. Only the dispatcher services are called.
inline constexpr EFI_GUID DXE_SERVICES_TABLE_GUID = {
    0x05ad34ba, 0x6f02, 0x4214, {0x95, 0x2e, 0x4d, 0xa0, 0x39, 0x8e, 0x2b, 0xb9}};
constexpr UINT64 DXE_SERVICES_SIGNATURE = 0x565245535f455844ull; // "DXE_SERV"

struct DXE_SERVICES {
    EFI_TABLE_HEADER Hdr;
    // Global coherency domain services
    UefiUnusedMember AddMemorySpace;
    UefiUnusedMember AllocateMemorySpace;
    UefiUnusedMember FreeMemorySpace;
    UefiUnusedMember RemoveMemorySpace;
    UefiUnusedMember GetMemorySpaceDescriptor;
    UefiUnusedMember SetMemorySpaceAttributes;
    UefiUnusedMember GetMemorySpaceMap;
    UefiUnusedMember AddIoSpace;
    UefiUnusedMember AllocateIoSpace;
    UefiUnusedMember FreeIoSpace;
    UefiUnusedMember RemoveIoSpace;
    UefiUnusedMember GetIoSpaceDescriptor;
    UefiUnusedMember GetIoSpaceMap;
    // Dispatcher services
    EFI_STATUS(EFIAPI* Dispatch)(void);
    UefiUnusedMember Schedule;
    UefiUnusedMember Trust;
    // Service to process a single firmware volume found in a capsule
    EFI_STATUS(EFIAPI* ProcessFirmwareVolume)
    (const void* FirmwareVolumeHeader, UINTN Size, EFI_HANDLE* FirmwareVolumeHandle);
    // Extensions to global coherency domain services
    UefiUnusedMember SetMemorySpaceCapabilities;
};
static_assert(offsetof(DXE_SERVICES, Dispatch) == 0x80);
static_assert(offsetof(DXE_SERVICES, ProcessFirmwareVolume) == 0x98);
static_assert(sizeof(DXE_SERVICES) == 0xA8);
