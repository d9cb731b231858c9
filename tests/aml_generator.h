// AML-like table images for the rename scan's equivalence tests and benchmarks: a seeded stream
// of the constructs the scan meets in platform DSDTs and SSDTs (methods with one- and two-byte
// package lengths, name declarations of integers and strings, resource-template buffers, devices,
// processors followed by "_DEP", field lists, operation regions, name paths in method bodies),
// and a dense "soup" that packs the rules' names and opcodes together so that matches overlap,
// chain and run into the table's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"

namespace aml_generator {

// splitmix64: the same stream on every host, unlike the standard distributions.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
    bool Chance(unsigned percent) { return Below(100) < percent; }

private:
    uint64_t state_;
};

enum class Mix {
    Realistic, // calibrated to the candidate density of real platform DSDTs (see below)
    Dense,     // the same constructs, mostly the ones the rules look for
    Soup,      // bytes drawn from the rules' names and opcodes
};

namespace detail {

inline const char* const RULE_NAMES[] = {
    "_AC0", "_AC1", "_AC3", "_AC9", "_AL0", "_AL4", "_AL9", "_TC1", "_TC2", "_TSP", "_PSL",
    "_PSV", "_CRT", "_EJ0", "_STA", "_DCK", "_EDL", "_ACA", "_AL_", "_TC3", "_PSW", "_DEP"};
inline const char* const COMMON_NAMES[] = {
    "_STA", "_CRS", "_HID", "_ADR", "_UID", "_PRW", "_PS0", "_PS3", "_DSM", "_INI", "_REG",
    "_PRT", "_CID", "_DDN", "_SUN", "_S0W", "_S3D", "_PLD", "_TMP", "_HOT", "_SCP", "_SB_",
    "PCI0", "LPCB", "EC0_", "RP01", "RP02", "PXSX", "XHC_", "HDAS", "SAT0", "GFX0", "I2C0",
    "TPD0", "PR00", "OSYS", "ECON", "GPE0", "GPIO", "CTRL", "CNT0", "PPMC", "CFGD", "GNVS"};
// Bytes the soup is made of: the rules' name characters, opcodes and the region prefixes.
inline const uint8_t SOUP[] = {'_', '_',  '_',  'A',  'C',  'C',  'L',  'T',  'S',  'P', 'E', 'J',
                               'D', 'K',  'R',  'V',  'G',  'N',  'U',  'X',  '0',  '1', '3', '7',
                               '9', 0x14, 0x14, 0x08, 0x08, 0x80, 0x0C, 0x0B, 0x5B, 0x00};

inline void Put(std::vector<uint8_t>& out, const char* name) {
    out.insert(out.end(), name, name + 4);
}

inline void PutRandomName(std::vector<uint8_t>& out, Random& rng) {
    static const char LEAD[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static const char REST[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    out.push_back(static_cast<uint8_t>(LEAD[rng.Below(sizeof(LEAD) - 1)]));
    for (int i = 0; i < 3; ++i) {
        out.push_back(static_cast<uint8_t>(REST[rng.Below(sizeof(REST) - 1)]));
    }
}

// String constants: hardware ids and the descriptions some devices carry.
inline const char* const STRINGS[] = {"PNP0C0A",
                                      "PNP0A08",
                                      "INT33D2",
                                      "ACPI0003",
                                      "INT3F0D",
                                      "PNP0C09",
                                      "INTC1055",
                                      "ELAN0000",
                                      "Touchpad",
                                      "Battery 1",
                                      "PCI Express Root Port"};

inline void PutString(std::vector<uint8_t>& out, const char* text) {
    out.push_back(0x0D);
    for (; *text; ++text) {
        out.push_back(static_cast<uint8_t>(*text));
    }
    out.push_back(0);
}

inline void PutName(std::vector<uint8_t>& out, Random& rng, unsigned rulePercent) {
    if (rng.Chance(rulePercent)) {
        Put(out, RULE_NAMES[rng.Below(sizeof(RULE_NAMES) / sizeof(RULE_NAMES[0]))]);
    } else if (rng.Chance(60)) {
        Put(out, COMMON_NAMES[rng.Below(sizeof(COMMON_NAMES) / sizeof(COMMON_NAMES[0]))]);
    } else {
        PutRandomName(out, rng);
    }
}

// A method body: stores, calls, conditions and returns over locals, constants and name paths.
inline void PutBody(std::vector<uint8_t>& out, Random& rng, size_t size, unsigned rulePercent) {
    size_t end = out.size() + size;
    while (out.size() < end) {
        switch (rng.Below(6)) {
        case 0: // Store (Local, \_SB.PCI0.XXXX)
            out.insert(out.end(),
                       {0x70, static_cast<uint8_t>(0x60 + rng.Below(8)), 0x5C, 0x2F, 0x03});
            Put(out, "_SB_");
            Put(out, "PCI0");
            PutName(out, rng, rulePercent);
            break;
        case 1: // If (LEqual (NAME, Byte))
            out.insert(out.end(), {0xA0, 0x0A, 0x93});
            PutName(out, rng, rulePercent);
            out.insert(out.end(), {0x0A, static_cast<uint8_t>(rng.Below(256))});
            break;
        case 2: // Return (DWord)
            out.insert(out.end(), {0xA4, 0x0C});
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(rng.Below(256)));
            break;
        case 3: // a method call with two arguments
            PutName(out, rng, rulePercent);
            out.insert(out.end(), {0x68, 0x0A, static_cast<uint8_t>(rng.Below(256))});
            break;
        case 4: // Notify (NAME, 0x80)
            out.push_back(0x86);
            PutName(out, rng, rulePercent);
            out.insert(out.end(), {0x0A, 0x80});
            break;
        default: // arithmetic on locals and arguments
            out.insert(out.end(), {0x72, static_cast<uint8_t>(0x68 + rng.Below(7)),
                                   static_cast<uint8_t>(0x60 + rng.Below(8)),
                                   static_cast<uint8_t>(0x60 + rng.Below(8))});
            break;
        }
    }
}

inline void PutMethod(std::vector<uint8_t>& out, Random& rng, unsigned rulePercent,
                      size_t longBodies) {
    bool longBody = rng.Chance(40);
    size_t body = longBody ? 64 + rng.Below(longBodies) : 4 + rng.Below(50);
    out.push_back(0x14);
    if (longBody) {
        out.insert(out.end(),
                   {static_cast<uint8_t>(0x40 | (body & 0x0F)), static_cast<uint8_t>(body >> 4)});
    } else {
        out.push_back(static_cast<uint8_t>(body));
    }
    PutName(out, rng, rulePercent);
    out.push_back(static_cast<uint8_t>(rng.Below(8)));
    PutBody(out, rng, body, rulePercent);
}

inline void PutNameDeclaration(std::vector<uint8_t>& out, Random& rng, unsigned rulePercent) {
    out.push_back(0x08);
    PutName(out, rng, rulePercent);
    switch (rng.Below(3)) {
    case 0:
        out.insert(out.end(), {0x0A, static_cast<uint8_t>(rng.Below(256))});
        break;
    case 1:
        out.push_back(0x0C);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(rng.Below(256)));
        break;
    default: // a hardware id or a description
        PutString(out, STRINGS[rng.Below(sizeof(STRINGS) / sizeof(STRINGS[0]))]);
        break;
    }
}

// Name (_CRS, ResourceTemplate () {...}): a buffer of small resource descriptors (ACPI 6.5,
// 6.4) ending in an end tag, the most common buffer of a platform DSDT.
inline void PutResourceTemplate(std::vector<uint8_t>& out, Random& rng) {
    std::vector<uint8_t> body;
    for (size_t count = 1 + rng.Below(4); count > 0; --count) {
        switch (rng.Below(4)) {
        case 0: // IO (Decode16, min, max, 1, length)
            body.insert(body.end(), {0x47, 0x01, static_cast<uint8_t>(rng.Below(256)), 0x00,
                                     static_cast<uint8_t>(rng.Below(256)), 0x00, 0x01, 0x04});
            break;
        case 1: // Memory32Fixed (ReadWrite, base, length)
            body.insert(body.end(),
                        {0x86, 0x09, 0x00, 0x01, 0x00, 0x00, 0xD1, 0xFE, 0x00, 0x10, 0x00, 0x00});
            break;
        case 2: // Interrupt (ResourceConsumer, Level, ActiveLow, Exclusive) {n}
            body.insert(body.end(), {0x89, 0x06, 0x00, 0x0F, 0x01,
                                     static_cast<uint8_t>(rng.Below(120)), 0x00, 0x00, 0x00});
            break;
        default: // GpioInt (Level, ActiveLow, ...) {pin} on \_SB.GPI0
            body.insert(body.end(), {0x8C, 0x20,
                                     0x00, 0x01,
                                     0x00, 0x01,
                                     0x00, 0x01,
                                     0x00, 0x00,
                                     0x00, 0x00,
                                     0x17, 0x00,
                                     0x00, 0x19,
                                     0x00, 0x23,
                                     0x00, 0x00,
                                     0x00, static_cast<uint8_t>(rng.Below(256)),
                                     0x00});
            for (const char* c = "\\_SB.GPI0"; *c; ++c) {
                body.push_back(static_cast<uint8_t>(*c));
            }
            body.push_back(0);
            break;
        }
    }
    body.insert(body.end(), {0x79, 0x00});
    out.push_back(0x08);
    Put(out, "_CRS");
    out.push_back(0x11); // BufferOp, PkgLength, ByteConst size
    size_t length = body.size() + 3;
    if (length < 0x40) {
        out.push_back(static_cast<uint8_t>(length));
    } else {
        ++length;
        out.insert(out.end(), {static_cast<uint8_t>(0x40 | (length & 0x0F)),
                               static_cast<uint8_t>(length >> 4)});
    }
    out.insert(out.end(), {0x0A, static_cast<uint8_t>(body.size())});
    out.insert(out.end(), body.begin(), body.end());
}

inline void PutProcessor(std::vector<uint8_t>& out, Random& rng) {
    out.insert(out.end(), {0x5B, 0x83, 0x1A});
    char name[5] = {'C', 'P', 'U', static_cast<char>('0' + rng.Below(9)), 0};
    Put(out, name);
    out.insert(out.end(), {static_cast<uint8_t>(rng.Below(8)), 0x10, 0x04, 0x00, 0x00, 0x06});
    // Name (_DEP, Package (1) { \_SB.PEPD }) first thing in the body, or a little later.
    if (rng.Chance(30)) {
        out.insert(out.end(), rng.Below(10), 0xA3);
    }
    out.push_back(0x08);
    Put(out, "_DEP");
    out.insert(out.end(), {0x12, 0x0A, 0x01, 0x5C, 0x2E});
    Put(out, "_SB_");
    Put(out, "PEPD");
}

// Device (NAME) with the standard objects most devices carry (_ADR, _HID, _UID, _STA, _CRS),
// which make "_" names after NameOp and MethodOp as frequent as in platform DSDTs (one every 30
// bytes or so).
inline void PutDevice(std::vector<uint8_t>& out, Random& rng, unsigned rulePercent,
                      size_t mostObjects) {
    out.insert(out.end(), {0x5B, 0x82, static_cast<uint8_t>(0x40 | rng.Below(16)), 0x02});
    PutName(out, rng, 5);
    for (size_t objects = 1 + rng.Below(mostObjects); objects > 0; --objects) {
        switch (rng.Below(5)) {
        case 0: // Name (_ADR, DWord)
            out.push_back(0x08);
            Put(out, "_ADR");
            out.insert(out.end(), {0x0C, static_cast<uint8_t>(rng.Below(8)), 0x00,
                                   static_cast<uint8_t>(rng.Below(32)), 0x00});
            break;
        case 1: // Name (_HID, String)
            out.push_back(0x08);
            Put(out, "_HID");
            PutString(out, STRINGS[rng.Below(sizeof(STRINGS) / sizeof(STRINGS[0]))]);
            break;
        case 2: // Name (_UID, Byte)
            out.push_back(0x08);
            Put(out, "_UID");
            out.insert(out.end(), {0x0A, static_cast<uint8_t>(rng.Below(16))});
            break;
        case 3: // Method (_STA) { Return (0x0F) }
            out.insert(out.end(), {0x14, 0x09});
            Put(out, "_STA");
            out.insert(out.end(), {0x00, 0xA4, 0x0A, 0x0F});
            break;
        default:
            PutResourceTemplate(out, rng);
            break;
        }
    }
    PutNameDeclaration(out, rng, rulePercent);
}

inline void PutField(std::vector<uint8_t>& out, Random& rng, size_t maxUnits) {
    out.insert(out.end(), {0x5B, 0x81, static_cast<uint8_t>(0x40 | rng.Below(16)), 0x03});
    Put(out, rng.Chance(30) ? "GNVS" : "ECOR");
    out.push_back(0x01);
    size_t units = 2 + rng.Below(maxUnits - 1);
    for (size_t i = 0; i < units; ++i) {
        PutRandomName(out, rng);
        out.push_back(static_cast<uint8_t>(1 << rng.Below(6)));
    }
}

// OperationRegion (GNVS, SystemMemory, DWord, Word); now and then in another encoding.
inline void PutRegion(std::vector<uint8_t>& out, Random& rng) {
    out.insert(out.end(), {0x5B, 0x80});
    Put(out, rng.Chance(70) ? "GNVS" : "GPIO");
    out.insert(out.end(),
               {0x00, static_cast<uint8_t>(rng.Chance(80) ? 0x0C : 0x0B), 0x00, 0x00, 0xFF, 0xFF,
                static_cast<uint8_t>(rng.Chance(80) ? 0x0B : 0x0A), 0x55, 0xAA});
}

inline void PutSoup(std::vector<uint8_t>& out, Random& rng, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (rng.Chance(25)) {
            PutName(out, rng, 70);
        } else {
            out.push_back(SOUP[rng.Below(sizeof(SOUP))]);
        }
    }
}

