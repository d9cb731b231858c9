// The file-system steps that write a run's outputs safely, all relative to open folder
// descriptors and none following a symlink: unique temporary files and folders beside their
// target, each locked by its writer for as long as it lives; the atomic exchange of a folder; the
// removal of what killed runs left behind; the carrying of files a user added to an output
// folder into the next run's folder.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/one_line.h"

namespace sim {

// An output that cannot be written: one line saying which and why.
class OutputError : public std::runtime_error {
public:
    explicit OutputError(const std::string& message)
        : std::runtime_error(model::OneLine(message)) {}
};

// Marks a temporary folder of a run while it is being written; never left in an output folder.
inline constexpr const char* TEMP_MARKER = ".acpipub-temp";
// Lists, one relative path a line, every file a run wrote into its output folder: what the next
// run replaces. Everything else found there is the user's and is carried over.
inline constexpr const char* RUN_MANIFEST = ".acpipub-run";

// Owns one file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int Get() const { return fd_; }
    int Release();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The kind of a folder entry, not following a symlink: 'f' regular file, 'd' folder, 'l'
// symlink, 'o' anything else, 0 nothing there.
char EntryKind(int dirFd, const std::string& name);
// "a FIFO", "a folder", ... for messages.
std::string KindText(int dirFd, const std::string& name);

// Opens a folder below dirFd without following a symlink. Throws OutputError.
Fd OpenFolderAt(int dirFd, const std::string& name, const std::string& what);
// Opens a folder by path (its parents may be symlinks: the user named them). Throws OutputError.
Fd OpenFolder(const std::string& path);

// Writes all of bytes to fd. Throws OutputError naming what.
void WriteAllTo(int fd, const std::string& bytes, const std::string& what);
// Makes the folders of a relative path below dirFd that are missing, none through a symlink.
void MakeFoldersAt(int dirFd, const std::string& relative);

// A new file at a relative path below dirFd, written whole; every folder on the way must exist
// and none may be a symlink. Throws OutputError.
void WriteNewFileAt(int dirFd, const std::string& relative, const std::string& bytes);
// The contents of a regular file below dirFd, or "" when there is none; at most 16 MiB.
std::string ReadSmallFileAt(int dirFd, const std::string& name);

// Removes the entry name of dirFd and, if it is a folder, everything below it, without following
// any symlink. What is already gone (another run removed it) is no error.
void RemoveTreeAt(int dirFd, const std::string& name);

// A temporary file or folder beside its target, named ".TARGET.acpipub-XXXXXX" with a unique
// suffix, created exclusively and locked (flock) by this process until it is committed or
// dropped; the destructor removes it unless it was committed. The lock is taken without waiting:
// a name someone else managed to lock first is given up for another. shownPath names the target
// in messages (the path as the user gave it).
class TempEntry {
public:
    enum class Kind { File, Folder };
    TempEntry(int parentFd, const std::string& target, Kind kind, const std::string& shownPath);
    TempEntry(const TempEntry&) = delete;
    TempEntry& operator=(const TempEntry&) = delete;
    ~TempEntry();
    int Fd() const { return fd_.Get(); }
    const std::string& Name() const { return name_; }
    // Whether the entry has been renamed into place: only an uncommitted one is removed.
    void Committed(bool committed = true) { committed_ = committed; }

private:
    int parentFd_;
    std::string name_;
    sim::Fd fd_;
    bool committed_ = false;
};

// Removes, beside target, the temporary files and folders of runs that were killed: names of
// the temporary pattern that no living run holds locked, and that are ours (a folder holding the
// temporary marker or a run manifest; a file untouched for a minute).
void RemoveStaleTemporaries(int parentFd, const std::string& target);

// Puts the folder tempName in the place of dirName in one step, the earlier dirName ending up
// under tempName. Where the file system cannot exchange two names the earlier folder is first
// renamed aside to a name of the temporary pattern, which RemoveStaleTemporaries clears if the
// run is killed between the two renames. Throws OutputError.
void ExchangeFolders(int parentFd, const std::string& tempName, const std::string& dirName);
// Gives tempName the name dirName if nothing has that name; false if something has.
bool PlaceFolder(int parentFd, const std::string& tempName, const std::string& dirName);
// Renames a committed file into place over a regular file or nothing. Throws OutputError.
void PlaceFile(int parentFd, const std::string& tempName, const std::string& target);

// The entries below fromFd that are not the run's own (listed in ours, or a marker), as
// relative paths in a stable order; folders appear before what they hold.
struct ForeignEntry {
    std::string path;
    char kind;    // as EntryKind
    uint32_t uid; // its owner
};
// The first entry, if any, that belongs to another user than this process's effective one: what
// a run never carries (another user's symlink in a run's folder would lead the next step, an
// `iasl -d` say, to write where that user chose).
const ForeignEntry* OthersEntry(const std::vector<ForeignEntry>& entries);
// "PATH belongs to another user (uid N), ...": the refusal of such an entry.
std::string OthersEntryMessage(const ForeignEntry& entry);
std::vector<ForeignEntry> ForeignEntries(int fromFd, const std::set<std::string>& ours);

// Carries the foreign entries of fromFd into toFd: folders made, regular files linked (or copied
// where a link is refused), symlinks made again as they are. A name that toFd already holds is
// carried as NAME.kept (NAME.kept2, ...); each such renaming is added to renamed as "FROM -> TO".
// Throws OutputError, also for an entry of another kind (a FIFO, a device) or another user's.
void CarryForeignEntries(int fromFd, int toFd, const std::set<std::string>& ours,
                         std::vector<std::string>& renamed);

} // namespace sim
