#include "sim/output_targets.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

#include "sim/output_files.h"

namespace sim {

namespace {

namespace fs = std::filesystem;

// Each time a run finds that the DIR it locked was exchanged by another run meanwhile it locks
// the DIR now in place; this many times at most.
constexpr int LOCK_ATTEMPTS = 1000;
// How long a run waits for the lock on a DIR: 20 s, or ACPIPUB_LOCK_WAIT_SECONDS. A run holds it
// only while it carries files and exchanges folders, well under a second; anyone who can open
// DIR can take the lock too, so the wait ends in an error rather than lasting as long as
// someone else wants it to (README.md).
int LockWaitSeconds() {
    const char* set = std::getenv("ACPIPUB_LOCK_WAIT_SECONDS");
    int seconds = set != nullptr ? std::atoi(set) : 0;
    return seconds > 0 && seconds <= 3600 ? seconds : 20;
}

// flock without waiting, tried every 20 ms for LockWaitSeconds(). Throws OutputError.
void LockWithin(int fd, int operation, const std::string& dir) {
    const int LOCK_WAIT_SECONDS = LockWaitSeconds();
    for (int tries = LOCK_WAIT_SECONDS * 50;; --tries) {
        if (flock(fd, operation | LOCK_NB) == 0) {
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            throw OutputError("cannot lock " + dir + ": " + std::strerror(errno));
        }
        if (tries == 0) {
            throw OutputError(dir + " stayed locked for " + std::to_string(LOCK_WAIT_SECONDS) +
                              " s by another process (another run into it, or anyone holding "
                              "a lock on it); try again, or give another folder");
        }
        usleep(20000);
    }
}

// Whether name below parentFd is (still) the folder open as fd.
bool SameFolder(int fd, int parentFd, const std::string& name) {
    struct stat open {
    }, named{};
    return fstat(fd, &open) == 0 &&
           fstatat(parentFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// The folder DIR holds now, locked (LOCK_SH to read it, LOCK_EX to replace it), or no folder
// when nothing has the name. A run holds its DIR locked until it is done with it, so waiting for
// the lock waits until a run that exchanged DIR out has removed it; the DIR then in place is
// locked next. Throws OutputError.
Fd LockedFolder(int parentFd, const std::string& name, const std::string& dir, int operation) {
    for (int attempt = 1; attempt <= LOCK_ATTEMPTS; ++attempt) {
        if (EntryKind(parentFd, name) == 0) {
            return Fd();
        }
        Fd folder = OpenFolderAt(parentFd, name, dir);
        LockWithin(folder.Get(), operation, dir);
        if (SameFolder(folder.Get(), parentFd, name)) {
            return folder;
        }
    }
    throw OutputError(dir + " was replaced by other runs " + std::to_string(LOCK_ATTEMPTS) +
                      " times while this run waited for it");
}

// The absolute path, "." and ".." folded and a trailing slash dropped ("new/" is "new").
fs::path Normalized(const std::string& path) {
    fs::path p = fs::absolute(fs::path(path)).lexically_normal();
    if (!p.has_filename() && p != p.root_path()) {
        p = p.parent_path();
    }
    return p;
}

// The path with its existing part resolved (symlinks included), for comparing locations.
fs::path Located(const fs::path& path) {
    std::error_code error;
    fs::path located = fs::weakly_canonical(path, error);
    return error ? path : located;
}

// The path of inner relative to outer when it lies below it, or "".
std::string Below(const fs::path& inner, const fs::path& outer) {
    for (const auto& [a, b] :
         {std::pair{inner, outer}, std::pair{Located(inner), Located(outer)}}) {
        std::string in = a.string(), out = b.string() + "/";
        if (in.size() > out.size() && in.compare(0, out.size(), out) == 0) {
            return in.substr(out.size());
        }
    }
    return "";
}

Fd OpenTargetFolder(const std::string& subject, const std::string& folder) {
    try {
        return OpenFolder(folder);
    } catch (const OutputError&) {
        throw OutputError(subject + ": its folder " + folder + " does not exist");
    }
}

// The paths in an output folder that runs wrote (what the next run replaces), or nullopt when
// the folder is neither empty nor an earlier run's. The folders records/ and tables/ are always
// the run's. A folder without a manifest, from an earlier version, is a run's when it holds
// result.json and tables.json; its run's files are then those of the names runs write.
std::optional<std::set<std::string>> RunEntries(int dirFd) {
    std::set<std::string> ours = {std::string(RECORDS_FOLDER) + "/",
                                  std::string(TABLES_FOLDER) + "/"};
    if (EntryKind(dirFd, RUN_MANIFEST) == 'f') {
        std::istringstream lines(ReadSmallFileAt(dirFd, RUN_MANIFEST));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                ours.insert(line);
            }
        }
        return ours;
    }
    std::vector<ForeignEntry> entries = ForeignEntries(dirFd, ours);
    if (entries.empty()) {
        return ours;
    }
    if (EntryKind(dirFd, "result.json") != 'f' || EntryKind(dirFd, "tables.json") != 'f') {
        return std::nullopt;
    }
    for (const ForeignEntry& entry : entries) {
        if (entry.kind == 'f' && IsRunOutputName(entry.path)) {
            ours.insert(entry.path);
        }
    }
    return ours;
}

std::string NotARunMessage(const std::string& dir, int dirFd) {
    std::vector<ForeignEntry> entries = ForeignEntries(dirFd, {});
    std::string example = entries.empty() ? "" : " (" + entries.front().path + ")";
    return dir + " holds files that an acpipub run did not write" + example +
           "; give an empty or new folder, or an earlier run's";
}

// What the run will replace in the DIR now in place: what earlier runs wrote. A file of the
// user's where a target inside DIR goes (--html DIR/notes.txt) is not among it: it is kept.
std::set<std::string> ReplacedIn(const std::string& dir, int dirFd) {
    std::optional<std::set<std::string>> ours = RunEntries(dirFd);
    if (!ours) {
        throw OutputError(NotARunMessage(dir, dirFd) + "; it changed while this run wrote");
    }
    return *ours;
}

// A target is writable when a temporary entry of the kind the run will write can be made beside
// it (and is removed again at once). Throws OutputError naming the whole path.
void Probe(int parentFd, const std::string& name, TempEntry::Kind kind, const std::string& path,
           const std::string& subject) {
    try {
        TempEntry probe(parentFd, name, kind, path);
    } catch (const OutputError& e) {
        throw OutputError(subject + " cannot be written: " + e.what());
    }
}

bool IsInput(const struct stat& info, const std::vector<model::FileIdentity>& inputs) {
    model::FileIdentity identity{static_cast<uint64_t>(info.st_dev),
                                 static_cast<uint64_t>(info.st_ino)};
    return std::find(inputs.begin(), inputs.end(), identity) != inputs.end();
}

mode_t Umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

OutputTargets::OutputTargets(const std::optional<std::string>& outDir,
                             const std::vector<FileTarget>& files,
                             const std::vector<model::FileIdentity>& inputs)
    : outDir_(outDir) {
    fs::path dirPath;
    if (outDir_) {
        const std::string& dir = *outDir_;
        if (dir.empty()) {
            throw OutputError("--out needs a folder");
        }
        dirPath = Normalized(dir);
        if (!dirPath.has_filename() || dirPath.filename() == "..") {
            throw OutputError("--out " + dir + ": give a folder inside an existing one");
        }
        dirParent_ = dirPath.parent_path().string();
        dirName_ = dirPath.filename().string();
        Fd parent = OpenTargetFolder("--out " + dir, dirParent_);
        char kind = EntryKind(parent.Get(), dirName_);
        if (kind == 'l') {
            throw OutputError("--out " + dir + " is a symlink; give the folder itself");
        }
        if (kind != 0 && kind != 'd') {
            throw OutputError("--out " + dir + " exists and is " +
                              KindText(parent.Get(), dirName_) + ", not a folder");
        }
        // (Read under a shared lock: no run removes it meanwhile. Gone since, it is new.)
        Fd existing;
        if (kind == 'd' && (existing = LockedFolder(parent.Get(), dirName_, dir, LOCK_SH))) {
            struct stat info {};
            if (fstat(existing.Get(), &info) == 0 && info.st_uid != geteuid()) {
                throw OutputError("--out " + dir + " belongs to another user (uid " +
                                  std::to_string(info.st_uid) +
                                  "); a run replaces only a folder of your own");
            }
            std::optional<std::set<std::string>> ours = RunEntries(existing.Get());
            if (!ours) {
                throw OutputError(NotARunMessage(dir, existing.Get()));
            }
            std::vector<ForeignEntry> foreign = ForeignEntries(existing.Get(), *ours);
            if (const ForeignEntry* others = OthersEntry(foreign)) {
                throw OutputError(dir + "/" + OthersEntryMessage(*others));
            }
            for (const ForeignEntry& entry : foreign) {
                if (entry.kind == 'o') {
                    throw OutputError(dir + "/" + entry.path +
                                      " is neither a file, a folder nor a "
                                      "symlink, so a run cannot carry it over; move it out of " +
                                      dir);
                }
            }
        }
        Probe(parent.Get(), dirName_, TempEntry::Kind::Folder, dirPath.string(), "--out " + dir);
    }
    for (const FileTarget& target : files) {
        std::string subject = target.option + " " + target.path;
        if (target.path.empty()) {
            throw OutputError(target.option + " needs a file name");
        }
        if (target.path == STANDARD_OUTPUT) {
            for (const File& other : files_) {
                if (other.toStandardOutput) {
                    throw OutputError(other.option + " and " + target.option +
                                      " both name standard output (-); give one of them a file");
                }
            }
            files_.push_back({target.option, target.path, "", "", std::nullopt, true});
            continue;
        }
        fs::path path = fs::absolute(fs::path(target.path)).lexically_normal();
        if (!path.has_filename()) {
            throw OutputError(subject + " names a folder, not a file");
        }
        File file{target.option, target.path, "", "", std::nullopt};
        std::string inside = outDir_ ? Below(path, dirPath) : "";
        if (!inside.empty()) {
            if (IsRunOutputName(inside) || inside == RUN_MANIFEST || inside == TEMP_MARKER ||
                inside == RECORDS_FOLDER || inside == TABLES_FOLDER) {
                throw OutputError(subject + " is a file the run itself writes into --out " +
                                  *outDir_);
            }
            // What DIR holds there now is carried into the new DIR as NAME.kept, unless an
            // earlier run wrote it; an input of this run there is refused as anywhere else.
            struct stat info {};
            if (stat(path.c_str(), &info) == 0 && IsInput(info, inputs)) {
                throw OutputError(subject + " is an input of this run; it is never written over");
            }
            file.inDir = inside;
        } else {
            file.parent = path.parent_path().string();
            file.name = path.filename().string();
            Fd parent = OpenTargetFolder(subject, file.parent);
            char kind = EntryKind(parent.Get(), file.name);
            if (kind == 'l') {
                throw OutputError(subject + " is a symlink; it is neither followed nor replaced");
            }
            if (kind != 0 && kind != 'f') {
                throw OutputError(subject + " is " + KindText(parent.Get(), file.name) +
                                  "; only a regular file is replaced");
            }
            struct stat info {};
            if (kind == 'f' && fstatat(parent.Get(), file.name.c_str(), &info, 0) == 0 &&
                IsInput(info, inputs)) {
                throw OutputError(subject + " is an input of this run; it is never written over");
            }
            Probe(parent.Get(), file.name, TempEntry::Kind::File, path.string(), subject);
        }
        for (const File& other : files_) {
            bool same = file.inDir ? other.inDir == file.inDir
                                   : !other.inDir && Located(fs::path(other.parent) / other.name) ==
                                                         Located(path);
            if (same) {
                throw OutputError(other.option + " and " + file.option + " name the same file");
            }
        }
        files_.push_back(file);
    }
}

void OutputTargets::Write(const std::vector<OutputFile>& dirFiles,
                          const std::vector<std::string>& contents) {
    if (contents.size() != files_.size()) {
        throw std::logic_error("OutputTargets::Write: one content for each file named, in order");
    }
    renamed_.clear();
    // Everything is written under temporary names first; a failure removes it all again.
    struct Staged {
        Fd parent;
        std::unique_ptr<TempEntry> temp;
        const File* file;
    };
    std::vector<Staged> staged;
    for (size_t i = 0; i < files_.size(); ++i) {
        const File& file = files_[i];
        if (file.inDir || file.toStandardOutput) {
            continue;
        }
        Staged s{OpenTargetFolder(file.option + " " + file.path, file.parent), nullptr, &file};
        RemoveStaleTemporaries(s.parent.Get(), file.name);
        s.temp = std::make_unique<TempEntry>(s.parent.Get(), file.name, TempEntry::Kind::File,
                                             (fs::path(file.parent) / file.name).string());
        WriteAllTo(s.temp->Fd(), contents[i], file.path);
        staged.push_back(std::move(s));
    }
    Fd dirParent;
    std::unique_ptr<TempEntry> dirTemp;
    std::set<std::string> written;
    if (outDir_) {
        dirParent = OpenTargetFolder("--out " + *outDir_, dirParent_);
        RemoveStaleTemporaries(dirParent.Get(), dirName_);
        dirTemp = std::make_unique<TempEntry>(dirParent.Get(), dirName_, TempEntry::Kind::Folder,
                                              (fs::path(dirParent_) / dirName_).string());
        int temp = dirTemp->Fd();
        MakeFoldersAt(temp, RECORDS_FOLDER);
        MakeFoldersAt(temp, TABLES_FOLDER);
        for (const OutputFile& file : dirFiles) {
            WriteNewFileAt(temp, file.path, file.bytes);
            written.insert(file.path);
        }
        for (size_t i = 0; i < files_.size(); ++i) {
            if (const std::optional<std::string>& inside = files_[i].inDir) {
                size_t slash = inside->rfind('/');
                if (slash != std::string::npos) {
                    MakeFoldersAt(temp, inside->substr(0, slash));
                }
                WriteNewFileAt(temp, *inside, contents[i]);
                written.insert(*inside);
            }
        }
        std::string manifest;
        for (const std::string& path : written) {
            manifest += path + "\n";
        }
        WriteNewFileAt(temp, RUN_MANIFEST, manifest);
        fchmod(temp, 0777 & ~Umask());
    }

    // Into place: the single files first, then DIR in one step.
    bool filesPlaced = false;
    auto placeFiles = [&] {
        for (Staged& s : staged) {
            PlaceFile(s.parent.Get(), s.temp->Name(), s.file->name);
            s.temp->Committed();
        }
        filesPlaced = true;
    };
    if (!outDir_) {
        placeFiles();
        WriteStandardOutput(contents);
        return;
    }
    // DIR's place is taken one run at a time: a run first locks the DIR in place, which its
    // writer holds locked until done, so no run carries from a folder, exchanges it out or
    // removes it while another still writes into it. Holding that lock it carries the user's
    // files, renames the single files into place and exchanges DIR.
    int parent = dirParent.Get();
    Fd earlier = LockedFolder(parent, dirName_, *outDir_, LOCK_EX);
    while (!earlier) {
        unlinkat(dirTemp->Fd(), TEMP_MARKER, 0);
        if (!filesPlaced) {
            placeFiles();
        }
        if (PlaceFolder(parent, dirTemp->Name(), dirName_)) {
            dirTemp->Committed();
            WriteStandardOutput(contents);
            return;
        }
        WriteNewFileAt(dirTemp->Fd(), TEMP_MARKER, ""); // another run made DIR meanwhile
        earlier = LockedFolder(parent, dirName_, *outDir_, LOCK_EX);
    }
    CarryForeignEntries(earlier.Get(), dirTemp->Fd(), ReplacedIn(*outDir_, earlier.Get()),
                        renamed_);
    unlinkat(dirTemp->Fd(), TEMP_MARKER, 0);
    if (!filesPlaced) {
        placeFiles();
    }
    ExchangeFolders(parent, dirTemp->Name(), dirName_);
    dirTemp->Committed();
    // The earlier DIR, still locked, is now under the temporary name; everything of the user's
    // in it is carried already. Had something other than a run taken DIR's place since it was
    // locked, that is put back and nothing is replaced.
    if (!SameFolder(earlier.Get(), parent, dirTemp->Name())) {
        Fd other(openat(parent, dirTemp->Name().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        std::optional<std::set<std::string>> ours;
        if (other) {
            ours = RunEntries(other.Get());
        }
        if (!ours) {
            ExchangeFolders(parent, dirTemp->Name(), dirName_);
            dirTemp->Committed(false);
            throw OutputError(*outDir_ + " was replaced by something else while this run wrote");
        }
        // Another run's put there without taking the lock: what of the user's it holds comes
        // along as far as it can.
        try {
            CarryForeignEntries(other.Get(), dirTemp->Fd(), *ours, renamed_);
        } catch (const OutputError&) {
        }
    }
    RemoveTreeAt(parent, dirTemp->Name());
    WriteStandardOutput(contents);
}

void OutputTargets::WriteStandardOutput(const std::vector<std::string>& contents) const {
    for (size_t i = 0; i < files_.size(); ++i) {
        if (files_[i].toStandardOutput) {
            std::fwrite(contents[i].data(), 1, contents[i].size(), stdout);
            std::fflush(stdout);
        }
    }
}

bool OutputTargets::HasStandardOutput() const {
    return std::any_of(files_.begin(), files_.end(),
                       [](const File& file) { return file.toStandardOutput; });
}

void WriteOutputFile(const std::string& option, const std::string& path,
                     const std::string& contents, const std::vector<model::FileIdentity>& inputs) {
    OutputTargets targets(std::nullopt, {{option, path}}, inputs);
    targets.Write({}, {contents});
}

} // namespace sim
