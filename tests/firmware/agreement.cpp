/*
 * Holds what a booted firmware and a Linux guest reported against what the program named in the
 * inputs, run on a board description of that same firmware, predicts. RunAgreementCheck turns the
 * boot log into a board file, starts the program on it and compares the files it leaves in the run
 * folder with the log. RunLinuxChecks reads the guest's serial log together with that run folder,
 * so it needs an agreement check to have filled the "agree" folder of the boot first.
 * RunNaturalPlaceChecks does without the companion's log and uses the stored variables, the
 * guest's report and a run folder it is given. Tables are paired by signature and OEM table id
 * throughout, and bytes that each side picks for itself are masked. Results collect in a Checks
 * object, whose status becomes the return value, while an exception gives 2.
 */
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
#include "sim/firmware_image/image_reader.h"
#include "tests/firmware/binary_file.h"
#include "tests/firmware/boot_log.h"
#include "tests/firmware/gnvs_region.h"

namespace fs = std::filesystem;
using fwtest::BootLog;
using fwtest::Bytes;
using fwtest::LoggedTable;
using fwtest::ReadBinary;
using fwtest::WriteBinary;
using nlohmann::json;

namespace {

// The signatures of which this firmware's ACPI table service keeps one table only.
const std::vector<std::string> SINGLE_INSTANCE_TABLES = {"FACP", "FACS", "DSDT"};
// The placeholder OemTableId of the test board's xHCI SSDT (tests/firmware/board/xh_board.asl).
constexpr char BOARD_XHCI_PLACEHOLDER[] = "xh_board";
// Caps the byte list in a failure message, not the comparison: with ten differing bytes
// Differences lists six and then adds "10 bytes differ".
constexpr size_t MAX_DIFFERENCES_SHOWN = 6;

// What the firmware's table service writes into an FADT itself: the FACS and DSDT addresses
// (ACPI 6.5, 5.2.9: FIRMWARE_CTRL, DSDT, X_FIRMWARE_CTRL, X_DSDT), and so its checksum.
struct ByteRange {
    // A half-open span: {40, 4} covers bytes 40 to 43. A range that reaches past the end of a
    // table does no harm, because Differences tests the offsets it visits against the range and
    // not the other way round.
    size_t offset, length;
};
constexpr ByteRange FADT_FIRMWARE_FIELDS[] = {{ACPI_HEADER_CHECKSUM, 1},
                                              {FADT_FIRMWARE_CTRL, 4},
                                              {FADT_DSDT, 4},
                                              {FADT_X_FIRMWARE_CTRL, 8},
                                              {FADT_X_DSDT, 8}};

// Ends a whole check rather than failing one item: the entry points catch it as a std::exception,
// print it and return 2.
struct CheckError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The digits argument is a minimum width, so a larger value is printed in full: Hex(0x1A, 3) gives
// "0x01A" and Hex(0x12345, 3) gives "0x12345". The default of 0 adds no padding. The longest
// 64-bit value takes 2 + 16 characters and the terminator, which fits the buffer.
std::string Hex(uint64_t value, int digits = 0) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string ReadText(const fs::path& path) {
    Bytes b = ReadBinary(path);
    return std::string(b.begin(), b.end());
}

// Prints an outcome as soon as it is known and goes on, so one failed comparison does not hide the
// ones after it. The entry points hand Status() back as their return value.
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
    // Both texts are built by the caller before the call, also when the check passes. An argument
    // for the reason must therefore be valid in the good case too, which is why callers guard
    // expressions such as substr(2) against an empty string: on an empty string that call would
    // throw and turn a pass into an aborted check.
    void Expect(bool good, const std::string& what, const std::string& why) {
        good ? Pass(what) : Fail(what, why);
    }
    // Yields 0 as long as nothing has failed, and 1 from the first failure on. The value 2 is left
    // to the entry points, for checks that an exception cut short.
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
    // A difference in length is a finding of its own, which the skipped ranges cannot mask. The
    // loop below then compares the common part, so a table that merely grew at its end shows the
    // length and no byte differences.
    if (firmware.size() != predicted.size()) {
        out << "length " << firmware.size() << " in the firmware, " << predicted.size()
            << " by acpipub run; ";
    }
    size_t shown = 0, total = 0;
    for (size_t i = 0; i < std::min(firmware.size(), predicted.size()); ++i) {
        bool skip = false;
        for (const ByteRange& r : skipped) {
            // A byte is skipped if it lies in at least one range, so the ranges may overlap and
            // need no order.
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
    // Each piece above ends in "; ", so dropping two characters leaves a clean list. The empty
    // text is returned as it is, since callers take emptiness to mean that the two agree.
    return text.empty() ? text : text.substr(0, text.size() - 2);
}

// The sum is kept modulo 256. An ACPI table is valid when all its bytes, the checksum byte
// included, add up to 0 here.
uint8_t Sum8(const Bytes& bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) {
        sum = static_cast<uint8_t>(sum + b);
    }
    return sum;
}

// The old checksum must be cleared before summing, or it would count towards the new one. If the
// other bytes sum to 0x3C, the field becomes 0xC4, and the total of 0x100 wraps to 0. The table
// must be long enough to hold the checksum field; the caller passes tables of at least 24 bytes.
void SetChecksum(Bytes& table) {
    table[ACPI_HEADER_CHECKSUM] = 0;
    table[ACPI_HEADER_CHECKSUM] = static_cast<uint8_t>(0 - Sum8(table));
}

// The three words are compared as text with the checksum state in the boot log, so they have to
// stay spelled as the log spells them. An FACS has no checksum field, hence "none" for it whatever
// its bytes add up to.
std::string ChecksumState(const Bytes& table) {
    if (table.size() >= 4 && std::string(table.begin(), table.begin() + 4) == "FACS") {
        return "none";
    }
    return Sum8(table) == 0 ? "ok" : "bad";
}

// The id is bytes 16 to 23 of the ACPI table header. A table too short to hold it gets an empty
// id, which Describe then leaves out of the name.
std::string OemTableId(const Bytes& table) {
    if (table.size() < 24) {
        return "";
    }
    std::string id(table.begin() + 16, table.begin() + 24);
    // Padding is removed before the loop below replaces characters; the other way round, "ABC"
    // padded with NULs would come out as "ABC.....". A space inside the id does turn into a dot,
    // since the test asks for more than 0x20.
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
            // The id is replaced in a table whose eight id bytes equal the placeholder exactly,
            // and not when the log has no answer or the answer is 0. Other tables are copied byte
            // for byte. The length test comes before the id is read, because && stops at the first
            // false operand.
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
        // Element 3 is the widest answer for a token, and one board value stands for all widths.
        // RunAgreementCheck has reported any token whose narrower answers are not the low bits of
        // this one. The key is the token in decimal, the value a hex string.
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
        // The boot processor is recorded as its position in the processor list, not as its APIC
        // id. If no entry carries the flag, the key is left out of the board.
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
        // The log writes bus, device and function in hex, while the board's keys are built in
        // decimal: "00:1f.3" becomes "0:31.3". Leaving out the 0xFF bytes loses nothing, and a
        // function with no other bytes gets no entry at all.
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
        // A function whose ids could not be read keeps its place as null. Both the order of the
        // readable ids and the number of unreadable ones enter the FACS hardware signature, so
        // dropping entries here would change what the run computes. Both arms are made json
        // because the conditional operator needs a common type.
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
            // The index keeps the names apart when several tables share a signature, as SSDTs do,
            // and the list in the board keeps the order in which the log found them.
            std::string name = "preinstalled" + std::to_string(i) + "_" + t.signature + ".dat";
            WriteBinary(folder / name, t.bytes);
            preinstalled.push_back(name);
        }
    }
    board["acpi"] = {{"preinstalled", preinstalled}, {"single_instance", SINGLE_INSTANCE_TABLES}};
    board["description"] = "OVMF under qemu, as the firmware test found it";

    std::ofstream out(folder / "board.json", std::ios::trunc);
    out << board.dump(2) << "\n";
    // A stream may hold data back until it is flushed, so a full disk can show up as late as here.
    // Going on would start the run on a truncated board file.
    if (!out.flush()) {
        throw CheckError((folder / "board.json").string() + ": cannot be written");
    }
}

