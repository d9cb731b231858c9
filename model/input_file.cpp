#include "model/input_file.h"

#include "model/one_line.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace model {

namespace {

// Owns one file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    // A copy would close the same descriptor number a second time, by when it may belong to
    // another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int Get() const { return fd_; }
    // Leaves -1 behind, so the destructor closes nothing and the caller must close the returned
    // descriptor.
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

std::string TypeText(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a plain file";
}

std::string ErrnoText(int error) {
    switch (error) {
    case ENOENT:
        return "does not exist";
    case EACCES:
    case EPERM:
        return "cannot be read: permission denied";
    // Opening with O_NOFOLLOW reports a final symlink as ELOOP, the same code as a real loop,
    // hence the two causes in one message.
    case ELOOP:
        return "cannot be read: a symlink loop, or a symlink that appeared while it was opened";
    case ENOTDIR:
        return "cannot be read: a part of the path is not a folder";
    case ENAMETOOLONG:
        return "cannot be read: the path is too long";
    default:
        return std::string("cannot be read: ") + std::strerror(error);
    }
}

// What the files one command reads take together, counted as they are read.
std::atomic<uint64_t> inputBytesRead{0};

InputError BudgetExceeded(const std::string& subject, uint64_t size) {
    return InputError(subject + " (" + std::to_string(size) +
                      " bytes) would take the files this "
                      "command reads past the " +
                      SizeText(WHOLE_RUN_INPUT_LIMIT) +
                      " they may hold together; give a board that names fewer or smaller files");
}

// Reads a descriptor opened without blocking: a regular file of at most limit.bytes, all of it.
std::vector<uint8_t> ReadRegular(int fd, const std::string& subject, const InputLimit& limit,
                                 FileIdentity* identity) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        throw InputError(subject + " " + ErrnoText(errno));
    }
    if (identity != nullptr) {
        *identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    }
    if (!S_ISREG(info.st_mode)) {
        throw InputError(subject + " is " + TypeText(info.st_mode) + ", not a regular file");
    }
    auto tooLarge = [&](uint64_t size) {
        return InputError(subject + " is " + std::to_string(size) + " bytes, more than the " +
                          SizeText(limit.bytes) + " limit for " + limit.what);
    };
    if (static_cast<uint64_t>(info.st_size) > limit.bytes) {
        throw tooLarge(static_cast<uint64_t>(info.st_size));
    }
    // The file may grow while it is read: never more than the limit and one byte is taken. The
    // end is probed into a small buffer, so that a file read whole carries no slack.
    if (!ChargeInputBudget(static_cast<uint64_t>(info.st_size))) {
        throw BudgetExceeded(subject, static_cast<uint64_t>(info.st_size));
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t have = 0;
    for (;;) {
        uint8_t probe[4096];
        bool full = have == bytes.size();
        uint8_t* into = full ? probe : bytes.data() + have;
        size_t room = full ? sizeof(probe) : bytes.size() - have;
        ssize_t got = read(fd, into, room);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw InputError(subject + " " + ErrnoText(errno));
        }
        if (got == 0) {
            break;
        }
        if (full) {
            // It grew: what came is appended, within the limit and the budget.
            if (bytes.size() + static_cast<size_t>(got) > limit.bytes) {
                throw tooLarge(bytes.size() + static_cast<size_t>(got));
            }
            if (!ChargeInputBudget(static_cast<uint64_t>(got))) {
                throw BudgetExceeded(subject, bytes.size() + static_cast<size_t>(got));
            }
            bytes.insert(bytes.end(), probe, probe + got);
        }
        have += static_cast<size_t>(got);
    }
    bytes.resize(have);
    bytes.shrink_to_fit();
    return bytes;
}

// O_NOCTTY keeps a terminal named as input from becoming the controlling terminal, and O_CLOEXEC
// keeps the descriptor out of executed programs.
constexpr int READ_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

} // namespace

bool ChargeInputBudget(uint64_t bytes) {
    uint64_t before = inputBytesRead.fetch_add(bytes);
    if (before + bytes > WHOLE_RUN_INPUT_LIMIT || before + bytes < before) {
        inputBytesRead.fetch_sub(bytes);
        return false;
    }
    return true;
}

void ResetInputBudget() {
    inputBytesRead = 0;
}

