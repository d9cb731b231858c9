/*
 * Builds output under a locked temporary name beside its target and supplies the renames that put
 * it in place, working from open folder descriptors. A TempEntry creates and locks the name, the
 * caller writes through its descriptor, CarryForeignEntries can bring over what the earlier folder
 * holds besides the run's own files, and ExchangeFolders, PlaceFolder or PlaceFile does the final
 * rename. The caller must then report the outcome through Committed, because the destructor
 * removes whatever bears the temporary name at that moment. RemoveStaleTemporaries relies on the
 * same name pattern and the same flock to tell a dead run's leftovers from a living run's work.
 * Failures surface as OutputError carrying the errno text, except in the clean-up functions, which
 * carry on quietly.
 */
#include "sim/output_files.h"

#include "model/input_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

namespace sim {

namespace {

// O_NOFOLLOW guards only the last component of a path, so the functions here that must not pass
// through a symlink open a relative path one folder at a time with these flags.
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr const char* TEMP_INFIX = ".acpipub-";
// RemoveStaleTemporaries accepts only names with exactly this many characters after the prefix, so
// a change here makes it overlook leftovers with the former length.
constexpr size_t SUFFIX_LENGTH = 6;
// A temporary file no run has written to for this long, and none holds locked, was left by a
// killed run. (A temporary folder needs no age: its writer locks it before marking it.)
constexpr time_t STALE_FILE_SECONDS = 60;

// The default argument is evaluated at the call, so it reads errno as it stands then. Where
// another system call comes between the failure and the message, save errno first and pass it in,
// as ExchangeFolders does.
std::string Errno(int error = errno) {
    return std::strerror(error);
}

// For the target "out" this gives ".out.acpipub-". Creating and clearing temporaries both build
// their names from it, so the two cannot drift apart.
std::string TempPrefix(const std::string& target) {
    return "." + target + TEMP_INFIX;
}

// The generator is seeded once per process, and a suffix is only likely to be unique. TempEntry
// gets certainty from exclusive creation and tries again when a name is taken.
std::string UniqueSuffix() {
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(getpid())};
    std::string suffix;
    for (size_t i = 0; i < SUFFIX_LENGTH; ++i) {
        // sizeof counts the terminating NUL, so 63 - 1 leaves the 62 letters and digits to choose
        // from.
        suffix += LETTERS[random() % (sizeof(LETTERS) - 1)];
    }
    return suffix;
}

std::vector<std::string> Names(int dirFd) {
    // An empty optional becomes an exception, so a folder that cannot be listed is not mistaken
    // for one with nothing in it.
    std::optional<std::vector<std::string>> names = model::FolderNames(dirFd);
    if (!names) {
        throw OutputError("cannot list a folder: " + Errno());
    }
    return *names;
}

} // namespace

void WriteAllTo(int fd, const std::string& bytes, const std::string& what) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than it was given. If 60 of 100 are taken, done becomes 60
        // and the next call offers the remaining 40. Empty bytes cause no call at all.
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        // A signal arrived before anything was written, so done still holds and the same range is
        // offered again.
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0) {
            throw OutputError("cannot write " + what + ": " + Errno());
        }
        done += static_cast<size_t>(wrote);
    }
}

// For "a/b" this makes and opens a, then makes and opens b inside it. A trailing slash adds no
// further step, while an empty part, as in "a//b", makes mkdirat fail and throws.
void MakeFoldersAt(int dirFd, const std::string& relative) {
    Fd current;
    int at = dirFd;
    size_t begin = 0;
    while (begin < relative.size()) {
        // find returns npos for the last part, and min turns that into the end of the string.
        size_t next = std::min(relative.find('/', begin), relative.size());
        std::string part = relative.substr(begin, next - begin);
        // EEXIST is accepted whatever holds the name. The OpenFolderAt that follows is what
        // refuses a file or a symlink there.
        if (mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) {
            throw OutputError("cannot make the folder " + relative.substr(0, next) + ": " +
                              Errno());
        }
        // The child is opened before the assignment closes its parent, which matters because at is
        // only a borrowed copy of the descriptor current owns.
        current = OpenFolderAt(at, part, relative.substr(0, next));
        at = current.Get();
        begin = next + 1;
    }
}