// The realistic mix's sizes, calibrated so that the rename filter meets candidates about as
// often as in real platform DSDTs (one in about 133 bytes, in about 23 % of the 64-byte blocks,
// about 7 % of the blocks reaching the scan's full check, with every rule open): long field lists
// (an NVS area's or an embedded controller's), long method bodies, devices with their standard
// objects together. acpipub_bench --scan prints the figures of its own tables.
constexpr size_t REALISTIC_FIELD_UNITS = 80;
constexpr size_t REALISTIC_LONG_BODY = 1800;
constexpr size_t REALISTIC_DEVICE_OBJECTS = 9;

} // namespace detail

// A table of exactly `length` bytes (at least the header): a DSDT header with the given
// signature and Length, then the constructs of the mix, cut at the end wherever they fall.
inline std::vector<uint8_t> Generate(size_t length, uint64_t seed, Mix mix,
                                     const char (&signature)[5] = "DSDT") {
    Random rng(seed);
    std::vector<uint8_t> out(ACPI_HEADER_SIZE, 0);
    Write32(out.data(), ACPI_HEADER_SIGNATURE, FourCc(signature));
    out[ACPI_HEADER_REVISION] = 2;
    CopyBytes(out.data() + ACPI_HEADER_OEM_ID, "GENAML", 6);
    CopyBytes(out.data() + ACPI_HEADER_OEM_TABLE_ID, "SCANTEST", 8);
    unsigned rulePercent = mix == Mix::Realistic ? 3 : 45;
    while (out.size() < length) {
        if (mix == Mix::Soup) {
            detail::PutSoup(out, rng, 64);
            continue;
        }
        size_t pick = rng.Below(100);
        if (pick < 35) {
            detail::PutMethod(out, rng, rulePercent,
                              mix == Mix::Realistic ? detail::REALISTIC_LONG_BODY : 200);
        } else if (pick < 60) {
            detail::PutNameDeclaration(out, rng, rulePercent);
        } else if (pick < 75) {
            detail::PutDevice(out, rng, rulePercent,
                              mix == Mix::Realistic ? detail::REALISTIC_DEVICE_OBJECTS : 5);
        } else if (pick < 85) {
            detail::PutField(out, rng, mix == Mix::Realistic ? detail::REALISTIC_FIELD_UNITS : 11);
        } else if (pick < (mix == Mix::Dense ? 95u : 88u)) {
            detail::PutProcessor(out, rng);
        } else if (pick < (mix == Mix::Dense ? 99u : 89u)) {
            detail::PutRegion(out, rng);
        } else if (mix == Mix::Realistic && pick < 95) {
            detail::PutResourceTemplate(out, rng);
        } else {
            detail::PutBody(out, rng, 16 + rng.Below(64), rulePercent);
        }
    }
    out.resize(length);
    Write32(out.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(length));
    return out;
}

} // namespace aml_generator
