#include "sim/outputs.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "model/firmware_model.h"
#include "model/hex_bytes.h"

namespace sim {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// What a run writes: top-level names, and the files its two folders may hold.
const std::set<std::string> OUTPUT_NAMES = {"nvs.bin",     "nvs-entry.bin",  "records",    "tables",
                                            "tables.json", "variables.json", "result.json"};

bool OnlyFilesWithExtension(const fs::path& folder, const std::string& extension) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_regular_file() || entry.is_symlink() ||
            entry.path().extension() != extension) {
            return false;
        }
    }
    return !error;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void WriteJson(const fs::path& path, const Json& json) {
    std::string text = json.dump(2) + "\n";
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

Json TablesJson(const SimulationResult& result) {
    Json installed = Json::array(), skipped = Json::array();
    for (const TableOut& t : result.installed) {
        installed.push_back({{"file", t.file},
                             {"signature", t.signature},
                             {"oem_id", t.oemId},
                             {"oem_table_id", t.oemTableId},
                             {"length", t.length},
                             {"source", t.source}});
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

void WriteAll(const SimulationResult& result, const fs::path& dir) {
    if (!result.nvsAtEnd.empty()) {
        WriteFile(dir / "nvs.bin", result.nvsAtEnd);
    }
    if (!result.nvsAtEntry.empty()) {
        WriteFile(dir / "nvs-entry.bin", result.nvsAtEntry);
    }
    fs::create_directory(dir / "records");
    for (const Record& r : result.records) {
        WriteFile(dir / "records" / (r.name + ".bin"), r.bytes);
    }
    fs::create_directory(dir / "tables");
    for (const TableOut& t : result.installed) {
        WriteFile(dir / "tables" / t.file, t.bytes);
    }
    WriteJson(dir / "tables.json", TablesJson(result));
    WriteJson(dir / "variables.json", VariablesJson(result));
    WriteJson(dir / "result.json", ResultJson(result));
}

} // namespace

std::string CheckOutputDir(const std::string& dir) {
    fs::path path(dir);
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    if (dir.empty()) {
        return "--out needs a folder";
    }
    if (status.type() == fs::file_type::not_found) {
        fs::path parent = fs::absolute(path).parent_path();
        return fs::is_directory(parent) ? "" : "the folder " + parent.string() + " does not exist";
    }
    if (status.type() != fs::file_type::directory) {
        return dir + " exists and is not a folder";
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
        std::string name = entry.path().filename().string();
        bool ours = OUTPUT_NAMES.count(name) > 0 && !entry.is_symlink();
        if (ours && name == "records")
            ours = OnlyFilesWithExtension(entry.path(), ".bin");
        if (ours && name == "tables")
            ours = OnlyFilesWithExtension(entry.path(), ".dat");
        if (!ours) {
            return dir + " holds files that an acpipub run did not write (" + name +
                   "); give an empty or new folder";
        }
    }
    return error ? "cannot read " + dir : "";
}

void WriteOutputs(const SimulationResult& result, const std::string& dir) {
    fs::path target = fs::absolute(fs::path(dir)).lexically_normal();
    if (target.filename().empty()) {
        target = target.parent_path();
    }
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".acpipub-XXXXXX")).string();
    auto makeTemp = [](std::string pattern) {
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder beside the output folder");
        }
        return fs::path(pattern);
    };
    fs::path temp = makeTemp(pattern);
    try {
        WriteAll(result, temp);
        fs::permissions(temp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        if (fs::exists(target)) {
            // Move the earlier run aside, put this one in its place, then drop the earlier one.
            fs::path earlier = makeTemp(pattern);
            fs::rename(target, earlier / "run");
            try {
                fs::rename(temp, target);
            } catch (...) {
                fs::rename(earlier / "run", target);
                fs::remove_all(earlier);
                throw;
            }
            fs::remove_all(earlier);
        } else {
            fs::rename(temp, target);
        }
    } catch (const fs::filesystem_error& e) {
        fs::remove_all(temp);
        throw std::runtime_error(e.what());
    } catch (...) {
        fs::remove_all(temp);
        throw;
    }
}

void PrintSummary(const SimulationResult& result, const std::string& boardName, FILE* out) {
    std::fprintf(out, "board: %s\n", boardName.c_str());
    std::fprintf(out, "entry status: %s (0x%llX)\n", model::StatusName(result.status).c_str(),
                 static_cast<unsigned long long>(result.status));
    if (result.nvsAddress) {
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
        std::fprintf(out, "FACS hardware signature: not written\n");
    }
    std::fprintf(out, "MMIO writes: %zu\n", result.mmioWrites.size());
    std::fprintf(out, "pool leaks: %zu buffers, %zu bytes\n", result.poolLeaks,
                 result.poolLeakBytes);
    std::fprintf(out, "warnings: %zu\n", result.warnings.size());
    for (const model::Warning& w : result.warnings) {
        std::fprintf(out, "  %s: %s\n", w.code.c_str(), w.message.c_str());
    }
}

} // namespace sim
