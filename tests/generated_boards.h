// Generated boards: the gates and platform answers that choose between the writers of the NVS
// fields, with every other input a distinct random value, so that a value or a gate read from the
// wrong place shows. The NVS map's tests and scripts/compare-outputs use them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "driver/config/setup_variable.h"
#include "model/board.h"
#include "model/hex_bytes.h"

namespace generated_boards {

using Json = nlohmann::ordered_json;

inline std::string Hex64(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

inline void PutChar16(std::vector<uint8_t>& image, size_t offset, const std::u16string& text) {
    for (size_t i = 0; i <= text.size(); ++i) {
        char16_t c = i < text.size() ? text[i] : 0;
        image[offset + 2 * i] = static_cast<uint8_t>(c);
        image[offset + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
    }
}

// The gates and platform answers that choose between the writers of a field.
struct Variant {
    const char* name;
    uint8_t group2, group4, group4Run438, group4Run4B1, deviceBlocks, lowPowerIdle;
    const char* series;
    uint8_t superIoIndex, superIoData;
    uint8_t pcdParity; // the tokens of this parity hold random values, the others 0
    bool ecPresent, platformInfo, hobList;
    std::vector<std::string> missing;
    uint8_t slotCounts[4];
    uint8_t memoryKind; // SystemConfig[0x282]: 6 chooses the other source of NVS[0x622]
};

// Setup offsets of the SystemConfig and ChipsetConfig switches above.
constexpr size_t SETUP_SC_2D4 = 0x2C5, SETUP_SC_418 = 0x409, SETUP_SC_438 = 0x429,
                 SETUP_SC_4B1 = 0x4B6, SETUP_SC_15 = 0x013, SETUP_CC_66E = 0xE8A;
// Slot count of slot block 0 (the others follow every 27 bytes), SystemConfig[0x282], and the
// names of named blocks 0 and 1.
constexpr size_t SETUP_SLOT_COUNT_0 = 0x5B, SETUP_SC_282 = 0x273;
constexpr size_t SETUP_LONG_NAME_0 = 0xD9, SETUP_SHORT_NAME_0 = 0xC6;

// clang-format off
inline const Variant VARIANTS[] = {
    // name, group 2, group 4, its two runs, device blocks, SC[0x15], series, Super-I/O index and
    // data, parity of the PCD tokens set, embedded controller, PlatformInfo, HOB list, missing
    // protocols, slot counts, SC[0x282]
    {"every gate open, LP", 1, 1, 1, 0, 1, 1, "LP", 0x20, 0xEA, 1, true, true, true, {},
     {2, 0, 4, 0}, 6},
    {"gates closed, H", 0, 1, 0, 1, 0, 1, "H", 0x20, 0xF1, 0, false, true, true, {},
     {4, 1, 0, 3}, 5},
    {"no group 4, no PCD, no PlatformInfo, unknown chipset", 1, 0, 1, 1, 1, 0, "none", 0xFF, 0xFF,
     1, true, false, true, {"pcd", "cpu_io2"}, {0, 4, 0, 4}, 0},
    {"no HOB list", 1, 1, 1, 1, 1, 1, "LP", 0x20, 0xEA, 1, true, true, false, {},
     {4, 1, 3, 4}, 6},
    // The second chip's id on the data port, but the index port reads back as nothing decodes it.
    {"no Super-I/O chip behind a second chip's id, H", 0, 1, 0, 1, 0, 1, "H", 0xFF, 0xF4, 0, true,
     true, true, {}, {4, 1, 0, 3}, 5},
};
// clang-format on

inline std::vector<uint8_t> Random(std::mt19937_64& random, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

inline std::vector<uint8_t> GeneratedSetup(const Variant& v, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint8_t> setup = Random(random, SETUP_VARIABLE_SIZE);
    setup[SETUP_SC_2D4] = v.group2;
    setup[SETUP_SC_418] = v.group4;
    setup[SETUP_SC_438] = v.group4Run438;
    setup[SETUP_SC_4B1] = v.group4Run4B1;
    setup[SETUP_CC_66E] = v.deviceBlocks;
    setup[SETUP_SC_15] = v.lowPowerIdle;
    for (size_t k = 0; k < 4; ++k) {
        setup[SETUP_SLOT_COUNT_0 + 27 * k] = v.slotCounts[k];
    }
    setup[SETUP_SC_282] = v.memoryKind;
    // Named blocks: names that fit in every other block, one character too many in the rest,
    // the other way about from one variant to the next.
    for (size_t k = 0; k < 4; ++k) {
        bool fits = (k + (&v - VARIANTS)) % 2 == 0;
        PutChar16(setup, SETUP_LONG_NAME_0 + 106 * k, fits ? u"Board slot A" : u"sixteen chars!!!");
        PutChar16(setup, SETUP_SHORT_NAME_0 + 106 * k, fits ? u"SLOT_A01" : u"NINECHARS");
    }
    return setup;
}

inline std::string GeneratedBoardText(const Variant& v, const std::vector<uint8_t>& setup,
                                      uint64_t seed) {
    std::mt19937_64 random(seed ^ 0x5EED);
    Json variables = Json::array();
    variables.push_back({{"name", "Setup"},
                         {"guid", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"},
                         {"hex", model::HexOfBytes(setup)}});
    variables.push_back({{"name", "CpuSetup"},
                         {"guid", "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32"},
                         {"hex", model::HexOfBytes(Random(random, SETUP_VARIABLE_SIZE))}});
    variables.push_back({{"name", "ZoSetup"},
                         {"guid", "5432122D-D034-49D2-A6DE-65A829EB4C74"},
                         {"hex", model::HexOfBytes(Random(random, SETUP_VARIABLE_SIZE))}});
    // One serial-port flag set, one clear, one too long for its buffer.
    const char* serial = "560BF58A-1E0D-4D7E-953F-2980A261E031";
    variables.push_back(
        {{"name", "PNP0501_0_VV"}, {"guid", serial}, {"hex", "020000000000000000"}});
    variables.push_back({{"name", "PNP0501_0_NV"}, {"guid", serial}, {"hex", "000000"}});
    variables.push_back({{"name", "PNP0510_1_NV"}, {"guid", serial}, {"hex", "01000000"}});

    Json pcd = Json::object();
    for (uint64_t token = 0xCF; token <= 0x143; ++token) {
        // Neighbouring tokens differ, the other way about in the next variant, so that a value
        // or a gate read from the wrong token shows.
        uint64_t value = random() | 1;
        pcd[std::to_string(token)] = token % 2 == v.pcdParity ? Hex64(value) : "0x0";
    }
    pcd[std::to_string(0xCF)] = "0xFE0C0000"; // the MMIO address, and its enable

    pcd[std::to_string(0xD0)] = v.pcdParity == 0 ? 16 : 0;

    Json board = {{"variables", variables}, {"pcd", pcd}};
    std::vector<uint8_t> platformInfo = Random(random, 220);
    platformInfo[0x09] = v.ecPresent ? 1 : 0;
    board["hob"] = {{"list", v.hobList}};
    if (v.platformInfo) {
        board["hob"]["platform_info"] = model::HexOfBytes(platformInfo);
    }
    Json processors = Json::array();
    for (int i = 0; i < 4; ++i) {
        processors.push_back(
            {{"apic_id", i}, {"core", i / 2}, {"thread", i % 2}, {"enabled", i != 3}});
    }
    char signature[12];
    std::snprintf(signature, sizeof(signature), "0x%08X", static_cast<uint32_t>(random()));
    board["cpu"] = {
        {"signature", signature}, {"msr_ce", Hex64(random())}, {"processors", processors}};
    board["chipset"] = {{"series", v.series},
                        {"generation", std::string(v.series) == "H" ? 2 : 1},
                        {"revision", 0x11}};
    board["pci"] = {{"0:23.0",
                     {{"0x00", "0x4E23ACB0"},
                      {"0x93", static_cast<int>(random() & 0xFF)},
                      {"0x96", static_cast<int>(random() & 0xFF)}}}};
    board["mmio"] = {{"0xFE0C0000", static_cast<uint32_t>(random())},
                     {"0xFE0C000C", static_cast<uint32_t>(random())}};
    board["ec"] = {{"data", static_cast<int>(random() & 0xFF) | 1}};
    board["superio"] = {{"index", v.superIoIndex}, {"data", v.superIoData}};
    if (!v.missing.empty()) {
        board["missing"] = v.missing;
    }
    return board.dump();
}

inline model::Board GeneratedBoard(const Variant& v, const std::vector<uint8_t>& setup,
                                   uint64_t seed) {
    model::BoardSource source;
    source.name = std::string("generated board: ") + v.name;
    source.text = GeneratedBoardText(v, setup, seed);
    source.read = [](const std::string& path, const model::InputLimit&) -> std::vector<uint8_t> {
        throw model::InputError(path + ": a generated board names no files");
    };
    return model::ParseBoard(source);
}

// The n-th of a series of generated boards: the variants in turn, each with its own seed.
inline std::string NthBoardText(size_t n) {
    const Variant& v = VARIANTS[n % std::size(VARIANTS)];
    return GeneratedBoardText(v, GeneratedSetup(v, 12 + n), 12 + n);
}

} // namespace generated_boards
