// The firmware binding, called through fake firmware tables whose members use the firmware's
// calling convention: the tables it accepts, the arguments each member receives, and the
// conversions between firmware pointers and the driver's physical addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/core/efi_guids.h"
#include "uefi/efi_protocols.h"
#include "uefi/uefi_firmware_services.h"
#include "uefi/uefi_platform_hardware.h"

namespace {

// What the fake members saw.
struct Seen {
    // The names passed to Record, in call order. The record is shared by all fakes and is cleared
    // by the FakeFirmware constructor; a test without a FakeFirmware sees whatever earlier calls
    // left until a fake overwrites the slot.
    std::vector<const char*> calls;
    // Integer arguments widened to UINTN. Each fake numbers its own slots from 0, so a test has to
    // read them before the next fake call replaces them.
    UINTN args[8];
    // Addresses kept for comparison only. Nothing reads through them, so the made-up values in
    // these tests do no harm.
    const void* pointers[8];
} g_seen;

void Record(const char* name) {
    g_seen.calls.push_back(name);
}

EFI_STATUS EFIAPI FakeAllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                    EFI_PHYSICAL_ADDRESS* Memory) {
    Record("AllocatePages");
    g_seen.args[0] = Type;
    g_seen.args[1] = MemoryType;
    g_seen.args[2] = Pages;
    // Memory is both input and output: for AllocateMaxAddress it brings in the highest allowed
    // address. It has to be recorded before the next line replaces it with the result.
    g_seen.args[3] = *Memory;
    *Memory = 0x7FFF0000;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeInstallMultiple(EFI_HANDLE* Handle, ...) {
    Record("InstallMultipleProtocolInterfaces");
    // An EFIAPI variadic function receives its arguments by the Microsoft x64 convention. The
    // plain va_list of a System V host would look for them in the wrong registers and stack slots,
    // so the ms variants are used throughout.
    __builtin_ms_va_list list;
    __builtin_ms_va_start(list, Handle);
    g_seen.pointers[0] = Handle;
    // Slot 0 holds the handle pointer, so slots 1 to 3 take the GUID, the interface and the
    // terminating null of a single pair.
    for (int i = 1; i < 4; ++i) {
        g_seen.pointers[i] = __builtin_va_arg(list, void*);
        // Nothing may be read after the terminator, because the caller passed no argument there.
        if (g_seen.pointers[i] == nullptr) {
            break;
        }
    }
    __builtin_ms_va_end(list);
    *Handle = reinterpret_cast<EFI_HANDLE>(0xABC);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeCreateEventEx(UINT32 Type, EFI_TPL NotifyTpl,
                                    UEFI_EVENT_NOTIFY NotifyFunction, const void* NotifyContext,
                                    const EFI_GUID* EventGroup, EFI_EVENT* Event) {
    Record("CreateEventEx");
    g_seen.args[0] = Type;
    g_seen.args[1] = NotifyTpl;
    // The function is stored as an address to compare and is not called from here.
    g_seen.pointers[0] = reinterpret_cast<const void*>(NotifyFunction);
    g_seen.pointers[1] = NotifyContext;
    g_seen.pointers[2] = EventGroup;
    *Event = reinterpret_cast<EFI_EVENT>(0xE1);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeSetVariable(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                  UINT32 Attributes, UINTN DataSize, const void* Data) {
    Record("SetVariable");
    g_seen.pointers[0] = VariableName;
    g_seen.pointers[1] = VendorGuid;
    g_seen.args[0] = Attributes;
    g_seen.args[1] = DataSize;
    g_seen.pointers[2] = Data;
    // A failure on purpose: a binding that dropped the status and answered success would be
    // noticed by the caller's check.
    return EFI_ACCESS_DENIED;
}

void EFIAPI WrongSlot() {
    Record("wrong slot");
}

// Serves as a recognisable address for the notify argument; none of the fakes calls it.
void NotifyNothing(EFI_EVENT, void*) {}

// A system table with boot and runtime services; every slot the binding should not call traps
// into WrongSlot, so a member read from the wrong place shows in the record.
struct FakeFirmware {
    EFI_BOOT_SERVICES boot;
    EFI_RUNTIME_SERVICES runtime;
    // Points at boot, runtime and config of this same object, so a FakeFirmware must stay where it
    // was built. A copy would still lead to the members of the first one.
    EFI_SYSTEM_TABLE system;
    EFI_CONFIGURATION_TABLE config[3];

    // The order matters: FillSlots puts WrongSlot in every slot after the header, and the real
    // fakes are then written over it. Filling later would wipe them out.
    FakeFirmware() {
        g_seen = Seen{};
        FillSlots(&boot, sizeof(boot));
        FillSlots(&runtime, sizeof(runtime));
        // HeaderSize spans the whole structure, so every member counts as present. The CRC32 field
        // stays 0, and since the intact tables are expected to bind, Bind cannot insist on a valid
        // checksum.
        boot.Hdr = {EFI_BOOT_SERVICES_SIGNATURE, 0x2000A, sizeof(boot), 0, 0};
        runtime.Hdr = {EFI_RUNTIME_SERVICES_SIGNATURE, 0x2000A, sizeof(runtime), 0, 0};
        boot.AllocatePages = FakeAllocatePages;
        boot.InstallMultipleProtocolInterfaces = FakeInstallMultiple;
        boot.CreateEventEx = FakeCreateEventEx;
        runtime.SetVariable = FakeSetVariable;
        system = {};
        system.Hdr = {EFI_SYSTEM_TABLE_SIGNATURE, 0x2000A, sizeof(system), 0, 0};
        system.BootServices = &boot;
        system.RuntimeServices = &runtime;
        config[0] = {EFI_ACPI_TABLE_PROTOCOL_GUID, reinterpret_cast<void*>(0x1111)};
        // The HOB list stands second on purpose: a lookup has to pass over another vendor's entry
        // to reach it, and a table count of 1 hides it.
        config[1] = {EFI_HOB_LIST_GUID, reinterpret_cast<void*>(0x7F000000)};
        config[2] = {PLATFORM_INFO_HOB_GUID, reinterpret_cast<void*>(0x2222)};
        system.NumberOfTableEntries = 3;
        system.ConfigurationTable = config;
    }
    // Treats the table as an array of pointers, which holds because each member after the header
    // is one pointer wide. The header is 24 bytes, so with 8-byte pointers the loop starts at
    // index 3 and leaves the header alone.
    static void FillSlots(void* table, size_t size) {
        auto* slots = static_cast<UefiUnusedMember*>(table);
        for (size_t i = sizeof(EFI_TABLE_HEADER) / sizeof(void*); i < size / sizeof(void*); ++i) {
            slots[i] = WrongSlot;
        }
    }
};

// Each case spoils one thing in otherwise good tables, so a refusal can be traced to that one
// thing.
TEST(UefiBinding, AcceptsOnlyTablesThatNameThemselvesAndReachTheLastMemberCalled) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; they change the
        // FakeFirmware they are handed.
        void (*spoil)(FakeFirmware&);
        EFI_STATUS expected;
    };
    const Case cases[] = {
        {"intact tables", [](FakeFirmware&) {}, EFI_SUCCESS},
        {"system table signature", [](FakeFirmware& f) { f.system.Hdr.Signature ^= 1; },
         EFI_INVALID_PARAMETER},
        {"boot services missing", [](FakeFirmware& f) { f.system.BootServices = nullptr; },
         EFI_INVALID_PARAMETER},
        {"runtime services missing", [](FakeFirmware& f) { f.system.RuntimeServices = nullptr; },
         EFI_INVALID_PARAMETER},
        {"boot services signature", [](FakeFirmware& f) { f.boot.Hdr.Signature = 0; },
         EFI_INVALID_PARAMETER},
        // An EFI 1.1 table ends before CreateEventEx.
        {"boot services too short",
         [](FakeFirmware& f) {
             // The offset of a member equals the size of a table that ends right before it, so
             // this is the largest size at which CreateEventEx is wholly absent.
             f.boot.Hdr.HeaderSize = offsetof(EFI_BOOT_SERVICES, CreateEventEx);
         },
         EFI_INVALID_PARAMETER},
        {"runtime services too short",
         [](FakeFirmware& f) {
             // Same boundary for the runtime table: SetVariable would start exactly where the
             // table ends.
             f.runtime.Hdr.HeaderSize = offsetof(EFI_RUNTIME_SERVICES, SetVariable);
         },
         EFI_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        FakeFirmware fake;
        c.spoil(fake);
        // A new object for each case, so tables bound in an earlier case cannot make a refused one
        // look bound.
        UefiFirmwareServices services;
        EXPECT_EQ(services.Bind(&fake.system), c.expected) << c.what;
        // Comparing two truth values checks both directions: a successful Bind must give the
        // table, and a refused one must leave none behind.
        EXPECT_EQ(services.BootServicesTable() != nullptr, c.expected == EFI_SUCCESS) << c.what;
    }
    UefiFirmwareServices services;
    EXPECT_EQ(services.Bind(nullptr), EFI_INVALID_PARAMETER);
}

TEST(UefiBinding, ServiceCallsReachTheirMembersWithEveryArgumentInPlace) {
    FakeFirmware fake;
    UefiFirmwareServices services;
    ASSERT_EQ(services.Bind(&fake.system), EFI_SUCCESS);

    // Goes in as the upper limit and comes back as the allocated address. The two values differ,
    // so the checks below can tell them apart.
    EFI_PHYSICAL_ADDRESS address = 0xFFFFFFFF;
    EXPECT_EQ(services.AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 16, &address),
              EFI_SUCCESS);
    EXPECT_EQ(g_seen.args[0], AllocateMaxAddress);
    EXPECT_EQ(g_seen.args[1], EfiACPIMemoryNVS);
    EXPECT_EQ(g_seen.args[2], 16u);
    EXPECT_EQ(g_seen.args[3], 0xFFFFFFFFu);
    EXPECT_EQ(address, 0x7FFF0000u);

    // The variadic call carries the handle, one pair and the terminating null.
    EFI_HANDLE handle = nullptr;
    // Only its address matters, as an interface pointer that can be recognised in the record.
    int instance = 0;
    EXPECT_EQ(services.InstallMultipleProtocolInterfaces(&handle, &GLOBAL_NVS_AREA_PROTOCOL_GUID,
                                                         &instance),
              EFI_SUCCESS);
    EXPECT_EQ(g_seen.pointers[0], &handle);
    // Compared by address, not by content: the binding must hand on the caller's own GUID pointer.
    EXPECT_EQ(g_seen.pointers[1], &GLOBAL_NVS_AREA_PROTOCOL_GUID);
    EXPECT_EQ(g_seen.pointers[2], &instance);
    EXPECT_EQ(g_seen.pointers[3], nullptr);
    EXPECT_EQ(handle, reinterpret_cast<EFI_HANDLE>(0xABC));

    EFI_EVENT event = nullptr;
    // Success shows in the checks below: the event handle can only have come from the fake's
    // output parameter.
    services.CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NotifyNothing, nullptr,
                           &EFI_END_OF_DXE_EVENT_GROUP_GUID, &event);
    EXPECT_EQ(g_seen.args[0], EVT_NOTIFY_SIGNAL);
    EXPECT_EQ(g_seen.args[1], TPL_CALLBACK);
    EXPECT_EQ(g_seen.pointers[0], reinterpret_cast<const void*>(NotifyNothing));
    EXPECT_EQ(g_seen.pointers[1], nullptr);
    EXPECT_EQ(g_seen.pointers[2], &EFI_END_OF_DXE_EVENT_GROUP_GUID);
    EXPECT_EQ(event, reinterpret_cast<EFI_EVENT>(0xE1));

    // Statuses come back as the firmware gave them.
    const UINT8 data[8] = {};
    EXPECT_EQ(services.SetVariable(u"ZubEntryS3Addr", &GLOBAL_NVS_AREA_PROTOCOL_GUID, 7, 8, data),
              EFI_ACCESS_DENIED);
    EXPECT_EQ(g_seen.args[0], 7u);
    EXPECT_EQ(g_seen.args[1], 8u);
    EXPECT_EQ(g_seen.pointers[2], data);

    EXPECT_EQ(g_seen.calls,
              (std::vector<const char*>{"AllocatePages", "InstallMultipleProtocolInterfaces",
                                        "CreateEventEx", "SetVariable"}));
}

