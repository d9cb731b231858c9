// The embedded controller's request kinds, the table-driven exchange, the status waits with
// their limits, and the PM timer delay they wait with.
#include "tests/test_support.h"

#include <set>

#include "driver/chipset/embedded_controller.h"

using testing_support::Rig;

namespace {

// Checks the embedded controller code through its port traffic, and the PM timer delay it waits
// with through the number of timer reads. Commands and status go through port 0x66 and data
// through port 0x62, and the modelled hardware decides when the controller is busy, stuck or has
// an answer. EcTest sets a coarse timer so that thousands of polls stay cheap, while StallTest
// leaves the rate to each test. Counting reads instead of measuring time lets the limits be
// checked exactly. Attach has to run before any driver call.
class EcTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.Attach();
        // 54 ticks a read: every 15-microsecond wait takes exactly two timer reads.
        rig.hardware.SetPmTimer(0, 54);
    }
    std::vector<std::string> PortAccesses() const { return rig.trace.Matching("Port."); }
    Rig rig;
};

// Checks the table in two independent ways: storedOrder fixes the position of each of the 47
// commands, and the shapes fix whether a command is supported and how many bytes it sends and
// receives.
TEST(EcCommandTable, StoredOrderAgreesWithTheShapesAndIsUnique) {
    struct Shape {
        uint8_t supported, sent, received;
        std::vector<uint8_t> commands;
    };
    const Shape shapes[] = {
        {1, 0, 0, {0x0B, 0x22, 0x2D, 0x2E, 0x46, 0x47, 0x1A, 0xAA, 0xAB, 0xBC, 0xBD}},
        {1, 0, 1, {0x06, 0x0A, 0x1B, 0x70, 0x72, 0x8A, 0xE3}},
        {1, 0, 2, {0x09, 0x0D, 0x90, 0x94, 0x95}},
        {1, 1, 0, {0x1C, 0x4E, 0x58}},
        {1, 1, 1, {0x80, 0xE2}},
        {1, 2, 0, {0x2F, 0x81}},
        {0,
         0,
         0,
         {0x04, 0x05, 0x2C, 0x5E, 0x5F, 0x60, 0x61, 0x68, 0x69, 0x6B, 0x6C, 0x6D, 0x6E, 0x71, 0x75,
          0x76, 0xBA}},
    };
    const uint8_t storedOrder[] = {0x04, 0x05, 0x06, 0x09, 0x0A, 0x0D, 0x1B, 0x1C, 0x0B, 0x22,
                                   0x2C, 0x2D, 0x2E, 0x2F, 0x46, 0x47, 0x4E, 0x58, 0x5E, 0x5F,
                                   0x60, 0x61, 0x68, 0x69, 0x6B, 0x6C, 0x6D, 0x6E, 0x70, 0x71,
                                   0x72, 0x75, 0x76, 0x80, 0x81, 0x8A, 0x90, 0x94, 0x95, 0x1A,
                                   0xAA, 0xAB, 0xBA, 0xBC, 0xBD, 0xE2, 0xE3};
    const RowList<EcCommandEntry>& table = EC_COMMAND_TABLE;
    UINTN count = table.Count;
    // The loop indexes storedOrder by the table's count, so a differing count has to stop the test
    // here.
    ASSERT_EQ(count, sizeof(storedOrder));
    std::set<uint8_t> seen;
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].Command, storedOrder[i]);
        EXPECT_TRUE(seen.insert(table[i].Command).second);
        int matches = 0;
        for (const Shape& s : shapes) {
            for (uint8_t c : s.commands) {
                if (c == table[i].Command) {
                    ++matches;
                    EXPECT_EQ(table[i].Supported, s.supported);
                    EXPECT_EQ(table[i].BytesSent, s.sent);
                    EXPECT_EQ(table[i].BytesReceived, s.received);
                }
            }
        }
        // No match would leave a row's byte counts unchecked, and two matches would mean that the
        // shapes contradict each other.
        EXPECT_EQ(matches, 1);
    }
}

TEST_F(EcTest, RequestKindZeroReadsTheDataByte) {
    rig.hardware.SetEcResponse(0x8A, {0x01});
    UINT8 size = 1;
    UINT8 buffer = 0;
    EXPECT_EQ(EcRequest(0, &size, &buffer), EFI_SUCCESS);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(buffer, 0x01);
    // Status 0 means that the input buffer is free, so command 0x8A may be written. Status bit 0
    // then reports a byte waiting at the data port, and only after that is 0x62 read.
    EXPECT_EQ(PortAccesses(),
              (std::vector<std::string>{"Port.Read8 0x66 = 0x0", "Port.Write8 0x66 = 0x8A",
                                        "Port.Read8 0x66 = 0x1", "Port.Read8 0x62 = 0x1"}));
}

