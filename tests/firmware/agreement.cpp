#include "tests/firmware/agreement.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include <zlib.h>

#include "driver/acpi/acpi_header.h"
#include "driver/acpi/facs_layout.h"
#include "driver/acpi/fadt_layout.h"
#include "driver/core/bytes.h"
#include "driver/core/efi_types.h"
#include "driver/module/driver_entry.h"
#include "driver/nvs/global_nvs_area.h"
#include "model/hex_bytes.h"
#include "tests/firmware/boot_log.h"
#include "tests/firmware/gnvs_region.h"

namespace fs = std::filesystem;
using fwtest::BootLog;
using fwtest::Bytes;
using fwtest::LoggedTable;
using nlohmann::json;

namespace {

// The signatures of which this firmware's ACPI table service keeps one table only.
const std::vector<std::string> SINGLE_INSTANCE_TABLES = {"FACP", "FACS", "DSDT"};
// The placeholder OemTableId of the test board's xHCI SSDT (tests/firmware/board/xh_board.asl).
constexpr char BOARD_XHCI_PLACEHOLDER[] = "xh_board";
constexpr size_t MAX_DIFFERENCES_SHOWN = 6;

// What the firmware's table service writes into an FADT itself: the FACS and DSDT addresses
// (ACPI 6.5, 5.2.9: FIRMWARE_CTRL, DSDT, X_FIRMWARE_CTRL, X_DSDT), and so its checksum.
struct ByteRange {
    size_t offset, length;
};
constexpr ByteRange FADT_FIRMWARE_FIELDS[] = {{ACPI_HEADER_CHECKSUM, 1},
                                              {FADT_FIRMWARE_CTRL, 4},
                                              {FADT_DSDT, 4},
                                              {FADT_X_FIRMWARE_CTRL, 8},
                                              {FADT_X_DSDT, 8}};

struct CheckError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Hex(uint64_t value, int digits = 0) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

Bytes ReadBinary(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw CheckError(path.string() + ": cannot be read");
    }
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBinary(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw CheckError(path.string() + ": cannot be written");
    }
}

std::string ReadText(const fs::path& path) {
    Bytes b = ReadBinary(path);
    return std::string(b.begin(), b.end());
}

class Checks {
public:
    void Pass(const std::string& what) {
        std::printf("ok: %s\n", what.c_str());
        ++passed_;
    }
    void Fail(const std::string& what, const std::string& why) {
        std::printf("FAIL: %s: %s\n", what.c_str(), why.c_str());
        ++failed_;
    }
    void Expect(bool good, const std::string& what, const std::string& why) {
        good ? Pass(what) : Fail(what, why);
    }
    int Status() const { return failed_ == 0 ? 0 : 1; }

private:
    int passed_ = 0;
    int failed_ = 0;
};

// The offsets where the two differ outside the skipped ranges, shown as "at 0x1A: firmware 05,
// acpipub 04"; empty when they agree.
std::string Differences(const Bytes& firmware, const Bytes& predicted,
                        const std::vector<ByteRange>& skipped = {}) {
    std::ostringstream out;
    if (firmware.size() != predicted.size()) {
        out << "length " << firmware.size() << " in the firmware, " << predicted.size()
            << " by acpipub run; ";
    }
    size_t shown = 0, total = 0;
    for (size_t i = 0; i < std::min(firmware.size(), predicted.size()); ++i) {
        bool skip = false;
        for (const ByteRange& r : skipped) {
            skip = skip || (i >= r.offset && i < r.offset + r.length);
        }
        if (skip || firmware[i] == predicted[i]) {
            continue;
        }
        if (shown++ < MAX_DIFFERENCES_SHOWN) {
            out << "at " << Hex(i, 3) << ": firmware " << Hex(firmware[i], 2) << ", acpipub "
                << Hex(predicted[i], 2) << "; ";
        }
        ++total;
    }
    if (total > MAX_DIFFERENCES_SHOWN) {
        out << total << " bytes differ; ";
    }
    std::string text = out.str();
    return text.empty() ? text : text.substr(0, text.size() - 2);
}