TEST(UefiBinding, ConfigurationTableLookupGivesTheVendorTableAddress) {
    FakeFirmware fake;
    UefiFirmwareServices services;
    ASSERT_EQ(services.Bind(&fake.system), EFI_SUCCESS);
    // Starts as a value that is neither the address looked for nor 0, so that both a found address
    // and a cleared one show as a change.
    EFI_PHYSICAL_ADDRESS table = 1;
    EXPECT_EQ(services.FindConfigurationTable(&EFI_HOB_LIST_GUID, &table), EFI_SUCCESS);
    EXPECT_EQ(table, 0x7F000000u);

    // Only the entries the count names are read.
    fake.system.NumberOfTableEntries = 1;
    table = 1;
    EXPECT_EQ(services.FindConfigurationTable(&EFI_HOB_LIST_GUID, &table), EFI_NOT_FOUND);
    EXPECT_EQ(table, 0u);

    fake.system.NumberOfTableEntries = 3;
    // The count still says 3, so a lookup that trusted it alone would read through the null
    // pointer.
    fake.system.ConfigurationTable = nullptr;
    EXPECT_EQ(services.FindConfigurationTable(&EFI_HOB_LIST_GUID, &table), EFI_NOT_FOUND);
    // The configuration table is still null here, so a missing output pointer is reported ahead of
    // a failed lookup.
    EXPECT_EQ(services.FindConfigurationTable(&EFI_HOB_LIST_GUID, nullptr), EFI_INVALID_PARAMETER);
}

