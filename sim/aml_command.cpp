/*
 * Takes the tables and NVS bytes of one run, writes them as table files in a scratch folder, has
 * acpiexec evaluate name paths over them and prints the answers. DefineAmlCommand binds the
 * options to Aml, which checks them, loads the run, writes the files and then either evaluates the
 * given paths or surveys the devices. Both ways go through Evaluate, which starts acpiexec in
 * batches and matches its parsed output to the paths by position. The scratch folder has to
 * outlive the last acpiexec call, since each call reads the files again.
 */
#include "sim/aml_command.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "driver/acpi/acpi_header.h"
#include "driver/acpi/acpi_tables.h"
#include "driver/core/bytes.h"
#include "model/input_file.h"
#include "sim/aml_fields.h"
#include "sim/commands.h"
#include "sim/diff.h"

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

// Works line by line on the result opened last. inResult is true only between a "returned object"
// line and the first line that is not part of its value.
std::vector<AmlResult> ParseEvaluations(const std::string& output) {
    std::vector<AmlResult> results;
    std::istringstream lines(output);
    std::string line;
    bool inResult = false;
    while (std::getline(lines, line)) {
        // A result starts out not ok and with no status, and stays so when no answer follows,
        // which ResultText shows as "no result". The 11 is the length of "Evaluating ".
        if (line.rfind("Evaluating ", 0) == 0) {
            results.push_back({line.substr(11), false, "", {}, std::nullopt, std::nullopt});
            inResult = false;
            continue;
        }
        // Whatever is printed before the first evaluation, such as messages from loading the
        // tables, belongs to no result.
        if (results.empty()) {
            continue;
        }
        AmlResult& r = results.back();
        // The prefix holds the current path, so an answer that names another path does not match
        // it.
        std::string prefix = "Evaluation of " + r.path + " ";
        if (line.rfind(prefix + "failed with status ", 0) == 0) {
            r.status = line.substr(prefix.size() + 19);
        } else if (line.rfind(prefix + "returned object", 0) == 0) {
            r.ok = true;
            // The value lines come next, indented by two spaces; the branch below keeps each from
            // its first '[' on.
            inResult = true;
        } else if (line.rfind(prefix.substr(0, prefix.size() - 1), 0) == 0 &&
                   line.find("No object was returned") != std::string::npos) {
            r.ok = true;
        } else if (line.find("No object was returned from evaluation of") == 0) {
            r.ok = true;
        } else if (inResult && line.rfind("  ", 0) == 0 && line.find('[') != std::string::npos) {
            r.values.push_back(line.substr(line.find('[')));
        } else {
            inResult = false;
        }
    }
    // Only a result of exactly one line is turned into an integer or a string; one that prints
    // several lines keeps just its raw lines.
    for (AmlResult& r : results) {
        if (r.values.size() != 1) {
            continue;
        }
        const std::string& v = r.values[0];
        if (v.rfind("[Integer] = ", 0) == 0) {
            // The digits are hexadecimal without a 0x, hence the explicit base: 000000000000000F
            // gives 15.
            r.integer = std::stoull(v.substr(12), nullptr, 16);
        } else if (v.rfind("[String] ", 0) == 0 && v.find(" = \"") != std::string::npos) {
            // The text runs from the quote after the equals sign to the last quote on the line, so
            // quotes inside the string are kept.
            size_t open = v.find(" = \"") + 4;
            r.string_ = v.substr(open, v.rfind('"') - open);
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

// A scratch folder that goes away with its files.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the chosen name over the X characters in place, so the pattern is the
        // real path only after the call.
        std::string pattern = (fs::temp_directory_path() / "acpipub-aml-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder for acpiexec");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        // The overload with an error code does not throw for a failed removal; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Runs acpiexec with the arguments (no shell) and returns what it printed.
std::string RunAcpiexec(const std::vector<std::string>& arguments) {
    // Standard output and standard error share one pipe, so messages and results come back in a
    // single text.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        throw std::runtime_error("cannot start acpiexec: no pipe");
    }
    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot start acpiexec: fork failed");
    }
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, STDIN_FILENO); // batch mode never waits for a command
        }
        // The strings belong to the caller and stay alive until execvp replaces the process image;
        // the list has to end with a null pointer.
        std::vector<char*> argv;
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and the stdio flush. With plain exit, text the parent had
        // printed but not yet flushed, such as Aml's "run:" line, could come out twice.
        _exit(127);
    }
    // The parent has to drop its own write end, or the read loop would never see the end of the
    // output.
    close(pipeFds[1]);
    std::string output;
    char chunk[4096];
    // The pipe is drained before waitpid: a child blocked on a full pipe would never exit, and
    // waiting for it first would hang both.
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof(chunk))) > 0;) {
        output.append(chunk, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // 127 is what the child returns when execvp fails. Other exit statuses are not treated as
    // errors; the output is returned as it is, and paths without an answer show up in Evaluate.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        throw std::runtime_error("acpiexec (ACPICA) cannot be run; install the acpica-tools "
                                 "package or run scripts/setup");
    }
    return output;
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

