/*
 * Splits a file name of the form name-GUID into a variable name and a binary GUID.
 * ParseEfivarfsFileName cuts the name at a fixed distance from its end and leaves the GUID part to
 * GuidOfText; malformed input yields nullopt from either.
 */
#include "model/efivarfs.h"

#include <algorithm>

#include "model/hex_bytes.h"

namespace model {

std::optional<EFI_GUID> GuidOfText(const std::string& text) {
    static const size_t DASHES[] = {8, 13, 18, 23};
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = std::find(std::begin(DASHES), std::end(DASHES), i) != std::end(DASHES);
        // Rejects a dash out of place, a missing dash and a non-hex character, so the field reads
        // below need no checks.
        if (dash != (text[i] == '-') || (!dash && HexDigitValue(text[i]) < 0)) {
            return std::nullopt;
        }
        if (!dash) {
            digits += text[i];
        }
    }
    // Positions count hex digits with the dashes removed, so Data2 starts at 8, not 9.
    auto field = [&](size_t at, size_t count) {
        uint64_t value = 0;
        for (size_t i = at; i < at + count; ++i) {
            value = value << 4 | static_cast<uint64_t>(HexDigitValue(digits[i]));
        }
        return value;
    };
    EFI_GUID guid{};
    guid.Data1 = static_cast<UINT32>(field(0, 8));
    guid.Data2 = static_cast<UINT16>(field(8, 4));
    guid.Data3 = static_cast<UINT16>(field(12, 4));
    for (size_t i = 0; i < 8; ++i) {
        guid.Data4[i] = static_cast<UINT8>(field(16 + 2 * i, 2));
    }
    return guid;
}

std::optional<EfivarfsName> ParseEfivarfsFileName(const std::string& fileName) {
    // The shortest valid name is one character, a dash and 36 of GUID text. Counting from the end
    // lets the variable name itself contain dashes.
    if (fileName.size() < 38 || fileName[fileName.size() - 37] != '-') {
        return std::nullopt;
    }
    std::optional<EFI_GUID> guid = GuidOfText(fileName.substr(fileName.size() - 36));
    std::string name = fileName.substr(0, fileName.size() - 37);
    if (!guid || std::any_of(name.begin(), name.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80 || c == 0 || c == '/';
        })) {
        return std::nullopt;
    }
    return EfivarfsName{name, *guid};
}

} // namespace model
