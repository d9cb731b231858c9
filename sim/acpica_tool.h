// The ACPICA tools (iasl) run as programs: a temporary folder for their files, and a run without
// a shell whose output is kept.
#pragma once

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

struct ToolRun {
    int exitStatus = -1; // -1: ended by a signal
    std::string output;  // standard output and standard error, as printed
};

// In a forked child: replaces the process with arguments[0] (found on PATH) and the arguments;
// exits with 127 when it cannot be started.
[[noreturn]] void ExecTool(const std::vector<std::string>& arguments);

// Runs arguments[0] (found on PATH) in folder with the arguments, its input /dev/null. Throws
// std::runtime_error when the program cannot be started, naming the package that holds it.
ToolRun RunAcpicaTool(const std::vector<std::string>& arguments,
                      const std::filesystem::path& folder);

} // namespace sim
