// The firmware test's companion: a UEFI application that the startup script runs before and
// after the driver. Each run does one step, named by its first argument, and prints what it did
// and what it found as "fw:" lines on the console:
//   setup FILE          set the variables listed in FILE (records written by acpipub_fwtool)
//   volume FILE [ID]    hand the firmware volume in FILE to the DXE services'
//                       ProcessFirmwareVolume; an SSDT in it whose OemTableId is ID gets, first,
//                       the id that the board xHCI PCD answers
//   replace FILE        uninstall the firmware's FADT, FACS, DSDT, MADT and HPET and install the
//                       DSDT in FILE, the test board's
//   depex FILE GUID     for one protocol of the driver's dependency expression (GUID a file of
//                       its 16 bytes): uninstall it, hand the dispatcher FILE, a volume with one
//                       marker driver that carries the expression, install the protocol again
//                       and dispatch again; "fw:depex ABSENT PRESENT" counts the markers started
//                       while it was absent and once it was back
//   dispatch            run the DXE dispatcher over the volumes it has not finished
//   tables              the installed tables, as the ACPI SDT protocol hands them out
//   entry               the NVS area and the variable the driver wrote, as its entry left them
//   end-of-dxe          signal the End-of-DXE event group
//   final               what the operating system would find, and the facts the driver read
// Every step ends with "fw:end STEP STATUS".
#include "driver/core/bytes.h"
#include "driver/core/efi_guids.h"
#include "tests/firmware/companion/console.h"
#include "tests/firmware/companion/firmware_facts.h"
#include "tests/firmware/marker/marker.h"

namespace {

EFI_SYSTEM_TABLE* g_system = nullptr;
EFI_BOOT_SERVICES* g_boot = nullptr;
EFI_HANDLE g_image = nullptr;

constexpr UINTN MAX_ARGUMENTS = 4;
constexpr UINTN MAX_ARGUMENT_CHARS = 64;
constexpr UINTN MAX_INPUT_FILE = 16u << 20;

struct Arguments {
    CHAR16 word[MAX_ARGUMENTS][MAX_ARGUMENT_CHARS + 1] = {};
    UINTN count = 0;
};

bool Same(const CHAR16* Word, const char* Text) {
    UINTN i = 0;
    for (; Text[i] != 0; ++i) {
        if (Word[i] != static_cast<CHAR16>(Text[i])) {
            return false;
        }
    }
    return Word[i] == 0;
}

// The shell hands the whole command line as the load options: the program's own name first,
// then the arguments, separated by spaces.
Arguments ParseArguments(const EFI_LOADED_IMAGE_PROTOCOL& Image) {
    Arguments args;
    const auto* text = static_cast<const CHAR16*>(Image.LoadOptions);
    UINTN chars = text == nullptr ? 0 : Image.LoadOptionsSize / sizeof(CHAR16);
    bool first = true;
    UINTN i = 0;
    while (i < chars && text[i] != 0) {
        while (i < chars && text[i] == u' ') {
            ++i;
        }
        if (i >= chars || text[i] == 0) {
            break;
        }
        UINTN n = 0;
        bool keep = !first && args.count < MAX_ARGUMENTS;
        for (; i < chars && text[i] != 0 && text[i] != u' '; ++i) {
            if (keep && n < MAX_ARGUMENT_CHARS) {
                args.word[args.count][n++] = text[i];
            }
        }
        if (keep) {
            ++args.count;
        }
        first = false;
    }
    return args;
}

// A file of the companion's own disk, read whole into pool memory that stays allocated: a
// firmware volume handed to the DXE core must outlive this application.
EFI_STATUS ReadDiskFile(const EFI_LOADED_IMAGE_PROTOCOL& Image, const CHAR16* Name, UINT8** Data,
                        UINTN* Size) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* fs = nullptr;
    EFI_STATUS status = g_boot->HandleProtocol(
        Image.DeviceHandle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, reinterpret_cast<void**>(&fs));
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_FILE_PROTOCOL* root = nullptr;
    status = fs->OpenVolume(fs, &root);
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_FILE_PROTOCOL* file = nullptr;
    status = root->Open(root, &file, Name, EFI_FILE_MODE_READ, 0);
    root->Close(root);
    if (EFI_ERROR(status)) {
        return status;
    }
    UINT64 end = 0;
    status = file->SetPosition(file, EFI_FILE_POSITION_END);
    if (!EFI_ERROR(status)) {
        status = file->GetPosition(file, &end);
    }
    if (!EFI_ERROR(status)) {
        status =
            end == 0 || end > MAX_INPUT_FILE ? EFI_BAD_BUFFER_SIZE : file->SetPosition(file, 0);
    }
    void* buffer = nullptr;
    if (!EFI_ERROR(status)) {
        status = g_boot->AllocatePool(EfiBootServicesData, end, &buffer);
    }
    UINTN read = end;
    if (!EFI_ERROR(status)) {
        status = file->Read(file, &read, buffer);
        if (!EFI_ERROR(status) && read != end) {
            status = EFI_DEVICE_ERROR;
        }
        if (EFI_ERROR(status)) {
            g_boot->FreePool(buffer);
        }
    }
    file->Close(file);
    if (!EFI_ERROR(status)) {
        *Data = static_cast<UINT8*>(buffer);
        *Size = end;
    }
    return status;
}

