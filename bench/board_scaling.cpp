// A board of about 3 MB in each of the shapes that make the models do most work per byte, run
// through the acpipub command: every run must end within 10 s and 1 GB (its maximum resident
// size), whether it runs or is refused. Prints one line per shape and fails when one is past a
// bound.
//
//   acpipub_board_scaling ACPIPUB [SCRATCH_FOLDER]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t BOARD_BYTES = 3u << 20;
constexpr double SECONDS_LIMIT = 10;
constexpr long MEMORY_LIMIT_KB = 1024 * 1024;

// A JSON list or object of generated elements, as long as the board may be.
std::string Repeated(const std::string& open, const std::function<std::string(size_t)>& element,
                     const std::string& close) {
    std::string text = open;
    for (size_t i = 0; text.size() < BOARD_BYTES; ++i) {
        text += (i == 0 ? "" : ",") + element(i);
    }
    return text + close;
}

std::string Hex(size_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%zX", value);
    return text;
}

struct Shape {
    const char* name;
    std::function<std::string()> board;
};

const char* const GUID = "\"EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9\"";

const Shape SHAPES[] = {
    {"pci_io handles",
     [] { return Repeated(R"({"pci_io": [)", [](size_t) { return "1"; }, "]}"); }},
    {"variables",
     [] {
         return Repeated(R"({"variables": [)",
                         [](size_t i) {
                             return R"({"name": "V)" + std::to_string(i) + R"(", "guid": )" + GUID +
                                    R"(, "hex": "00"})";
                         },
                         "]}");
     }},
    {"processors",
     [] {
         return Repeated(
             R"({"cpu": {"processors": [)",
             [](size_t i) { return R"({"apic_id": )" + std::to_string(i % 0xFFFFFFFF) + "}"; },
             "]}}");
     }},
    {"PCD tokens",
     [] {
         return Repeated(R"({"pcd": {)",
                         [](size_t i) { return "\"" + std::to_string(i) + "\": 1"; }, "}}");
     }},
    {"MMIO dwords",
     [] {
         return Repeated(R"({"mmio": {)",
                         [](size_t i) { return "\"" + Hex(0x100000 + 4 * i) + "\": 1"; }, "}}");
     }},
    {"PCI bytes",
     [] {
         return Repeated(
             R"({"pci": {)",
             [](size_t i) {
                 std::string function = std::to_string(i / 256 % 256) + ":" +
                                        std::to_string(i / 8 % 32) + "." + std::to_string(i % 8);
                 std::string bytes;
                 for (int offset = 0; offset < 256; ++offset) {
                     bytes += (offset == 0 ? "\"" : ", \"") + std::to_string(offset) + "\": 1";
                 }
                 return "\"" + function + "\": {" + bytes + "}";
             },
             "}}");
     }},
    {"a storage file naming one table",
     [] {
         return Repeated(R"({"storage": {"file1": [)", [](size_t) { return "\"t.aml\""; }, "]}}");
     }},
    {"preinstalled tables",
     [] {
         return Repeated(R"({"acpi": {"preinstalled": [)", [](size_t) { return "\"t.aml\""; },
                         "]}}");
     }},
    {"an image's bytes",
     [] {
         return Repeated(R"({"variables": [{"name": "Setup", "guid": )" + std::string(GUID) +
                             R"(, "image": {"size": 1048576, "set": {)",
                         [](size_t i) { return "\"" + std::to_string(i % 1048576) + "\": 1"; },
                         "}}}]}");
     }},
    {"deep nesting",
     [] {
         std::string text = R"({"description": )";
         while (text.size() < BOARD_BYTES) {
             text += "[";
         }
         return text + "}";
     }},
};

// A 36-byte SSDT whose bytes sum to 0.
std::string SmallTable() {
    std::string t = "SSDT";
    t += std::string("\x24\0\0\0\x02\0", 6) + "OEMID " + "TABLEID " + std::string("\1\0\0\0", 4) +
         "ASL " + std::string("\1\0\0\0", 4);
    unsigned sum = 0;
    for (char c : t) {
        sum += static_cast<unsigned char>(c);
    }
    t[9] = static_cast<char>(-sum);
    return t;
}

struct Measured {
    int status = -1;
    double seconds = 0;
    long maxKb = 0;
};

Measured Run(const std::string& command, const fs::path& board) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(command.c_str(), command.c_str(), "run", "--board", board.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    Measured m;
    rusage usage{};
    wait4(child, &m.status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.maxKb = usage.ru_maxrss;
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ACPIPUB [SCRATCH_FOLDER]\n", argv[0]);
        return 2;
    }
    fs::path scratch = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "acpipub-scaling";
    fs::create_directories(scratch);
    std::ofstream(scratch / "t.aml", std::ios::binary) << SmallTable();
    std::printf("boards of %zu MiB through acpipub run (bounds: %.0f s, %ld MiB)\n",
                BOARD_BYTES >> 20, SECONDS_LIMIT, MEMORY_LIMIT_KB / 1024);
    bool within = true;
    for (const Shape& shape : SHAPES) {
        fs::path board = scratch / "board.json";
        std::string text = shape.board();
        std::ofstream(board, std::ios::binary) << text;
        Measured m = Run(argv[1], board);
        bool ok = m.seconds < SECONDS_LIMIT && m.maxKb < MEMORY_LIMIT_KB && WIFEXITED(m.status) &&
                  WEXITSTATUS(m.status) != 127;
        within = within && ok;
        std::printf("  %-32s %8zu bytes  %6.2f s  %6ld MiB  exit %d%s\n", shape.name, text.size(),
                    m.seconds, m.maxKb / 1024,
                    WIFEXITED(m.status) ? WEXITSTATUS(m.status) : -WTERMSIG(m.status),
                    ok ? "" : "  PAST A BOUND");
    }
    fs::remove_all(scratch);
    return within ? 0 : 1;
}