uint8_t Sum8(const Bytes& bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) {
        sum = static_cast<uint8_t>(sum + b);
    }
    return sum;
}

void SetChecksum(Bytes& table) {
    table[ACPI_HEADER_CHECKSUM] = 0;
    table[ACPI_HEADER_CHECKSUM] = static_cast<uint8_t>(0 - Sum8(table));
}

std::string ChecksumState(const Bytes& table) {
    if (table.size() >= 4 && std::string(table.begin(), table.begin() + 4) == "FACS") {
        return "none";
    }
    return Sum8(table) == 0 ? "ok" : "bad";
}

std::string OemTableId(const Bytes& table) {
    if (table.size() < 24) {
        return "";
    }
    std::string id(table.begin() + 16, table.begin() + 24);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\0')) {
        id.pop_back();
    }
    for (char& c : id) {
        c = c > 0x20 && c < 0x7F ? c : '.'; // an id is bytes; show what is not text as '.'
    }
    return id;
}

// --- The board file that describes this firmware ----------------------------------------------

// The test board as given, plus what the firmware answered: the PCD values, the processors, the
// PCI functions, the Super-I/O bytes, the tables installed before the driver, the table
// service's single-instance signatures. Its tables are copied next to it, the board xHCI SSDT with
// the id the firmware's PCD answers.
void WriteFirmwareBoard(const BootLog& log, const fs::path& testBoard, const fs::path& folder) {
    json board = json::parse(ReadText(testBoard));
    fs::create_directories(folder);
    for (const char* file : {"file1", "file2"}) {
        for (const json& name : board["storage"][file]) {
            Bytes table = ReadBinary(testBoard.parent_path() / name.get<std::string>());
            if (log.boardXhciId && *log.boardXhciId != 0 && table.size() >= 24 &&
                std::string(table.begin() + 16, table.begin() + 24) == BOARD_XHCI_PLACEHOLDER) {
                Write64(table.data(), 16, *log.boardXhciId);
                SetChecksum(table); // as the companion set it in the volume
            }
            WriteBinary(folder / name.get<std::string>(), table);
        }
    }

    json pcd = json::object();
    for (const auto& [token, answers] : log.pcd) {
        pcd[std::to_string(token)] = Hex(answers[3]);
    }
    board["pcd"] = pcd;

    json cpu = {{"signature", Hex(log.cpuidEax.value_or(0))},
                {"msr_ce", Hex(log.msrCe.value_or(0))}};
    json processors = json::array();
    for (size_t i = 0; i < log.processors.size(); ++i) {
        const auto& p = log.processors[i];
        processors.push_back({{"apic_id", p.apicId},
                              {"package", p.package},
                              {"core", p.core},
                              {"thread", p.thread},
                              {"enabled", (p.statusFlag & PROCESSOR_ENABLED_BIT) != 0}});
        if ((p.statusFlag & PROCESSOR_AS_BSP_BIT) != 0) {
            cpu["boot_processor"] = i;
        }
    }
    cpu["processors"] = processors;
    board["cpu"] = cpu;

    // The model answers 0xFF for every byte it is not given, as an absent function does.
    json pci = json::object();
    for (const auto& [where, bytes] : log.pciFunctions) {
        unsigned bus = 0, device = 0, function = 0;
        std::sscanf(where.c_str(), "%x:%x.%x", &bus, &device, &function);
        json function_bytes = json::object();
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != 0xFF) {
                function_bytes[Hex(i, 2)] = bytes[i];
            }
        }
        if (!function_bytes.empty()) {
            pci[std::to_string(bus) + ":" + std::to_string(device) + "." +
                std::to_string(function)] = function_bytes;
        }
    }
    board["pci"] = pci;

    json pciIo = json::array();
    for (const auto& ids : log.pciIo) {
        pciIo.push_back(ids ? json(Hex(*ids, 8)) : json(nullptr));
    }
    board["pci_io"] = pciIo;
    if (log.superIo) {
        board["superio"] = {{"index", (*log.superIo)[0]}, {"data", (*log.superIo)[1]}};
    }

    json preinstalled = json::array();
    auto before = log.steps.find("tables");
    if (before != log.steps.end()) {
        for (size_t i = 0; i < before->second.tables.size(); ++i) {
            const LoggedTable& t = before->second.tables[i];
            std::string name = "preinstalled" + std::to_string(i) + "_" + t.signature + ".dat";
            WriteBinary(folder / name, t.bytes);
            preinstalled.push_back(name);
        }
    }
    board["acpi"] = {{"preinstalled", preinstalled}, {"single_instance", SINGLE_INSTANCE_TABLES}};
    board["description"] = "OVMF under qemu, as the firmware test found it";

    std::ofstream out(folder / "board.json", std::ios::trunc);
    out << board.dump(2) << "\n";
    if (!out.flush()) {
        throw CheckError((folder / "board.json").string() + ": cannot be written");
    }
}