TEST_F(EcTest, OtherRequestKindsTouchNoPort) {
    const struct {
        uint32_t kind;
        EFI_STATUS status;
    } cases[] = {{1, EFI_UNSUPPORTED},       {2, EFI_UNSUPPORTED},
                 {3, EFI_UNSUPPORTED},       {4, EFI_INVALID_PARAMETER},
                 {7, EFI_INVALID_PARAMETER}, {0xFFFFFFFF, EFI_INVALID_PARAMETER}};
    // Kinds 1 to 3 are known but unsupported, and from 4 upwards a kind is an invalid parameter.
    // Both leave the size as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        UINT8 size = 1;
        UINT8 buffer = 0;
        EXPECT_EQ(EcRequest(c.kind, &size, &buffer), c.status);
        EXPECT_EQ(size, 1);
    }
    EXPECT_TRUE(PortAccesses().empty());
}

TEST_F(EcTest, RefusedExchangesTouchNoPort) {
    UINT8 buffer[4] = {};
    const struct {
        const char* name;
        uint8_t command;
        bool pointers;
        uint8_t sizeIn;
        EFI_STATUS status;
        uint8_t sizeOut;
    } cases[] = {
        {"0x04 not supported, null pointers", 0x04, false, 0, EFI_UNSUPPORTED, 0},
        {"0xBA not supported", 0xBA, true, 4, EFI_UNSUPPORTED, 4},
        {"0x00 not in the table", 0x00, false, 0, EFI_UNSUPPORTED, 0},
        {"0xFF not in the table", 0xFF, true, 4, EFI_UNSUPPORTED, 4},
        {"0x8A null pointers", 0x8A, false, 0, EFI_INVALID_PARAMETER, 0},
        {"0x90 receives 2, size 1", 0x90, true, 1, EFI_BUFFER_TOO_SMALL, 2},
        {"0x81 sends 2, size 1", 0x81, true, 1, EFI_BUFFER_TOO_SMALL, 2},
        {"0x80 sends and receives 1, size 0", 0x80, true, 0, EFI_BUFFER_TOO_SMALL, 1},
    };
    // The rows also fix the order of the checks. Command 0x04 with null pointers reports
    // unsupported, so the table lookup comes before the pointer check, and the size check comes
    // last. A buffer that is too small gets the needed size written back, for example 2 for
    // command 0x90 when the caller passed 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UINT8 size = c.sizeIn;
        EXPECT_EQ(
            EcExchange(c.command, c.pointers ? &size : nullptr, c.pointers ? buffer : nullptr),
            c.status);
        EXPECT_EQ(size, c.sizeOut);
    }
    // A null size with a buffer is refused as well.
    EXPECT_EQ(EcExchange(0x8A, nullptr, buffer), EFI_INVALID_PARAMETER);
    EXPECT_TRUE(PortAccesses().empty());
}

TEST_F(EcTest, ACommandWithoutDataAcceptsNullPointers) {
    // Command 0x0B neither sends nor receives data, so the pointers are not needed and the data
    // port stays untouched.
    EXPECT_EQ(EcExchange(0x0B, nullptr, nullptr), EFI_SUCCESS);
    EXPECT_EQ(PortAccesses(),
              (std::vector<std::string>{"Port.Read8 0x66 = 0x0", "Port.Write8 0x66 = 0xB"}));
}

TEST_F(EcTest, WriteCommandSendsBothBufferBytesInOrderAndKeepsTheSize) {
    UINT8 size = 2;
    UINT8 buffer[2] = {0x12, 0x34};
    EXPECT_EQ(EcExchange(0x81, &size, buffer), EFI_SUCCESS);
    // Nothing is received for 0x81, yet the size must not drop to 0.
    EXPECT_EQ(size, 2);
    EXPECT_EQ(rig.trace.Matching("Port.Write8"),
              (std::vector<std::string>{"Port.Write8 0x66 = 0x81", "Port.Write8 0x62 = 0x12",
                                        "Port.Write8 0x62 = 0x34"}));
    EXPECT_EQ(rig.hardware.EcDataWritten(), (std::vector<uint8_t>{0x12, 0x34}));
}

