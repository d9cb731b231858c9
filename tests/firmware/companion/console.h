// Line-by-line text on the firmware console. Every line the companion prints starts with "fw:"
// and stays shorter than the console's 80 columns, so that the test reads it back from the
// serial log unbroken between the shell's own output.
#pragma once

#include "uefi/efi_protocols.h"

class ConsoleLine {
public:
    // Binds the console once, before the first line.
    static void Bind(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* Output) { output_ = Output; }

    explicit ConsoleLine(const char* Tag);
    ConsoleLine(const ConsoleLine&) = delete;
    ConsoleLine& operator=(const ConsoleLine&) = delete;
    ~ConsoleLine(); // prints the line

    ConsoleLine& Text(const char* Text);
    ConsoleLine& Text16(const CHAR16* Text, UINTN MaxChars);
    ConsoleLine& Hex(UINT64 Value, unsigned Digits = 0); // 0: as many digits as the value needs
    ConsoleLine& Bytes(const UINT8* Bytes, UINTN Count); // plain hex, two digits a byte

private:
    void Put(char Character);

    static constexpr UINTN CAPACITY = 79;
    static inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* output_ = nullptr;
    CHAR16 text_[CAPACITY + 3] = {};
    UINTN length_ = 0;
};

// Bytes as "fw:hex" lines of 32 bytes each.
void PrintHexLines(const UINT8* Bytes, UINTN Count);