// --- The comparison --------------------------------------------------------------------------

struct PredictedTable {
    std::string signature, oemTableId, source;
    std::optional<size_t> xsdtPlace; // where the run's XSDT lists it; FACS and DSDT: none
    Bytes bytes;
};

std::vector<PredictedTable> PredictedTables(const fs::path& run) {
    std::vector<PredictedTable> tables;
    json listing = json::parse(ReadText(run / "tables.json"));
    for (const json& t : listing.at("installed")) {
        tables.push_back({t.at("signature"), "", t.at("source"), std::nullopt,
                          ReadBinary(run / "tables" / t.at("file").get<std::string>())});
        tables.back().oemTableId = OemTableId(tables.back().bytes);
        if (t.contains("xsdt") && t.at("xsdt").is_number()) {
            tables.back().xsdtPlace = t.at("xsdt").get<size_t>();
        }
    }
    return tables;
}

const LoggedTable* FindLogged(const std::vector<LoggedTable>& tables, const std::string& source) {
    for (const LoggedTable& t : tables) {
        if (t.source == source) {
            return &t;
        }
    }
    return nullptr;
}

std::string Describe(const std::string& signature, const Bytes& bytes) {
    std::string id = OemTableId(bytes);
    return signature + (id.empty() || signature == "FACS" ? "" : " \"" + id + "\"");
}

// A table's identity: its signature and OEM table id, and, among the tables of a list that share
// both, its number in that list (" #2" for the second).
template <typename Table>
std::vector<std::string> Identities(const std::vector<const Table*>& tables) {
    std::vector<std::string> ids;
    std::map<std::string, int> seen;
    for (const Table* t : tables) {
        std::string id = Describe(t->signature, t->bytes);
        int n = ++seen[id];
        ids.push_back(n == 1 ? id : id + " #" + std::to_string(n));
    }
    return ids;
}

// The bytes each side chooses itself in a table: what the firmware's table service writes into
// an FADT, the FACS hardware signature (held to its inputs elsewhere), and the NVS area's address
// in a DSDT's GNVS region (held to each side's own area elsewhere) with the checksum it moves.
std::vector<ByteRange> ChosenBytes(const std::string& signature, const Bytes& predicted) {
    if (signature == "FACP") {
        return {std::begin(FADT_FIRMWARE_FIELDS), std::end(FADT_FIRMWARE_FIELDS)};
    }
    if (signature == "FACS") {
        return {{FACS_HARDWARE_SIGNATURE, 4}};
    }
    std::optional<fwtest::GnvsRegion> region = fwtest::FindGnvsRegion(predicted);
    if (signature == "DSDT" && region) {
        return {{ACPI_HEADER_CHECKSUM, 1}, {region->addressAt, 4}};
    }
    return {};
}

