// Board parsing is strict: numeric keys are read whole, a key given twice is refused, offsets
// follow the number rules (decimal or "0x..."), and whatever the JSON library refuses comes back
// as the board's own one-line message naming the file and the key.
#include <gtest/gtest.h>

#include <string>

#include "model/board.h"

namespace {

// Every parse in this file goes through here. The source is named "board.json" because each
// expected message begins with that name.
model::BoardSource Source(const std::string& text) {
    model::BoardSource source;
    source.name = "board.json";
    source.text = text;
    // The reader throws for whatever path it is given, so no board here can take content from
    // another file, and a refusal has to come from the board text itself or from this missing
    // file.
    source.read = [](const std::string& path, const model::InputLimit&) -> std::vector<uint8_t> {
        throw model::InputError("\"" + path + "\" does not exist");
    };
    return source;
}

// The message a board is refused with, or "accepted".
std::string Refusal(const std::string& text) {
    // Only a BoardError becomes text. An exception of an unrelated type, such as one thrown by the
    // JSON library, passes through and fails the calling test, so each use also checks that the
    // parser has turned library errors into its own.
    try {
        model::ParseBoard(Source(text));
        return "accepted";
    } catch (const model::BoardError& e) {
        return e.what();
    }
}

TEST(BoardParsing, NumericKeysAreReadWholeAndFollowTheNumberRules) {
    const std::string token = ": expected the key to be a PCD token, a decimal or \"0x...\" number "
                              "up to 4294967295";
    // The limit of 15 is the last byte of a 16-byte image, so this ending suits only the cases
    // that give "size": 16.
    const std::string offset = ": expected the key to be an offset inside the image, a decimal or "
                               "\"0x...\" number up to 15";
    struct Case {
        const char* text;
        std::string message;
    };
    // In these raw strings an escape such as \n reaches the JSON parser undecoded. The parser
    // turns it into a real newline inside the key, and the message has to show it escaped again.
    // Among the offset cases, 0xFFFFFFFFFFFFFFFE plus a two-byte value wraps to 0 in 64 bits,
    // which a plain "offset + length <= 16" test would accept. Key 15 is a valid offset, but 15 +
    // 2 = 17 runs past the image, so there the value is blamed and not the key.
    const Case cases[] = {
        {R"({"pcd": {"a\nb": 1}})", "board.json: key \"pcd.a\\nb\"" + token}, // one line
        {R"({"pcd": {"not-a-token.290": false}})",
         "board.json: key \"pcd.not-a-token.290\"" + token},
        {R"({"pcd": {" 5": 1}})", "board.json: key \"pcd. 5\"" + token},
        {R"({"pcd": {"+5": 1}})", "board.json: key \"pcd.+5\"" + token},
        {R"({"pcd": {"010": 1}})", "board.json: key \"pcd.010\"" + token},
        {R"({"pcd": {"5 ": 1}})", "board.json: key \"pcd.5 \"" + token},
        {R"({"pcd": {"0x": 1}})", "board.json: key \"pcd.0x\"" + token},
        {R"({"pcd": {"-1": 1}})", "board.json: key \"pcd.-1\"" + token},
        {R"({"pcd": {"99999999999999999999999": 1}})",
         "board.json: key \"pcd.99999999999999999999999\"" + token},
        {R"({"hob": {"platform_info": {"size": 16, "set": {"x.3": 1}}}})",
         "board.json: key \"hob.platform_info.set.x.3\"" + offset},
        {R"({"hob": {"platform_info": {"size": 16, "set": {"03": 1}}}})",
         "board.json: key \"hob.platform_info.set.03\"" + offset},
        // Offsets that an unchecked sum would wrap past the image's end, before its start.
        {R"({"hob": {"platform_info": {"size": 0, "set": {"0xFFFFFFFFFFFFFFFF": 1}}}})",
         "board.json: key \"hob.platform_info.set.0xFFFFFFFFFFFFFFFF\": expected no offset: an "
         "image of 0 bytes has no byte to set"},
        {R"({"hob": {"platform_info": {"size": 16, "set": {"0xFFFFFFFFFFFFFFFE": "0x0102"}}}})",
         "board.json: key \"hob.platform_info.set.0xFFFFFFFFFFFFFFFE\"" + offset},
        {R"({"hob": {"platform_info": {"size": 16, "set": {"15": "0x0102"}}}})",
         "board.json: key \"hob.platform_info.set.15\": expected a value that fits inside the "
         "image of 16 bytes"},
        {R"({"pci": {"0:31.0": {"a.2": 1}}})",
         "board.json: key \"pci.0:31.0.a.2\": expected the key to be a configuration offset, a "
         "decimal or \"0x...\" number up to 4095"},
        {R"({"mmio": {"1e3": 1}})",
         "board.json: key \"mmio.1e3\": expected the key to be an MMIO address, a decimal or "
         "\"0x...\" number up to 18446744073709551615"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Refusal(c.text), c.message) << c.text;
    }
    // A lone "0" is valid although "010" is not, and the hex prefix may be in either case. 0x122
    // is 290, so the first board gives one token in two spellings and is still accepted. 4095 is
    // the highest configuration offset.
    for (const char* accepted : {R"({"pcd": {"0": 1, "290": true, "0x122": 2, "0X12A": 3}})",
                                 R"({"pci": {"0:31.0": {"0": 1, "0x10": 2, "4095": 3}}})"}) {
        EXPECT_EQ(Refusal(accepted), "accepted") << accepted;
    }
}

TEST(BoardParsing, PciFunctionKeysAreDecimalBusDeviceFunction) {
    // This ending starts with the quote that closes the key, since the loop below joins it
    // directly to the bare key.
    const std::string expected = "\": expected the key to be a PCI function \"B:D.F\" (bus "
                                 "0..255, device 0..31, function 0..7)";
    // Each key breaks the form in one place: a stray space, a sign, a leading zero, a hex digit, a
    // part missing or added, swapped separators, or a number one past its range (device 32,
    // function 8, bus 256).
    for (const char* key : {" 0:31.0", "+0:31.0", "00:31.0", "0:31.0 ", "0:1f.0", "0:31", "0:32.0",
                            "0:31.8", "0.31:0", "256:0.0", "0:31.0.1"}) {
        // The function's object is left empty so that nothing but the key can cause the refusal.
        EXPECT_EQ(Refusal(std::string(R"({"pci": {")") + key + R"(": {}}})"),
                  std::string("board.json: key \"pci.") + key + expected)
            << key;
    }
    // Both ends of all three ranges are accepted.
    EXPECT_EQ(Refusal(R"({"pci": {"255:31.7": {}, "0:0.0": {}}})"), "accepted");
}

TEST(BoardParsing, AKeyGivenTwiceIsRefusedWhereverItIs) {
    const std::string twice = ": expected each key once in an object; this one is given twice";
    struct Case {
        const char* text;
        const char* key;
    };
    // The expected path leads to the repeated key itself, with array indexes counted from 0. The
    // last case puts "core" between the two "apic_id" keys, so comparing neighbouring keys would
    // not be enough.
    const Case cases[] = {
        {R"({"pcd": {"290": true, "290": false}})", "pcd.290"},
        {R"({"ec": {"data": 1}, "ec": {"data": 2}})", "ec"},
        {R"({"variables": [{"name": "A", "guid": "x"}, {"name": "B", "name": "C"}]})",
         "variables[1].name"},
        {R"({"cpu": {"processors": [{"apic_id": 0}, {"apic_id": 2, "core": 1, "apic_id": 4}]}})",
         "cpu.processors[1].apic_id"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Refusal(c.text), std::string("board.json: key \"") + c.key + "\"" + twice)
            << c.text;
    }
    // The same key in two different objects is no repetition.
    EXPECT_EQ(Refusal(R"({"ec": {"data": 1}, "superio": {"data": 2}})"), "accepted");
}

std::string Repeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

TEST(BoardParsing, WhatTheJsonLibraryRefusesIsTheBoardsOwnOneLineMessage) {
    struct Case {
        std::string text;
        std::string message;
    };
    // 1e400 and -1e999 lie beyond the range of a double, about 1.8e308. In the nesting case each
    // array is element 0 of the one around it, so a path of 64 "[0]" steps names the 65th array,
    // the first one too deep. 1.5 is valid JSON and is refused only because a PCD value must be an
    // integer.
    const Case cases[] = {
        {R"({"pcd": {"290": 1e400}})",
         "board.json: key \"pcd.290\": expected a number that fits in 64 bits"},
        {R"({"cpu": {"processors": [{"apic_id": -1e999}]}})",
         "board.json: key \"cpu.processors[0].apic_id\": expected a number that fits in 64 bits"},
        {std::string(100, '[') + std::string(100, ']'),
         "board.json: key \"" + Repeated("[0]", 64) + "\": expected at most 64 levels of nesting"},
        {R"({"pcd": {"290": 1.5}})",
         "board.json: key \"pcd.290\": expected an integer 0..18446744073709551615 or a \"0x...\" "
         "string"},
        // A path is never cut at a NUL as a C string would be.
        {R"({"acpi": {"preinstalled": ["dsdt.aml\u0000.txt"]}})",
         "board.json: key \"acpi.preinstalled[0]\": expected a path without a NUL character (no "
         "file name holds one)"},
        {R"({"variables": {"efivarfs": "vars"}})",
         "board.json: key \"variables.efivarfs\": expected a folder of efivarfs files; \"vars\" "
         "cannot be listed"},
    };
    for (const Case& c : cases) {
        // The input is cut to 60 characters in the failure output, as the nesting case alone is
        // 200 brackets long.
        EXPECT_EQ(Refusal(c.text), c.message) << c.text.substr(0, 60);
    }
    // The rest of a syntax message may hold the library's wording, so only its beginning, the key
    // and the absence of a line break are checked.
    std::string syntax = Refusal(R"({"pcd": {"290": tru}})");
    EXPECT_EQ(syntax.rfind("board.json: not valid JSON", 0), 0u) << syntax;
    EXPECT_NE(syntax.find("pcd.290"), std::string::npos) << syntax;
    EXPECT_EQ(syntax.find('\n'), std::string::npos) << syntax;
    // A syntax error is placed by line and column, the library's own prefix left out.
    std::string located = Refusal("{\n  \"pcd\": {\n    \"290\": 1,\n  }\n}");
    EXPECT_NE(located.find("not valid JSON at line 4, column 3: syntax error"), std::string::npos)
        << located;
    EXPECT_EQ(located.find("json.exception"), std::string::npos) << located;
}

} // namespace
