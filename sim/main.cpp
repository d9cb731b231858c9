// acpipub: runs the driver's whole life on a described board, against host models of the
// firmware and the hardware, and shows what the operating system would be handed.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "model/board.h"
#include "sim/commands.h"
#include "sim/embedded_board.h"
#include "sim/outputs.h"
#include "sim/simulation.h"

namespace {

const char USAGE[] = R"(usage: acpipub run [--board FILE] [--out DIR] [--html FILE]
       acpipub map | explain | diff ...    (acpipub --help describes them below)
       acpipub --help

Runs the driver's entry point on a board, then signals the End-of-DXE event group, prints a
summary (entry status, NVS area, installed and skipped tables, variables written, FACS hardware
signature, pool leaks) and, with --out, writes what the operating system would be handed:

  nvs.bin, nvs-entry.bin   the NVS area after End-of-DXE, and when the entry returned
  records/*.bin            the configuration records after the setup import
  tables/*.dat             every installed table, named as acpixtract names them
                           (read them back with: iasl -d tables/dsdt.dat)
  tables.json              installed tables in install order, and the skipped ones
  variables.json           the variables the driver wrote
  result.json              status, NVS address, End-of-DXE, FACS signature, MMIO writes, leaks

DIR must be new, empty, or an earlier run's output; it is replaced as a whole.
Without --board the default board built into acpipub runs.

A board file is JSON; every section may be left out. Numbers are JSON integers or "0x..."
strings, byte strings plain hex ("00ff10"), paths relative to the board file:
  "variables": [{"name", "guid", "attributes", "hex" | "file" (+ "efivarfs": true) | "image"}]
  "pcd": {"<token>": true | false | number}
  "hob": {"list": bool, "platform_info": hex | image, "before": [{"guid", "hex"}]}
  "cpu": {"signature", "msr_ce", "processors": [{"apic_id", "package", "core", "thread",
          "enabled"}], "boot_processor"}
  "chipset": {"series": "H" | "LP" | "none", "generation", "revision"} or {"device_id", "revision"}
  "pci": {"B:D.F": {"<offset>": value, "hidden": bool (0:31.1 only)}}
  "mmio": {"<address>": u32}      "ec": {"data", "stuck"}      "superio": {"index", "data"}
  "pci_io": [dword | null]        "policy": {"byte1"}
  "missing": ["mp_services" | "acpi_table" | "acpi_sdt" | "pcd" | "cpu_io2" | "fv"]
  "acpi": {"preinstalled": [table files]}   "storage": {"file1": [...], "file2": [...]}
An image is {"size", "fill", "set": {"<offset>": value}}; a value written "0x" with 4 or 8 hex
digits is a u16 or u32, any other a byte. README.md describes the format in full.

Exit status: 0 when the entry returned SUCCESS, 1 when it returned an error, 2 when the command,
the board file or the output folder is not usable (nothing is written then).
)";

int Fail(const std::string& message) {
    std::fprintf(stderr, "acpipub: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        std::printf("\nOther commands:\n%s\nWith --html FILE, run also writes one self-contained "
                    "HTML page: the summary, the\ntables, and the NVS area as a grid of its bytes "
                    "coloured by writer.\n",
                    sim::MAP_EXPLAIN_DIFF_USAGE);
        return 0;
    }
    if (argc >= 2 && (std::strcmp(argv[1], "map") == 0 || std::strcmp(argv[1], "explain") == 0 ||
                      std::strcmp(argv[1], "diff") == 0)) {
        std::vector<std::string> args(argv + 2, argv + argc);
        auto load = [](const std::optional<std::string>& file) {
            return file ? model::BoardSourceFromFile(*file) : sim::DefaultBoardSource();
        };
        try {
            if (std::strcmp(argv[1], "map") == 0) {
                return sim::MapCommand(args);
            }
            return std::strcmp(argv[1], "explain") == 0 ? sim::ExplainCommand(args, load)
                                                        : sim::DiffCommand(args, load);
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }
    if (argc < 2 || std::strcmp(argv[1], "run") != 0) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string boardFile, outDir, htmlFile;
    bool haveBoard = false, haveOut = false, haveHtml = false;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        bool board = arg == "--board", out = arg == "--out", html = arg == "--html";
        if ((!board && !out && !html) || i + 1 >= argc || (board && haveBoard) ||
            (out && haveOut) || (html && haveHtml)) {
            return Fail("unexpected argument \"" + arg + "\"; see acpipub --help");
        }
        (board ? boardFile : out ? outDir : htmlFile) = argv[++i];
        (board ? haveBoard : out ? haveOut : haveHtml) = true;
    }
    if (haveHtml &&
        !std::filesystem::is_directory(std::filesystem::absolute(htmlFile).parent_path())) {
        return Fail("--html " + htmlFile + ": its folder does not exist");
    }
    try {
        model::BoardSource source =
            haveBoard ? model::BoardSourceFromFile(boardFile) : sim::DefaultBoardSource();
        model::Board board = model::ParseBoard(source);
        if (haveOut) {
            std::string problem = sim::CheckOutputDir(outDir);
            if (!problem.empty()) {
                return Fail(problem);
            }
        }
        sim::SimulationResult result = sim::RunBoard(board);
        sim::PrintSummary(result, source.name, stdout);
        if (haveOut) {
            sim::WriteOutputs(result, outDir);
            std::printf("outputs: %s\n", outDir.c_str());
        }
        if (haveHtml) {
            sim::WriteRunReport(board, result, source.name, htmlFile);
            std::printf("report: %s\n", htmlFile.c_str());
        }
        return result.status == EFI_SUCCESS ? 0 : 1;
    } catch (const model::BoardError& e) {
        return Fail(e.what());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
