// The bounded view: what lies inside reads as stored, anything else answers 0 and writes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/core/byte_view.h"

namespace {

constexpr UINTN MAX = ~UINTN{0};

// Eight bytes of a view of six, so that a read or write that strays past the view's end meets
// bytes it must neither return nor change.
struct Fixture {
    std::vector<uint8_t> bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xEE, 0xEE};
    MutableByteView view{bytes.data(), 6};
};

TEST(ByteView, ARangeIsInsideOnlyWhenItEndsAtOrBeforeTheEndWithoutWrapping) {
    struct Case {
        UINTN offset, width;
        bool inside;
    };
    const Case cases[] = {
        {0, 6, true},        {5, 1, true},    {6, 0, true},      // ends exactly at the end
        {6, 1, false},       {5, 2, false},   {3, 4, false},     // past it, or straddling it
        {7, 0, false},       {0, 7, false},                      // a zero width past the end
        {MAX, 2, false},     {2, MAX, false}, {MAX, MAX, false}, // ends that wrap
        {MAX - 1, 8, false},
    };
    Fixture f;
    for (const Case& c : cases) {
        EXPECT_EQ(f.view.Holds(c.offset, c.width), c.inside) << c.offset << " + " << c.width;
        EXPECT_EQ(f.view.At(c.offset, c.width) != nullptr, c.inside)
            << c.offset << " + " << c.width;
        EXPECT_EQ(f.view.Sub(c.offset, c.width).Length(), c.inside ? c.width : 0u)
            << c.offset << " + " << c.width;
    }
}

TEST(ByteView, FieldsInsideReadAsStoredAndFieldsPastTheEndReadAsZero) {
    Fixture f;
    ByteView view = f.view;
    EXPECT_EQ(view.Read8(5), 0x66);
    EXPECT_EQ(view.Read16(4), 0x6655);
    EXPECT_EQ(view.Read32(2), 0x66554433u);
    EXPECT_EQ(view.ReadWidth(0, 4), 0x44332211u);
    // At the end, straddling it, and at offsets whose end wraps: 0, never the bytes beyond.
    EXPECT_EQ(view.Read8(6), 0);
    EXPECT_EQ(view.Read16(5), 0);
    EXPECT_EQ(view.Read32(3), 0u);
    EXPECT_EQ(view.Read64(0), 0u);
    EXPECT_EQ(view.ReadWidth(4, 4), 0u);
    EXPECT_EQ(view.Read32(MAX - 1), 0u);
    EXPECT_TRUE(view.Equals(1, "\x22\x33", 2));
    EXPECT_FALSE(view.Equals(5, "\x66\xEE", 2));
}

TEST(ByteView, AWritePastTheEndIsLeftOutWhole) {
    Fixture f;
    f.view.Write16(4, 0xBBAA);
    f.view.Write32(3, 0xDDDDDDDD); // straddles the end: none of it is written
    f.view.Write8(6, 0xDD);
    f.view.Write64(MAX - 3, 0xDDDDDDDDDDDDDDDD);
    EXPECT_EQ(f.bytes, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xEE, 0xEE}));
}

TEST(ByteView, AViewOfNothingAndAPartOfAViewKeepTheirOwnBounds) {
    Fixture f;
    // Memory that is not there: length 0 whatever was asked for, every read 0.
    ByteView none(nullptr, 64);
    EXPECT_EQ(none.Length(), 0u);
    EXPECT_EQ(none.Read8(0), 0);
    EXPECT_FALSE(none.Holds(0, 1));
    EXPECT_TRUE(ByteView().Holds(0, 0));

    // A part reads relative to its start and ends where it was cut, not where the whole ends.
    MutableByteView part = f.view.Sub(2, 3);
    EXPECT_EQ(part.Length(), 3u);
    EXPECT_EQ(part.Read16(0), 0x4433);
    EXPECT_EQ(part.Read16(2), 0); // the whole view holds it; the part does not
    part.Write16(2, 0xFFFF);
    EXPECT_EQ(f.bytes[4], 0x55);
    EXPECT_EQ(f.view.Sub(4, 3).Length(), 0u); // a part past the end is empty
}

} // namespace