// Out is looked at first, so a caller must not set both sources; Aml refuses that beforehand. Both
// branches fill the same three members, and from here on the source no longer matters.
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
    // Without NVS bytes the loader table would have nothing to store, so the run is refused here,
    // before any file is written.
    if (run.nvs.empty()) {
        throw std::runtime_error(run.name + ": the run has no NVS area to put in the GNVS region");
    }
    return run;
}

// Writes the run's DSDT, its SSDTs and the NVS loader into the folder, in the order acpiexec
// loads them; returns the file paths.
std::vector<std::string> WriteTables(const AmlRun& run, const fs::path& folder) {
    // The first DSDT in the list is the one used.
    const TableOut* dsdt = nullptr;
    for (const TableOut& t : run.tables) {
        if (t.signature == "DSDT" && dsdt == nullptr) {
            dsdt = &t;
        }
    }
    if (dsdt == nullptr) {
        throw std::runtime_error(run.name + ": the run installed no DSDT");
    }
    // The loader's region must lie where the DSDT's own AML looks, so address and length are read
    // from the installed bytes themselves.
    GnvsDeclaration gnvs = ReadGnvsDeclaration(dsdt->bytes);
    if (!gnvs.address || !gnvs.length) {
        throw std::runtime_error(run.name +
                                 ": the installed DSDT declares no GNVS operation region "
                                 "with a constant address and length");
    }
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    };
    // The order of this list is the load order: the loader stands ahead of the run's SSDTs, so the
    // region is filled before they load.
    std::vector<std::string> files = {
        write("dsdt.dat", dsdt->bytes),
        write("nvs.dat", NvsLoaderSsdt(*gnvs.address, *gnvs.length, run.nvs))};
    size_t n = 0;
    for (const TableOut& t : run.tables) {
        if (t.signature == "SSDT") {
            // The running number keeps the files of several SSDTs apart: ssdt1.dat, ssdt2.dat and
            // so on.
            files.push_back(write("ssdt" + std::to_string(++n) + ".dat", t.bytes));
        }
    }
    return files;
}

// acpiexec reads its batch command line into a buffer of about a thousand characters, so the
// evaluations go in runs of commands that stay well below it; each run loads the tables afresh.
constexpr size_t BATCH_LINE_LIMIT = 800;