TEST(UefiBinding, PhysicalAddressesMapToThemselvesUnlessZeroOrWrapping) {
    struct Case {
        EFI_PHYSICAL_ADDRESS address;
        UINTN length;
        bool mapped;
    };
    // The rule is about the last byte, not the end address. 0xFFFFFFFFFFFFF000 plus 0x1000
    // overflows to 0, yet its last byte is the highest address and the range is accepted; one byte
    // more crosses the top. Adding ~0 to 0x10 wraps round to 0xF and is refused. A length of 0 is
    // fine at a nonzero address.
    const Case cases[] = {
        {0x7F000000, 0x1000, true},
        {0x1000, 0, true},
        {0, 16, false},
        {0xFFFFFFFFFFFFF000ull, 0x1000, true}, // ends exactly at the top
        {0xFFFFFFFFFFFFF000ull, 0x1001, false},
        {0x10, ~0ull, false},
    };
    // Left unbound: the mapping is plain arithmetic on the address and needs no firmware tables.
    UefiFirmwareServices services;
    for (const Case& c : cases) {
        void* p = services.PhysToPtr(c.address, c.length);
        EXPECT_EQ(p != nullptr, c.mapped) << std::hex << c.address << "+" << c.length;
        if (p != nullptr) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p), c.address);
        }
    }
}

