#include "sim/aml_command.h"

#include "sim/acpica_tool.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "driver/acpi/acpi_header.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "model/input_file.h"
#include "model/one_line.h"
#include "sim/aml_fields.h"
#include "sim/commands.h"
#include "sim/diff.h"
#include "sim/output_files.h"

namespace sim {

namespace fs = std::filesystem;

// Walks the path once: each round of the loop takes one NameSeg, then either ends at the end of
// the text or demands a dot. \_SB.LID0._STA takes three rounds.
bool IsAmlNamePath(const std::string& path) {
    if (path.size() > AML_NAME_PATH_LIMIT) {
        return false;
    }
    size_t p = 0;
    if (p < path.size() && path[p] == '\\') {
        ++p;
    } else {
        // Carets are taken only when there is no root character, so "\^ABC" fails below as an
        // empty segment.
        while (p < path.size() && path[p] == '^') {
            ++p;
        }
    }
    // An empty string or a bare prefix such as "\" or "^^" names no object.
    if (p == path.size()) {
        return false;
    }
    for (;;) {
        // A segment stops after four characters, so in "ABCDE" the E is left for the dot check,
        // which refuses it. The casts are needed because isupper and isdigit are undefined for
        // negative char values.
        size_t start = p;
        while (p < path.size() && p - start < 4 &&
               (std::isupper(static_cast<unsigned char>(path[p])) ||
                std::isdigit(static_cast<unsigned char>(path[p])) || path[p] == '_')) {
            ++p;
        }
        // An empty segment comes from a doubled dot, or from a trailing one: after "ABC." the loop
        // comes round with nothing left to read.
        if (p == start || std::isdigit(static_cast<unsigned char>(path[start]))) {
            return false;
        }
        if (p == path.size()) {
            return true;
        }
        if (path[p] != '.') {
            return false;
        }
        ++p;
    }
}

namespace {

// OperationRegion and Field are two-byte opcodes behind the extended prefix; Store and Buffer are
// single bytes. In the field flags the low nibble 1 is ByteAcc, and the zero bits above it mean
// NoLock and Preserve.
constexpr uint8_t EXT_OP_PREFIX = 0x5B, OP_REGION_OP = 0x80, FIELD_OP = 0x81;
constexpr uint8_t STORE_OP = 0x70, BUFFER_OP = 0x11;
constexpr uint8_t SYSTEM_MEMORY = 0x00, BYTE_ACC_NO_LOCK_PRESERVE = 0x01;

// PkgLength (ACPI 6.5, 20.2.4) of a value: one byte up to 63, else the low nibble in the lead byte
// and the rest in up to three more bytes.
std::vector<uint8_t> PkgLengthBytes(uint64_t value, size_t follow) {
    // The caller picks follow with FollowBytesFor, so that the value fits; bits beyond the chosen
    // size would be dropped.
    std::vector<uint8_t> bytes;
    if (follow == 0) {
        bytes.push_back(static_cast<uint8_t>(value));
        return bytes;
    }
    // The top two bits hold the number of bytes that follow. A value of 100 (0x64) with one
    // following byte becomes 44 06: 1 << 6 | 4, then 0x64 >> 4.
    bytes.push_back(static_cast<uint8_t>(follow << 6 | (value & 0x0F)));
    for (size_t i = 0; i < follow; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (4 + 8 * i)));
    }
    return bytes;
}

// The limits follow from the bits each form has room for: 6 in a lone lead byte, then 12, 20 and
// 28 with one, two and three more bytes.
size_t FollowBytesFor(uint64_t value) {
    return value <= 0x3F ? 0 : value <= 0xFFF ? 1 : value <= 0xFFFFF ? 2 : 3;
}

// A package: its PkgLength counts itself and the contents.
void AppendPackage(std::vector<uint8_t>& out, const std::vector<uint8_t>& contents) {
    // The length field counts its own bytes, so its size can push the total over a limit. Contents
    // of 4094 bytes give 4095 with the lead byte, which needs one following byte, but counting
    // that byte makes 4096, which needs two. A single step up is enough, because it adds just one
    // byte to the total.
    size_t follow = FollowBytesFor(contents.size() + 1);
    if (FollowBytesFor(contents.size() + 1 + follow) > follow) {
        ++follow;
    }
    std::vector<uint8_t> length = PkgLengthBytes(contents.size() + 1 + follow, follow);
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), contents.begin(), contents.end());
}

