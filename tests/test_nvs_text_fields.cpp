// The device blocks, the GUID fields and the three text operations behind them.
#include "tests/test_nvs_fixture.h"

#include <string>

using nvs_testing::FillPattern;
using nvs_testing::NvsTest;
using testing_support::Bytes;

namespace {

// A CHAR16 text as the configuration stores it, at a record offset.
void PutText(UINT8* record, UINTN offset, const std::u16string& text) {
    // No terminator is written. The text ends at zeros already in the record, or runs to the end
    // of its field, as the test with 37 characters needs.
    for (size_t i = 0; i < text.size(); ++i) {
        Write16(record, offset + 2 * i, text[i]);
    }
}

class NvsDeviceBlocksTest : public NvsTest {
protected:
    void SetUp() override {
        NvsTest::SetUp();
        FillPattern(Sc(), SYSTEM_CONFIG_SIZE, 17);
        // Names 0: every name field starts with its terminator unless a test sets it.
        for (UINTN k = 0; k < 4; ++k) {
            // Each 106-byte block holds two names: 9 characters (18 bytes) at +1 and 16 characters
            // (32 bytes) at +0x14. The byte between them, +0x13, keeps its pattern because it is a
            // field of its own.
            SetBytes(Sc() + 0xD4 + 106 * k + 1, 0, 18);
            SetBytes(Sc() + 0xD4 + 106 * k + 0x14, 0, 32);
        }
    }
};

TEST_F(NvsDeviceBlocksTest, SlotsBeyondTheCountGetTheEmptyPattern) {
    // A count of 7 is more than the four slots and must simply copy all four.
    for (UINT8 count : {0, 2, 4, 7}) {
        Sc()[0x6A] = count;
        FillNvsDeviceBlocks(nvs, Sc());
        for (UINTN i = 0; i < 4; ++i) {
            std::vector<uint8_t> slot;
            std::vector<uint8_t> source;
            for (UINTN a = 0; a < 5; ++a) {
                // Slots are stored as five arrays of four bytes, one array per attribute.
                // Attribute 3 of slot 2 is at 0x43A + 6 + 12 + 2 = 0x44E, and it is the one that
                // is 1 in an empty slot.
                slot.push_back(nvs[0x43A + 6 + 4 * a + i]);
                source.push_back(Sc()[0x68 + 7 + 4 * a + i]);
            }
            EXPECT_EQ(slot, i < count ? source : Bytes({0, 0, 0, 1, 0}))
                << "count " << int(count) << " slot " << i;
        }
    }
    Sc()[0x6A] = 2;
    FillNvsDeviceBlocks(nvs, Sc());
    EXPECT_EQ(At(0x44E, 2), Bytes({1, 1}));
    EXPECT_EQ(At(0x442, 2), Bytes({0, 0}));
}

TEST_F(NvsDeviceBlocksTest, BlocksLieAtTheirStridesWithMarkersAndIndexes) {
    FillNvsDeviceBlocks(nvs, Sc());
    EXPECT_EQ(At(0x431, 9), std::vector<uint8_t>(Sc() + 0x5F, Sc() + 0x68));
    for (UINTN k = 0; k < 4; ++k) {
        UINTN n = 0x43A + 27 * k, g = 0x68 + 27 * k, x = 0x6E3 + 7 * k, y = 0x4BE + 6 * k;
        EXPECT_EQ(At(n, 4), std::vector<uint8_t>(Sc() + g, Sc() + g + 4)) << k;
        EXPECT_EQ(Read16(nvs, n + 4), Read16(Sc(), g + 4)) << k;
        // Source byte 6 moves to the end of the block, which is why the slot arrays start at +6 in
        // the area but at +7 in the record.
        EXPECT_EQ(nvs[n + 26], Sc()[g + 6]) << k;
        EXPECT_EQ(nvs[x], 1) << k;
        EXPECT_EQ(At(x + 1, 6), std::vector<uint8_t>(Sc() + y, Sc() + y + 6)) << k;

        // The strides differ mainly because names shrink to one byte per character: 18 bytes
        // become 9 at m + 1, and 32 become 16 at m + 11.
        UINTN m = 0x4A6 + 82 * k, h = 0xD4 + 106 * k;
        EXPECT_EQ(nvs[m], Sc()[h]) << k;
        EXPECT_EQ(nvs[m + 10], Sc()[h + 0x13]) << k;
        EXPECT_EQ(At(m + 27, 26), std::vector<uint8_t>(Sc() + h + 0x34, Sc() + h + 0x4E)) << k;
        EXPECT_EQ(At(m + 53, 12), std::vector<uint8_t>(Sc() + h + 0x4E, Sc() + h + 0x5A)) << k;
        EXPECT_EQ(At(m + 65, 3), Bytes({1, Sc()[h + 0x5B], static_cast<int>(k)})) << k;
        EXPECT_EQ(At(m + 68, 5), Bytes({Sc()[h + 0x5C], Sc()[h + 0x5D], Sc()[h + 0x5E],
                                        Sc()[h + 0x68], Sc()[h + 0x69]}))
            << k;
        EXPECT_EQ(At(m + 73, 4), Bytes({0, 0, 0, 0})) << k;
        EXPECT_EQ(Read32(nvs, m + 77), Read32(Sc(), h + 0x63)) << k;
        EXPECT_EQ(nvs[m + 81], Sc()[h + 0x67]) << k;
        EXPECT_EQ(At(0x6FF + 3 * k, 3),
                  std::vector<uint8_t>(Sc() + 0x4D6 + 3 * k, Sc() + 0x4D9 + 3 * k))
            << k;
    }
    // The index byte m + 67 is checked again at literal addresses: 0x4A6 + 67 = 0x4E9, then 82
    // further for each block.
    EXPECT_EQ(At(0x4E9, 1), Bytes({0}));
    EXPECT_EQ(nvs[0x53B], 1);
    EXPECT_EQ(nvs[0x58D], 2);
    EXPECT_EQ(nvs[0x5DF], 3);
    // The four groups of three bytes end at 0x6FF + 12 = 0x70B, so this byte must not be touched.
    EXPECT_EQ(nvs[0x70B], 0);
}

TEST_F(NvsDeviceBlocksTest, NamesFitOrLeaveTheirPlaceAlone) {
    struct Case {
        std::u16string text;
        UINTN sourceOffset; // within the block of SystemConfig
        UINTN nvsOffset;    // within the block of the area
        UINTN place;
        std::string expected; // empty: the place stays 0
    };
    // The place must also hold the terminator: 15 characters fit in 16 bytes and 8 in 9. A name
    // one longer is not cut short but left out entirely.
    const Case cases[] = {
        {u"FIFTEEN-LETTERS", 0x14, 11, 16, "FIFTEEN-LETTERS"},
        {u"SIXTEEN--LETTERS", 0x14, 11, 16, ""},
        {u"EIGHTCHR", 0x01, 1, 9, "EIGHTCHR"},
        {u"NINECHARS", 0x01, 1, 9, ""},
        {u"\u0141\u01FFok", 0x01, 1, 9, "A\xFFok"}, // only the low byte of each character
    };
    for (const Case& c : cases) {
        // Setting up again gives each case a new area and cleared names. A name that does not fit
        // writes nothing, so the text of the case before would otherwise remain.
        SetUp();
        PutText(Sc(), 0xD4 + 106 + c.sourceOffset, c.text);
        FillNvsDeviceBlocks(nvs, Sc());
        std::vector<uint8_t> expected(c.place, 0);
        std::copy(c.expected.begin(), c.expected.end(), expected.begin());
        EXPECT_EQ(At(0x4F8 + c.nvsOffset, c.place), expected) << c.expected;
    }
}

TEST(NvsTextFields, ParseHexText) {
    struct Case {
        std::u16string text;
        uint64_t value;
    };
    // Leading blanks and zeros are skipped, and an x is accepted only after a zero. Parsing stops
    // at the first character that is not a hex digit, so a text that starts with one gives 0.
    const Case cases[] = {
        {u"  0x1F", 31},
        {u"x1F", 0},
        {u"00ff", 255},
        {u"G12", 0},
        {u"\t0X10-", 16},
        {u" 1f", 31},
        {u"0x", 0},
        {u"", 0},
        {u"12345678-9", 0x12345678},
        {u"1FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull}, // modulo 2^64
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHexText(c.text.c_str()), c.value) << model::Utf8(c.text.c_str());
    }
    // An "x" at the start of a text is not a prefix, whatever lies before the text.
    const char16_t before[] = u"0x1F";
    EXPECT_EQ(ParseHexText(before + 1), 0u);
}

TEST(NvsTextFields, ParseGuidText) {
    UINT64 low = 0;
    UINT64 high = 0;
    EXPECT_EQ(ParseGuidText(u"074E1E48-8132-47A1-8C2C-3F14AD9A66DC", &low, &high), EFI_SUCCESS);
    // Low packs the first three groups as numbers, with 074E1E48 in the lowest 32 bits. High takes
    // the last two groups byte by byte in text order, so 8C ends up lowest.
    EXPECT_EQ(low, 0x47A18132074E1E48ull);
    EXPECT_EQ(high, 0xDC669AAD143F2C8Cull);

    struct Failure {
        std::u16string text;
        uint64_t low;
    };
    const Failure failures[] = {
        {u"", 0},
        {u"12345678", 0x12345678},
        {u"12345678-9ABC", 0x9ABC12345678ull},
        {u"12345678-9ABC-DEF0-1234", 0xDEF09ABC12345678ull},
    };
    for (const Failure& f : failures) {
        // Low starts at 1 to show that even an empty text stores 0. On failure Low keeps the
        // groups read so far, while High is not written.
        low = 1;
        high = 0xEEEEEEEEEEEEEEEEull;
        EXPECT_EQ(ParseGuidText(f.text.c_str(), &low, &high), EFI_UNSUPPORTED);
        EXPECT_EQ(low, f.low) << model::Utf8(f.text.c_str());
        EXPECT_EQ(high, 0xEEEEEEEEEEEEEEEEull);
    }
}

TEST(NvsTextFields, ConvertChar16ToAscii) {
    UINT8 out[8];
    SetBytes(out, 0xEE, sizeof(out));
    EXPECT_EQ(ConvertChar16ToAscii(u"abc", out, 0), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(ConvertChar16ToAscii(u"abc", out, 3), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(ConvertChar16ToAscii(nullptr, out, 4), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ConvertChar16ToAscii(u"abc", nullptr, 4), EFI_INVALID_PARAMETER);
    EXPECT_EQ(ConvertChar16ToAscii(u"abc", out, 1000001), EFI_INVALID_PARAMETER);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(8, 0xEE));

    EXPECT_EQ(ConvertChar16ToAscii(u"abc", out, 4), EFI_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), Bytes({'a', 'b', 'c', 0, 0xEE}));

    // Overlap: the same address, and a destination inside the text's bytes.
    char16_t text[8] = u"abc";
    // The text with its terminator takes 8 bytes. An output starting at byte 7 still overlaps and
    // is refused; one at byte 8 is accepted, although it lies in the same array.
    EXPECT_EQ(ConvertChar16ToAscii(text, reinterpret_cast<UINT8*>(text), 8), EFI_ACCESS_DENIED);
    EXPECT_EQ(ConvertChar16ToAscii(text, reinterpret_cast<UINT8*>(text) + 7, 4), EFI_ACCESS_DENIED);
    EXPECT_EQ(ConvertChar16ToAscii(text, reinterpret_cast<UINT8*>(text + 4), 4), EFI_SUCCESS);
    EXPECT_EQ(text[0], u'a');
}

// Three entries each have an enable byte from 0x58B on, a text of 37 characters (74 bytes) from
// 0x58E on, and 16 bytes in the area from 0x62B on. Zeroing the record disables them all; 0xEE
// marks area bytes that no entry wrote.
class NvsGuidFieldsTest : public NvsTest {
protected:
    void SetUp() override {
        NvsTest::SetUp();
        SetBytes(Cc(), 0, CHIPSET_CONFIG_SIZE);
        SetBytes(nvs + 0x62B, 0xEE, 48);
    }
};

TEST_F(NvsGuidFieldsTest, EnabledTextsBecomeGuidValues) {
    Cc()[0x58C] = 1;
    PutText(Cc(), 0x5D8, u"074E1E48-8132-47A1-8C2C-3F14AD9A66DC");
    FillNvsGuidFields(nvs, Cc());
    // The first three groups are stored with their bytes reversed and the rest in text order, as
    // an EFI_GUID lies in memory.
    EXPECT_EQ(At(0x63B, 16), Bytes({0x48, 0x1E, 0x4E, 0x07, 0x32, 0x81, 0xA1, 0x47, 0x8C, 0x2C,
                                    0x3F, 0x14, 0xAD, 0x9A, 0x66, 0xDC}));
    EXPECT_EQ(At(0x62B, 16), std::vector<uint8_t>(16, 0xEE)); // disabled entries untouched
    EXPECT_EQ(At(0x64B, 16), std::vector<uint8_t>(16, 0xEE));
}

TEST_F(NvsGuidFieldsTest, AnEmptyTextWritesLowAndKeepsTheSecondHalf) {
    Cc()[0x58B] = 1;
    FillNvsGuidFields(nvs, Cc());
    EXPECT_EQ(At(0x62B, 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(At(0x633, 8), std::vector<uint8_t>(8, 0xEE));
}

TEST_F(NvsGuidFieldsTest, TheParserStaysInsideA37CharacterTextWithoutATerminator) {
    // Entry 0 fills all 37 characters with digits; entry 1 right behind it holds the dashes an
    // unbounded parser would find.
    Cc()[0x58B] = 1;
    PutText(Cc(), 0x58E, std::u16string(37, u'1'));
    PutText(Cc(), 0x5D8, u"----2");
    FillNvsGuidFields(nvs, Cc());
    // Only the low 32 bits of the first group are used, however many digits it has. With no dash
    // inside the 37 characters, the upper half stays 0.
    EXPECT_EQ(Read64(nvs, 0x62B), 0x11111111ull);
    EXPECT_EQ(At(0x633, 8), std::vector<uint8_t>(8, 0xEE)); // no High: UNSUPPORTED
}

} // namespace