// --- The comparison --------------------------------------------------------------------------

struct PredictedTable {
    // The source text serves the messages only; tables are matched by signature and OEM table id,
    // which Describe takes from the bytes.
    std::string signature, oemTableId, source;
    std::optional<size_t> xsdtPlace; // where the run's XSDT lists it; FACS and DSDT: none
    Bytes bytes;
};

// Reads the run's listing in the order it is written there, which need not be the order of the
// XSDT. A missing key or file name makes at() throw, and the entry point then reports the check as
// aborted instead of comparing a partial list.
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

// Returns the first table with that source, or null. The pointer leads into the caller's vector
// and holds as long as that vector is not changed.
const LoggedTable* FindLogged(const std::vector<LoggedTable>& tables, const std::string& source) {
    for (const LoggedTable& t : tables) {
        if (t.source == source) {
            return &t;
        }
    }
    return nullptr;
}

// Gives names such as SSDT "xh_board". The FACS has no common table header, so its bytes 16 to 23
// are other fields and would make a meaningless id; it goes by its signature alone.
std::string Describe(const std::string& signature, const Bytes& bytes) {
    std::string id = OemTableId(bytes);
    return signature + (id.empty() || signature == "FACS" ? "" : " \"" + id + "\"");
}

// A table's identity: its signature and OEM table id, and, among the tables of a list that share
// both, its number in that list (" #2" for the second).
template <typename Table>
std::vector<std::string> Identities(const std::vector<const Table*>& tables) {
    // The result runs parallel to the input: ids[i] names tables[i], and callers turn a position
    // in one into an index in the other. Two SSDTs with the id "Cpu" become SSDT "Cpu" and SSDT
    // "Cpu" #2, so names within a list stay distinct and like-named tables are paired by their
    // order in the two lists.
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
    // The masked position comes from the predicted table. If the firmware's DSDT had its region
    // elsewhere, its address bytes would lie outside the mask and show up as differences. A DSDT
    // without such a region is compared in full.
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
        // Tables without a place in the XSDT, the FACS and DSDT, stay out of this list and are
        // compared further down. The sort below dereferences the place, so it relies on this
        // filter.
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
    // The order is judged here, once, by comparing the joined names. The pairing below goes by
    // identity, so two swapped tables fail this check but can still agree byte for byte.
    checks.Expect(firmwareNames == predictedNames,
                  phase + "the XSDT lists the tables of acpipub run's XSDT, in its order",
                  "firmware:" + firmwareNames + "; acpipub:" + predictedNames);

    // Compares one pair and prints one result. For the FADT and a DSDT with a GNVS region the
    // checksum byte is masked, so a wrong checksum would pass the byte comparison; comparing the
    // two checksum states catches it. The state is looked at when the bytes agree, so that the
    // byte differences are reported first.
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
        // Names are distinct within a list, so a predicted table is paired at most once. What
        // stays unpaired on the firmware side fails here, and the loop after this one reports the
        // predicted tables that nothing matched.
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
    // These two are reached through the FADT and not through the XSDT, so the lists above do not
    // hold them. The firmware's are found by their source in the log, the run's by signature,
    // taking the first of each. The comparison with std::string makes it one of characters and not
    // of pointers.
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
        // The pairwise comparison asks for equal checksum states and would accept "bad" on both
        // sides; this pass over all tables of the log step does not. It also covers those that
        // were not paired, such as the RSDT's entries.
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
    // A DSDT that is missing altogether ends here too, since its region was never looked for and
    // stays empty. The checks below may then dereference both regions.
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
    // The length of the table alone decides which field is used, and 0 comes back when it ends
    // before either. Reading four bytes at X_DSDT yields the low half because ACPI fields are
    // little-endian.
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
    // The dwords are laid out in the order in which they are signed. For ids A, unreadable, B and
    // the DSDT address D the buffer is A, B, D, 0, sixteen bytes, so an unreadable function moves
    // to the end instead of leaving a gap. Any change of this order changes the CRC and fails the
    // check on both sides.
    Bytes entries;
    auto put = [&](uint32_t v) {
        entries.resize(entries.size() + 4);
        Write32(entries.data(), entries.size() - 4, v);
    };
    size_t unread = 0;
    for (const auto& ids : pciIo) {
        // The cast to void gives both arms the same type, as put returns nothing and the
        // conditional operator requires it.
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
    // Twelve bytes are needed because the signature occupies bytes 8 to 11 of the FACS. The reads
    // below depend on this test.
    if (facs == nullptr || fadt == nullptr || predictedFacs == nullptr ||
        predictedFadt == nullptr || facs->bytes.size() < 12 || predictedFacs->bytes.size() < 12) {
        checks.Fail(what, "a FACS or an FADT is missing");
        return;
    }
    uint32_t firmware = Read32(facs->bytes.data(), FACS_HARDWARE_SIGNATURE);
    // Both expectations use the PCI ids of the log, since the board written from that log gave the
    // run the same ones. Only the DSDT address differs, and each side's is taken from its own
    // FADT.
    uint32_t firmwareExpected = ExpectedHardwareSignature(log.pciIo, DsdtAddress(fadt->bytes));
    uint32_t model = Read32(predictedFacs->bytes.data(), FACS_HARDWARE_SIGNATURE);
    uint32_t modelExpected =
        ExpectedHardwareSignature(log.pciIo, DsdtAddress(predictedFadt->bytes));
    // Without a PCI I/O function there is nothing to sign: the FACS keeps its stored signature.
    auto before = log.steps.find("tables");
    if (log.pciIo.empty() && before != log.steps.end()) {
        for (const LoggedTable& stored : before->second.tables) {
            if (stored.signature == "FACS" && stored.bytes.size() >= 12) {
                // One stored value serves both sides, because the run was given this same FACS as
                // a preinstalled table. If the log holds no usable FACS from before the driver,
                // the computed values stay in force.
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
    // The missing area is reported before the predicted file is opened, so a firmware without an
    // area gives one failed check and not an exception about a file.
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
    // Data of any other size than eight bytes is read as 0 so that the message can still be built;
    // the check itself asks for the size separately. The same holds for the predicted value, where
    // unreadable hex gives an empty list.
    uint64_t firmwareValue = v.data.size() == 8 ? Read64(v.data.data(), 0) : 0;
    std::vector<uint8_t> p =
        model::BytesOfHex(predicted->at("hex").get<std::string>()).value_or(Bytes{});
    uint64_t predictedValue = p.size() == 8 ? Read64(p.data(), 0) : 0;
    uint64_t predictedNvs = result.at("nvs_address").get<uint64_t>();
    std::ostringstream why;
    // The difference between the value and the area's address is what the two sides must share.
    // With the area at 0x7E000000 the variable has to hold 0x7E000724. A value below the area
    // wraps around to a huge offset, which cannot equal the expected one.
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

// Null means that the log has no such step; callers test for it before use. The pointer leads into
// the log and must not outlive it.
const fwtest::LoggedStep* Step(const BootLog& log, const std::string& name) {
    auto it = log.steps.find(name);
    return it == log.steps.end() ? nullptr : &it->second;
}

// --- What Linux read ---------------------------------------------------------------------------

// The "linux:" lines the guest's /init printed (tests/firmware/linux/init).
struct LinuxDevice {
    std::string name;
    std::map<std::string, std::string> keys; // hid, path, status, uid
};
struct LinuxReport {
    bool whole = false; // its last line came
    std::vector<std::pair<std::string, Bytes>> tables;
    std::vector<std::string> log;
    std::vector<LinuxDevice> devices;
};

LinuxReport ReadLinuxReport(const std::string& text) {
    LinuxReport report;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.pop_back();
        }
        // The marker is searched for anywhere in the line, because other console output may
        // precede it. Lines without it, such as the companion's own, are passed over, so the whole
        // serial log can be given to this function.
        size_t at = line.find("linux:");
        if (at == std::string::npos) {
            continue;
        }
        std::istringstream words(line.substr(at + 6));
        std::string kind;
        words >> kind;
        if (kind == "end") {
            report.whole = true;
        } else if (kind == "log") {
            // The ten characters are "linux:log" and one space. The rest is cut from the line
            // itself and not read from the word stream, which would split it at spaces, and
            // LINUX_COMPLAINTS and LID_DRIVER_LINE contain spaces.
            report.log.push_back(line.substr(at + 10));
        } else if (kind == "table") {
            std::string name, hex;
            words >> name >> hex;
            // Hex that cannot be read leaves an empty table in the list instead of dropping it. It
            // then has an empty signature, matches no identity and fails the comparison, so a
            // damaged line is noticed.
            report.tables.emplace_back(name, model::BytesOfHex(hex).value_or(Bytes{}));
        } else if (kind == "device") {
            LinuxDevice device;
            words >> device.name;
            for (std::string pair; words >> pair;) {
                // The pair is split at its first "=", so a value may contain more of them, but no
                // blanks, as the words are split there. A word without "=" is ignored. The word
                // path=\_SB_.LID0 gives the key "path".
                size_t eq = pair.find('=');
                if (eq != std::string::npos) {
                    device.keys[pair.substr(0, eq)] = pair.substr(eq + 1);
                }
            }
            report.devices.push_back(device);
        }
    }
    return report;
}

// What the kernel calls a fault of the firmware's tables.
constexpr const char* LINUX_COMPLAINTS[] = {"ACPI Error", "ACPI BIOS Error", "ACPI Warning",
                                            "ACPI BIOS Warning", "Firmware Bug"};
// The test board's DSDT additions (tests/firmware/board/q35_dsdt_gnvs.asl): the NVS byte its
// lid and NVSB read, the probes' hardware id, and the zones whose names the board's settings hide
// and keep.
constexpr size_t LID_NVS_OFFSET = 0xFD;
constexpr char NVS_BYTE_DEVICE[] = "\\_SB_.NVSB";
constexpr char LID_DEVICE[] = "\\_SB_.LID0";
constexpr char NAME_PROBE_HID[] = "ACPB0002";
// The closing dot makes the prefix test match names inside the zone and not the zone itself. The
// messages cut it off with sizeof - 2, one for the dot and one for the terminator, which leaves
// \_TZ.TZHD.
constexpr char HIDDEN_ZONE[] = "\\_TZ.TZHD.";
constexpr char KEPT_ZONE[] = "\\_TZ.TZKP.";
constexpr char LID_DRIVER_LINE[] = "ACPI: button: Lid Switch [LID0]";

// The path must match exactly, with the padding underscores the interpreter prints, as in \_SB_. A
// device without a path is passed over, and null means that Linux listed none with this one.
const LinuxDevice* DeviceAt(const LinuxReport& report, const std::string& path) {
    for (const LinuxDevice& d : report.devices) {
        auto p = d.keys.find("path");
        if (p != d.keys.end() && p->second == path) {
            return &d;
        }
    }
    return nullptr;
}

// ACPI 6.5, 6.3.7: bit 0 of _STA; a device without _STA is present.
bool Present(const LinuxDevice* device) {
    // The status is read as a decimal number: "15" has bit 0 set and means present, "0" means
    // absent. Text that is no number makes std::stoul throw, which ends the check with 2.
    if (device == nullptr) {
        return false;
    }
    auto status = device->keys.find("status");
    return status == device->keys.end() || (std::stoul(status->second) & 1) != 0;
}

// The names the run's DSDT patch hid: every position where the DSDT before the driver has "_"
// and the run's installed DSDT "X", as the 4-byte name it began.
std::vector<std::string> HiddenNames(const Bytes& before, const Bytes& after) {
    // Both tables are read at the same offsets, so this rests on the patch overwriting names in
    // place and not moving bytes. "_AC0" before and "XAC0" after at one offset give "_AC0", the
    // original spelling, which is what the probes are compared with. The bound of four bytes keeps
    // the name inside both tables, and a name hidden twice is listed twice.
    std::vector<std::string> names;
    for (size_t p = 0; p + 4 <= std::min(before.size(), after.size()); ++p) {
        if (before[p] == '_' && after[p] == 'X') {
            names.emplace_back(before.begin() + static_cast<long>(p),
                               before.begin() + static_cast<long>(p) + 4);
        }
    }
    return names;
}

// What CheckLinuxBoot hands on for the comparison of two boots. When it returns early, the table
// and the NVS byte stay empty, and the checks in RunLinuxChecks treat that as a failure and not as
// agreement.
struct LinuxBoot {
    std::string name;
    LinuxReport report;
    Bytes dsdt;
    std::optional<uint8_t> nvsByte;
};

// The tables an operating system read against the run's installed tables, paired by identity:
// "; ID: differences" for each that differs apart from the bytes each side chooses, and each
// found on one side only; empty when they agree.
template <typename Read>
std::string AgainstPrediction(const std::vector<const Read*>& read,
                              const std::vector<std::string>& readIds,
                              const std::vector<PredictedTable>& predicted) {
    // All predicted tables take part here, the FACS and DSDT too, because the guest reads those as
    // tables like the rest. The list is filled in the order of the vector, so a position among the
    // identities is also an index into the vector.
    std::vector<const PredictedTable*> predictedList;
    for (const PredictedTable& t : predicted) {
        predictedList.push_back(&t);
    }
    std::vector<std::string> predictedIds = Identities(predictedList);
    std::string against;
    for (size_t i = 0; i < read.size(); ++i) {
        auto p = std::find(predictedIds.begin(), predictedIds.end(), readIds[i]);
        if (p == predictedIds.end()) {
            against += "; " + readIds[i] + " not installed by acpipub run";
            continue;
        }
        const PredictedTable& t = predicted[static_cast<size_t>(p - predictedIds.begin())];
        std::string diff = Differences(read[i]->bytes, t.bytes, ChosenBytes(t.signature, t.bytes));
        against += diff.empty() ? "" : "; " + readIds[i] + ": " + diff;
    }
    // The first loop finds tables that were read but not predicted; this one finds the reverse.
    // Each piece begins with "; ", and callers drop those two characters from a text that is not
    // empty.
    for (const std::string& id : predictedIds) {
        if (std::find(readIds.begin(), readIds.end(), id) == readIds.end()) {
            against += "; " + id + " of acpipub run not read";
        }
    }
    return against;
}

// Judges one boot from its folder: first the kernel's own complaints, then the tables, the NVS
// region, the NVS byte and the probed names. The serial log is parsed twice, for the guest's lines
// and for the companion's. The prediction is taken from "agree/run" below the folder, so
// RunAgreementCheck must have worked in "agree" before.
LinuxBoot CheckLinuxBoot(Checks& checks, const fs::path& folder) {
    LinuxBoot boot{folder.filename().string(), {}, {}, std::nullopt};
    const std::string phase = boot.name + ": Linux: ";
    std::string text = ReadText(folder / "serial.log");
    boot.report = ReadLinuxReport(text);
    const LinuxReport& linux = boot.report;
    if (!linux.whole) {
        checks.Fail(phase + "the guest printed its report",
                    "no \"linux:end\" line; read " + (folder / "serial.log").string());
        return boot;
    }
    checks.Pass(phase + "the guest printed its report");

    std::string complaints;
    size_t count = 0;
    for (const std::string& line : linux.log) {
        for (const char* complaint : LINUX_COMPLAINTS) {
            if (line.find(complaint) != std::string::npos) {
                // The count rises for every complaining line, while the text takes the first
                // three, so the message stays short and the number is still right. The break
                // counts a line once even if it contains two of the phrases.
                complaints += (count++ < 3 ? " | " + line : "");
                break;
            }
        }
    }
    checks.Expect(count == 0,
                  phase + "no ACPI error, ACPI warning or firmware bug in the kernel log",
                  std::to_string(count) + " lines:" + complaints);

    BootLog log = fwtest::ReadBootLog(text);
    const fwtest::LoggedStep* final = Step(log, "final");
    const fwtest::LoggedStep* before = Step(log, "tables");
    fs::path run = folder / "agree" / "run";
    // The rest needs the dump and the prediction together. Their absence fails one check and ends
    // this boot, since the comparisons below dereference both steps and the NVS area.
    if (final == nullptr || before == nullptr || !final->nvs || !fs::exists(run / "tables.json")) {
        checks.Fail(phase + "the firmware's dump and acpipub run's prediction",
                    "missing; see the agreement checks above");
        return boot;
    }

    // Linux's tables against the firmware's (the same bytes: the same memory) and against the
    // prediction (apart from the bytes each side chooses), all paired by identity.
    struct Named {
        std::string signature;
        Bytes bytes;
    };
    std::vector<Named> linuxTables, firmwareTables;
    for (const auto& [name, bytes] : linux.tables) {
        // The signature is taken from the table's bytes and not from the name the guest printed,
        // so that identities are built the same way on both sides. The minimum guards a table
        // shorter than four bytes.
        linuxTables.push_back(
            {std::string(bytes.begin(), bytes.begin() + std::min<size_t>(4, bytes.size())), bytes});
        if (linuxTables.back().signature == "DSDT") {
            boot.dsdt = bytes;
        }
    }
    for (const LoggedTable& t : final->tables) {
        // The log lists the RSDT's entries as well, which are the same tables once more. Taking
        // them in would give each a second identity ending in "#2" that Linux's list does not
        // have.
        if (t.source == "xsdt-entry" || t.source == "facs" || t.source == "dsdt") {
            firmwareTables.push_back({t.signature, t.bytes});
        }
    }
    std::vector<PredictedTable> predicted = PredictedTables(run);
    // Identities works on pointers, so this makes a list of them. They lead into the vector passed
    // in, which must not grow while they are used; both table lists are complete by now.
    auto pointers = [](const auto& list) {
        std::vector<const std::decay_t<decltype(list[0])>*> out;
        for (const auto& t : list) {
            out.push_back(&t);
        }
        return out;
    };
    std::vector<const Named*> linuxList = pointers(linuxTables);
    std::vector<std::string> linuxIds = Identities(linuxList);
    std::vector<std::string> firmwareIds = Identities(pointers(firmwareTables));
    std::string againstFirmware, againstRun;
    for (size_t i = 0; i < linuxList.size(); ++i) {
        auto f = std::find(firmwareIds.begin(), firmwareIds.end(), linuxIds[i]);
        if (f == firmwareIds.end()) {
            againstFirmware += "; " + linuxIds[i] + " not in the firmware's dump";
        } else {
            // No ranges are skipped here, unlike against the prediction: Linux read the very
            // tables the firmware dumped, so the addresses in them must match too.
            std::string diff =
                Differences(linuxList[i]->bytes,
                            firmwareTables[static_cast<size_t>(f - firmwareIds.begin())].bytes);
            againstFirmware += diff.empty() ? "" : "; " + linuxIds[i] + ": " + diff;
        }
    }
    for (const std::string& id : firmwareIds) {
        if (std::find(linuxIds.begin(), linuxIds.end(), id) == linuxIds.end()) {
            againstFirmware += "; " + id + " of the firmware's dump not read";
        }
    }
    againstRun = AgainstPrediction(linuxList, linuxIds, predicted);
    checks.Expect(againstFirmware.empty(),
                  phase + "the " + std::to_string(linuxList.size()) +
                      " tables it read are the firmware's after End-of-DXE, byte for byte",
                  againstFirmware.empty() ? "" : againstFirmware.substr(2));
    checks.Expect(againstRun.empty(),
                  phase + "they are acpipub run's, apart from the addresses each side chooses",
                  againstRun.empty() ? "" : againstRun.substr(2));

    std::optional<fwtest::GnvsRegion> region = fwtest::FindGnvsRegion(boot.dsdt);
    checks.Expect(
        region && region->address == final->nvs->address && region->length == GLOBAL_NVS_AREA_SIZE,
        phase + "its DSDT's GNVS region names the NVS protocol's area, length " +
            std::to_string(GLOBAL_NVS_AREA_SIZE),
        region ? "region " + Hex(region->address) + " length " + std::to_string(region->length) +
                     ", NVS area " + Hex(final->nvs->address)
               : "no GNVS region in the DSDT Linux read");

    // The NVS byte the lid reads, as Linux's interpreter read it through the region (NVSB's _UID)
    // and as the run's nvs.bin holds it.
    Bytes nvs = ReadBinary(run / "nvs.bin");
    const LinuxDevice* nvsb = DeviceAt(linux, NVS_BYTE_DEVICE);
    std::string read = nvsb != nullptr && nvsb->keys.count("uid") ? nvsb->keys.at("uid") : "";
    // Only text made of decimal digits is converted. Anything else, such as a name or an empty
    // value, leaves the byte unset, and the check below then fails with the text Linux gave
    // instead of throwing or accepting a leading number.
    if (!read.empty() && read.find_first_not_of("0123456789") == std::string::npos) {
        boot.nvsByte = static_cast<uint8_t>(std::stoul(read));
    }
    checks.Expect(
        boot.nvsByte && nvs.size() > LID_NVS_OFFSET && *boot.nvsByte == nvs[LID_NVS_OFFSET],
        phase + "the NVS byte its lid reads (NVS[" + Hex(LID_NVS_OFFSET) + "]) is nvs.bin's",
        "Linux read " + (read.empty() ? "nothing" : read) + ", nvs.bin holds " +
            (nvs.size() > LID_NVS_OFFSET ? Hex(nvs[LID_NVS_OFFSET]) : "nothing"));

    // The probed names: absent from Linux's namespace exactly where the run hid them, and the
    // board's settings hide every one of the hidden zone and none of the kept one.
    const LoggedTable* stored = nullptr;
    for (const LoggedTable& t : before->tables) {
        stored = stored == nullptr && t.signature == "DSDT" ? &t : stored;
    }
    const PredictedTable* patched = nullptr;
    for (const PredictedTable& t : predicted) {
        patched = patched == nullptr && t.signature == "DSDT" ? &t : patched;
    }
    // If either DSDT is missing, the list is empty and counts as nothing hidden, so probes that
    // Linux reports as absent will disagree below.
    std::vector<std::string> hidden = stored != nullptr && patched != nullptr
                                          ? HiddenNames(stored->bytes, patched->bytes)
                                          : std::vector<std::string>{};
    std::string disagree, unexpected;
    size_t probes = 0;
    for (const LinuxDevice& d : linux.devices) {
        // A probe is recognised by its hardware id, and its unique id holds the full path of the
        // name it looks for. Devices lacking either are not probes and are not counted; finding
        // none at all fails both checks below.
        if (d.keys.count("hid") == 0 || d.keys.at("hid") != NAME_PROBE_HID ||
            !d.keys.count("uid")) {
            continue;
        }
        ++probes;
        const std::string& path = d.keys.at("uid");
        // The last segment of an ACPI path is four characters long, so \_TZ.TZHD._AC0 gives
        // "_AC0". The list of hidden names holds such segments without their paths, so the
        // comparison is by segment too.
        std::string name = path.size() >= 4 ? path.substr(path.size() - 4) : path;
        bool inNamespace = d.keys.count("status") && d.keys.at("status") == "15";
        bool hiddenByRun = std::find(hidden.begin(), hidden.end(), name) != hidden.end();
        // A name should be either present or hidden. Equal flags mean a contradiction: both true
        // is a name the run hid but Linux still finds, both false is one the run kept but Linux
        // lacks.
        if (inNamespace == hiddenByRun) {
            disagree +=
                " " + path +
                (inNamespace ? " (present, hidden by the run)" : " (absent, kept by the run)");
        }
        // Searching backwards from position 0 can match at the start only, which makes it a prefix
        // test. This check does not use the run's result but what the board's settings are meant
        // to do, so it would also notice a run and a firmware that are wrong in the same way.
        if ((path.rfind(HIDDEN_ZONE, 0) == 0 && inNamespace) ||
            (path.rfind(KEPT_ZONE, 0) == 0 && !inNamespace)) {
            unexpected += " " + path + (inNamespace ? " present" : " absent");
        }
    }
    checks.Expect(probes > 0 && disagree.empty(),
                  phase + "the " + std::to_string(probes) +
                      " probed names are absent from its namespace where acpipub run hid them",
                  probes == 0 ? "no probe device" : disagree.substr(disagree.empty() ? 0 : 1));
    checks.Expect(probes > 0 && unexpected.empty(),
                  phase + "the board's settings hide every probed name of " +
                      std::string(HIDDEN_ZONE, sizeof(HIDDEN_ZONE) - 2) + " and keep those of " +
                      std::string(KEPT_ZONE, sizeof(KEPT_ZONE) - 2),
                  probes == 0 ? "no probe device" : unexpected.substr(unexpected.empty() ? 0 : 1));
    return boot;
}

} // namespace

// Checks each boot folder by itself and then, if there are exactly two with a whole report, one
// against the other. Their order matters: the first folder is the boot with the lid's byte set.
// Returns 0 when all passed, 1 after a failure and 2 after an exception.
int RunLinuxChecks(const std::vector<std::string>& boots) {
    Checks checks;
    try {
        std::vector<LinuxBoot> read;
        for (const std::string& folder : boots) {
            read.push_back(CheckLinuxBoot(checks, folder));
        }
        // The first boot has the lid's byte set, the second not: the lid follows it, and nothing
        // else of the DSDT differs.
        if (read.size() == 2 && read[0].report.whole && read[1].report.whole) {
            const LinuxBoot& on = read[0];
            const LinuxBoot& off = read[1];
            auto lidLine = [](const LinuxBoot& b) {
                return std::any_of(b.report.log.begin(), b.report.log.end(),
                                   [](const std::string& l) {
                                       return l.find(LID_DRIVER_LINE) != std::string::npos;
                                   });
            };
            bool onPresent = Present(DeviceAt(on.report, LID_DEVICE));
            bool offPresent = Present(DeviceAt(off.report, LID_DEVICE));
            // Two independent signs must agree in both boots: the device's status and the line the
            // kernel's button driver logs when it takes the lid. The device alone would show what
            // _STA returned, but not that a driver acted on it.
            checks.Expect(onPresent && lidLine(on) && !offPresent && !lidLine(off),
                          on.name + ", " + off.name + ": Linux: the lid is present in " + on.name +
                              " (\"" + LID_DRIVER_LINE + "\") and absent in " + off.name,
                          on.name + (onPresent ? " present" : " absent") +
                              (lidLine(on) ? " with" : " without") + " the button's line, " +
                              off.name + (offPresent ? " present" : " absent") +
                              (lidLine(off) ? " with" : " without") + " it");
            checks.Expect(on.nvsByte && off.nvsByte && *on.nvsByte != 0 && *off.nvsByte == 0,
                          on.name + ", " + off.name + ": Linux: the lid's NVS byte is set in " +
                              on.name + " and 0 in " + off.name,
                          "Linux read " + (on.nvsByte ? Hex(*on.nvsByte) : "nothing") + " and " +
                              (off.nvsByte ? Hex(*off.nvsByte) : "nothing"));
            // Nothing is skipped, not even the address in the GNVS region, so the two boots must
            // also have placed the NVS area alike. That leaves the NVS contents, and not the
            // table, as the cause of the lid's change.
            std::string diff = Differences(on.dsdt, off.dsdt);
            checks.Expect(!on.dsdt.empty() && diff.empty(),
                          on.name + ", " + off.name +
                              ": Linux: the DSDT's bytes are the same in both",
                          on.dsdt.empty() ? "no DSDT read" : diff);
        }
    } catch (const std::exception& e) {
        std::printf("FAIL: the Linux checks: %s\n", e.what());
        return 2;
    }
    return checks.Status();
}

namespace {} // namespace

// The steps build on one another: the log is read and tested for completeness, the board is
// written from it, the program runs on that board, and then its output is compared. Returns 0 when
// all passed, 1 after a failure or when there is nothing to go on with, and 2 after an exception.
int RunAgreementCheck(const AgreementInputs& inputs) {
    Checks checks;
    try {
        BootLog log = fwtest::ReadBootLog(ReadText(inputs.log));
        for (const std::string& e : log.errors) {
            checks.Fail("the companion's output", e);
        }
        for (const char* step : {"setup", "volume", "tables", "entry", "end-of-dxe", "final"}) {
            // A step that did not run, did not end or ended with an error is reported here but
            // does not stop the check. What later depends on it is tested again where it is used.
            const fwtest::LoggedStep* s = Step(log, step);
            if (s == nullptr || !s->status || *s->status != 0) {
                checks.Fail(std::string("companion step ") + step,
                            s == nullptr ? "never ran"
                            : !s->status ? "never ended"
                                         : "ended with status " + Hex(*s->status));
            }
        }
        const fwtest::LoggedStep* final = Step(log, "final");
        // Without the final dump, the PCD answers or the processors no faithful board can be
        // written, and each comparison after it would fail for that one reason. The pointer to the
        // final step is used unchecked from here on.
        if (final == nullptr || log.pcd.empty() || log.processors.empty()) {
            checks.Fail("the firmware's answers", "the companion's final dump is missing");
            return 1;
        }
        for (const auto& [token, a] : log.pcd) {
            // The elements are the answers at 8, 16, 32 and 64 bits and as a boolean. For 0x12345
            // they must be 0x45, 0x2345, 0x12345, 0x12345 and 1. The boolean follows the low byte
            // alone, so 0x100 has to answer 0.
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
        // Clears the whole work folder, so that no file of an earlier run can be mistaken for this
        // one's output. The folder must therefore hold nothing else of value, in particular not
        // the log or the test board.
        fs::remove_all(work);
        fs::path boardFolder = work / "board";
        // Has to come before the command: it creates the work folder as well, and the shell needs
        // that to open run.txt for the redirected output.
        WriteFirmwareBoard(log, inputs.board, boardFolder);
        fs::path run = work / "run";
        std::string command = "'" + inputs.acpipub + "' run --board '" +
                              (boardFolder / "board.json").string() + "' --out '" + run.string() +
                              "' > '" + (work / "run.txt").string() + "' 2>&1";
        int status = std::system(command.c_str());
        checks.Expect(status == 0, "acpipub run on the firmware's board returns SUCCESS",
                      "exit status " + std::to_string(status) + ", see " +
                          (work / "run.txt").string());
        // A failed run may have left no files or only some of them, so the comparisons are not
        // started.
        if (status != 0) {
            return 1;
        }

        // The area is compared at two moments, when the driver's entry point returned and after
        // End-of-DXE, which tells apart a fault in the first filling from one in the later update.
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
        // Without an NVS area the address passed is 0, so the region check fails against it
        // instead of dereferencing an empty value; CompareNvs has already reported the missing
        // area.
        CompareNvsRegion(checks, final->tables, final->nvs ? final->nvs->address : 0, predicted,
                         json::parse(ReadText(run / "result.json")).at("nvs_address"));
        CompareHardwareSignature(checks, log, final->tables, predicted);
    } catch (const std::exception& e) {
        std::printf("FAIL: the agreement check: %s\n", e.what());
        return 2;
    }
    return checks.Status();
}

// Checks a boot in which the DXE core itself started the driver from the image. No companion log
// is read here, so the evidence is the variable store left in vars.fd and the guest's report, and
// the prediction comes from a run folder the caller names. The return values are those of the
// other two entry points.
int RunNaturalPlaceChecks(const std::string& folderText, const std::string& runText) {
    Checks checks;
    const fs::path folder(folderText), run(runText);
    const std::string phase = folder.filename().string() + ": ";
    try {
        // The DXE core ran the driver: its S3 variable went to the flash the boot wrote.
        std::vector<uint8_t> vars =
            model::ReadInputFile((folder / "vars.fd").string(), fwimage::FIRMWARE_IMAGE_LIMIT);
        bool found = false;
        for (const fwimage::StoredVariable& v : fwimage::VariablesOf(fwimage::ReadImage(vars))) {
            // All three properties must hold in one stored variable. The attributes value 7 is
            // non-volatile together with boot-service and runtime access, in the UEFI numbering 1
            // + 2 + 4.
            found =
                found || (v.name == "ZubEntryS3Addr" && v.data.size() == 8 && v.attributes == 7);
        }
        checks.Expect(found,
                      phase + "the DXE core dispatched the driver from the image "
                              "(\"ZubEntryS3Addr\" is in the variables it left)",
                      "no such variable in " + (folder / "vars.fd").string());

        LinuxReport linux = ReadLinuxReport(ReadText(folder / "serial.log"));
        if (!linux.whole) {
            checks.Fail(phase + "Linux printed its report", "no \"linux:end\" line");
            return checks.Status();
        }
        checks.Pass(phase + "Linux printed its report");
        std::string complaints;
        for (const std::string& line : linux.log) {
            for (const char* complaint : LINUX_COMPLAINTS) {
                complaints += line.find(complaint) != std::string::npos ? " | " + line : "";
            }
        }
        // Each complaint begins with " | ", so three characters are cut from the front, and only
        // when there is text to cut.
        checks.Expect(complaints.empty(),
                      phase + "Linux: no ACPI error, ACPI warning or firmware bug",
                      complaints.empty() ? "" : complaints.substr(3));

        struct Named {
            std::string signature;
            Bytes bytes;
        };
        std::vector<Named> read;
        for (const auto& [name, bytes] : linux.tables) {
            read.push_back(
                {std::string(bytes.begin(), bytes.begin() + std::min<size_t>(4, bytes.size())),
                 bytes});
        }
        std::vector<PredictedTable> predicted = PredictedTables(run);
        std::vector<const Named*> readList;
        for (const Named& t : read) {
            readList.push_back(&t);
        }
        std::string against = AgainstPrediction(readList, Identities(readList), predicted);
        checks.Expect(against.empty(),
                      phase + "Linux read the " + std::to_string(readList.size()) +
                          " tables acpipub run --firmware predicts, apart from the bytes each side "
                          "chooses",
                      against.empty() ? "" : against.substr(2));

        Bytes nvs = ReadBinary(run / "nvs.bin");
        // An nvs.bin too short to hold the byte counts as not set. The check after this demands
        // that the lid's presence equals this flag, so it holds for settings of either kind and
        // does not presume one.
        bool set = nvs.size() > LID_NVS_OFFSET && nvs[LID_NVS_OFFSET] != 0;
        bool present = Present(DeviceAt(linux, LID_DEVICE));
        checks.Expect(present == set,
                      phase + "Linux: the lid is " + (set ? "present" : "absent") +
                          ", as the run's NVS[" + Hex(LID_NVS_OFFSET) + "] from \"Setup\" says",
                      std::string("it is ") + (present ? "present" : "absent"));
    } catch (const std::exception& e) {
        std::printf("FAIL: %sthe natural-place checks: %s\n", phase.c_str(), e.what());
        return 2;
    }
    return checks.Status();
}
