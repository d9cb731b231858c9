// Helpers of the tests that run the built acpipub command: a scratch folder, a command line run
// in it with both output streams captured, and the built boards loaded in-process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/board.h"
#include "sim/commands.h"

namespace sim_report_test {

namespace fs = std::filesystem;

inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "acpipub-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct CommandResult {
    int exitStatus = -1;
    std::string out, err;
};

// A shell command line run in dir.
inline CommandResult RunIn(const std::string& commandLine, const fs::path& dir) {
    fs::path out = dir / ".stdout", err = dir / ".stderr";
    std::string line = "cd '" + dir.string() + "' && " + commandLine + " >'" + out.string() +
                       "' 2>'" + err.string() + "'";
    int status = std::system(line.c_str());
    CommandResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadText(out);
    result.err = ReadText(err);
    fs::remove(out);
    fs::remove(err);
    return result;
}

// The built acpipub with the arguments, run in dir, with environment settings ("NAME=value")
// before it.
inline CommandResult Acpipub(const std::string& arguments, const fs::path& dir,
                             const std::string& environment = "") {
    return RunIn(environment + (environment.empty() ? "" : " ") + "'" + ACPIPUB_COMMAND + "' " +
                     arguments,
                 dir);
}

inline std::string BoardPath(const std::string& name) {
    return std::string(ACPIPUB_BOARDS_DIR) + "/" + name + "/board.json";
}

inline model::Board LoadBoard(const std::string& name) {
    return model::ParseBoard(sim::LoadBoardSource(BoardPath(name)));
}

} // namespace sim_report_test
