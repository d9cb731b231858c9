// The firmware model's services answer calls the driver does not make as a firmware would
// (UEFI 2.10 and PI 1.8): a bad parameter, a handle it does not know, a deletion, an I/O range
// past the ports.
#include "tests/test_support.h"

#include <functional>

using testing_support::Rig;

namespace {

// Calls the firmware model's services directly and compares their statuses, their output arguments
// and, for port writes, the trace. The fixture installs the platform protocols and then looks up
// two of them, because the processor and port services take their interface as first argument. Bad
// arguments are rows of one table, run in order against a single model, so a row sees whatever an
// earlier one left behind. The other tests build up state step by step, such as setting a variable
// before reading and deleting it, and depend on that order.
constexpr EFI_GUID TEST_GUID = {0x1A2B3C4D, 0x5E6F, 0x4A0B, {1, 2, 3, 4, 5, 6, 7, 8}};

// A valid function to hand over, so that a refused event can be blamed on its priority level and
// not on a null function.
void NotifyNothing(EFI_EVENT, void*) {}

class ModelServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the lookups, which would otherwise find no protocol to return.
        rig.firmware.InstallPlatformProtocols();
        Locate(EFI_MP_SERVICES_PROTOCOL_GUID, &mp);
        Locate(EFI_CPU_IO2_PROTOCOL_GUID, &cpuIo);
    }
    void Locate(const EFI_GUID& guid, void** interface) {
        // A failing ASSERT leaves only this helper, but gtest skips the test body once SetUp has
        // recorded a fatal failure, so no test runs with a null interface.
        ASSERT_EQ(rig.firmware.LocateProtocol(&guid, nullptr, interface), EFI_SUCCESS);
    }
    Rig rig;
    void* mp = nullptr;
    void* cpuIo = nullptr;
};

struct Call {
    const char* what;
    // Takes the model as an argument, so the rows capture nothing and can be written before a
    // model is chosen.
    std::function<EFI_STATUS(model::FirmwareModel&)> call;
    EFI_STATUS expected;
};