// The smallest integer constant encoding (20.2.3) of a value.
void AppendInteger(std::vector<uint8_t>& out, uint64_t value) {
    // The prefix byte tells the width and the value follows with its low byte first: 0x1234
    // becomes 0B 34 12. Zero and one also take the byte form, 0A 00 and 0A 01.
    size_t size = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFF ? 4 : 8;
    out.push_back(size == 1 ? 0x0A : size == 2 ? 0x0B : size == 4 ? 0x0C : 0x0E);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The array parameter makes the compiler refuse a literal that is not four characters plus its
// null; the null is not copied.
void AppendName(std::vector<uint8_t>& out, const char (&name)[5]) {
    out.insert(out.end(), name, name + 4);
}

} // namespace

std::vector<uint8_t> NvsLoaderSsdt(uint64_t address, uint64_t length,
                                   const std::vector<uint8_t>& nvs) {
    // Taking the smaller of the two sizes keeps the copy inside nvs and the field inside the
    // region. The field width and the buffer size below both come from this copy, so the Store
    // fills the field exactly.
    std::vector<uint8_t> bytes(
        nvs.begin(), nvs.begin() + static_cast<long>(std::min<uint64_t>(nvs.size(), length)));
    std::vector<uint8_t> aml;
    // OperationRegion (APNR, SystemMemory, address, length)
    aml.insert(aml.end(), {EXT_OP_PREFIX, OP_REGION_OP});
    AppendName(aml, "APNR");
    aml.push_back(SYSTEM_MEMORY);
    AppendInteger(aml, address);
    AppendInteger(aml, length);
    // Field (APNR, ByteAcc, NoLock, Preserve) { APNB, <bytes * 8> }
    std::vector<uint8_t> field;
    AppendName(field, "APNR");
    field.push_back(BYTE_ACC_NO_LOCK_PRESERVE);
    AppendName(field, "APNB");
    // A field's width is in bits and uses the PkgLength encoding, but does not count its own
    // bytes, so it must not go through AppendPackage. For 256 bytes the width is 2048 (0x800),
    // written as 40 80.
    uint64_t bits = bytes.size() * 8;
    std::vector<uint8_t> width = PkgLengthBytes(bits, FollowBytesFor(bits));
    field.insert(field.end(), width.begin(), width.end());
    aml.insert(aml.end(), {EXT_OP_PREFIX, FIELD_OP});
    AppendPackage(aml, field);
    // Store (Buffer (size) { bytes }, APNB), run when the table is loaded.
    std::vector<uint8_t> buffer;
    // The buffer's size constant belongs to the package contents, so it goes in ahead of the bytes
    // and is counted in the package length.
    AppendInteger(buffer, bytes.size());
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    aml.push_back(STORE_OP);
    aml.push_back(BUFFER_OP);
    AppendPackage(aml, buffer);
    // Store takes its source first and its target last.
    AppendName(aml, "APNB");

    std::vector<uint8_t> table(ACPI_HEADER_SIZE, 0);
    CopyBytes(table.data(), "SSDT", 4);
    table[ACPI_HEADER_REVISION] = 2;
    CopyBytes(table.data() + ACPI_HEADER_OEM_ID, "ACPUB ", 6);
    CopyBytes(table.data() + ACPI_HEADER_OEM_TABLE_ID, "NVSAREA ", 8);
    Write32(table.data(), ACPI_HEADER_OEM_REVISION, 1);
    table.insert(table.end(), aml.begin(), aml.end());
    // Length is known only once the AML has been appended, and the checksum covers Length too, so
    // these two steps come last and in this order. A later change to any byte would need the
    // checksum set again.
    Write32(table.data(), ACPI_HEADER_LENGTH, static_cast<uint32_t>(table.size()));
    SetAcpiChecksum(table.data(), table.size());
    return table;
}

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// What acpiexec printed for one path, the lines between two markers: the AML's own output
// (Debug stores, which may print anything, lines of acpiexec's result format included) and then,
// last, acpiexec's result. So the result is read from the end: the last result line for the
// path, and after it nothing but its value lines.
AmlResult ResultOfBracket(const std::vector<std::string>& lines, const std::string& path) {
    AmlResult r{path, false, "", {}, std::nullopt, std::nullopt};
    const std::string prefix = "Evaluation of " + path + " ";
    size_t at = lines.size();
    for (size_t i = lines.size(); i-- > 0;) {
        if (StartsWith(lines[i], prefix) || StartsWith(lines[i], "No object was returned")) {
            at = i;
            break;
        }
    }
    if (at == lines.size()) {
        return r;
    }
    std::vector<std::string> values;
    for (size_t i = at + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line == "\r") {
            continue;
        }
        if (!StartsWith(line, "  [") || line.find(']') == std::string::npos) {
            return r; // something after the result: not acpiexec's result block
        }
        values.push_back(line.substr(2));
    }
    const std::string& head = lines[at];
    if (StartsWith(head, prefix + "failed with status ")) {
        r.status = head.substr(prefix.size() + 19);
        return r;
    }
    if (StartsWith(head, prefix + "returned object") ||
        StartsWith(head, "No object was returned")) {
        r.ok = true;
        r.values = values;
    }
    if (r.values.size() == 1) {
        const std::string& v = r.values[0];
        if (StartsWith(v, "[Integer] = ") && v.size() > 12 && v.size() <= 12 + 16 &&
            v.find_first_not_of("0123456789ABCDEFabcdef", 12) == std::string::npos) {
            r.integer = std::stoull(v.substr(12), nullptr, 16);
        } else if (StartsWith(v, "[String] ") && v.find(" = \"") != std::string::npos) {
            size_t open = v.find(" = \"") + 4;
            r.string_ = v.substr(open, v.rfind('"') - open);
        }
    }
    return r;
}

} // namespace