// Records of: u32 name length in characters (with its terminating null), u32 attributes,
// u32 data size, the vendor GUID, the name in UCS-2, the data.
EFI_STATUS SetVariables(const UINT8* Records, UINTN Size) {
    constexpr UINTN FIXED = 12 + sizeof(EFI_GUID);
    UINTN at = 0;
    while (at < Size) {
        if (Size - at < FIXED) {
            return EFI_BAD_BUFFER_SIZE;
        }
        UINT32 nameChars = Read32(Records, at);
        UINT32 attributes = Read32(Records, at + 4);
        UINT32 dataSize = Read32(Records, at + 8);
        UINTN nameBytes = static_cast<UINTN>(nameChars) * 2;
        if (nameChars == 0 || Size - at - FIXED < nameBytes ||
            Size - at - FIXED - nameBytes < dataSize) {
            return EFI_BAD_BUFFER_SIZE;
        }
        EFI_GUID guid;
        __builtin_memcpy(&guid, Records + at + 12, sizeof(guid));
        // The name is copied so that it is aligned and certainly terminated.
        CHAR16 name[64] = {};
        if (nameChars > 64) {
            return EFI_BAD_BUFFER_SIZE;
        }
        __builtin_memcpy(name, Records + at + FIXED, nameBytes);
        name[nameChars - 1] = 0;
        EFI_STATUS status = g_system->RuntimeServices->SetVariable(
            name, &guid, attributes, dataSize, Records + at + FIXED + nameBytes);
        ConsoleLine("set ").Text16(name, 64).Text(" ").Hex(dataSize).Text(" ").Hex(status);
        if (EFI_ERROR(status)) {
            return status;
        }
        at += FIXED + nameBytes + dataSize;
    }
    return EFI_SUCCESS;
}

DXE_SERVICES* FindDxeServices() {
    for (UINTN i = 0; i < g_system->NumberOfTableEntries; ++i) {
        const EFI_CONFIGURATION_TABLE& entry = g_system->ConfigurationTable[i];
        if (SameGuid(entry.VendorGuid, DXE_SERVICES_TABLE_GUID)) {
            auto* dxe = static_cast<DXE_SERVICES*>(entry.VendorTable);
            if (dxe != nullptr && dxe->Hdr.Signature == DXE_SERVICES_SIGNATURE &&
                dxe->Hdr.HeaderSize >= sizeof(DXE_SERVICES)) {
                return dxe;
            }
        }
    }
    return nullptr;
}

// The 8 characters of an argument as the little-endian u64 an OemTableId is compared as.
bool OemIdOf(const CHAR16* Word, UINT8 (&Id)[8]) {
    for (UINTN i = 0; i < 8; ++i) {
        if (Word[i] == 0 || Word[i] > 0x7E) {
            return false;
        }
        Id[i] = static_cast<UINT8>(Word[i]);
    }
    return Word[8] == 0;
}

// The table's bytes sum to 0 again; a Length past the end of the volume leaves it as it is.
void SetChecksum(UINT8* Table, UINTN Room) {
    UINT32 length = Read32(Table, 4);
    if (length < 36 || length > Room) {
        return;
    }
    UINT8 sum = 0;
    Table[9] = 0;
    for (UINT32 i = 0; i < length; ++i) {
        sum = static_cast<UINT8>(sum + Table[i]);
    }
    Table[9] = static_cast<UINT8>(0 - sum);
}

