// The protocols the driver calls, member by member in their standard order. Members the binding
// does not call keep their places as UefiUnusedMember.
#pragma once

#include <stddef.h>

#include "uefi/efi_tables.h"

// PI 1.8 vol. 2, 13.4. GetProcessorInfo of PI 1.7 and later may fill the extended location
// when bit 24 of the processor number asks for it; the full record is 48 bytes.
struct EFI_CPU_PHYSICAL_LOCATION2 {
    UINT32 Package;
    UINT32 Die;
    UINT32 Tile;
    UINT32 Module;
    UINT32 Core;
    UINT32 Thread;
};
struct UEFI_PROCESSOR_INFORMATION {
    UINT64 ProcessorId;
    UINT32 StatusFlag;
    EFI_CPU_PHYSICAL_LOCATION Location;
    EFI_CPU_PHYSICAL_LOCATION2 ExtendedInformation; // a union of one member in PI 1.8
};
static_assert(offsetof(UEFI_PROCESSOR_INFORMATION, ExtendedInformation) ==
              sizeof(EFI_PROCESSOR_INFORMATION));
static_assert(sizeof(UEFI_PROCESSOR_INFORMATION) == 48);

struct EFI_MP_SERVICES_PROTOCOL {
    EFI_STATUS(EFIAPI* GetNumberOfProcessors)
    (EFI_MP_SERVICES_PROTOCOL* This, UINTN* NumberOfProcessors, UINTN* NumberOfEnabledProcessors);
    EFI_STATUS(EFIAPI* GetProcessorInfo)
    (EFI_MP_SERVICES_PROTOCOL* This, UINTN ProcessorNumber,
     UEFI_PROCESSOR_INFORMATION* ProcessorInfoBuffer);
    UefiUnusedMember StartupAllAPs;
    UefiUnusedMember StartupThisAP;
    UefiUnusedMember SwitchBSP;
    UefiUnusedMember EnableDisableAP;
    EFI_STATUS(EFIAPI* WhoAmI)(EFI_MP_SERVICES_PROTOCOL* This, UINTN* ProcessorNumber);
};
static_assert(offsetof(EFI_MP_SERVICES_PROTOCOL, GetProcessorInfo) == 0x08);
static_assert(offsetof(EFI_MP_SERVICES_PROTOCOL, WhoAmI) == 0x30);

// The platform's PCD_PROTOCOL: values by token number in the default token space. Like the
// EFI_PCD_PROTOCOL of PI 1.8 vol. 3, its members take no This pointer. The member order is the
// one of the token-number protocol as published for DXE drivers: SetSku, then the Get members by
// size, then their token-space (Ex) forms, then the Set members, then the callbacks and the
// token enumeration.
struct PCD_PROTOCOL {
    UefiUnusedMember SetSku;
    UINT8(EFIAPI* Get8)(UINTN TokenNumber);
    UINT16(EFIAPI* Get16)(UINTN TokenNumber);
    UINT32(EFIAPI* Get32)(UINTN TokenNumber);
    UINT64(EFIAPI* Get64)(UINTN TokenNumber);
    UefiUnusedMember GetPtr;
    BOOLEAN(EFIAPI* GetBool)(UINTN TokenNumber);
    UefiUnusedMember GetSize;
    UefiUnusedMember Get8Ex;
    UefiUnusedMember Get16Ex;
    UefiUnusedMember Get32Ex;
    UefiUnusedMember Get64Ex;
    UefiUnusedMember GetPtrEx;
    UefiUnusedMember GetBoolEx;
    UefiUnusedMember GetSizeEx;
    UefiUnusedMember Set8;
    UefiUnusedMember Set16;
    UefiUnusedMember Set32;
    UefiUnusedMember Set64;
    UefiUnusedMember SetPtr;
    UefiUnusedMember SetBool;
    UefiUnusedMember Set8Ex;
    UefiUnusedMember Set16Ex;
    UefiUnusedMember Set32Ex;
    UefiUnusedMember Set64Ex;
    UefiUnusedMember SetPtrEx;
    UefiUnusedMember SetBoolEx;
    UefiUnusedMember CallbackOnSet;
    UefiUnusedMember CancelCallback;
    UefiUnusedMember GetNextToken;
    UefiUnusedMember GetNextTokenSpace;
};
static_assert(offsetof(PCD_PROTOCOL, Get8) == 0x08);
static_assert(offsetof(PCD_PROTOCOL, Get64) == 0x20);
static_assert(offsetof(PCD_PROTOCOL, GetBool) == 0x30);

