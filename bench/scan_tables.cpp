#include "bench/scan_tables.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

#include "driver/core/bytes.h"
#include "tests/aml_generator.h"
#include "tests/rename_scan_reference.h"

namespace bench {

namespace {

constexpr size_t KIB = 1024;
constexpr size_t GENERATED_LENGTH[SIZE_CLASSES] = {4 * KIB, 24 * KIB, 128 * KIB, 512 * KIB};
constexpr size_t BLOCK = 64;

} // namespace

const char* SizeClassName(SizeClass sizeClass) {
    static const char* const NAMES[SIZE_CLASSES] = {"< 16 KiB", "16-64 KiB", "64-256 KiB",
                                                    "> 256 KiB"};
    return NAMES[sizeClass];
}

SizeClass ClassOf(size_t length) {
    return length < 16 * KIB    ? UNDER_16K
           : length < 64 * KIB  ? FROM_16K
           : length < 256 * KIB ? FROM_64K
                                : FROM_256K;
}

size_t TableRow::Bytes() const {
    size_t bytes = 0;
    for (const std::vector<uint8_t>& table : tables) {
        bytes += table.size();
    }
    return bytes;
}

std::vector<TableRow> GeneratedRows(unsigned count) {
    std::vector<TableRow> rows;
    for (unsigned c = 0; c < SIZE_CLASSES; ++c) {
        TableRow row{"generated", "AML", static_cast<SizeClass>(c), {}};
        for (unsigned seed = 0; seed < count; ++seed) {
            row.tables.push_back(aml_generator::Generate(GENERATED_LENGTH[c], 1000 + seed,
                                                         aml_generator::Mix::Realistic));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TableRow> RealRows(const std::string& source, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        throw std::runtime_error("cannot read the folder of tables " + folder + ": " +
                                 error.message());
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : entries) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end()); // rows in the same order on every run
    std::map<std::pair<std::string, unsigned>, TableRow> byKindAndClass;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        if (!in.eof() && in.fail()) {
            throw std::runtime_error("cannot read " + file.string());
        }
        if (bytes.size() < ACPI_HEADER_SIZE) {
            continue;
        }
        std::string kind(bytes.begin(), bytes.begin() + 4);
        if (kind != "DSDT" && kind != "SSDT") {
            continue;
        }
        UINT32 length = Read32(bytes.data(), ACPI_HEADER_LENGTH);
        if (length < ACPI_HEADER_SIZE || length > bytes.size()) {
            length = static_cast<UINT32>(bytes.size());
            Write32(bytes.data(), ACPI_HEADER_LENGTH, length);
        }
        bytes.resize(length);
        SizeClass sizeClass = ClassOf(length);
        TableRow& row = byKindAndClass[{kind, sizeClass}];
        row.source = source;
        row.kind = kind;
        row.sizeClass = sizeClass;
        row.tables.push_back(std::move(bytes));
    }
    std::vector<TableRow> rows;
    for (auto& [key, row] : byKindAndClass) {
        rows.push_back(std::move(row));
    }
    return rows;
}

void CandidateDensity::Add(const std::vector<uint8_t>& table, const RenameRuleTable& rules) {
    std::vector<const RenameRule*> open;
    for (const RenameRule& rule : rules) {
        if (rename_reference::GateOpen(rule)) {
            open.push_back(&rule);
        }
    }
    auto candidate = [&](size_t p) {
        for (const RenameRule* rule : open) {
            if (table[p] != static_cast<uint8_t>(rule->Name[0])) {
                continue;
            }
            bool fits = rule->Distance != 0
                            ? p >= rule->Distance && table[p - rule->Distance] == rule->Opcode
                            : table[p + 1] == static_cast<uint8_t>(rule->Name[1]);
            if (fits) {
                return true;
            }
        }
        return false;
    };
    // A name of an open rule's prefix whose last character lies in the range of that prefix's
    // open rules: what the quick test lets through while no "_EJ0" is pending (a rule that acts
    // only then does not count).
    auto mayMatch = [&](size_t p) {
        uint8_t low = 0xFF, high = 0;
        for (const RenameRule* rule : open) {
            if (rule->Action != RuleAction::RenameIfPendingAndClear &&
                std::equal(rule->Name, rule->Name + 3, table.begin() + p)) {
                low = std::min(low, static_cast<uint8_t>(rule->Name[3]));
                high = std::max(high, static_cast<uint8_t>(rule->LastName[3]));
            }
        }
        return table[p + 3] >= low && table[p + 3] <= high;
    };
    size_t positions = table.size() < 4 ? 0 : table.size() - 3;
    bytes += table.size();
    for (size_t block = 0; block < positions; block += BLOCK) {
        size_t found = 0;
        bool checked = false;
        for (size_t p = block; p < std::min(positions, block + BLOCK); ++p) {
            if (candidate(p)) {
                ++found;
                checked = checked || (found <= 2 ? mayMatch(p) : true);
            }
        }
        ++blocks;
        candidates += found;
        blocksWithOne += found != 0 ? 1 : 0;
        blocksChecked += checked ? 1 : 0;
    }
}

} // namespace bench