// --- Protocols -------------------------------------------------------------------------------

EFI_STATUS g_processorInfoStatus;
// Writes the full 48-byte record even when it is about to return a failure. The driver's
// EFI_PROCESSOR_INFORMATION is 24 bytes, so a binding that passed the caller's record straight
// through would have 24 bytes written past its end.
EFI_STATUS EFIAPI FakeGetProcessorInfo(EFI_MP_SERVICES_PROTOCOL* This, UINTN ProcessorNumber,
                                       UEFI_PROCESSOR_INFORMATION* Info) {
    g_seen.pointers[0] = This;
    g_seen.args[0] = ProcessorNumber;
    // A firmware of PI 1.7 or later that fills the extended location as well.
    std::memset(Info, 0x5A, sizeof(*Info));
    Info->ProcessorId = 0x12;
    Info->StatusFlag = PROCESSOR_ENABLED_BIT;
    Info->Location = {1, 2, 3};
    return g_processorInfoStatus;
}

TEST(UefiBinding, ProcessorInfoFromANewerFirmwareStaysInsideTheCallersRecord) {
    EFI_MP_SERVICES_PROTOCOL mp = {};
    mp.GetProcessorInfo = FakeGetProcessorInfo;
    UefiFirmwareServices services;
    // The guard follows the record directly, and its 32 bytes are more than the 24 an overrun by
    // the full record would touch.
    struct {
        EFI_PROCESSOR_INFORMATION info;
        UINT8 guard[32];
    } out;
    // 0xEE differs from the 0x5A the fake fills with, so every byte it writes beyond the record
    // would show.
    std::memset(&out, 0xEE, sizeof(out));

    g_processorInfoStatus = EFI_SUCCESS;
    ASSERT_EQ(services.MpGetProcessorInfo(&mp, 5, &out.info), EFI_SUCCESS);
    EXPECT_EQ(g_seen.pointers[0], &mp);
    EXPECT_EQ(g_seen.args[0], 5u);
    EXPECT_EQ(out.info.ProcessorId, 0x12u);
    EXPECT_EQ(out.info.StatusFlag, PROCESSOR_ENABLED_BIT);
    // The third value of the fake's location, which shows that the fields arrive in their own
    // places.
    EXPECT_EQ(out.info.Location.Thread, 3u);
    for (UINT8 b : out.guard) {
        ASSERT_EQ(b, 0xEE);
    }

    // A failed call leaves the record as it was.
    std::memset(&out, 0xEE, sizeof(out));
    g_processorInfoStatus = EFI_NOT_FOUND;
    EXPECT_EQ(services.MpGetProcessorInfo(&mp, 99, &out.info), EFI_NOT_FOUND);
    // The fake did write its buffer before failing, so this holds only if the binding uses a
    // buffer of its own and copies from it on success alone.
    EXPECT_EQ(out.info.StatusFlag, 0xEEEEEEEEu);
    EXPECT_EQ(services.MpGetProcessorInfo(nullptr, 0, &out.info), EFI_INVALID_PARAMETER);
}