// PI 1.8 vol. 5, 8.2.
struct EFI_CPU_IO2_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_CPU_IO_PROTOCOL_IO_MEM)(EFI_CPU_IO2_PROTOCOL* This,
                                                       EFI_IO_WIDTH Width, UINT64 Address,
                                                       UINTN Count, void* Buffer);
struct EFI_CPU_IO_PROTOCOL_ACCESS {
    EFI_CPU_IO_PROTOCOL_IO_MEM Read;
    EFI_CPU_IO_PROTOCOL_IO_MEM Write;
};
struct EFI_CPU_IO2_PROTOCOL {
    EFI_CPU_IO_PROTOCOL_ACCESS Mem;
    EFI_CPU_IO_PROTOCOL_ACCESS Io;
};
static_assert(offsetof(EFI_CPU_IO2_PROTOCOL, Io.Read) == 0x10);
static_assert(offsetof(EFI_CPU_IO2_PROTOCOL, Io.Write) == 0x18);

// PI 1.8 vol. 3, 3.4.1.
struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
    UefiUnusedMember GetVolumeAttributes;
    UefiUnusedMember SetVolumeAttributes;
    EFI_STATUS(EFIAPI* ReadFile)
    (EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* NameGuid, void** Buffer,
     UINTN* BufferSize, EFI_FV_FILETYPE* FoundType, EFI_FV_FILE_ATTRIBUTES* FileAttributes,
     UINT32* AuthenticationStatus);
    EFI_STATUS(EFIAPI* ReadSection)
    (EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* NameGuid, EFI_SECTION_TYPE SectionType,
     UINTN SectionInstance, void** Buffer, UINTN* BufferSize, UINT32* AuthenticationStatus);
    UefiUnusedMember WriteFile;
    UefiUnusedMember GetNextFile;
    UINT32 KeySize;
    EFI_HANDLE ParentHandle;
    UefiUnusedMember GetInfo;
    UefiUnusedMember SetInfo;
};
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadFile) == 0x10);
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadSection) == 0x18);
static_assert(offsetof(EFI_FIRMWARE_VOLUME2_PROTOCOL, ParentHandle) == 0x38);
static_assert(sizeof(EFI_FIRMWARE_VOLUME2_PROTOCOL) == 0x50);

// UEFI 2.10, 20.2.
struct EFI_ACPI_TABLE_PROTOCOL {
    EFI_STATUS(EFIAPI* InstallAcpiTable)
    (EFI_ACPI_TABLE_PROTOCOL* This, const void* AcpiTableBuffer, UINTN AcpiTableBufferSize,
     UINTN* TableKey);
    EFI_STATUS(EFIAPI* UninstallAcpiTable)(EFI_ACPI_TABLE_PROTOCOL* This, UINTN TableKey);
};
static_assert(offsetof(EFI_ACPI_TABLE_PROTOCOL, InstallAcpiTable) == 0x00);
static_assert(offsetof(EFI_ACPI_TABLE_PROTOCOL, UninstallAcpiTable) == 0x08);

// PI 1.8 vol. 5, 9.1. Its members take no This pointer; the table is handed out as a pointer to
// its header in the installed copy.
struct EFI_ACPI_SDT_HEADER;
struct EFI_ACPI_SDT_PROTOCOL {
    EFI_ACPI_TABLE_VERSION AcpiVersion;
    EFI_STATUS(EFIAPI* GetAcpiTable)
    (UINTN Index, EFI_ACPI_SDT_HEADER** Table, EFI_ACPI_TABLE_VERSION* Version, UINTN* TableKey);
    UefiUnusedMember RegisterNotify;
    UefiUnusedMember Open;
    UefiUnusedMember OpenSdt;
    UefiUnusedMember Close;
    UefiUnusedMember GetChild;
    UefiUnusedMember GetOption;
    UefiUnusedMember SetOption;
    UefiUnusedMember FindPath;
};
static_assert(offsetof(EFI_ACPI_SDT_PROTOCOL, GetAcpiTable) == 0x08);