TEST_F(EcTest, ReceivedBytesFillTheBufferFromIndexZeroAndSetTheSize) {
    rig.hardware.SetEcResponse(0x90, {0xC1, 0xC2});
    UINT8 size = 4;
    // The 0xEE bytes are markers behind the two received bytes. They must survive although the
    // caller offered room for four.
    UINT8 buffer[4] = {0, 0, 0xEE, 0xEE};
    EXPECT_EQ(EcExchange(0x90, &size, buffer), EFI_SUCCESS);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4),
              (std::vector<uint8_t>{0xC1, 0xC2, 0xEE, 0xEE}));

    // The read command sends the address from the buffer and receives the data over it.
    rig.hardware.SetEcResponse(0x80, {0x77});
    size = 1;
    buffer[0] = 0x40;
    EXPECT_EQ(EcExchange(0x80, &size, buffer), EFI_SUCCESS);
    EXPECT_EQ(rig.hardware.EcDataWritten(), (std::vector<uint8_t>{0x40}));
    EXPECT_EQ(buffer[0], 0x77);
    EXPECT_EQ(size, 1);
}

TEST_F(EcTest, AStuckControllerTimesOutAfterExactlyThePollLimit) {
    rig.hardware.SetEcStuck(true);
    EXPECT_EQ(EcSendCommand(0x8A, EC_POLL_LIMIT), EFI_TIMEOUT);
    // One status read before the first wait and one after each wait.
    EXPECT_EQ(rig.trace.Count("Port.Read8 0x66"), EC_POLL_LIMIT + 1);
    // Each wait takes two timer reads at the rate set in SetUp, so this shows that the code waited
    // exactly EC_POLL_LIMIT times.
    EXPECT_EQ(rig.hardware.PmTimerReads(), 2ull * EC_POLL_LIMIT);
    EXPECT_FALSE(rig.trace.Has("Port.Write8"));
}

TEST_F(EcTest, AStuckControllerFailsTheExchangeAndDataWrites) {
    rig.hardware.SetEcStuck(true);
    UINT8 size = 1;
    UINT8 buffer = 0x5A;
    EXPECT_EQ(EcRequest(0, &size, &buffer), EFI_TIMEOUT);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(buffer, 0x5A);
    // Clearing the trace lets the count below cover EcWriteData alone, which reports a device
    // error where the exchange reported a timeout.
    rig.trace.Clear();
    EXPECT_EQ(EcWriteData(0x11), EFI_DEVICE_ERROR);
    EXPECT_EQ(rig.trace.Count("Port.Read8 0x66"), EC_POLL_LIMIT + 1);
    EXPECT_FALSE(rig.trace.Has("Port.Write8"));
}

TEST_F(EcTest, TheConditionMustBeSeenWithinOneWaitLessThanTheLimit) {
    // Busy for `busyReads` status reads: the condition is seen after busyReads waits.
    const struct {
        uint32_t busyReads;
        uint32_t limit;
        EFI_STATUS status;
    } cases[] = {{0, 3, EFI_SUCCESS}, {2, 3, EFI_SUCCESS}, {3, 3, EFI_TIMEOUT},
                 {4, 3, EFI_TIMEOUT}, {0, 0, EFI_TIMEOUT}, {0, 1, EFI_SUCCESS}};
    // With limit 3, two busy reads succeed because the third read, after two waits, sees the
    // controller free. Three busy reads time out although the read after the third wait would see
    // it free, since reaching the limit counts as failure. For the same reason limit 0 fails even
    // on an idle controller.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.busyReads << " of limit " << c.limit);
        rig.trace.Clear();
        rig.hardware.SetEcBusyStatusReads(c.busyReads);
        EXPECT_EQ(EcSendCommand(0x0B, c.limit), c.status);
        // The command byte may go out only once the controller was seen free.
        EXPECT_EQ(rig.trace.Has("Port.Write8 0x66"), c.status == EFI_SUCCESS);
        rig.hardware.SetEcBusyStatusReads(0);
    }
}

TEST_F(EcTest, AMissingAnswerTimesOutAndTheSizeCountsWhatArrived) {
    UINT8 data = 0x5A;
    EXPECT_EQ(EcReadData(&data, 4), EFI_TIMEOUT);
    EXPECT_EQ(data, 0x5A);
    // Four waits at two timer reads each. The 0x5A in data shows that a timeout stores nothing.
    EXPECT_EQ(rig.hardware.PmTimerReads(), 2u * 4);

    rig.hardware.SetEcResponse(0x90, {0xC1}); // one of two bytes
    UINT8 size = 2;
    UINT8 buffer[2] = {0, 0xEE};
    // The first byte is stored and counted before the wait for the second one runs out, so the
    // caller can tell from the size how much of the buffer is valid.
    EXPECT_EQ(EcExchange(0x90, &size, buffer), EFI_TIMEOUT);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(buffer[0], 0xC1);
    EXPECT_EQ(buffer[1], 0xEE);
}