// One result for each path, in the order given: a path acpiexec printed nothing for (when it could
// not load the tables, say) has a result that is not ok and has no status ("no result").
std::vector<AmlResult> Evaluate(const std::vector<std::string>& tables,
                                const std::vector<std::string>& paths) {
    // Batches are separate processes, so whatever a method stores while one batch runs is gone in
    // the next.
    std::vector<AmlResult> results;
    for (size_t next = 0; next < paths.size();) {
        size_t first = next;
        std::string commands;
        // The first path is taken whatever its length, so every round makes progress. The 10 is
        // the length of ";evaluate ": with 700 characters so far, a path of 89 still fits (799)
        // and one of 90 waits for the next batch.
        while (next < paths.size() &&
               (commands.empty() || commands.size() + paths[next].size() + 10 < BATCH_LINE_LIMIT)) {
            commands += (commands.empty() ? "" : ";") + std::string("evaluate ") + paths[next++];
        }
        std::vector<std::string> arguments = {"acpiexec", "-b", commands};
        arguments.insert(arguments.end(), tables.begin(), tables.end());
        std::vector<AmlResult> batch = ParseEvaluations(RunAcpiexec(arguments));
        // acpiexec answers the commands in order, each under the path as it resolved it.
        for (size_t i = first; i < next; ++i) {
            // Matching is by position, not by name, since acpiexec may print a path differently
            // from how it was asked for. Where the batch has fewer answers than commands, the rest
            // get an empty result under the path as asked.
            results.push_back(i - first < batch.size()
                                  ? std::move(batch[i - first])
                                  : AmlResult{paths[i], false, "", {}, {}, {}});
        }
    }
    return results;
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

// Every Device object the namespace holds, in namespace order.
std::vector<std::string> Devices(const std::vector<std::string>& tables) {
    std::vector<std::string> arguments = {"acpiexec", "-b", "objects DEVICE"};
    arguments.insert(arguments.end(), tables.begin(), tables.end());
    std::istringstream lines(RunAcpiexec(arguments));
    std::vector<std::string> devices;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string path, type;
        // Only lines whose second word is exactly "Device" and whose first is a full path from the
        // root count; all other output is dropped. The name check matters because these paths go
        // into Evaluate's command line.
        if (words >> path >> type && type == "Device" && IsAmlNamePath(path) && path[0] == '\\') {
            devices.push_back(path);
        }
    }
    return devices;
}

// The devices the operating system would see as present (ACPI 6.5, 6.3.7): _STA bit 0, or no
// _STA at all; a device whose _STA has neither bit 0 nor bit 3 hides its children too.
int PrintPresentDevices(const std::vector<std::string>& tables) {
    // Asks for three objects per device in one list, then decides presence in a second pass. That
    // pass relies on namespace order, with a parent listed ahead of its children.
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
        // For \_SB.PCI0.LPCB the parent is \_SB.PCI0. A device directly under the root has no dot,
        // so it comes out as its own parent, which has no entry yet and therefore hides nothing.
        std::string parent = d.substr(0, d.rfind('.'));
        // The count test must come first: operator[] would add a false entry for a parent that is
        // not a device, such as \_SB, and hide the devices that follow under it.
        if (enumerates.count(parent) != 0 && !enumerates[parent]) {
            // Recording false here passes the hiding on to grandchildren.
            enumerates[d] = false;
            absent.push_back(d + " (its parent is not present)");
            continue;
        }
        const AmlResult& sta = byPath[d + "._STA"];
        // A _STA that is missing, fails or gives no integer counts as 0x0F, so the device is
        // listed as present.
        uint64_t status = sta.ok && sta.integer ? *sta.integer : 0x0F;
        // 0x09 is bits 0 and 3. A _STA of 0x08 puts the device among the absent ones but still has
        // its children looked at, while 0x00 hides them as well.
        enumerates[d] = (status & 0x09) != 0;
        if ((status & 0x01) == 0) {
            absent.push_back(d + " (_STA " + Hex(status) + ")");
            continue;
        }
        present.push_back(d);
        // The lines are collected first because the count printed above them is known only after
        // the loop.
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
    // All the options are checked before LoadRun, which may run a whole simulation.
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
    // Declared ahead of the evaluations so that the files last until the function returns or
    // throws.
    TempFolder folder;
    std::vector<std::string> tables = WriteTables(run, folder.Path());
    std::printf("run: %s (NVS area %s)\n", run.name.c_str(),
                options.at == "entry" ? "when the entry returned" : "after End-of-DXE");
    if (options.paths.empty()) {
        return PrintPresentDevices(tables);
    }
    // One failed path does not stop the others; each gets its line, and the count only decides the
    // exit status.
    int failed = 0;
    for (const AmlResult& r : Evaluate(tables, options.paths)) {
        // The size test keeps size() - 4 from wrapping on a short path.
        bool eisa = r.path.size() >= 4 && (r.path.compare(r.path.size() - 4, 4, "_HID") == 0 ||
                                           r.path.compare(r.path.size() - 4, 4, "_CID") == 0);
        std::printf("%s = %s\n", r.path.c_str(), ResultText(r, eisa).c_str());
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
