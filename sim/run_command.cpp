// acpipub run: the driver on one board, its summary, and the files of --out, --html and --trace.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "model/one_line.h"
#include "sim/commands.h"
#include "sim/firmware_board.h"
#include "sim/output_targets.h"
#include "sim/outputs.h"

namespace sim {

namespace {

// DefineRunCommand sets this as the command's footer; the raw string keeps line breaks and quotes
// as typed. Of the exit statuses it lists, Run itself returns only 0 and 1.
const char RUN_HELP[] = R"(
Runs the driver's entry point on a board, then signals the End-of-DXE event group and prints a
summary: entry status, NVS area, installed and skipped tables, variables written, FACS hardware
signature, pool leaks, and warnings (what the driver quietly did not do). With --out it writes
what the operating system would be handed:

  nvs.bin, nvs-entry.bin   the NVS area after End-of-DXE, and when the entry returned
  records/*.bin            the configuration records after the setup import
  tables/*.dat             every installed table, named as acpixtract names them
                           (read them back with: iasl -d tables/dsdt.dat)
  tables.json              installed tables in install order, and the skipped ones
  variables.json           the variables the driver wrote
  result.json              status, NVS address, End-of-DXE, FACS signature, MMIO writes, leaks,
                           warnings

DIR must be new, empty, or an earlier run's output; it is replaced in one step, and files you
added to it are carried over. --trace writes
every firmware and hardware call of the run, one a line, in order, with arguments and results.
Without --board the default board built into acpipub runs. With --firmware IMAGE the board's
storage files are the image's FFS files of the two storage-file GUIDs (their RAW sections in
order) and its variables those of the image's variable store, or with --vars VARS those of a
separate variables image; the rest of the board comes from --board as always.

A board file is JSON; every section may be left out. Numbers are JSON integers or "0x..."
strings, byte strings plain hex ("00ff10"), paths relative to the board file:
  "variables": [{"name", "guid", "attributes", "hex" | "file" (+ "efivarfs": true) | "image"}
                | {"efivarfs": DIR}]   (a "file" named Name-GUID needs no "name"/"guid")
               "Setup", "CpuSetup" and "ZoSetup" are read as 4174 bytes each
  "pcd": {"<token>": true | false | number}
  "hob": {"list": bool, "platform_info": hex | image, "before": [{"guid", "hex"}]}
  "cpu": {"signature", "msr_ce", "processors": [{"apic_id", "package", "core", "thread",
          "enabled"}], "boot_processor"}
  "chipset": {"series": "H" | "LP" | "none", "generation", "revision"} or {"device_id", "revision"}
  "pci": {"B:D.F": {"<offset>": value, "hidden": bool (0:31.1 only)}}
  "mmio": {"<address>": u32}      "ec": {"data", "stuck"}      "superio": {"index", "data"}
  "pci_io": [dword | null]        "policy": {"byte1"}
  "missing": ["mp_services" | "acpi_table" | "acpi_sdt" | "pcd" | "cpu_io2" | "fv"]
  "acpi": {"preinstalled": [table files]} or {"acpidump": FILE}
  "storage": {"file1": [table files], "file2": [table files]}
A table file is a raw table, an acpidump text file or an acpixtract folder.
An image is {"size", "fill", "set": {"<offset>": value}}; a value written "0x" with 4 or 8 hex
digits is a u16 or u32, any other a byte. README.md describes the format in full.

Exit status: 0 when the entry returned SUCCESS, 1 when it returned an error, 2 when the command,
the board file or an output path is not usable (nothing is written then). Warnings never change
it.)";

// An option left off the command line stays nullopt. Run tests for presence to decide which steps
// and targets a run has.
struct RunOptions {
    std::optional<std::string> board, out, html, trace, firmware, vars;
};

// Every entry gets a line break, the last one included: entries "a" and "b" give "a\nb\n", and an
// empty trace gives an empty text.
std::string TraceText(const std::vector<std::string>& trace) {
    std::string text;
    for (const std::string& line : trace) {
        text += line + '\n';
    }
    return text;
}

// The order here matters: load and parse the board, check the targets, run the driver, print the
// summary, write the files. The closing lines name only the targets that were asked for, and they
// come after Write.
int Run(const RunOptions& options) {
    model::BoardSource source = LoadBoardSource(options.board);
    model::Board board = model::ParseBoard(source);
    if (options.firmware || options.vars) {
        // Must follow ParseBoard, because the images take the place of storage files and variables
        // in a board that is already parsed. It is also handed filesRead, which the target check
        // below uses, so it has to stay ahead of that check.
        UseFirmwareImages(board, options.firmware, options.vars, *source.filesRead);
    }
    // Holds only the targets that were given, --html before --trace. The contents list further
    // down must be filled in this same order.
    std::vector<OutputTargets::FileTarget> files;
    if (options.html) {
        files.push_back({"--html", *options.html});
    }
    if (options.trace) {
        files.push_back({"--trace", *options.trace});
    }
    // Every target is checked before the run and written only after it.
    OutputTargets targets(options.out, files, *source.filesRead);
    // RunBoard switches call recording off unless --trace was given, so result.trace may be read
    // below only under the same condition.
    SimulationResult result = RunBoard(board, {.recordTrace = options.trace.has_value()});
    // With --html - or --trace -, standard output holds that file alone; the rest goes to
    // standard error.
    FILE* summary = targets.HasStandardOutput() ? stderr : stdout;
    PrintSummary(result, source.name, summary);
    // These texts carry no option name or path, so their position is what ties them to the entries
    // of files. With --trace alone both lists have one entry; with both options the page is first
    // and the trace second. A new file target needs a push in both places, at the same rank.
    std::vector<std::string> contents;
    if (options.html) {
        contents.push_back(RunReportPage(board, result, source.name));
    }
    if (options.trace) {
        contents.push_back(TraceText(result.trace));
    }
    // Without --out the list is empty and RunOutputFiles is not called at all. The empty vector is
    // spelled with its type because a bare {} cannot be an operand of ?:.
    targets.Write(options.out ? RunOutputFiles(result) : std::vector<OutputFile>{}, contents);
    // OneLine keeps a name with a line break in it from spreading over several lines of the
    // summary.
    for (const std::string& renamed : targets.Renamed()) {
        std::fprintf(summary, "kept: %s\n", model::OneLine(renamed).c_str());
    }
    if (options.out) {
        std::fprintf(summary, "outputs: %s\n", options.out->c_str());
    }
    if (options.html) {
        std::fprintf(summary, "report: %s\n", options.html->c_str());
    }
    if (options.trace) {
        std::fprintf(summary, "trace: %s (%zu calls)\n", options.trace->c_str(),
                     result.trace.size());
    }
    // The test is for EFI_SUCCESS and not for EFI_ERROR, so a UEFI warning status, which is
    // neither success nor an error, also gives 1.
    return result.status == EFI_SUCCESS ? 0 : 1;
}

} // namespace

// CLI11 keeps references to the option fields and fills them when the command line is parsed,
// after this function has returned. The fields therefore live on the heap, and the returned action
// must be kept until parsing is over and be called only then.
CommandAction DefineRunCommand(CLI::App& command) {
    auto options = std::make_shared<RunOptions>();
    command
        .add_option("--board", options->board,
                    "the board file (JSON); default: the board "
                    "built into acpipub")
        ->type_name("FILE");
    command.add_option("--out", options->out, "write the outputs into this folder")
        ->type_name("DIR");
    command
        .add_option("--html", options->html,
                    "write one self-contained HTML page of the run (- for standard output)")
        ->type_name("FILE");
    command
        .add_option("--trace", options->trace,
                    "write every firmware and hardware call (- for standard output)")
        ->type_name("FILE");
    command
        .add_option("--firmware", options->firmware,
                    "take the storage files (and the variables, when it holds a store) from "
                    "this firmware image")
        ->type_name("IMAGE");
    command.add_option("--vars", options->vars, "take the variables from this variables image")
        ->type_name("VARS");
    command.footer(RUN_HELP);
    // Capturing the shared pointer by value is what keeps the options alive; capturing by
    // reference would leave the action with a dead local.
    return [options] { return Run(*options); };
}

} // namespace sim