// The tables an operating system finds (the XSDT's, then the FACS and DSDT the FADT names)
// against the run's installed tables: the XSDT lists the same tables in the order the run's
// XSDT lists them, and each table, paired with the run's by its identity, agrees byte for byte
// apart from the bytes each side chooses, with the same checksum state.
void CompareTables(Checks& checks, const std::vector<LoggedTable>& os,
                   const std::vector<PredictedTable>& predicted, const std::string& phase) {
    std::vector<const LoggedTable*> firmwareList;
    std::vector<const PredictedTable*> predictedList;
    std::string xsdtAddresses, rsdtAddresses;
    for (const LoggedTable& t : os) {
        if (t.source == "xsdt-entry") {
            firmwareList.push_back(&t);
            xsdtAddresses += " " + Hex(t.address);
        } else if (t.source == "rsdt-entry") {
            rsdtAddresses += " " + Hex(t.address);
        }
    }
    // An operating system of ACPI 1.0 reads the RSDT instead (ACPI 6.5, 5.2.7): the table service
    // must have listed every table there too, at the same address and in the same order, so the
    // comparison with the run below holds for it as well.
    checks.Expect(rsdtAddresses == xsdtAddresses,
                  phase + "the RSDT lists the XSDT's tables, at the same addresses",
                  "xsdt:" + xsdtAddresses + "; rsdt:" + rsdtAddresses);
    for (const PredictedTable& t : predicted) {
        if (t.xsdtPlace) {
            predictedList.push_back(&t);
        }
    }
    std::stable_sort(predictedList.begin(), predictedList.end(),
                     [](const PredictedTable* a, const PredictedTable* b) {
                         return *a->xsdtPlace < *b->xsdtPlace;
                     });
    std::vector<std::string> firmwareIds = Identities(firmwareList);
    std::vector<std::string> predictedIds = Identities(predictedList);
    std::string firmwareNames, predictedNames;
    for (const std::string& id : firmwareIds) {
        firmwareNames += " " + id;
    }
    for (const std::string& id : predictedIds) {
        predictedNames += " " + id;
    }
    checks.Expect(firmwareNames == predictedNames,
                  phase + "the XSDT lists the tables of acpipub run's XSDT, in its order",
                  "firmware:" + firmwareNames + "; acpipub:" + predictedNames);

    auto compare = [&](const LoggedTable& f, const PredictedTable& p, const std::string& id) {
        std::string what = phase + id + " (" + p.source + ")";
        std::string diff = Differences(f.bytes, p.bytes, ChosenBytes(f.signature, p.bytes));
        std::string state = ChecksumState(p.bytes);
        if (diff.empty() && f.checksum != state) {
            diff = "checksum " + f.checksum + " in the firmware, " + state + " by acpipub run";
        }
        checks.Expect(diff.empty(), what + " agrees byte for byte", diff);
    };
    std::vector<bool> paired(predictedList.size(), false);
    for (size_t i = 0; i < firmwareList.size(); ++i) {
        auto match = std::find(predictedIds.begin(), predictedIds.end(), firmwareIds[i]);
        if (match == predictedIds.end()) {
            checks.Fail(phase + firmwareIds[i], "in the firmware's XSDT only");
            continue;
        }
        size_t j = static_cast<size_t>(match - predictedIds.begin());
        paired[j] = true;
        compare(*firmwareList[i], *predictedList[j], firmwareIds[i]);
    }
    for (size_t j = 0; j < predictedList.size(); ++j) {
        if (!paired[j]) {
            checks.Fail(phase + predictedIds[j] + " (" + predictedList[j]->source + ")",
                        "in acpipub run's XSDT only");
        }
    }
    for (const char* sig : {"FACS", "DSDT"}) {
        const LoggedTable* f = FindLogged(os, sig == std::string("FACS") ? "facs" : "dsdt");
        const PredictedTable* p = nullptr;
        for (const PredictedTable& t : predicted) {
            if (t.signature == sig && p == nullptr) {
                p = &t;
            }
        }
        if (f == nullptr || p == nullptr) {
            checks.Fail(phase + sig, std::string(f == nullptr ? "the firmware's FADT names none"
                                                              : "acpipub run installs none"));
        } else {
            compare(*f, *p, Describe(f->signature, f->bytes));
        }
    }
    std::string bad;
    for (const LoggedTable& t : os) {
        if (t.checksum != "ok" && t.checksum != "none") {
            bad += " " + t.source + " " + Describe(t.signature, t.bytes) + " (" + t.checksum + ")";
        }
    }
    checks.Expect(bad.empty(), phase + "every table the operating system finds sums to 0",
                  "not:" + bad);
}