// Picks the largest unit that divides exactly, so nothing is rounded: 1572864 gives "1536 KiB",
// 1536 gives "1536 bytes" and 0 gives "0 bytes".
std::string SizeText(uint64_t bytes) {
    if (bytes != 0 && bytes % (1u << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    if (bytes != 0 && bytes % 1024 == 0) {
        return std::to_string(bytes >> 10) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

std::vector<uint8_t> ReadInputFile(const std::string& path, const InputLimit& limit,
                                   FileIdentity* identity) {
    // Non-blocking, so that opening a FIFO does not wait for a writer; fstat then refuses it.
    Descriptor fd(open(path.c_str(), READ_FLAGS));
    if (fd.Get() < 0) {
        throw InputError(path + " " + ErrnoText(errno));
    }
    return ReadRegular(fd.Get(), path, limit, identity);
}

InputFolder::InputFolder(const std::string& path, std::string role) : role_(std::move(role)) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        throw InputError("the folder " + path + " " + ErrnoText(errno));
    }
    root_ = resolved.get();
}

std::string InputFolder::ResolveInside(const std::string& relative) const {
    if (relative.find('\0') != std::string::npos) {
        throw InputError(OneLine(Quoted(relative)) +
                         " holds a NUL character, which no file name can");
    }
    if (relative.empty() || relative[0] == '/') {
        throw InputError(Quoted(relative) + " is not a path relative to " + role_);
    }
    std::string joined = root_ + "/" + relative;
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(joined.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        throw InputError(Quoted(relative) + " " + ErrnoText(errno));
    }
    std::string full = resolved.get();
    if (full == root_) {
        return "";
    }
    std::string prefix = root_ == "/" ? "/" : root_ + "/";
    if (full.compare(0, prefix.size(), prefix) != 0) {
        throw InputError(Quoted(relative) + " leads outside " + role_ + " " + root_ +
                         " (it resolves to " + full + ")");
    }
    return full.substr(prefix.size());
}

int InputFolder::OpenResolved(const std::string& relative, const std::string& inside,
                              int flags) const {
    Descriptor dir(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0) {
        throw InputError(role_ + " " + root_ + " " + ErrnoText(errno));
    }
    if (inside.empty()) {
        if (flags & O_DIRECTORY) {
            return dir.Release();
        }
        throw InputError(Quoted(relative) + " is a folder, not a regular file");
    }
    // The resolved path holds no symlink; any met now was planted after the check.
    size_t begin = 0;
    for (;;) {
        size_t slash = inside.find('/', begin);
        std::string part = inside.substr(begin, slash - begin);
        bool last = slash == std::string::npos;
        int partFlags = last ? flags | O_NOFOLLOW : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = openat(dir.Get(), part.c_str(), partFlags);
        if (next < 0) {
            throw InputError(Quoted(relative) + " " + ErrnoText(errno));
        }
        if (last) {
            return next;
        }
        dir.Reset(next);
        begin = slash + 1;
    }
}

std::vector<uint8_t> InputFolder::Read(const std::string& relative, const InputLimit& limit,
                                       FileIdentity* identity) const {
    std::string inside = ResolveInside(relative);
    Descriptor fd(OpenResolved(relative, inside, READ_FLAGS));
    return ReadRegular(fd.Get(), Quoted(relative), limit, identity);
}

std::vector<std::string> InputFolder::Names(const std::string& relative) const {
    // The empty path must bypass ResolveInside, which refuses it.
    std::string inside = relative.empty() || relative == "." ? "" : ResolveInside(relative);
    Descriptor fd(OpenResolved(relative, inside, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::optional<std::vector<std::string>> names = FolderNames(fd.Get());
    if (!names) {
        throw InputError(Quoted(relative) + " " + ErrnoText(errno));
    }
    return *names;
}

std::optional<std::vector<std::string>> FolderNames(int dirFd) {
    // closedir also closes the descriptor given to fdopendir, so a duplicate is handed over and
    // dirFd stays open for its owner.
    int copy = dup(dirFd);
    DIR* dir = copy < 0 ? nullptr : fdopendir(copy);
    if (dir == nullptr) {
        // Saved because close may overwrite the errno the caller reads.
        int error = errno;
        if (copy >= 0) {
            close(copy);
        }
        errno = error;
        return std::nullopt;
    }
    rewinddir(dir); // the copy shares its position with dirFd
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    // readdir promises no order; sorting makes the result the same on every file system.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace model
