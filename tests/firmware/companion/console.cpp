/*
 * Collects one line in a fixed CHAR16 buffer and prints it when the object is destroyed, so a
 * chain of calls on a temporary comes out as one line at the end of the statement. The constructor
 * puts the tag first, and the appending methods go through Put, which enforces the limit. Until
 * Bind has supplied an output, finished lines are dropped.
 */
#include "tests/firmware/companion/console.h"

namespace {
// 32 bytes make 64 digits; with "fw:hex " that is 71 characters, within CAPACITY.
constexpr UINTN HEX_BYTES_PER_LINE = 32;
constexpr char HEX_DIGITS[] = "0123456789abcdef";
} // namespace

ConsoleLine::ConsoleLine(const char* Tag) {
    Text("fw:").Text(Tag);
}

ConsoleLine::~ConsoleLine() {
    // Put stops at CAPACITY, so the three extra elements of text_ are free for CR, LF and the
    // null.
    text_[length_++] = u'\r';
    text_[length_++] = u'\n';
    text_[length_] = 0;
    if (output_ != nullptr) {
        output_->OutputString(output_, text_);
    }
}

// A line that would run past the console's width is cut: the reader then refuses it.
void ConsoleLine::Put(char Character) {
    if (length_ < CAPACITY) {
        text_[length_++] = static_cast<CHAR16>(static_cast<UINT8>(Character));
    }
}

ConsoleLine& ConsoleLine::Text(const char* Text) {
    for (; *Text != 0; ++Text) {
        Put(*Text);
    }
    return *this;
}

// Only printable ASCII is copied; anything else becomes '?', so a name cannot move the cursor.
ConsoleLine& ConsoleLine::Text16(const CHAR16* Text, UINTN MaxChars) {
    for (UINTN i = 0; i < MaxChars && Text[i] != 0; ++i) {
        Put(Text[i] > 0x20 && Text[i] < 0x7F ? static_cast<char>(Text[i]) : '?');
    }
    return *this;
}

ConsoleLine& ConsoleLine::Hex(UINT64 Value, unsigned Digits) {
    if (Digits == 0) {
        Digits = 1;
        while (Digits < 16 && (Value >> (4 * Digits)) != 0) {
            ++Digits;
        }
    }
    for (unsigned i = Digits; i != 0; --i) {
        Put(HEX_DIGITS[(Value >> (4 * (i - 1))) & 0xF]);
    }
    return *this;
}

ConsoleLine& ConsoleLine::Bytes(const UINT8* Bytes, UINTN Count) {
    for (UINTN i = 0; i < Count; ++i) {
        Put(HEX_DIGITS[Bytes[i] >> 4]);
        Put(HEX_DIGITS[Bytes[i] & 0xF]);
    }
    return *this;
}

void PrintHexLines(const UINT8* Bytes, UINTN Count) {
    for (UINTN at = 0; at < Count; at += HEX_BYTES_PER_LINE) {
        UINTN n = Count - at < HEX_BYTES_PER_LINE ? Count - at : HEX_BYTES_PER_LINE;
        ConsoleLine("hex ").Bytes(Bytes + at, n);
    }
}