// The DSDT's GNVS region names the area the NVS protocol publishes, with the area's length, in
// the firmware and in the run (each its own address).
void CompareNvsRegion(Checks& checks, const std::vector<LoggedTable>& os, uint64_t firmwareNvs,
                      const std::vector<PredictedTable>& predicted, uint64_t predictedNvs) {
    const std::string what = "the DSDT's GNVS region names the NVS protocol's area, length " +
                             std::to_string(GLOBAL_NVS_AREA_SIZE);
    const LoggedTable* f = FindLogged(os, "dsdt");
    const PredictedTable* p = nullptr;
    for (const PredictedTable& t : predicted) {
        p = p == nullptr && t.signature == "DSDT" ? &t : p;
    }
    std::optional<fwtest::GnvsRegion> fr, pr;
    if (f != nullptr) {
        fr = fwtest::FindGnvsRegion(f->bytes);
    }
    if (p != nullptr) {
        pr = fwtest::FindGnvsRegion(p->bytes);
    }
    if (!fr || !pr) {
        checks.Fail(what, std::string("no GNVS region in the DSDT ") +
                              (!fr ? "the firmware's FADT names" : "acpipub run installs"));
        return;
    }
    checks.Expect(fr->address == firmwareNvs && fr->length == GLOBAL_NVS_AREA_SIZE &&
                      pr->address == predictedNvs && pr->length == GLOBAL_NVS_AREA_SIZE,
                  what,
                  "firmware: " + Hex(fr->address) + " length " + std::to_string(fr->length) +
                      " (NVS area " + Hex(firmwareNvs) + "); acpipub: " + Hex(pr->address) +
                      " length " + std::to_string(pr->length) + " (NVS area " + Hex(predictedNvs) +
                      ")");
}

// The DSDT address an FADT names: the low half of X_DSDT, or DSDT of a table too short for it.
uint32_t DsdtAddress(const Bytes& fadt) {
    if (fadt.size() >= FADT_X_DSDT + 8) {
        return Read32(fadt.data(), FADT_X_DSDT);
    }
    return fadt.size() >= FADT_DSDT + 4 ? Read32(fadt.data(), FADT_DSDT) : 0;
}

// The FACS hardware signature covers the DSDT's address, which the firmware and the model choose
// differently; so each FACS is held to the CRC-32 of its own inputs: the configuration dword 0 of
// every PCI I/O function that could be read, the DSDT address, and a zero dword for each function
// that could not.
uint32_t ExpectedHardwareSignature(const std::vector<std::optional<uint32_t>>& pciIo,
                                   uint32_t dsdt) {
    Bytes entries;
    auto put = [&](uint32_t v) {
        entries.resize(entries.size() + 4);
        Write32(entries.data(), entries.size() - 4, v);
    };
    size_t unread = 0;
    for (const auto& ids : pciIo) {
        ids ? put(*ids) : void(++unread);
    }
    put(dsdt);
    for (size_t i = 0; i < unread; ++i) {
        put(0);
    }
    return static_cast<uint32_t>(crc32(0, entries.data(), static_cast<uInt>(entries.size())));
}

