#include "tests/firmware/uefiextract_agreement.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "model/efi_names.h"
#include "model/input_file.h"
#include "sim/firmware_image/firmware_layout.h"
#include "sim/firmware_image/image_reader.h"

namespace {

// One volume or file: what both readers report of it.
struct Entry {
    std::string kind; // "volume", "file"
    std::string name; // the GUID, or "pad" for a pad file
    unsigned long long size = 0;
    std::string ui; // a file's user-interface name
};

// UEFIExtract gives a file without a user-interface section a label of its own for some GUIDs
// ("PEI apriori file"); a name is compared where the file has one.
bool Same(const Entry& ours, const Entry& theirs) {
    return ours.kind == theirs.kind && ours.name == theirs.name && ours.size == theirs.size &&
           (ours.ui.empty() || ours.ui == theirs.ui);
}

std::string Text(const Entry& e) {
    char size[24];
    std::snprintf(size, sizeof(size), "0x%llX", e.size);
    return e.kind + " " + e.name + " " + size + (e.ui.empty() ? "" : " \"" + e.ui + "\"");
}

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" -");
    size_t end = text.find_last_not_of(' ');
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

void Flatten(const fwimage::Node& node, std::vector<Entry>& out) {
    using Kind = fwimage::Node::Kind;
    if (node.kind == Kind::Volume) {
        out.push_back({"volume", model::GuidText(*node.guid), node.size, ""});
    } else if (node.kind == Kind::File) {
        bool pad = node.type == fwimage::EFI_FV_FILETYPE_FFS_PAD;
        out.push_back({"file", pad ? "pad" : model::GuidText(*node.guid), node.size, node.name});
    }
    for (const fwimage::Node& child : node.children) {
        Flatten(child, out);
    }
}

// The report's rows: "Type | Subtype | Base | Size | CRC32 | - Name [| UI name]".
std::vector<Entry> ReportEntries(const std::string& path) {
    std::ifstream in(path);
    std::vector<Entry> entries;
    std::string line;
    std::getline(in, line); // the column titles
    while (std::getline(in, line)) {
        std::vector<std::string> columns;
        std::stringstream row(line);
        for (std::string column; std::getline(row, column, '|');) {
            columns.push_back(column);
        }
        if (columns.size() < 6) {
            continue;
        }
        std::string type = Trim(columns[0]), subtype = Trim(columns[1]);
        if (type != "Volume" && type != "File") {
            continue;
        }
        Entry e{type == "Volume" ? "volume" : "file", Trim(columns[5]),
                std::strtoull(Trim(columns[3]).c_str(), nullptr, 16),
                columns.size() > 6 ? Trim(columns[6]) : ""};
        if (type == "File" && subtype == "Pad") {
            e.name = "pad";
        }
        entries.push_back(e);
    }
    return entries;
}

} // namespace

int RunUefiExtractAgreement(const std::string& image, const std::string& uefiextract,
                            const std::string& work) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(work, error);
    fs::path copy = fs::path(work) / fs::path(image).filename();
    fs::remove(copy.string() + ".report.txt", error);
    if (!fs::copy_file(image, copy, fs::copy_options::overwrite_existing, error)) {
        std::printf("FAIL: %s cannot be copied into %s\n", image.c_str(), work.c_str());
        return 2;
    }
    std::string command = "'" + uefiextract + "' '" + copy.string() + "' report >/dev/null 2>&1";
    std::system(command.c_str());
    std::string report = copy.string() + ".report.txt";
    if (!fs::exists(report)) {
        std::printf("FAIL: %s wrote no report of %s\n", uefiextract.c_str(), image.c_str());
        return 2;
    }
    std::vector<Entry> theirs = ReportEntries(report), ours;
    try {
        std::vector<uint8_t> bytes = model::ReadInputFile(image, fwimage::FIRMWARE_IMAGE_LIMIT);
        for (const fwimage::Node& volume : fwimage::ReadImage(bytes)) {
            Flatten(volume, ours);
        }
    } catch (const std::exception& e) {
        std::printf("FAIL: %s: acpipub's reader: %s\n", image.c_str(), e.what());
        return 1;
    }
    size_t same = 0;
    while (same < ours.size() && same < theirs.size() && Same(ours[same], theirs[same])) {
        ++same;
    }
    if (same == ours.size() && same == theirs.size()) {
        size_t volumes = 0;
        for (const Entry& e : ours) {
            volumes += e.kind == "volume";
        }
        std::printf("ok: %s: UEFIExtract and acpipub find the same %zu volumes and %zu files\n",
                    image.c_str(), volumes, ours.size() - volumes);
        return 0;
    }
    std::printf("FAIL: %s: the readers agree on %zu entries; then acpipub has %s, UEFIExtract %s\n",
                image.c_str(), same, same < ours.size() ? Text(ours[same]).c_str() : "nothing",
                same < theirs.size() ? Text(theirs[same]).c_str() : "nothing");
    return 1;
}
