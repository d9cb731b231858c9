// Reading the files a board is made of, safely. Every path a board names is resolved, symlinks
// included, and must stay inside the board's folder; only regular files are read (a FIFO, a
// device or a folder is refused before anything is read from it, so none can hang or flood the
// reader); every file has a size limit, named in the message when it is crossed.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace model {

// A file that cannot be used as an input: the message says which and why, in one line.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The size limits, one for each kind of input file (stated in README.md, "Board files").
struct InputLimit {
    uint64_t bytes;
    const char* what; // "a board file", "a table file", ...
};
inline constexpr InputLimit BOARD_FILE_LIMIT{16u << 20, "a board file"};
inline constexpr InputLimit TABLE_FILE_LIMIT{64u << 20, "a table file"};
inline constexpr InputLimit TABLE_SOURCE_LIMIT{16u << 20, "a table source"};
inline constexpr InputLimit VARIABLE_FILE_LIMIT{1u << 20, "a variable file"};
// What all the files one command reads may take together (a board naming one table file many
// times reads it each time), counted as each is read. README.md, "Board files".
inline constexpr uint64_t WHOLE_RUN_INPUT_LIMIT = 512ull << 20;
// Counts bytes read against WHOLE_RUN_INPUT_LIMIT; false (and nothing counted) when they would
// cross it. ResetInputBudget starts the count again (a test, or a process running many boards).
bool ChargeInputBudget(uint64_t bytes);
void ResetInputBudget();

// tables.json and variables.json of a run's output folder.
inline constexpr InputLimit RUN_RECORD_LIMIT{16u << 20, "a run's JSON record"};

// Which file on disk a path reached (st_dev, st_ino), so that a run can refuse to write over one
// of its own inputs whatever path names it.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The names in an open folder (the descriptor stays open and unmoved), sorted, without "." and
// "..", or nullopt with errno set when it cannot be listed.
std::optional<std::vector<std::string>> FolderNames(int dirFd);

// "64 MiB", "1 MiB", "512 KiB", or the number of bytes.
std::string SizeText(uint64_t bytes);

// Reads the regular file the user named (on the command line: symlinks are followed), at most
// limit.bytes long. Throws InputError.
std::vector<uint8_t> ReadInputFile(const std::string& path, const InputLimit& limit,
                                   FileIdentity* identity = nullptr);

// The folder a board's paths are relative to. A path is resolved once (symlinks included) and
// checked to stay inside; the file is then opened by walking the resolved path from the folder
// one component at a time without following any symlink, so a symlink planted between the check
// and the read is refused rather than followed.
class InputFolder {
public:
    // Throws InputError when the folder cannot be resolved. role names the folder in messages.
    explicit InputFolder(const std::string& path, std::string role = "the board's folder");

    // Reads the regular file at a path relative to the folder. Throws InputError.
    std::vector<uint8_t> Read(const std::string& relative, const InputLimit& limit,
                              FileIdentity* identity = nullptr) const;

    // The names in a folder at a path relative to this one ("" or "." for this one), sorted,
    // without "." and "..". Throws InputError.
    std::vector<std::string> Names(const std::string& relative) const;

    const std::string& Root() const { return root_; }

private:
    // The path below root_ that relative resolves to ("" for root_ itself).
    std::string ResolveInside(const std::string& relative) const;
    // A descriptor of the resolved path opened without following symlinks.
    int OpenResolved(const std::string& relative, const std::string& inside, int flags) const;

    std::string root_; // resolved, absolute
    std::string role_;
};

} // namespace model