// Every SSDT in the volume whose OemTableId is Placeholder gets the id that the board xHCI PCD
// answers in this firmware, so that the driver's board-xHCI walk finds a table to install. The
// sections carry no checksum of their own; the table's is set again.
void SetBoardXhciId(UINT8* Volume, UINTN Size, const UINT8 (&Placeholder)[8]) {
    UINT64 id = ReadBoardXhciPcd();
    ConsoleLine("xhci-id ").Hex(id, 16);
    if (id == 0) {
        return;
    }
    for (UINTN at = 0; at + 36 <= Size; at += 4) {
        if (__builtin_memcmp(Volume + at, "SSDT", 4) == 0 &&
            __builtin_memcmp(Volume + at + 16, Placeholder, 8) == 0) {
            __builtin_memcpy(Volume + at + 16, &id, 8);
            SetChecksum(Volume + at, Size - at);
            ConsoleLine("xhci-patched ").Hex(at);
        }
    }
}

EFI_STATUS RunVolume(const EFI_LOADED_IMAGE_PROTOCOL& Image, const Arguments& Args) {
    DXE_SERVICES* dxe = FindDxeServices();
    if (dxe == nullptr || Args.count < 2) {
        return EFI_NOT_FOUND;
    }
    UINT8* volume = nullptr;
    UINTN size = 0;
    EFI_STATUS status = ReadDiskFile(Image, Args.word[1], &volume, &size);
    if (EFI_ERROR(status)) {
        return status;
    }
    UINT8 placeholder[8];
    if (Args.count >= 3 && OemIdOf(Args.word[2], placeholder)) {
        SetBoardXhciId(volume, size, placeholder);
    }
    EFI_HANDLE handle = nullptr;
    return dxe->ProcessFirmwareVolume(volume, size, &handle);
}

UINTN MarkersStarted() {
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (!EFI_ERROR(g_boot->LocateHandleBuffer(ByProtocol, &FIRMWARE_TEST_MARKER_PROTOCOL_GUID,
                                              nullptr, &count, &handles))) {
        g_boot->FreePool(handles);
        return count;
    }
    return 0;
}

// Takes every instance of the protocol away for one dispatch of the marker volume, then puts
// each back on its own handle and dispatches again.
EFI_STATUS RunDepex(const EFI_LOADED_IMAGE_PROTOCOL& Image, const Arguments& Args) {
    DXE_SERVICES* dxe = FindDxeServices();
    if (dxe == nullptr || Args.count < 3) {
        return EFI_NOT_FOUND;
    }
    UINT8* guidBytes = nullptr;
    UINTN guidSize = 0;
    EFI_STATUS status = ReadDiskFile(Image, Args.word[2], &guidBytes, &guidSize);
    if (EFI_ERROR(status)) {
        return status;
    }
    EFI_GUID protocol;
    bool whole = guidSize == sizeof(protocol);
    if (whole) {
        __builtin_memcpy(&protocol, guidBytes, sizeof(protocol));
    }
    g_boot->FreePool(guidBytes);
    if (!whole) {
        return EFI_BAD_BUFFER_SIZE;
    }
    constexpr UINTN MAX_INSTANCES = 8;
    EFI_HANDLE owners[MAX_INSTANCES];
    void* interfaces[MAX_INSTANCES];
    UINTN removed = 0;
    EFI_HANDLE* handles = nullptr;
    UINTN count = 0;
    status = g_boot->LocateHandleBuffer(ByProtocol, &protocol, nullptr, &count, &handles);
    if (EFI_ERROR(status)) {
        return status; // absent already: nothing to show
    }
    for (UINTN i = 0; i < count && i < MAX_INSTANCES && !EFI_ERROR(status); ++i) {
        void* interface = nullptr;
        status = g_boot->HandleProtocol(handles[i], &protocol, &interface);
        if (!EFI_ERROR(status)) {
            status = g_boot->UninstallProtocolInterface(handles[i], &protocol, interface);
        }
        if (!EFI_ERROR(status)) {
            owners[removed] = handles[i];
            interfaces[removed++] = interface;
        }
    }
    g_boot->FreePool(handles);
    UINTN before = MarkersStarted();
    UINTN absent = 0;
    if (!EFI_ERROR(status) && count <= MAX_INSTANCES) {
        UINT8* volume = nullptr;
        UINTN size = 0;
        EFI_HANDLE fvHandle = nullptr;
        status = ReadDiskFile(Image, Args.word[1], &volume, &size);
        if (!EFI_ERROR(status)) {
            status = dxe->ProcessFirmwareVolume(volume, size, &fvHandle);
        }
        if (!EFI_ERROR(status)) {
            dxe->Dispatch(); // NOT_FOUND when it starts nothing
        }
        absent = MarkersStarted() - before;
    }
    EFI_STATUS restored = EFI_SUCCESS;
    for (UINTN i = 0; i < removed; ++i) {
        // A handle whose last protocol went is gone: the protocol then gets a new one.
        EFI_HANDLE owner = owners[i];
        EFI_STATUS s = g_boot->InstallProtocolInterface(&owner, &protocol, 0, interfaces[i]);
        if (EFI_ERROR(s)) {
            owner = nullptr;
            s = g_boot->InstallProtocolInterface(&owner, &protocol, 0, interfaces[i]);
        }
        restored = EFI_ERROR(s) ? s : restored;
    }
    dxe->Dispatch();
    UINTN present = MarkersStarted() - before - absent;
    ConsoleLine("depex ").Hex(absent).Text(" ").Hex(present).Text(" ").Hex(removed);
    return EFI_ERROR(status) ? status : restored;
}