namespace {

// NAME.kept, NAME.kept2, ... : the first that toFd does not hold.
std::string FreeKeptName(int toFd, const std::string& name) {
    // The name is looked up, not reserved. The callers create it with calls that fail if it has
    // been taken in the meantime.
    for (int n = 1;; ++n) {
        std::string candidate = name + ".kept" + (n == 1 ? "" : std::to_string(n));
        if (EntryKind(toFd, candidate) == 0) {
            return candidate;
        }
    }
}

void CopyFile(int fromFd, const std::string& name, int toFd, const std::string& newName,
              const std::string& path) {
    // O_NONBLOCK keeps the open from hanging if the name has become a FIFO. The S_ISREG check on
    // the opened descriptor then refuses it.
    sim::Fd in(openat(fromFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!in || fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw OutputError("cannot carry " + path + " into the new run: " + Errno());
    }
    // O_EXCL means an existing file is never overwritten. The mask drops the file type and keeps
    // the permission bits, so 0100644 becomes 0644, which the umask may narrow further.
    sim::Fd out(openat(toFd, newName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       info.st_mode & 07777));
    if (!out) {
        throw OutputError("cannot carry " + path + " into the new run: " + Errno());
    }
    char buffer[65536];
    for (;;) {
        ssize_t got = read(in.Get(), buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw OutputError("cannot carry " + path + " into the new run: " + Errno());
        }
        if (got == 0) {
            break;
        }
        WriteAllTo(out.Get(), std::string(buffer, static_cast<size_t>(got)), path);
    }
}

// The same file (one inode) under name in both folders, or two symlinks with the same target.
bool SameEntry(int fromFd, int toFd, const std::string& name) {
    struct stat a {
    }, b{};
    // A name missing on either side counts as different, so the caller goes on to carry the entry.
    if (fstatat(fromFd, name.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstatat(toFd, name.c_str(), &b, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    // A symlink made again has an inode of its own, so two symlinks are compared by their target
    // text.
    if (S_ISLNK(a.st_mode) && S_ISLNK(b.st_mode)) {
        char x[4096], y[4096];
        ssize_t lx = readlinkat(fromFd, name.c_str(), x, sizeof(x));
        ssize_t ly = readlinkat(toFd, name.c_str(), y, sizeof(y));
        return lx >= 0 && lx == ly && std::memcmp(x, y, static_cast<size_t>(lx)) == 0;
    }
    // Inode numbers are unique only within one file system, so the device has to match too.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reports the owner of a symlink itself, not of its target. An entry that cannot be examined is
// given this process's own user, so one that has just vanished is not refused as somebody else's.
uint32_t OwnerOf(int dirFd, const std::string& name) {
    struct stat info {};
    return fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
               ? static_cast<uint32_t>(info.st_uid)
               : static_cast<uint32_t>(geteuid());
}

// Goes depth first and appends to found, with paths relative to the top folder. In ours a file is
// written "a/b" and a folder "a/b/", so the trailing slash tells the two apart.
void Walk(int fromFd, const std::string& prefix, const std::set<std::string>& ours,
          std::vector<ForeignEntry>& found) {
    for (const std::string& name : Names(fromFd)) {
        std::string path = prefix + name;
        // The marker and the manifest are skipped only at the top, where prefix is empty. A file
        // of the same name deeper down is treated like any other.
        if ((prefix.empty() && (name == TEMP_MARKER || name == RUN_MANIFEST)) || ours.count(path)) {
            continue;
        }
        char kind = EntryKind(fromFd, name);
        if (kind == 'd') {
            sim::Fd sub = OpenFolderAt(fromFd, name, path);
            // The folder is listed before its contents so that it can be made first on the other
            // side. If the size is still at + 1 after the descent, nothing foreign was found below
            // it. An empty folder that is not in ours stays listed.
            size_t at = found.size();
            found.push_back({path, kind, OwnerOf(fromFd, name)});
            Walk(sub.Get(), path + "/", ours, found);
            // A folder of the run's own that holds nothing foreign is not carried.
            if (found.size() == at + 1 && ours.count(path + "/")) {
                found.pop_back();
            }
        } else if (kind != 0) {
            found.push_back({path, kind, OwnerOf(fromFd, name)});
        }
    }
}

} // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this check, assigning an object to itself would close the descriptor it goes on to
    // hold.
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.Release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

// The caller takes over closing the descriptor, and the -1 left behind stops the destructor from
// closing it too.
int Fd::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

char EntryKind(int dirFd, const std::string& name) {
    struct stat info {};
    // Any failure of fstatat yields 0, not only a missing name. Code that creates something after
    // seeing 0 should still use a call that refuses an existing name.
    if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return 0;
    }
    return S_ISREG(info.st_mode)   ? 'f'
           : S_ISDIR(info.st_mode) ? 'd'
           : S_ISLNK(info.st_mode) ? 'l'
                                   : 'o';
}

// Looks at the entry afresh, so the text describes what is there now, which may differ from what
// an earlier EntryKind saw.
std::string KindText(int dirFd, const std::string& name) {
    struct stat info {};
    if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return "nothing";
    }
    if (S_ISREG(info.st_mode))
        return "a regular file";
    if (S_ISDIR(info.st_mode))
        return "a folder";
    if (S_ISLNK(info.st_mode))
        return "a symlink";
    if (S_ISFIFO(info.st_mode))
        return "a FIFO";
    if (S_ISSOCK(info.st_mode))
        return "a socket";
    return "a device";
}

Fd OpenFolderAt(int dirFd, const std::string& name, const std::string& what) {
    sim::Fd fd(openat(dirFd, name.c_str(), FOLDER_FLAGS));
    if (!fd) {
        throw OutputError("cannot open the folder " + what + ": " + Errno());
    }
    return fd;
}

Fd OpenFolder(const std::string& path) {
    // O_NOFOLLOW is left out here, unlike in FOLDER_FLAGS, so the last component of the path may
    // be a symlink as well as its parents.
    sim::Fd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        throw OutputError("cannot open the folder " + path + ": " + Errno());
    }
    return fd;
}

void WriteNewFileAt(int dirFd, const std::string& relative, const std::string& bytes) {
    size_t slash = relative.rfind('/');
    sim::Fd sub;
    int at = dirFd;
    if (slash != std::string::npos) {
        // Each folder on the way, opened without following a symlink.
        size_t begin = 0;
        // For "a/b/c.txt" the last slash is at 3. The loop opens a, then b, and stops with begin
        // at 4, leaving "c.txt" to be created in b.
        while (begin < slash) {
            size_t next = relative.find('/', begin);
            sim::Fd child =
                OpenFolderAt(at, relative.substr(begin, next - begin), relative.substr(0, next));
            // The child is already open when this assignment closes its parent, so at never names
            // a closed descriptor while it is in use.
            sub = std::move(child);
            at = sub.Get();
            begin = next + 1;
        }
    }
    std::string name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
    sim::Fd fd(
        openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) {
        throw OutputError("cannot write " + relative + ": " + Errno());
    }
    WriteAllTo(fd.Get(), bytes, relative);
}

// A missing, unreadable, irregular or oversized file gives the same "" as an empty one, so callers
// cannot tell these cases apart.
std::string ReadSmallFileAt(int dirFd, const std::string& name) {
    sim::Fd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (16 << 20)) {
        return "";
    }
    std::string text(static_cast<size_t>(info.st_size), '\0');
    ssize_t got = read(fd.Get(), text.data(), text.size());
    // The string was sized from fstat, so it is cut to what read delivered, or emptied if read
    // failed.
    text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return text;
}

void RemoveTreeAt(int dirFd, const std::string& name) {
    // EntryKind does not follow symlinks, so a link to a folder takes the other branch and only
    // the link itself is removed.
    if (EntryKind(dirFd, name) == 'd') {
        sim::Fd sub(openat(dirFd, name.c_str(), FOLDER_FLAGS));
        if (sub) {
            std::vector<std::string> names;
            // A folder that cannot be listed is treated as having no known children. The
            // AT_REMOVEDIR call below then succeeds only if it really is empty.
            try {
                names = Names(sub.Get());
            } catch (const OutputError&) {
            }
            // The markers go last: a removal cut short still shows whose folder it was.
            std::stable_partition(names.begin(), names.end(), [](const std::string& child) {
                return child != TEMP_MARKER && child != RUN_MANIFEST;
            });
            for (const std::string& child : names) {
                RemoveTreeAt(sub.Get(), child);
            }
        }
        unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    } else {
        unlinkat(dirFd, name.c_str(), 0);
    }
}

// parentFd is borrowed, not owned. It must stay open for the whole life of the object, because the
// destructor removes the entry through it.
TempEntry::TempEntry(int parentFd, const std::string& target, Kind kind,
                     const std::string& shownPath)
    : parentFd_(parentFd) {
    const char* what = kind == Kind::Folder ? "folder" : "file";
    for (int attempt = 1; !fd_; ++attempt) {
        name_ = TempPrefix(target) + UniqueSuffix();
        // made holds 0 for a new folder but a descriptor for a new file, so the folder needs an
        // open of its own before it can be locked.
        int made = kind == Kind::Folder
                       ? mkdirat(parentFd, name_.c_str(), 0700)
                       : openat(parentFd, name_.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (made >= 0) {
            fd_ = sim::Fd(kind == Kind::Folder ? openat(parentFd, name_.c_str(), FOLDER_FLAGS)
                                               : made);
        }
        // Locked before it is marked, so that a run clearing stale temporaries leaves it alone.
        // Such a run may clear an empty unlocked folder in the instant before the lock: then, as
        // after a name already taken, another name is tried.
        struct stat info {};
        // Another process that opened the new file first may hold its lock: that name is left.
        if (fd_ && (flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0 || fstat(fd_.Get(), &info) != 0 ||
                    info.st_nlink == 0)) {
            // Somebody else holds the lock on the entry just made, so its name is removed before
            // another is tried.
            if (errno == EWOULDBLOCK) {
                unlinkat(parentFd, name_.c_str(), kind == Kind::Folder ? AT_REMOVEDIR : 0);
            }
            fd_ = sim::Fd();
            // Turns a failed lock into an error the next check treats as worth another attempt.
            // EEXIST means the name was taken, and ENOENT also covers a folder removed between
            // mkdirat and openat.
            errno = ENOENT;
        }
        if (!fd_ && (errno != EEXIST && errno != ENOENT)) {
            throw OutputError("cannot create a temporary " + std::string(what) + " beside " +
                              shownPath + ": " + Errno());
        }
        if (!fd_ && attempt == 100) {
            throw OutputError("cannot create a temporary " + std::string(what) + " beside " +
                              shownPath + ": every name tried was taken");
        }
    }
    // The marker comes after the lock, so a folder that carries it unlocked belongs to a run that
    // has ended.
    if (kind == Kind::Folder) {
        WriteNewFileAt(fd_.Get(), TEMP_MARKER, "");
    }
}

// Works by name, so after a successful ExchangeFolders an uncommitted entry removes the earlier
// run, which now bears the temporary name. fd_ is closed only after this body, so its lock is held
// throughout the removal.
TempEntry::~TempEntry() {
    if (!committed_) {
        RemoveTreeAt(parentFd_, name_);
    }
}

void RemoveStaleTemporaries(int parentFd, const std::string& target) {
    std::string prefix = TempPrefix(target);
    std::vector<std::string> names;
    // Clearing is a best effort, and a parent that cannot be listed does not stop the run.
    try {
        names = Names(parentFd);
    } catch (const OutputError&) {
        return;
    }
    for (const std::string& name : names) {
        // For the target "out" the prefix has 13 characters, so only names of exactly 19 that
        // start with it are considered.
        if (name.size() != prefix.size() + SUFFIX_LENGTH ||
            name.compare(0, prefix.size(), prefix)) {
            continue;
        }
        char kind = EntryKind(parentFd, name);
        int flags = kind == 'd' ? FOLDER_FLAGS : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        if (kind != 'd' && kind != 'f') {
            continue;
        }
        sim::Fd fd(openat(parentFd, name.c_str(), flags));
        // The system drops a flock when the last descriptor for it closes, even if the process was
        // killed, so getting the lock shows that no writer is left. fd keeps it until the end of
        // this pass, so the removal happens under the lock.
        if (!fd || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            continue; // a living run's
        }
        struct stat info {};
        // The manifest is accepted too, because an earlier run moved aside by ExchangeFolders need
        // not hold the temporary marker. A file has nothing to identify it, so its age decides:
        // last written at 1000, it is stale from 1061 on.
        bool ours = kind == 'd' ? EntryKind(fd.Get(), TEMP_MARKER) == 'f' ||
                                      EntryKind(fd.Get(), RUN_MANIFEST) == 'f'
                                : fstat(fd.Get(), &info) == 0 &&
                                      info.st_mtime + STALE_FILE_SECONDS < std::time(nullptr);
        if (ours) {
            RemoveTreeAt(parentFd, name);
        } else if (kind == 'd') {
            // Killed between making the folder and marking it: empty, so only an empty one goes.
            unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
        }
    }
}

void ExchangeFolders(int parentFd, const std::string& tempName, const std::string& dirName) {
    if (renameat2(parentFd, tempName.c_str(), parentFd, dirName.c_str(), RENAME_EXCHANGE) == 0) {
        return;
    }
    // These three errors mean the exchange is not supported here, which the renames below can make
    // up for. Any other error is a real failure and is reported.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        throw OutputError("cannot put the new run in place of " + dirName + ": " + Errno());
    }
    // No exchange here: the earlier run goes aside under the temporary pattern, then the new one
    // takes its name, then the earlier one takes the temporary folder's name.
    std::string aside = TempPrefix(dirName) + UniqueSuffix();
    if (renameat(parentFd, dirName.c_str(), parentFd, aside.c_str()) != 0) {
        throw OutputError("cannot move the earlier run in " + dirName + " aside: " + Errno());
    }
    if (renameat(parentFd, tempName.c_str(), parentFd, dirName.c_str()) != 0) {
        // Putting the earlier run back may change errno, so the cause of the failure is kept for
        // the message.
        int error = errno;
        renameat(parentFd, aside.c_str(), parentFd, dirName.c_str());
        throw OutputError("cannot put the new run in place of " + dirName + ": " + Errno(error));
    }
    // Leaves the names as a true exchange would, so the caller can treat both ways alike. If this
    // rename fails, the earlier run keeps its aside name, which still fits the temporary pattern.
    renameat(parentFd, aside.c_str(), parentFd, tempName.c_str());
}

bool PlaceFolder(int parentFd, const std::string& tempName, const std::string& dirName) {
    if (renameat2(parentFd, tempName.c_str(), parentFd, dirName.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        throw OutputError("cannot create " + dirName + ": " + Errno());
    }
    // Here the look and the rename are separate steps, so the rename's own errors are checked for
    // a name that appeared in between.
    if (EntryKind(parentFd, dirName) != 0) {
        return false;
    }
    // Without RENAME_NOREPLACE a plain rename would replace an empty folder made meanwhile; that
    // is no loss.
    if (renameat(parentFd, tempName.c_str(), parentFd, dirName.c_str()) != 0) {
        // File systems differ in which of the two they report for a folder that is not empty.
        // Either one means the name is taken, which is an answer for the caller and not a failure.
        if (errno == EEXIST || errno == ENOTEMPTY) {
            return false;
        }
        throw OutputError("cannot create " + dirName + ": " + Errno());
    }
    return true;
}

void PlaceFile(int parentFd, const std::string& tempName, const std::string& target) {
    char kind = EntryKind(parentFd, target);
    // rename would silently replace a symlink or a FIFO, so the kind is checked just before it. A
    // regular file is replaced in one step, and readers see either the old file or the new one.
    if (kind != 0 && kind != 'f') {
        throw OutputError(target + " became " + KindText(parentFd, target) +
                          " while the run wrote; it is left alone");
    }
    if (renameat(parentFd, tempName.c_str(), parentFd, target.c_str()) != 0) {
        throw OutputError("cannot write " + target + ": " + Errno());
    }
}

// The pointer leads into the vector passed in, so it is valid only while that vector lives
// unchanged. Null means every entry belongs to this process's effective user.
const ForeignEntry* OthersEntry(const std::vector<ForeignEntry>& entries) {
    for (const ForeignEntry& entry : entries) {
        if (entry.uid != geteuid()) {
            return &entry;
        }
    }
    return nullptr;
}

std::string OthersEntryMessage(const ForeignEntry& entry) {
    return entry.path + " belongs to another user (uid " + std::to_string(entry.uid) +
           "), so a run does not carry it into its new folder; remove it or give another folder";
}

std::vector<ForeignEntry> ForeignEntries(int fromFd, const std::set<std::string>& ours) {
    std::vector<ForeignEntry> found;
    Walk(fromFd, "", ours, found);
    return found;
}

void CarryForeignEntries(int fromFd, int toFd, const std::set<std::string>& ours,
                         std::vector<std::string>& renamed) {
    // Walk lists a folder before its contents, including a folder of the run's own that holds
    // something foreign, so the parents of each entry already exist in toFd when its turn comes.
    for (const ForeignEntry& entry : ForeignEntries(fromFd, ours)) {
        if (entry.uid != geteuid()) {
            throw OutputError(OthersEntryMessage(entry));
        }
        size_t slash = entry.path.rfind('/');
        std::string folder = slash == std::string::npos ? "" : entry.path.substr(0, slash);
        std::string name = entry.path.substr(slash == std::string::npos ? 0 : slash + 1);
        // Both sides' folders, opened from the top for each entry: never through a symlink.
        sim::Fd fromSub, toSub;
        int from = fromFd, to = toFd;
        size_t begin = 0;
        // For the folder "a/b" begin goes 0, 2, 4 and the loop ends after b. The test for empty is
        // needed because begin <= size would also hold for an entry at the top.
        while (!folder.empty() && begin <= folder.size()) {
            size_t next = std::min(folder.find('/', begin), folder.size());
            std::string part = folder.substr(begin, next - begin);
            std::string where = folder.substr(0, next);
            fromSub = OpenFolderAt(from, part, where);
            toSub = OpenFolderAt(to, part, where);
            from = fromSub.Get();
            to = toSub.Get();
            begin = next + 1;
        }
        char existing = EntryKind(to, name);
        if (existing != 0 && existing == entry.kind && SameEntry(from, to, name)) {
            continue; // carried already (a link to the same file, the same symlink)
        }
        // Folders merge: one already there is used as it is, and its contents follow as entries of
        // their own. A new one gets default permissions, not those of the original.
        if (entry.kind == 'd' && (existing == 'd' || existing == 0)) {
            if (existing == 0 && mkdirat(to, name.c_str(), 0777) != 0) {
                throw OutputError("cannot carry the folder " + entry.path +
                                  " into the new run: " + Errno());
            }
            continue;
        }
        std::string newName = existing == 0 ? name : FreeKeptName(to, name);
        if (newName != name) {
            renamed.push_back(entry.path + " -> " + (folder.empty() ? "" : folder + "/") + newName);
        }
        if (entry.kind == 'd') {
            // A folder of the user's where the new run writes a file: its contents follow it
            // under the new name only if carried one by one; keep it simple and say so.
            throw OutputError(entry.path + " is a folder of yours where this run writes a file; "
                                           "move it out of the output folder");
        }
        if (entry.kind == 'f') {
            // A hard link shares the inode, so no data is copied and mode and times stay the same.
            // Until one of the folders is removed, writing to the file in place through either
            // name changes both.
            if (linkat(from, name.c_str(), to, newName.c_str(), 0) != 0) {
                // ENOENT means the file or its place is gone, which copying could not mend. Other
                // refusals, such as a file system without hard links, fall through to the copy.
                if (errno == ENOENT) {
                    throw OutputError("cannot carry " + entry.path +
                                      " into the new run: " + Errno());
                }
                CopyFile(from, name, to, newName, entry.path);
            }
        } else if (entry.kind == 'l') {
            std::string target(4096, '\0');
            ssize_t length = readlinkat(from, name.c_str(), target.data(), target.size());
            // readlinkat adds no terminating NUL, so the target is cut to the returned length. The
            // text is kept as it is, so a relative link resolves from its new place.
            if (length < 0 || symlinkat(target.substr(0, static_cast<size_t>(length)).c_str(), to,
                                        newName.c_str()) != 0) {
                throw OutputError("cannot carry the symlink " + entry.path +
                                  " into the new run: " + Errno());
            }
        } else {
            throw OutputError(entry.path + " is " + KindText(from, name) +
                              ", which a run cannot carry into its new folder; move it out");
        }
    }
}

} // namespace sim