void CompareHardwareSignature(Checks& checks, const BootLog& log,
                              const std::vector<LoggedTable>& os,
                              const std::vector<PredictedTable>& predicted) {
    const LoggedTable* facs = FindLogged(os, "facs");
    const LoggedTable* fadt = nullptr;
    for (const LoggedTable& t : os) {
        if (t.source == "xsdt-entry" && t.signature == "FACP" && fadt == nullptr) {
            fadt = &t;
        }
    }
    const PredictedTable* predictedFacs = nullptr;
    const PredictedTable* predictedFadt = nullptr;
    for (const PredictedTable& t : predicted) {
        if (t.signature == "FACS" && predictedFacs == nullptr) {
            predictedFacs = &t;
        }
        if (t.signature == "FACP" && predictedFadt == nullptr) {
            predictedFadt = &t;
        }
    }
    const std::string what = "the FACS hardware signature is the CRC-32 of the PCI ids and the "
                             "DSDT address, in the firmware and by acpipub run";
    if (facs == nullptr || fadt == nullptr || predictedFacs == nullptr ||
        predictedFadt == nullptr || facs->bytes.size() < 12 || predictedFacs->bytes.size() < 12) {
        checks.Fail(what, "a FACS or an FADT is missing");
        return;
    }
    uint32_t firmware = Read32(facs->bytes.data(), FACS_HARDWARE_SIGNATURE);
    uint32_t firmwareExpected = ExpectedHardwareSignature(log.pciIo, DsdtAddress(fadt->bytes));
    uint32_t model = Read32(predictedFacs->bytes.data(), FACS_HARDWARE_SIGNATURE);
    uint32_t modelExpected =
        ExpectedHardwareSignature(log.pciIo, DsdtAddress(predictedFadt->bytes));
    // Without a PCI I/O function there is nothing to sign: the FACS keeps its stored signature.
    auto before = log.steps.find("tables");
    if (log.pciIo.empty() && before != log.steps.end()) {
        for (const LoggedTable& stored : before->second.tables) {
            if (stored.signature == "FACS" && stored.bytes.size() >= 12) {
                firmwareExpected = modelExpected =
                    Read32(stored.bytes.data(), FACS_HARDWARE_SIGNATURE);
                break;
            }
        }
    }
    checks.Expect(firmware == firmwareExpected && model == modelExpected, what,
                  "firmware " + Hex(firmware, 8) + " (expected " + Hex(firmwareExpected, 8) +
                      "), acpipub " + Hex(model, 8) + " (expected " + Hex(modelExpected, 8) + ")");
}

void CompareNvs(Checks& checks, const fwtest::LoggedStep* step, const fs::path& predicted,
                const std::string& what) {
    if (step == nullptr || !step->nvs || step->nvs->bytes.empty()) {
        checks.Fail(what, "the companion found no NVS area");
        return;
    }
    std::string diff = Differences(step->nvs->bytes, ReadBinary(predicted));
    checks.Expect(diff.empty(), what + " agrees byte for byte", diff);
}

// The variable holds the address of NVS[0x724]: the addresses differ between the firmware and
// the model, so each is held to its own area's address.
void CompareVariable(Checks& checks, const fwtest::LoggedStep* step, const fs::path& run) {
    const std::string what = "\"ZubEntryS3Addr\" is written as acpipub run writes it";
    json written = json::parse(ReadText(run / "variables.json"));
    json result = json::parse(ReadText(run / "result.json"));
    const json* predicted = nullptr;
    for (const json& v : written) {
        if (v.at("name") == "ZubEntryS3Addr") {
            predicted = &v;
        }
    }
    if (step == nullptr || !step->variable || step->variable->status != 0 || !step->nvs) {
        checks.Fail(what, "the firmware has no such variable");
        return;
    }
    if (predicted == nullptr) {
        checks.Fail(what, "acpipub run writes no such variable");
        return;
    }
    const fwtest::LoggedVariable& v = *step->variable;
    uint64_t firmwareValue = v.data.size() == 8 ? Read64(v.data.data(), 0) : 0;
    std::vector<uint8_t> p =
        model::BytesOfHex(predicted->at("hex").get<std::string>()).value_or(Bytes{});
    uint64_t predictedValue = p.size() == 8 ? Read64(p.data(), 0) : 0;
    uint64_t predictedNvs = result.at("nvs_address").get<uint64_t>();
    std::ostringstream why;
    why << "firmware: attributes " << v.attributes << ", " << v.data.size() << " bytes, NVS + "
        << Hex(firmwareValue - step->nvs->address) << "; acpipub: attributes "
        << predicted->at("attributes") << ", " << p.size() << " bytes, NVS + "
        << Hex(predictedValue - predictedNvs);
    checks.Expect(v.attributes == predicted->at("attributes").get<uint32_t>() &&
                      v.data.size() == 8 && p.size() == 8 &&
                      firmwareValue - step->nvs->address == S3_ADDRESS_NVS_OFFSET &&
                      predictedValue - predictedNvs == S3_ADDRESS_NVS_OFFSET,
                  what, why.str());
}