class StallTest : public ::testing::Test {
protected:
    void SetUp() override { rig.Attach(); }
    Rig rig;
};

TEST_F(StallTest, ADelayWaitsItsFullLengthAlsoAcrossTheTimersWrap) {
    // One tick a read: the reads after the first are the ticks waited, n * 358 / 100 + 1.
    const struct {
        uint32_t start;
        uint64_t microseconds;
    } cases[] = {
        {100, 15},     {0xFFFFF0, 15}, {0xFFFFCA, 15},   {0xFFFFFF, 15},
        {0xFFFFFF, 0}, {0, 0},         {0xFFF800, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.start << " " << std::dec << c.microseconds);
        rig.hardware.SetPmTimer(c.start, 1);
        uint64_t before = rig.hardware.PmTimerReads();
        StallMicroseconds(c.microseconds);
        // For 15 microseconds that is 54 ticks plus the first read, 55 in all; a delay of 0 still
        // takes 2. Start 0xFFFFCA puts the target exactly on the wrap of the 24-bit counter, as
        // 0xFFFFCA + 54 = 0x1000000, and 0xFFFFFF wraps on the first tick.
        EXPECT_EQ(rig.hardware.PmTimerReads() - before, c.microseconds * 358 / 100 + 2);
    }
}

TEST_F(StallTest, ADelayLongerThanTheTimersPeriodCountsItsWraps) {
    // 10 s is about 35.8 million ticks: the counter wraps twice before the target.
    const uint64_t ticks = 10000000ull * 358 / 100;
    // The counter's period is 16,777,216 ticks. From 0x800000 the target lies at 8,388,608 +
    // 35,800,000 = 44,188,608, which is past two wraps. At 1000 ticks a read the test needs only
    // about 35,800 reads.
    rig.hardware.SetPmTimer(0x800000, 1000);
    StallMicroseconds(10000000);
    uint64_t waited = (rig.hardware.PmTimerReads() - 1) * 1000; // first to last value read
    EXPECT_GE(waited, ticks + 1);
    // The delay may overshoot by less than one read step, so a miscounted wrap, worth over 16
    // million ticks, would show at once.
    EXPECT_LT(waited, ticks + 1 + 1000);
}

TEST_F(StallTest, AStoppedTimerEndsTheDelayAndIsRememberedUntilItRunsAgain) {
    rig.hardware.SetPmTimer(0x123, 0);
    StallMicroseconds(15);
    uint64_t stopTest = rig.hardware.PmTimerReads();
    // The first delay has to read many times before it may conclude that the timer has stopped.
    EXPECT_GT(stopTest, 1000u);
    // Later delays see the same count at once.
    StallMicroseconds(15);
    StallMicroseconds(1000);
    // Each later delay costs one read, because the count still equals the remembered one, 0x123.
    EXPECT_EQ(rig.hardware.PmTimerReads(), stopTest + 2);
    // A timer that runs again is waited on in full.
    rig.hardware.SetPmTimer(0x500, 1);
    uint64_t before = rig.hardware.PmTimerReads();
    StallMicroseconds(15);
    EXPECT_EQ(rig.hardware.PmTimerReads() - before, 15u * 358 / 100 + 2);
}

// A stopped timer and a stuck controller: the whole wait costs one stop test and then a few
// reads a wait, not a stop test for each of the 0x20000 waits (hours of port reads).
TEST_F(StallTest, AStoppedTimerAndAStuckControllerEndWithinTheControllersBudget) {
    rig.hardware.SetPmTimer(0x123, 0);
    rig.hardware.SetEcStuck(true);
    UINT8 size = 1;
    UINT8 buffer = 0;
    EXPECT_EQ(EcRequest(0, &size, &buffer), EFI_TIMEOUT);
    // The first term leaves room for a single stop test and the second for two reads in each wait.
    // Repeating the stop test, over 1000 reads, in every wait would go far beyond this.
    EXPECT_LT(rig.hardware.PmTimerReads(), 0x100000u + 2u * EC_POLL_LIMIT);
    // A stopped timer shortens the waits but must not change the number of status polls.
    EXPECT_EQ(rig.trace.Count("Port.Read8 0x66"), EC_POLL_LIMIT + 1);
}

} // namespace