// UEFI 2.10, 14.4.
struct EFI_PCI_IO_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_PCI_IO_PROTOCOL_CONFIG)(EFI_PCI_IO_PROTOCOL* This,
                                                       EFI_IO_WIDTH Width, UINT32 Offset,
                                                       UINTN Count, void* Buffer);
struct EFI_PCI_IO_PROTOCOL_ACCESS {
    UefiUnusedMember Read;
    UefiUnusedMember Write;
};
struct EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS {
    EFI_PCI_IO_PROTOCOL_CONFIG Read;
    EFI_PCI_IO_PROTOCOL_CONFIG Write;
};
struct EFI_PCI_IO_PROTOCOL {
    UefiUnusedMember PollMem;
    UefiUnusedMember PollIo;
    EFI_PCI_IO_PROTOCOL_ACCESS Mem;
    EFI_PCI_IO_PROTOCOL_ACCESS Io;
    EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
    UefiUnusedMember CopyMem;
    UefiUnusedMember Map;
    UefiUnusedMember Unmap;
    UefiUnusedMember AllocateBuffer;
    UefiUnusedMember FreeBuffer;
    UefiUnusedMember Flush;
    UefiUnusedMember GetLocation;
    UefiUnusedMember Attributes;
    UefiUnusedMember GetBarAttributes;
    UefiUnusedMember SetBarAttributes;
    UINT64 RomSize;
    void* RomImage;
};
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, Pci.Read) == 0x30);
static_assert(offsetof(EFI_PCI_IO_PROTOCOL, RomSize) == 0x90);
static_assert(sizeof(EFI_PCI_IO_PROTOCOL) == 0xA0);

// --- What a UEFI application uses beside the driver's protocols --------------------------------

// UEFI 2.10, 9.1.
inline constexpr EFI_GUID EFI_LOADED_IMAGE_PROTOCOL_GUID = {
    0x5b1b31a1, 0x9562, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
struct EFI_LOADED_IMAGE_PROTOCOL {
    UINT32 Revision;
    EFI_HANDLE ParentHandle;
    EFI_SYSTEM_TABLE* SystemTable;
    EFI_HANDLE DeviceHandle;
    void* FilePath;
    void* Reserved;
    UINT32 LoadOptionsSize;
    void* LoadOptions;
    void* ImageBase;
    UINT64 ImageSize;
    EFI_MEMORY_TYPE ImageCodeType;
    EFI_MEMORY_TYPE ImageDataType;
    UefiUnusedMember Unload;
};
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 0x18);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 0x30);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 0x38);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == 0x40);
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 0x60);

// UEFI 2.10, 12.4: text output; only OutputString is called.
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
    UefiUnusedMember Reset;
    EFI_STATUS(EFIAPI* OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, const CHAR16* String);
};
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString) == 0x08);

// UEFI 2.10, 13.4 and 13.5: the file system of a device and its files.
inline constexpr EFI_GUID EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID = {
    0x964e5b22, 0x6459, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};
constexpr UINT64 EFI_FILE_MODE_READ = 0x1;
constexpr UINT64 EFI_FILE_POSITION_END = 0xFFFFFFFFFFFFFFFFull; // SetPosition: the end of file

struct EFI_FILE_PROTOCOL {
    UINT64 Revision;
    EFI_STATUS(EFIAPI* Open)
    (EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle, const CHAR16* FileName,
     UINT64 OpenMode, UINT64 Attributes);
    EFI_STATUS(EFIAPI* Close)(EFI_FILE_PROTOCOL* This);
    UefiUnusedMember Delete;
    EFI_STATUS(EFIAPI* Read)(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, void* Buffer);
    UefiUnusedMember Write;
    EFI_STATUS(EFIAPI* GetPosition)(EFI_FILE_PROTOCOL* This, UINT64* Position);
    EFI_STATUS(EFIAPI* SetPosition)(EFI_FILE_PROTOCOL* This, UINT64 Position);
    UefiUnusedMember GetInfo;
    UefiUnusedMember SetInfo;
    UefiUnusedMember Flush;
};
static_assert(offsetof(EFI_FILE_PROTOCOL, Read) == 0x20);
static_assert(offsetof(EFI_FILE_PROTOCOL, GetPosition) == 0x30);
static_assert(offsetof(EFI_FILE_PROTOCOL, SetPosition) == 0x38);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
    UINT64 Revision;
    EFI_STATUS(EFIAPI* OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** Root);
};
static_assert(offsetof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume) == 0x08);