// The result depends on the token, so it shows which value arrived as the first argument: 0x120
// gives 0x360, while a This pointer passed by mistake would give something else.
UINT32 EFIAPI FakePcdGet32(UINTN TokenNumber) {
    return static_cast<UINT32>(TokenNumber * 3);
}
BOOLEAN EFIAPI FakePcdGetBool(UINTN TokenNumber) {
    // A BOOLEAN that is true without being 1, to see that the binding turns it into 1.
    return TokenNumber == 0x122 ? 2 : 0;
}

// Stands in for both an installed ACPI table and a section read from the firmware volume. It is
// static storage, so the tests must not free it. Its 36 bytes are the length of the common ACPI
// table header.
alignas(8) UINT8 g_installedTable[36] = {'F', 'A', 'C', 'P'};
EFI_STATUS EFIAPI FakeGetAcpiTable(UINTN Index, EFI_ACPI_SDT_HEADER** Table,
                                   EFI_ACPI_TABLE_VERSION* Version, UINTN* TableKey) {
    // Leaves a bad pointer behind along with the failure, so a binding that copies the output
    // without looking at the status is caught.
    if (Index != 0) {
        *Table = reinterpret_cast<EFI_ACPI_SDT_HEADER*>(0xBAD);
        return EFI_NOT_FOUND;
    }
    *Table = reinterpret_cast<EFI_ACPI_SDT_HEADER*>(g_installedTable);
    *Version = EFI_ACPI_TABLE_VERSION_2_0;
    *TableKey = 77;
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeCpuIoWrite(EFI_CPU_IO2_PROTOCOL* This, EFI_IO_WIDTH Width, UINT64 Address,
                                 UINTN Count, void* Buffer) {
    g_seen.pointers[0] = This;
    g_seen.args[0] = Width;
    g_seen.args[1] = Address;
    g_seen.args[2] = Count;
    // Reads the first byte during the call, which shows that the buffer pointer reached this
    // member and still led to the caller's data.
    g_seen.args[3] = *static_cast<UINT8*>(Buffer);
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeReadSection(EFI_FIRMWARE_VOLUME2_PROTOCOL* This, const EFI_GUID* NameGuid,
                                  EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
                                  void** Buffer, UINTN* BufferSize, UINT32* AuthenticationStatus) {
    g_seen.pointers[0] = This;
    g_seen.pointers[1] = NameGuid;
    g_seen.args[0] = SectionType;
    g_seen.args[1] = SectionInstance;
    *Buffer = g_installedTable;
    *BufferSize = sizeof(g_installedTable);
    *AuthenticationStatus = 0;
    return EFI_SUCCESS;
}

TEST(UefiBinding, ProtocolMembersGetThisOnlyWhereTheirProtocolTakesIt) {
    UefiFirmwareServices services;

    // PCD and ACPI SDT members take no This.
    PCD_PROTOCOL pcd = {};
    pcd.Get32 = FakePcdGet32;
    pcd.GetBool = FakePcdGetBool;
    EXPECT_EQ(services.PcdGet32(&pcd, 0x120), 0x360u);
    EXPECT_EQ(services.PcdGetBool(&pcd, 0x122), 1) << "any nonzero BOOLEAN reads as TRUE";
    // PcdGet32 has no status to report an absent protocol with, so it reads as 0.
    EXPECT_EQ(services.PcdGet32(nullptr, 0x120), 0u);

    EFI_ACPI_SDT_PROTOCOL sdt = {};
    sdt.GetAcpiTable = FakeGetAcpiTable;
    EFI_PHYSICAL_ADDRESS table = 0;
    EFI_ACPI_TABLE_VERSION version = 0;
    UINTN key = 0;
    EXPECT_EQ(services.AcpiGetTable(&sdt, 0, &table, &version, &key), EFI_SUCCESS);
    EXPECT_EQ(table, reinterpret_cast<uintptr_t>(g_installedTable));
    // An address from AcpiGetTable must lead back to the same table through PhysToPtr, as the
    // driver keeps addresses where the firmware gives pointers.
    EXPECT_EQ(services.PhysToPtr(table, sizeof(g_installedTable)), g_installedTable);
    EXPECT_EQ(version, EFI_ACPI_TABLE_VERSION_2_0);
    EXPECT_EQ(key, 77u);
    // table still holds the address from the successful call, so the 0 below shows that the
    // failing call cleared it.
    EXPECT_EQ(services.AcpiGetTable(&sdt, 1, &table, &version, &key), EFI_NOT_FOUND);
    EXPECT_EQ(table, 0u) << "no address is handed on from a failed call";

    // CPU IO2 and firmware volume 2 members are called with the instance as This.
    EFI_CPU_IO2_PROTOCOL cpuIo = {};
    cpuIo.Io.Write = FakeCpuIoWrite;
    // Const on the caller's side although the member takes a plain void pointer for reads and
    // writes alike; a write must leave it unchanged.
    const UINT8 index = 0x20;
    EXPECT_EQ(services.CpuIoWrite(&cpuIo, EfiIoWidthUint8, 0x2E, 1, &index), EFI_SUCCESS);
    EXPECT_EQ(g_seen.pointers[0], &cpuIo);
    EXPECT_EQ(g_seen.args[0], EfiIoWidthUint8);
    EXPECT_EQ(g_seen.args[1], 0x2Eu);
    EXPECT_EQ(g_seen.args[2], 1u);
    EXPECT_EQ(g_seen.args[3], 0x20u);

    EFI_FIRMWARE_VOLUME2_PROTOCOL fv = {};
    fv.ReadSection = FakeReadSection;
    void* buffer = nullptr;
    UINTN size = 0;
    UINT32 authentication = 1;
    EXPECT_EQ(services.FvReadSection(&fv, &ACPI_TABLE_STORAGE_FILE1_GUID, EFI_SECTION_RAW, 4,
                                     &buffer, &size, &authentication),
              EFI_SUCCESS);
    EXPECT_EQ(g_seen.pointers[0], &fv);
    EXPECT_EQ(g_seen.pointers[1], &ACPI_TABLE_STORAGE_FILE1_GUID);
    EXPECT_EQ(g_seen.args[0], EFI_SECTION_RAW);
    EXPECT_EQ(g_seen.args[1], 4u);
    EXPECT_EQ(buffer, g_installedTable);
    EXPECT_EQ(size, sizeof(g_installedTable));

    // A null protocol is refused before any member is looked up through it.
    EXPECT_EQ(services.CpuIoRead(nullptr, EfiIoWidthUint8, 0x2F, 1, &buffer),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(services.AcpiInstallTable(nullptr, g_installedTable, 36, &key),
              EFI_INVALID_PARAMETER);
}

TEST(UefiPlatformHardware, ConfigurationAccessesStayInsideTheFunctionsOwnSpace) {
    struct Case {
        UINT8 device, function;
        UINT16 reg;
        UINT32 width;
        bool inside;
    };
    // A bus has 32 devices of 8 functions, each with 0x1000 bytes of extended configuration space.
    // The access has to end within that space: 0xFFE with width 2 ends at 0x1000 and fits, 0xFFF
    // with width 2 ends at 0x1001 and does not. Device 32 and function 8 are one past their last
    // valid numbers.
    const Case cases[] = {
        {31, 1, 0xE1, 1, true},  {23, 0, 0x96, 1, true},   {31, 7, 0xFFF, 1, true},
        {31, 7, 0xFFE, 2, true}, {31, 7, 0xFFF, 2, false}, {0, 0, 0x1000, 1, false},
        {32, 0, 0, 1, false},    {0, 8, 0, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PciConfigAccessInWindow(c.device, c.function, c.reg, c.width), c.inside)
            << int(c.device) << ":" << int(c.function) << " r" << std::hex << c.reg;
    }
}

} // namespace