TEST_F(ModelServicesTest, BadParametersGetTheStatusAFirmwareGives) {
    model::FirmwareModel& fw = rig.firmware;
    // These are static so that the lambdas can use them without capturing. Static storage also
    // starts out zeroed, which the check of handles after the loop relies on.
    static EFI_PHYSICAL_ADDRESS address;
    static void* pointer;
    static UINTN count;
    static EFI_HANDLE* handles;
    static EFI_EVENT event;
    // Its address serves as a handle the model never gave out, and elsewhere as a valid data or
    // interface pointer.
    static uint8_t byte;
    const Call calls[] = {
        {"no pages",
         [](auto& f) {
             // Zero pages are answered as a lack of memory, not as a bad parameter.
             return f.AllocatePages(AllocateAnyPages, EfiBootServicesData, 0, &address);
         },
         EFI_OUT_OF_RESOURCES},
        {"pages of free memory's type",
         [](auto& f) {
             return f.AllocatePages(AllocateAnyPages, EfiConventionalMemory, 1, &address);
         },
         EFI_INVALID_PARAMETER},
        {"pages of no type",
         [](auto& f) {
             // 0x100 lies above the types UEFI defines and below 0x70000000, where the range for
             // OEM types begins.
             return f.AllocatePages(AllocateAnyPages, static_cast<EFI_MEMORY_TYPE>(0x100), 1,
                                    &address);
         },
         EFI_INVALID_PARAMETER},
        {"pages of an unknown allocation type",
         [](auto& f) {
             // The defined allocation types are 0 to 2, so 3 is the first value past them.
             return f.AllocatePages(static_cast<EFI_ALLOCATE_TYPE>(3), EfiBootServicesData, 1,
                                    &address);
         },
         EFI_INVALID_PARAMETER},
        {"pages at an address",
         [](auto& f) {
             // With AllocateAddress the address is an input, so it is set before the call. It is
             // page-aligned, which leaves the missing pages as the reason for the status.
             address = 0x100000;
             return f.AllocatePages(AllocateAddress, EfiBootServicesData, 1, &address);
         },
         EFI_NOT_FOUND},
        {"pool of free memory's type",
         [](auto& f) { return f.AllocatePool(EfiConventionalMemory, 8, &pointer); },
         EFI_INVALID_PARAMETER},
        {"an OEM pool type",
         [](auto& f) {
             // The type lies in the OEM range, so it is accepted although it has no name. The
             // status is kept aside because the buffer is freed before the row returns.
             EFI_STATUS s = f.AllocatePool(static_cast<EFI_MEMORY_TYPE>(0x70000001), 8, &pointer);
             f.FreePool(pointer);
             return s;
         },
         EFI_SUCCESS},
        {"a handle nobody made",
         [](auto& f) { return f.HandleProtocol(&byte, &EFI_MP_SERVICES_PROTOCOL_GUID, &pointer); },
         EFI_INVALID_PARAMETER},
        {"no place for the interface",
         [](auto& f) { return f.LocateProtocol(&EFI_MP_SERVICES_PROTOCOL_GUID, nullptr, nullptr); },
         EFI_INVALID_PARAMETER},
        {"a protocol search without a protocol",
         [](auto& f) {
             return f.LocateHandleBuffer(ByProtocol, nullptr, nullptr, &count, &handles);
         },
         EFI_INVALID_PARAMETER},
        {"an install on a handle nobody made",
         [](auto& f) {
             // A null handle would ask for a new one to be created. This one is not null, so it
             // has to be recognised as unknown.
             EFI_HANDLE h = &byte;
             return f.InstallMultipleProtocolInterfaces(&h, &TEST_GUID, &byte);
         },
         EFI_INVALID_PARAMETER},
        {"a signal event without a function",
         [](auto& f) {
             return f.CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &TEST_GUID,
                                    &event);
         },
         EFI_INVALID_PARAMETER},
        {"a notification at high level",
         [](auto& f) {
             return f.CreateEventEx(EVT_NOTIFY_SIGNAL, 31, NotifyNothing, nullptr, &TEST_GUID,
                                    &event);
         },
         EFI_INVALID_PARAMETER},
        {"a variable without a name",
         [](auto& f) { return f.SetVariable(u"", &TEST_GUID, 7, 1, &byte); },
         EFI_INVALID_PARAMETER},
        {"a variable without its data",
         [](auto& f) { return f.SetVariable(u"V", &TEST_GUID, 7, 1, nullptr); },
         EFI_INVALID_PARAMETER},
        {"runtime access without boot-service access",
         [](auto& f) { return f.SetVariable(u"V", &TEST_GUID, 5, 1, &byte); },
         EFI_INVALID_PARAMETER},
        {"deleting a variable that is not there",
         [](auto& f) { return f.SetVariable(u"V", &TEST_GUID, 7, 0, nullptr); }, EFI_NOT_FOUND},
    };
    // The last row also checks the ones before it: had a refused write created "V" after all,
    // deleting it would succeed instead of giving EFI_NOT_FOUND.
    for (const Call& c : calls) {
        EXPECT_EQ(c.call(fw), c.expected) << c.what;
    }
    // Refused calls leave nothing behind: no handle buffer was returned and no event stayed open.
    EXPECT_EQ(handles, nullptr);
    EXPECT_EQ(fw.OpenEvents(), 0u);
}

TEST_F(ModelServicesTest, HandlesAnswerForWhatTheyCarry) {
    EFI_HANDLE handle = nullptr;
    uint8_t interface = 0;
    ASSERT_EQ(rig.firmware.InstallMultipleProtocolInterfaces(&handle, &TEST_GUID, &interface),
              EFI_SUCCESS);
    EXPECT_EQ(rig.firmware.InstallMultipleProtocolInterfaces(&handle, &TEST_GUID, &interface),
              EFI_INVALID_PARAMETER); // the handle carries it already
    // Starts as a non-null value, so the null check below proves that the failed call cleared it.
    void* found = &found;
    EXPECT_EQ(rig.firmware.HandleProtocol(handle, &EFI_MP_SERVICES_PROTOCOL_GUID, &found),
              EFI_UNSUPPORTED);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(rig.firmware.HandleProtocol(handle, &TEST_GUID, &found), EFI_SUCCESS);
    EXPECT_EQ(found, &interface);
}

