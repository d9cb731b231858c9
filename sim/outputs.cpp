/*
 * Turns a finished SimulationResult into two forms: named byte strings in the form
 * OutputTargets::Write takes, and a plain text summary printed to a stream. The file contents are
 * built in memory and no file is opened here, so a failure while building them leaves the disk
 * untouched. The JSON builders feed RunOutputFiles, which also picks the file names.
 * IsRunOutputName must recognise those same names, because OutputTargets uses it to refuse
 * clashing targets and to tell a run's files from the user's in a folder without a manifest.
 */
#include "sim/outputs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

#include "driver/acpi/acpi_state.h"
#include "model/firmware_model.h"
#include "model/hex_bytes.h"
#include "sim/run_warnings.h"

namespace sim {

using Json = nlohmann::ordered_json;

namespace {

// Skipped tables are listed with their reason beside the installed ones. An installed table
// without a place in the XSDT gets null there, so a place of 0 stays distinct from no place.
Json TablesJson(const SimulationResult& result) {
    Json installed = Json::array(), skipped = Json::array();
    for (const TableOut& t : result.installed) {
        installed.push_back({{"file", t.file},
                             {"signature", t.signature},
                             {"oem_id", t.oemId},
                             {"oem_table_id", t.oemTableId},
                             {"length", t.length},
                             {"source", t.source},
                             {"xsdt", t.xsdtPlace ? Json(*t.xsdtPlace) : Json(nullptr)}});
    }
    for (const SkippedTable& t : result.skipped) {
        skipped.push_back({{"source", t.source},
                           {"signature", t.signature},
                           {"oem_table_id", t.oemTableId},
                           {"reason", t.reason}});
    }
    return {{"installed", installed}, {"skipped", skipped}};
}

Json VariablesJson(const SimulationResult& result) {
    Json variables = Json::array();
    for (const VariableOut& v : result.variablesWritten) {
        // The data goes out as hex because a JSON string must be valid UTF-8, which arbitrary
        // variable bytes need not be.
        variables.push_back({{"name", v.name},
                             {"guid", v.guid},
                             {"attributes", v.attributes},
                             {"hex", model::HexOfBytes(v.data)}});
    }
    return variables;
}

Json WarningsJson(const model::Warnings& warnings) {
    Json list = Json::array();
    for (const model::Warning& w : warnings) {
        list.push_back({{"code", w.code}, {"message", w.message}});
    }
    return list;
}

// The status is given as a name for readers and as a number for programs. Absent optionals become
// null rather than being left out, so the set of keys is the same for each run.
Json ResultJson(const SimulationResult& result) {
    Json writes = Json::array();
    for (const auto& [address, value] : result.mmioWrites) {
        writes.push_back({{"address", address}, {"value", value}});
    }
    return {{"status", model::StatusName(result.status)},
            {"status_code", result.status},
            {"nvs_address", result.nvsAddress ? Json(*result.nvsAddress) : Json(nullptr)},
            {"end_of_dxe_ran", result.endOfDxeRan},
            {"facs_signature", result.facsSignature ? Json(*result.facsSignature) : Json(nullptr)},
            {"mmio_writes", writes},
            {"pool_leaks", result.poolLeaks},
            {"pool_leak_bytes", result.poolLeakBytes},
            {"warnings", WarningsJson(result.warnings)}};
}

// Built from the byte range, not from a C string, so zero bytes are kept and the length is
// unchanged.
std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string JsonText(const Json& json) {
    // dump throws when a string is not valid UTF-8, so such text in a name or message ends the
    // building of the files.
    return json.dump(2) + "\n";
}

} // namespace

std::vector<OutputFile> RunOutputFiles(const SimulationResult& result) {
    std::vector<OutputFile> files;
    // An empty NVS image yields no file at all rather than one of zero length.
    if (!result.nvsAtEnd.empty()) {
        files.push_back({"nvs.bin", Text(result.nvsAtEnd)});
    }
    if (!result.nvsAtEntry.empty()) {
        files.push_back({"nvs-entry.bin", Text(result.nvsAtEntry)});
    }
    for (const Record& r : result.records) {
        // The name becomes part of the path as it is; one containing a slash would no longer match
        // IsRunOutputName.
        files.push_back({std::string(RECORDS_FOLDER) + "/" + r.name + ".bin", Text(r.bytes)});
    }
    for (const TableOut& t : result.installed) {
        files.push_back({std::string(TABLES_FOLDER) + "/" + t.file, Text(t.bytes)});
    }
    files.push_back({"tables.json", JsonText(TablesJson(result))});
    files.push_back({"variables.json", JsonText(VariablesJson(result))});
    files.push_back({"result.json", JsonText(ResultJson(result))});
    return files;
}

// Matches the fixed names exactly, or a file directly inside one of the two folders with that
// folder's extension. A name RunOutputFiles gains must be added here too.
bool IsRunOutputName(const std::string& relative) {
    auto under = [&](const char* folder, const char* extension) {
        std::string prefix = std::string(folder) + "/", ext = extension;
        // Requires at least one character between prefix and extension: with "records/" (8) and
        // ".bin" (4), "records/a.bin" (13) passes and "records/.bin" (12) does not. Tested first,
        // it also keeps the subtraction in the last comparison from wrapping below zero.
        return relative.size() > prefix.size() + ext.size() &&
               relative.compare(0, prefix.size(), prefix) == 0 &&
               relative.find('/', prefix.size()) == std::string::npos &&
               relative.compare(relative.size() - ext.size(), ext.size(), ext) == 0;
    };
    static const char* const NAMES[] = {"nvs.bin", "nvs-entry.bin", "tables.json", "variables.json",
                                        "result.json"};
    return std::find(std::begin(NAMES), std::end(NAMES), relative) != std::end(NAMES) ||
           under(RECORDS_FOLDER, ".bin") || under(TABLES_FOLDER, ".dat");
}

void PrintSummary(const SimulationResult& result, const std::string& boardName, FILE* out) {
    std::fprintf(out, "board: %s\n", boardName.c_str());
    std::fprintf(out, "entry status: %s (0x%llX)\n", model::StatusName(result.status).c_str(),
                 static_cast<unsigned long long>(result.status));
    if (result.nvsAddress) {
        // The size comes from the image at the end of the run, so an address with an empty image
        // prints 0 bytes.
        std::fprintf(out, "NVS area: 0x%llX, %zu bytes\n",
                     static_cast<unsigned long long>(*result.nvsAddress), result.nvsAtEnd.size());
    } else {
        std::fprintf(out, "NVS area: none\n");
    }
    std::fprintf(out, "installed tables: %zu\n", result.installed.size());
    for (const TableOut& t : result.installed) {
        std::fprintf(out, "  %-4s  %-6s  %-8s  %6u  %-15s  %s\n", t.signature.c_str(),
                     t.oemId.c_str(), t.oemTableId.c_str(), t.length, t.source.c_str(),
                     t.file.c_str());
    }
    // Pointers into result.installed, valid because the result is not changed while they are in
    // use.
    std::vector<const TableOut*> xsdt;
    for (const TableOut& t : result.installed) {
        if (t.xsdtPlace) {
            xsdt.push_back(&t);
        }
    }
    // Tables are installed in one order and listed in the XSDT in another: places 2, none, 0 print
    // as the third table, then the first. Equal places keep their installation order.
    std::stable_sort(xsdt.begin(), xsdt.end(), [](const TableOut* a, const TableOut* b) {
        return *a->xsdtPlace < *b->xsdtPlace;
    });
    std::string xsdtText;
    for (const TableOut* t : xsdt) {
        xsdtText += (xsdtText.empty() ? "" : ", ") + t->signature +
                    (t->oemTableId.empty() ? "" : " " + t->oemTableId);
    }
    std::fprintf(out, "XSDT as the operating system reads it: %s\n",
                 xsdtText.empty() ? "(empty)" : xsdtText.c_str());
    std::fprintf(out, "skipped tables: %zu\n", result.skipped.size());
    for (const SkippedTable& t : result.skipped) {
        std::fprintf(out, "  %-4s  %-8s  %-15s  %s\n", t.signature.c_str(), t.oemTableId.c_str(),
                     t.source.c_str(), t.reason.c_str());
    }
    std::fprintf(out, "variables written: %zu\n", result.variablesWritten.size());
    for (const VariableOut& v : result.variablesWritten) {
        std::fprintf(out, "  %s %s attributes 0x%X, %zu bytes\n", v.name.c_str(), v.guid.c_str(),
                     v.attributes, v.data.size());
    }
    std::fprintf(out, "End-of-DXE: %s\n", result.endOfDxeRan ? "handler ran" : "no handler ran");
    if (result.facsSignature) {
        std::fprintf(out, "FACS hardware signature: 0x%08X\n", *result.facsSignature);
    } else {
        // No value here can still mean a successful write: the outcome tells a write that left the
        // FACS unchanged from no write. The facs_signature in result.json is null in both cases.
        bool written = result.facsSignatureOutcome == FacsSignatureOutcome::Written;
        std::string text = written
                               ? "written, the value the FACS held already"
                               : "not written: " + FacsSignatureText(result.facsSignatureOutcome);
        std::fprintf(out, "FACS hardware signature: %s\n", text.c_str());
    }
    std::fprintf(out, "MMIO writes: %zu\n", result.mmioWrites.size());
    std::fprintf(out, "pool leaks: %zu buffers, %zu bytes\n", result.poolLeaks,
                 result.poolLeakBytes);
    // Printed with fputs because a percent sign in a warning would be taken as a conversion if the
    // text were a format string.
    std::fputs(WarningsText(result.warnings).c_str(), out);
}

} // namespace sim
