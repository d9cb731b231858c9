#include "tests/firmware/q35_board.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "driver/acpi/acpi_header.h"
#include "driver/core/bytes.h"
#include "tests/firmware/binary_file.h"
#include "tests/firmware/boot_log.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace fwtest {
namespace {

// QEMU's tables the test board brings its own of (the companion uninstalls them first); its
// storage files name them by these files.
constexpr const char* STORAGE_TABLES[] = {"facp", "facs", "apic", "hpet"};

// The boards beside board.json that differ from it in one "Setup" byte.
struct SetupVariant {
    const char* name;
    const char* offset;
    int value;
};
constexpr SetupVariant SETUP_VARIANTS[] = {
    {"lid-off", "0x013", 0}, // SystemConfig[0x15], the NVS byte the DSDT's lid reads
};

void WriteJson(const fs::path& path, const json& value) {
    std::ofstream out(path, std::ios::trunc);
    out << value.dump(2) << "\n";
    if (!out.flush()) {
        throw std::runtime_error(path.string() + ": cannot be written");
    }
}

void SetChecksum(Bytes& table) {
    uint8_t sum = 0;
    table[ACPI_HEADER_CHECKSUM] = 0;
    for (uint8_t b : table) {
        sum = static_cast<uint8_t>(sum + b);
    }
    table[ACPI_HEADER_CHECKSUM] = static_cast<uint8_t>(0 - sum);
}

// A table whose header Length is its size, as a table file must be.
Bytes ReadTable(const fs::path& path) {
    Bytes table = ReadBinary(path);
    if (table.size() < ACPI_HEADER_SIZE ||
        Read32(table.data(), ACPI_HEADER_LENGTH) != table.size()) {
        throw std::runtime_error(path.string() + ": not a whole ACPI table");
    }
    return table;
}

// QEMU's DSDT with the additions' body (their definition block without its header) behind its
// own: one namespace, under QEMU's header, with Length and Checksum set again.
Bytes AppendDefinitions(Bytes dsdt, const Bytes& additions) {
    dsdt.insert(dsdt.end(), additions.begin() + ACPI_HEADER_SIZE, additions.end());
    Write32(dsdt.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(dsdt.size()));
    SetChecksum(dsdt);
    return dsdt;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

void WriteFirmwareTables(const std::string& log, const std::string& out) {
    std::ifstream in(log, std::ios::binary);
    if (!in) {
        throw std::runtime_error(log + ": cannot be read");
    }
    BootLog boot = ReadBootLog(std::string(std::istreambuf_iterator<char>(in), {}));
    auto step = boot.steps.find("tables");
    if (step == boot.steps.end() || step->second.status != 0 || step->second.tables.empty()) {
        throw std::runtime_error(log + ": the companion's \"tables\" step printed no tables");
    }
    const std::vector<LoggedTable>& tables = step->second.tables;
    std::map<std::string, int> count, seen;
    for (const LoggedTable& t : tables) {
        ++count[Lower(t.signature)];
    }
    fs::create_directories(out);
    for (const LoggedTable& t : tables) {
        if (t.bytes.size() != t.length) {
            throw std::runtime_error(log + ": the " + t.signature + " table's bytes are cut short");
        }
        std::string s = Lower(t.signature);
        std::string name = count[s] > 1 ? s + std::to_string(++seen[s]) + ".dat" : s + ".dat";
        WriteBinary(fs::path(out) / name, t.bytes);
    }
}

void WriteQ35Board(const std::string& tables, const std::string& templateBoard,
                   const std::string& additions, const std::string& out) {
    fs::path outDir = out;
    fs::create_directories(outDir);
    for (const char* name : STORAGE_TABLES) {
        fs::copy_file(fs::path(tables) / (std::string(name) + ".dat"),
                      outDir / ("q35_" + std::string(name) + ".dat"),
                      fs::copy_options::overwrite_existing);
    }
    WriteBinary(outDir / "q35_dsdt.dat",
                AppendDefinitions(ReadTable(fs::path(tables) / "dsdt.dat"), ReadTable(additions)));

    std::ifstream in(templateBoard);
    if (!in) {
        throw std::runtime_error(templateBoard + ": cannot be read");
    }
    json board = json::parse(in);
    fs::path from = fs::path(templateBoard).parent_path();
    for (const char* file : {"file1", "file2"}) {
        for (const json& name : board.at("storage").at(file)) {
            std::string n = name.get<std::string>();
            if (n.rfind("q35_", 0) != 0) {
                fs::copy_file(from / n, outDir / n, fs::copy_options::overwrite_existing);
            }
        }
    }
    WriteJson(outDir / "board.json", board);
    for (const SetupVariant& variant : SETUP_VARIANTS) {
        json changed = board;
        bool found = false;
        for (json& v : changed.at("variables")) {
            if (v.value("name", "") == "Setup") {
                v.at("image").at("set")[variant.offset] = variant.value;
                found = true;
            }
        }
        if (!found) {
            throw std::runtime_error(templateBoard + ": no \"Setup\" image to vary");
        }
        changed["description"] = board.value("description", "") + " Variant " + variant.name +
                                 ": Setup[" + variant.offset +
                                 "] = " + std::to_string(variant.value) + ".";
        WriteJson(outDir / ("board-" + std::string(variant.name) + ".json"), changed);
    }
}

} // namespace fwtest