const fwtest::LoggedStep* Step(const BootLog& log, const std::string& name) {
    auto it = log.steps.find(name);
    return it == log.steps.end() ? nullptr : &it->second;
}

} // namespace

int RunAgreementCheck(const AgreementInputs& inputs) {
    Checks checks;
    try {
        BootLog log = fwtest::ReadBootLog(ReadText(inputs.log));
        for (const std::string& e : log.errors) {
            checks.Fail("the companion's output", e);
        }
        for (const char* step : {"setup", "volume", "tables", "entry", "end-of-dxe", "final"}) {
            const fwtest::LoggedStep* s = Step(log, step);
            if (s == nullptr || !s->status || *s->status != 0) {
                checks.Fail(std::string("companion step ") + step,
                            s == nullptr ? "never ran"
                            : !s->status ? "never ended"
                                         : "ended with status " + Hex(*s->status));
            }
        }
        const fwtest::LoggedStep* final = Step(log, "final");
        if (final == nullptr || log.pcd.empty() || log.processors.empty()) {
            checks.Fail("the firmware's answers", "the companion's final dump is missing");
            return 1;
        }
        for (const auto& [token, a] : log.pcd) {
            bool consistent = a[0] == (a[3] & 0xFF) && a[1] == (a[3] & 0xFFFF) &&
                              a[2] == (a[3] & 0xFFFFFFFF) && a[4] == ((a[3] & 0xFF) != 0 ? 1 : 0);
            if (!consistent) {
                checks.Fail("PCD " + Hex(token), "the widths answer different values; one board "
                                                 "value cannot describe them");
            }
        }

        // The board option the written board sets rests on this: a second FADT, FACS or DSDT
        // is refused with ACCESS_DENIED.
        for (const std::string& signature : SINGLE_INSTANCE_TABLES) {
            auto answer = log.secondInstall.find(signature);
            checks.Expect(answer != log.secondInstall.end() && answer->second == EFI_ACCESS_DENIED,
                          "the firmware refuses a second " + signature + " with ACCESS_DENIED",
                          answer == log.secondInstall.end() ? "not asked"
                                                            : "status " + Hex(answer->second));
        }

        fs::path work = inputs.work;
        fs::remove_all(work);
        fs::path boardFolder = work / "board";
        WriteFirmwareBoard(log, inputs.board, boardFolder);
        fs::path run = work / "run";
        std::string command = "'" + inputs.acpipub + "' run --board '" +
                              (boardFolder / "board.json").string() + "' --out '" + run.string() +
                              "' > '" + (work / "run.txt").string() + "' 2>&1";
        int status = std::system(command.c_str());
        checks.Expect(status == 0, "acpipub run on the firmware's board returns SUCCESS",
                      "exit status " + std::to_string(status) + ", see " +
                          (work / "run.txt").string());
        if (status != 0) {
            return 1;
        }

        CompareNvs(checks, Step(log, "entry"), run / "nvs-entry.bin", "NVS area at entry return");
        CompareNvs(checks, final, run / "nvs.bin", "NVS area after End-of-DXE");
        if (final->nvs) {
            checks.Expect(final->nvs->memoryType == EfiACPIMemoryNVS,
                          "the NVS area lies in EfiACPIMemoryNVS pages",
                          "memory type " + std::to_string(final->nvs->memoryType));
        }
        CompareVariable(checks, final, run);
        std::vector<PredictedTable> predicted = PredictedTables(run);
        CompareTables(checks, final->tables, predicted, "");
        CompareNvsRegion(checks, final->tables, final->nvs ? final->nvs->address : 0, predicted,
                         json::parse(ReadText(run / "result.json")).at("nvs_address"));
        CompareHardwareSignature(checks, log, final->tables, predicted);
    } catch (const std::exception& e) {
        std::printf("FAIL: the agreement check: %s\n", e.what());
        return 2;
    }
    return checks.Status();
}