std::vector<AmlResult> ParseEvaluations(const std::string& output, const std::string& marker,
                                        const std::vector<std::string>& paths) {
    // The marker is a path no table defines, chosen at random for the run: acpiexec's line for
    // it cannot come from the AML, which never learns it.
    const std::string markerLine = "Evaluation of " + marker + " failed with status AE_NOT_FOUND";
    std::vector<std::vector<std::string>> brackets;
    std::istringstream lines(output);
    std::string line;
    bool open = false;
    while (std::getline(lines, line)) {
        if (line == markerLine) {
            // The marker's own "Evaluating" line closes the bracket before it.
            while (open && !brackets.back().empty() &&
                   (brackets.back().back().empty() ||
                    brackets.back().back() == "Evaluating " + marker)) {
                brackets.back().pop_back();
            }
            brackets.emplace_back();
            open = true;
        } else if (open) {
            brackets.back().push_back(line);
        }
    }
    std::vector<AmlResult> results;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Bracket i runs from the i-th marker to the next; one not closed by a marker was cut
        // short (acpiexec stopped inside it) and gives no result.
        if (i + 1 < brackets.size()) {
            results.push_back(ResultOfBracket(brackets[i], paths[i]));
        } else {
            results.push_back({paths[i], false, "", {}, std::nullopt, std::nullopt});
        }
    }
    return results;
}

