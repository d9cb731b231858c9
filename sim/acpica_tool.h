// The ACPICA tools (iasl, acpiexec) run as programs: a temporary folder for their files, and a
// bounded run without a shell whose output is kept.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

// A folder under the system's temporary folder that goes away with its files.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& purpose); // names the folder acpipub-<purpose>-*
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// How long one run of a tool may take and how much it may print before it is stopped.
struct ToolBounds {
    int seconds = 30;
    size_t outputBytes = 16u << 20;
};
// The bounds with the seconds taken from the environment variable when it holds 1..3600.
ToolBounds ToolBoundsFrom(const char* secondsVariable);

struct ToolRun {
    enum class End { Exited, Signalled, TimedOut, Flooded };
    End end = End::Exited;
    int exitStatus = -1; // when it exited
    std::string output;  // standard output and standard error, as printed (up to the bound)
};

// Runs arguments[0] (found on PATH, no shell) with the arguments in folder (the current folder
// when empty), its input /dev/null and the descriptors keptOpen open in it from their start. The
// tool and anything it starts are stopped when it passes the bounds, and whatever way the caller
// leaves (an exception included, or acpipub killed). Throws std::runtime_error when the program
// cannot be started, naming the package that holds it.
ToolRun RunAcpicaTool(const std::vector<std::string>& arguments,
                      const std::filesystem::path& folder, const ToolBounds& bounds,
                      const std::vector<int>& keptOpen = {});

} // namespace sim