// Signals the End-of-DXE group: the shell runs after the firmware's own End-of-DXE, so a driver
// loaded from it sees the event only when it is signalled again.
EFI_STATUS SignalEndOfDxe() {
    EFI_EVENT event = nullptr;
    EFI_STATUS status = g_boot->CreateEventEx(
        EVT_NOTIFY_SIGNAL, TPL_CALLBACK, [](EFI_EVENT, void*) {}, nullptr,
        &EFI_END_OF_DXE_EVENT_GROUP_GUID, &event);
    if (EFI_ERROR(status)) {
        return status;
    }
    status = g_boot->SignalEvent(event);
    g_boot->CloseEvent(event);
    return status;
}

EFI_STATUS RunStep(const EFI_LOADED_IMAGE_PROTOCOL& Image, const Arguments& Args) {
    const CHAR16* step = Args.word[0];
    if (Same(step, "setup") && Args.count >= 2) {
        UINT8* records = nullptr;
        UINTN size = 0;
        EFI_STATUS status = ReadDiskFile(Image, Args.word[1], &records, &size);
        if (!EFI_ERROR(status)) {
            status = SetVariables(records, size);
            g_boot->FreePool(records);
        }
        return status;
    }
    if (Same(step, "replace") && Args.count >= 2) {
        UINT8* dsdt = nullptr;
        UINTN size = 0;
        EFI_STATUS status = ReadDiskFile(Image, Args.word[1], &dsdt, &size);
        if (!EFI_ERROR(status)) {
            status = ReplaceFirmwareTables(dsdt, size);
            g_boot->FreePool(dsdt);
        }
        return status;
    }
    if (Same(step, "volume")) {
        return RunVolume(Image, Args);
    }
    if (Same(step, "depex")) {
        return RunDepex(Image, Args);
    }
    if (Same(step, "dispatch")) {
        DXE_SERVICES* dxe = FindDxeServices();
        return dxe == nullptr ? EFI_NOT_FOUND : dxe->Dispatch();
    }
    if (Same(step, "tables")) {
        return PrintSdtTables();
    }
    if (Same(step, "entry")) {
        return PrintDriverResults();
    }
    if (Same(step, "end-of-dxe")) {
        return SignalEndOfDxe();
    }
    if (Same(step, "final")) {
        EFI_STATUS status = PrintOsView();
        EFI_STATUS results = PrintDriverResults();
        PrintPlatformFacts();
        ProbeSecondInstalls();
        return EFI_ERROR(status) ? status : results;
    }
    return EFI_INVALID_PARAMETER;
}

} // namespace

extern "C" EFI_STATUS EFIAPI CompanionEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
    g_system = SystemTable;
    g_boot = SystemTable->BootServices;
    g_image = ImageHandle;
    ConsoleLine::Bind(static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(SystemTable->ConOut));
    BindFirmwareFacts(SystemTable);
    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    EFI_STATUS status = g_boot->HandleProtocol(ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                               reinterpret_cast<void**>(&image));
    if (EFI_ERROR(status)) {
        ConsoleLine("end ? ").Hex(status);
        return status;
    }
    Arguments args = ParseArguments(*image);
    {
        ConsoleLine line("begin ");
        line.Text16(args.word[0], MAX_ARGUMENT_CHARS);
    }
    status = args.count == 0 ? EFI_INVALID_PARAMETER : RunStep(*image, args);
    ConsoleLine("end ").Text16(args.word[0], MAX_ARGUMENT_CHARS).Text(" ").Hex(status);
    return status;
}
