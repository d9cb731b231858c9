// Where a run's outputs go (--out DIR, --html FILE, --trace FILE), checked before the run and
// written after it, so that a refusal writes nothing and a kill at any instant leaves each
// target either as it was or as this run made it:
// - each target is probed before the run: a temporary entry beside it is made and removed;
// - a file target "-" is standard output, written after everything else succeeded;
// - DIR and what it holds must belong to the user running (a lock on it is waited for 20 s);
// - every file is written under a unique temporary name beside its target and renamed into
//   place; DIR is written as a whole temporary folder beside it and exchanged with the earlier
//   DIR in one step;
// - nothing but a regular file is replaced (never a symlink, a device, a FIFO or a folder), and
//   never an input of the run; DIR must be new, empty or an earlier run's;
// - files a user added to an earlier run's DIR (a disassembly beside its table, notes) are
//   carried into the new DIR; one whose name the new run writes is kept as NAME.kept;
// - a file target inside DIR (--html DIR/report.html) is written into the new DIR;
// - runs into one DIR at the same time take its place one after another, each holding the DIR in
//   place locked while it carries from it and exchanges it;
// - the temporary files and folders that killed runs left beside a target are removed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/input_file.h"
#include "sim/outputs.h"

namespace sim {

// The file name that means standard output.
inline constexpr const char* STANDARD_OUTPUT = "-";

class OutputTargets {
public:
    struct FileTarget {
        std::string option; // "--html", "--trace"
        std::string path;
    };
    // Checks every target. Throws OutputError with a one-line message.
    OutputTargets(const std::optional<std::string>& outDir, const std::vector<FileTarget>& files,
                  const std::vector<model::FileIdentity>& inputs);

    // Writes the run's outputs into DIR and contents[i] into files[i]: all or, on an error,
    // none. Throws OutputError.
    void Write(const std::vector<OutputFile>& dirFiles, const std::vector<std::string>& contents);

    // The user's files carried under a new name by the last Write, "FROM -> TO" relative to DIR.
    const std::vector<std::string>& Renamed() const { return renamed_; }
    // Whether a file target is standard output ("-"), written last, after every file.
    bool HasStandardOutput() const;

private:
    struct File {
        std::string option, path;
        std::string parent, name;         // outside DIR
        std::optional<std::string> inDir; // inside DIR: the path relative to it
        bool toStandardOutput = false;    // "-"
    };
    void WriteStandardOutput(const std::vector<std::string>& contents) const;
    std::optional<std::string> outDir_;
    std::string dirParent_, dirName_;
    std::vector<File> files_;
    std::vector<std::string> renamed_;
};

// One file written as a run output file is (unique temporary name, regular files only, never an
// input). Throws OutputError.
void WriteOutputFile(const std::string& option, const std::string& path,
                     const std::string& contents,
                     const std::vector<model::FileIdentity>& inputs = {});

} // namespace sim
