// Helpers of the map, explain, diff and report tests: the built command run in a scratch folder,
// and the built boards loaded in-process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/board.h"

namespace sim_report_test {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "acpipub-map-test-XXXXXX").string();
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

// The built acpipub with the arguments, run in dir.
inline CommandResult Acpipub(const std::string& arguments, const fs::path& dir) {
    fs::path out = dir / ".stdout", err = dir / ".stderr";
    std::string line = "cd '" + dir.string() + "' && '" + ACPIPUB_COMMAND + "' " + arguments +
                       " >'" + out.string() + "' 2>'" + err.string() + "'";
    int status = std::system(line.c_str());
    CommandResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadText(out);
    result.err = ReadText(err);
    fs::remove(out);
    fs::remove(err);
    return result;
}

inline std::string BoardPath(const std::string& name) {
    return std::string(ACPIPUB_BOARDS_DIR) + "/" + name + "/board.json";
}

inline model::Board LoadBoard(const std::string& name) {
    return model::ParseBoard(model::BoardSourceFromFile(BoardPath(name)));
}

} // namespace sim_report_test