TEST_F(ModelServicesTest, VariablesAreDeletedAndKeepTheirAttributes) {
    const uint8_t data[2] = {1, 2};
    // Attributes 7 are non-volatile (1), boot-service (2) and runtime access (4). The write with 3
    // lacks runtime access and is refused, because an existing variable keeps the attributes it
    // was created with.
    ASSERT_EQ(rig.firmware.SetVariable(u"V", &TEST_GUID, 7, 2, data), EFI_SUCCESS);
    EXPECT_EQ(rig.firmware.SetVariable(u"V", &TEST_GUID, 3, 2, data), EFI_INVALID_PARAMETER);
    UINT32 attributes = 0;
    // One byte too few for the two stored, so the call copies no value but reports the size
    // needed.
    UINTN size = 1;
    uint8_t buffer[2] = {};
    EXPECT_EQ(rig.firmware.GetVariable(u"V", &TEST_GUID, &attributes, &size, buffer),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(attributes, 7u); // given with the size, too
    // A size of zero deletes. The read after it still has size 2 from the earlier answer, so the
    // buffer is large enough and only the deletion explains its status.
    EXPECT_EQ(rig.firmware.SetVariable(u"V", &TEST_GUID, 7, 0, nullptr), EFI_SUCCESS);
    EXPECT_EQ(rig.firmware.GetVariable(u"V", &TEST_GUID, nullptr, &size, buffer), EFI_NOT_FOUND);
}

// A name outside ASCII is kept as written: it is read back under that name, and a second write
// replaces the first.
TEST_F(ModelServicesTest, VariablesKeepNamesOutsideAscii) {
    const CHAR16 name[] = u"Z\u00FCb";
    const uint8_t first[1] = {1};
    const uint8_t second[1] = {2};
    ASSERT_EQ(rig.firmware.SetVariable(name, &TEST_GUID, 7, 1, first), EFI_SUCCESS);
    ASSERT_EQ(rig.firmware.SetVariable(name, &TEST_GUID, 7, 1, second), EFI_SUCCESS);
    UINTN size = 1;
    uint8_t buffer[1] = {};
    EXPECT_EQ(rig.firmware.GetVariable(name, &TEST_GUID, nullptr, &size, buffer), EFI_SUCCESS);
    EXPECT_EQ(buffer[0], 2);
    // This is the name that replacing the non-ASCII character with a question mark would have
    // produced; it must not find the variable.
    EXPECT_EQ(rig.firmware.GetVariable(u"Z?b", &TEST_GUID, nullptr, &size, buffer), EFI_NOT_FOUND);
}

TEST_F(ModelServicesTest, ProcessorAndPortServicesCheckTheirArguments) {
    UINTN n = 0;
    EXPECT_EQ(rig.firmware.MpGetNumberOfProcessors(mp, &n, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(rig.firmware.MpGetProcessorInfo(mp, 0, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(rig.firmware.MpWhoAmI(mp, nullptr), EFI_INVALID_PARAMETER);

    uint8_t bytes[2] = {};
    // Two one-byte ports from 0xFFFF would be 0xFFFF and 0x10000, and the second is past the last
    // port.
    EXPECT_EQ(rig.firmware.CpuIoRead(cpuIo, EfiIoWidthUint8, 0xFFFF, 2, bytes), EFI_UNSUPPORTED);
    // Drops earlier entries, so the comparison below sees this write alone.
    rig.trace.Clear();
    // An 8-bit access of two bytes covers two ports, as a firmware's CPU IO does.
    EXPECT_EQ(rig.firmware.CpuIoWrite(cpuIo, EfiIoWidthUint8, 0x80, 2, bytes), EFI_SUCCESS);
    EXPECT_EQ(rig.trace.Matching("CpuIo2.Write"),
              (std::vector<std::string>{"CpuIo2.Write 0x80 = 0x0", "CpuIo2.Write 0x81 = 0x0"}));
}

} // namespace