// The id is stored with its bytes in reading order, so they are split low byte first and the first
// two are joined the other way round. 0x0D0CD041 gives 41 D0 0C 0D; 0x41D0 holds the five-bit
// letters 16, 14 and 16, which are P, N and P, and the last two bytes print as 0C0D. Bits above
// the low 32 are ignored.
std::string EisaIdText(uint64_t value) {
    uint8_t b[4];
    for (size_t i = 0; i < 4; ++i) {
        b[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    unsigned letters = static_cast<unsigned>(b[0] << 8 | b[1]);
    // Three letters, four hex digits and the null.
    char text[8];
    std::snprintf(text, sizeof(text), "%c%c%c%02X%02X", 0x40 + (letters >> 10 & 0x1F),
                  0x40 + (letters >> 5 & 0x1F), 0x40 + (letters & 0x1F), b[2], b[3]);
    return text;
}

namespace {

// acpiexec's bounds (README.md): the whole run of one acpiexec process, 30 s or
// ACPIPUB_ACPIEXEC_SECONDS, and 16 MiB of what it prints.
ToolBounds AcpiexecBounds() {
    return ToolBoundsFrom("ACPIPUB_ACPIEXEC_SECONDS");
}

// A table handed to acpiexec as an anonymous in-memory file (memfd) that it opens as
// /dev/fd/N: nothing is written to disk, so nothing is left behind however acpipub ends.
class TableFile {
public:
    TableFile(const std::string& name, const std::vector<uint8_t>& bytes)
        : fd_(static_cast<int>(syscall(SYS_memfd_create, name.c_str(),
                                       1u /* MFD_CLOEXEC: acpiexec alone gets it */))) {
        if (!fd_) {
            throw std::runtime_error(std::string("cannot hand a table to acpiexec: ") +
                                     std::strerror(errno));
        }
        WriteAllTo(fd_.Get(), std::string(bytes.begin(), bytes.end()), "a table for acpiexec");
    }
    int Fd() const { return fd_.Get(); }
    // The path acpiexec opens; it reads from the start whatever this process has read.
    std::string Path() const { return "/dev/fd/" + std::to_string(fd_.Get()); }

private:
    sim::Fd fd_;
};

// Runs acpiexec with the arguments (no shell), the tables open in it, and returns what it
// printed. Throws a one-line error when it runs past its seconds or prints more than its bound.
std::string RunAcpiexec(const std::vector<std::string>& arguments,
                        const std::vector<TableFile>& tables) {
    std::vector<int> open;
    for (const TableFile& t : tables) {
        open.push_back(t.Fd());
    }
    const ToolBounds bounds = AcpiexecBounds();
    ToolRun run = RunAcpicaTool(arguments, {}, bounds, open);
    if (run.end == ToolRun::End::TimedOut) {
        throw std::runtime_error("acpiexec ran longer than " + std::to_string(bounds.seconds) +
                                 " s (a method that waits or loops without end?) and was stopped");
    }
    if (run.end == ToolRun::End::Flooded) {
        throw std::runtime_error("acpiexec printed more than " +
                                 model::SizeText(bounds.outputBytes) +
                                 " (a method that prints without end?) and was stopped");
    }
    return run.output;
}

// A path no table defines, different in every run: \ and four NameSegs of random letters.
std::string MarkerPath() {
    std::random_device random;
    std::string path;
    for (int segment = 0; segment < 4; ++segment) {
        path += segment == 0 ? "\\" : ".";
        for (int i = 0; i < 4; ++i) {
            path += static_cast<char>('A' + random() % 26);
        }
    }
    return path;
}

struct AmlOptions {
    std::optional<std::string> board, out;
    std::string at = "end";
    std::vector<std::string> paths;
};

// The installed tables and the NVS area of the run asked for.
struct AmlRun {
    std::vector<TableOut> tables;
    std::vector<uint8_t> nvs;
    std::string name;
};

AmlRun LoadRun(const AmlOptions& options) {
    AmlRun run;
    bool entry = options.at == "entry";
    if (options.out) {
        RunOutputs outputs = OutputsFromFolder(*options.out);
        run.tables = outputs.installed;
        run.name = *options.out;
        run.nvs = entry ? model::ReadInputFile((fs::path(*options.out) / "nvs-entry.bin").string(),
                                               model::VARIABLE_FILE_LIMIT)
                        : outputs.nvs;
    } else {
        model::BoardSource source = LoadBoardSource(options.board);
        SimulationResult result = RunBoard(model::ParseBoard(source));
        run.tables = result.installed;
        run.nvs = entry ? result.nvsAtEntry : result.nvsAtEnd;
        run.name = source.name;
    }
    if (run.nvs.empty()) {
        throw std::runtime_error(model::OneLine(run.name) +
                                 ": the run has no NVS area to put in the GNVS region");
    }
    return run;
}

// The tables acpiexec loads, in its order: the run's DSDT, the NVS loader when the DSDT has a
// GNVS region of constant address and length, and the run's SSDTs.
struct LoadedTables {
    std::vector<TableFile> files;
    std::vector<std::string> paths;
    bool nvsMapped = false;
};

LoadedTables TablesOf(const AmlRun& run) {
    const TableOut* dsdt = nullptr;
    for (const TableOut& t : run.tables) {
        if (t.signature == "DSDT" && dsdt == nullptr) {
            dsdt = &t;
        }
    }
    if (dsdt == nullptr) {
        throw std::runtime_error(run.name + ": the run installed no DSDT");
    }
    LoadedTables loaded;
    auto add = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        loaded.files.emplace_back(name, bytes);
        loaded.paths.push_back(loaded.files.back().Path());
    };
    add("dsdt.dat", dsdt->bytes);
    GnvsDeclaration gnvs = ReadGnvsDeclaration(dsdt->bytes);
    if (gnvs.address && gnvs.length) {
        add("nvs.dat", NvsLoaderSsdt(*gnvs.address, *gnvs.length, run.nvs));
        loaded.nvsMapped = true;
    }
    size_t n = 0;
    for (const TableOut& t : run.tables) {
        if (t.signature == "SSDT") {
            add("ssdt" + std::to_string(++n) + ".dat", t.bytes);
        }
    }
    return loaded;
}

// acpiexec reads its batch command line into a buffer of about a thousand characters, so the
// evaluations go in runs of commands that stay well below it; each run loads the tables afresh.
constexpr size_t BATCH_LINE_LIMIT = 800;

// One result for each path, in the order given: a path acpiexec printed nothing for (when it could
// not load the tables, say) has a result that is not ok and has no status ("no result"). Each
// path's evaluation is bracketed by the evaluation of a marker path that the AML cannot know.
std::vector<AmlResult> Evaluate(const LoadedTables& tables, const std::vector<std::string>& paths) {
    const std::string marker = MarkerPath();
    std::vector<AmlResult> results;
    for (size_t next = 0; next < paths.size();) {
        std::string commands = "evaluate " + marker;
        std::vector<std::string> batch;
        while (next < paths.size() &&
               (batch.empty() ||
                commands.size() + paths[next].size() + marker.size() + 20 < BATCH_LINE_LIMIT)) {
            commands += ";evaluate " + paths[next] + ";evaluate " + marker;
            batch.push_back(paths[next++]);
        }
        std::vector<std::string> arguments = {"acpiexec", "-b", commands};
        arguments.insert(arguments.end(), tables.paths.begin(), tables.paths.end());
        for (AmlResult& r : ParseEvaluations(RunAcpiexec(arguments, tables.files), marker, batch)) {
            results.push_back(std::move(r));
        }
    }
    return results;
}

// For a path that was not found: the path as the installed tables name it when the driver hid
// one of its names (the rename scan turns a name's leading '_' into 'X'), or "".
std::string HiddenAs(const LoadedTables& tables, const std::string& path) {
    std::vector<std::string> candidates;
    for (size_t at = 0; at < path.size(); ++at) {
        bool segmentStart =
            at == 0 || path[at - 1] == '.' || path[at - 1] == '\\' || path[at - 1] == '^';
        if (segmentStart && path[at] == '_') {
            std::string renamed = path;
            renamed[at] = 'X';
            candidates.push_back(renamed);
        }
    }
    if (candidates.empty()) {
        return "";
    }
    for (const AmlResult& r : Evaluate(tables, candidates)) {
        if (r.ok || (!r.status.empty() && r.status != "AE_NOT_FOUND")) {
            return r.path;
        }
    }
    return "";
}

// The eisa flag matters only for integers: an id that is already a string prints in quotes as it
// stands.
std::string ResultText(const AmlResult& r, bool eisa) {
    if (!r.ok) {
        return r.status.empty() ? "no result" : r.status;
    }
    if (r.integer) {
        return Hex(*r.integer) + (eisa ? " (" + EisaIdText(*r.integer) + ")" : "");
    }
    if (r.string_) {
        return "\"" + *r.string_ + "\"";
    }
    if (r.values.empty()) {
        return "no value";
    }
    std::string text;
    for (const std::string& v : r.values) {
        text += (text.empty() ? "" : "; ") + v;
    }
    return text;
}

// Every Device object the namespace holds, in namespace order. The listing is acpiexec's
// own, printed before any method runs but the tables' load-time code, whose Debug output could
// only add lines that name no Device acpiexec would not list too.
std::vector<std::string> Devices(const LoadedTables& tables) {
    std::vector<std::string> arguments = {"acpiexec", "-b", "objects DEVICE"};
    arguments.insert(arguments.end(), tables.paths.begin(), tables.paths.end());
    std::istringstream lines(RunAcpiexec(arguments, tables.files));
    std::vector<std::string> devices;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string path, type;
        if (words >> path >> type && type == "Device" && IsAmlNamePath(path) && path[0] == '\\') {
            devices.push_back(path);
        }
    }
    return devices;
}

// The devices the operating system would see as present (ACPI 6.5, 6.3.7): _STA bit 0, or no
// _STA at all; a device whose _STA has neither bit 0 nor bit 3 hides its children too.
int PrintPresentDevices(const LoadedTables& tables) {
    std::vector<std::string> devices = Devices(tables);
    std::vector<std::string> paths;
    for (const std::string& d : devices) {
        for (const char* method : {"._STA", "._HID", "._CID"}) {
            paths.push_back(d + method);
        }
    }
    std::map<std::string, AmlResult> byPath;
    for (AmlResult& r : Evaluate(tables, paths)) {
        byPath[r.path] = std::move(r);
    }
    std::map<std::string, bool> enumerates; // children of this device are looked at
    std::vector<std::string> present, absent;
    std::string text;
    for (const std::string& d : devices) {
        std::string parent = d.substr(0, d.rfind('.'));
        if (enumerates.count(parent) != 0 && !enumerates[parent]) {
            enumerates[d] = false;
            absent.push_back(d + " (its parent is not present)");
            continue;
        }
        const AmlResult& sta = byPath[d + "._STA"];
        uint64_t status = sta.ok && sta.integer ? *sta.integer : 0x0F;
        enumerates[d] = (status & 0x09) != 0;
        if ((status & 0x01) == 0) {
            absent.push_back(d + " (_STA " + Hex(status) + ")");
            continue;
        }
        present.push_back(d);
        text += "  " + d + "  _STA " + (sta.ok ? Hex(status) : "none (present)");
        const AmlResult& hid = byPath[d + "._HID"];
        if (hid.ok) {
            text += "  _HID " + ResultText(hid, true);
        }
        const AmlResult& cid = byPath[d + "._CID"];
        if (cid.ok) {
            text += "  _CID " + ResultText(cid, true);
        }
        text += "\n";
    }
    std::printf("devices the operating system would see as present: %zu\n%s", present.size(),
                text.c_str());
    std::printf("not present: %zu\n", absent.size());
    for (const std::string& a : absent) {
        std::printf("  %s\n", a.c_str());
    }
    return 0;
}

int Aml(const AmlOptions& options) {
    if (options.board && options.out) {
        throw std::runtime_error("aml takes one run: --board FILE or --out DIR");
    }
    if (options.at != "end" && options.at != "entry") {
        throw std::runtime_error("--at \"" + options.at + "\": expected end or entry");
    }
    for (const std::string& path : options.paths) {
        if (!IsAmlNamePath(path)) {
            throw std::runtime_error("\"" + path +
                                     "\" is not an AML name path (as in \\_SB.LID0._STA)");
        }
    }
    AmlRun run = LoadRun(options);
    LoadedTables tables = TablesOf(run);
    std::printf("run: %s (NVS area %s)\n", model::OneLine(run.name).c_str(),
                options.at == "entry" ? "when the entry returned" : "after End-of-DXE");
    if (!tables.nvsMapped) {
        std::printf("note: the installed DSDT declares no GNVS region with a constant address and "
                    "length, so the NVS area is not mapped; AML that reads it reads 0\n");
    }
    if (options.paths.empty()) {
        return PrintPresentDevices(tables);
    }
    int failed = 0;
    for (const AmlResult& r : Evaluate(tables, options.paths)) {
        bool eisa = r.path.size() >= 4 && (r.path.compare(r.path.size() - 4, 4, "_HID") == 0 ||
                                           r.path.compare(r.path.size() - 4, 4, "_CID") == 0);
        std::string text = ResultText(r, eisa);
        if (r.status == "AE_NOT_FOUND") {
            std::string hidden = HiddenAs(tables, r.path);
            if (!hidden.empty()) {
                text += " (hidden by the driver: the installed tables name it " + hidden + ")";
            }
        }
        std::printf("%s = %s\n", r.path.c_str(), text.c_str());
        failed += r.ok ? 0 : 1;
    }
    return failed == 0 ? 0 : 1;
}

const char AML_HELP[] = R"(
Loads the run's installed DSDT and SSDTs into ACPICA's acpiexec with the GNVS region holding the
run's NVS area (after End-of-DXE, or with --at entry as the entry point left it), and evaluates
each AML name path given, printing its result. Without a path, evaluates every device's _STA,
_HID and _CID and lists the devices the operating system would see as present. The run is
--out DIR (an earlier run's outputs) or --board FILE (run now; default: the built-in board).
Exit status 0 when every path evaluated, 1 when one failed, 2 on an error.)";

} // namespace

CommandAction DefineAmlCommand(CLI::App& command) {
    // CLI11 keeps references to these members and fills them in when it parses, after this
    // function has returned. The returned action holds the only lasting pointer to them, so it has
    // to be kept until parsing is done.
    auto options = std::make_shared<AmlOptions>();
    command.add_option("--board", options->board, "run this board file now")->type_name("FILE");
    command.add_option("--out", options->out, "the outputs of an earlier run")->type_name("DIR");
    command.add_option("--at", options->at, "the NVS area after End-of-DXE (end) or at entry")
        ->type_name("end|entry");
    command.add_option("PATH", options->paths, "AML name paths to evaluate")->type_name("PATH");
    command.footer(AML_HELP);
    return [options] { return Aml(*options); };
}

} // namespace sim
