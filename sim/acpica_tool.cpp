#include "sim/acpica_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "sim/output_files.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

// The child's exit statuses that say it never became the tool.
constexpr int EXIT_NOT_STARTED = 126; // its folder, or acpipub gone before it started
constexpr int EXIT_NOT_FOUND = 127;   // execvp failed

// The tool's process group, ended whatever way acpipub leaves (an exception included); the
// kernel ends the tool too when acpipub itself is killed (PR_SET_PDEATHSIG).
class ChildGroup {
public:
    explicit ChildGroup(pid_t pid) : pid_(pid) {}
    ChildGroup(const ChildGroup&) = delete;
    ChildGroup& operator=(const ChildGroup&) = delete;
    ~ChildGroup() {
        if (waited_) {
            return;
        }
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        kill(-pid_, SIGKILL); // anything it left running in its group
        return status;
    }

private:
    pid_t pid_;
    bool waited_ = false;
};

} // namespace

TemporaryFolder::TemporaryFolder(const std::string& purpose) {
    std::string pattern = (fs::temp_directory_path() / ("acpipub-" + purpose + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder in " +
                                 fs::temp_directory_path().string() + " for " + purpose);
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ToolBounds ToolBoundsFrom(const char* secondsVariable) {
    ToolBounds bounds;
    const char* set = std::getenv(secondsVariable);
    int seconds = set != nullptr ? std::atoi(set) : 0;
    if (seconds > 0 && seconds <= 3600) {
        bounds.seconds = seconds;
    }
    return bounds;
}

ToolRun RunAcpicaTool(const std::vector<std::string>& arguments, const fs::path& folder,
                      const ToolBounds& bounds, const std::vector<int>& keptOpen) {
    const std::string& program = arguments.at(0);
    // Made before the fork: the child only calls what is safe between fork and exec.
    std::vector<char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot start " + program + ": no pipe");
    }
    Fd reading(pipeFds[0]), writing(pipeFds[1]); // acpipub reads what the tool writes
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("cannot start " + program + ": fork failed");
    }
    if (child == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(EXIT_NOT_STARTED);
        }
        dup2(writing.Get(), STDOUT_FILENO);
        dup2(writing.Get(), STDERR_FILENO);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, STDIN_FILENO); // a tool that asks for input gets none
        }
        for (int fd : keptOpen) {
            fcntl(fd, F_SETFD, 0); // kept open across exec
            lseek(fd, 0, SEEK_SET);
        }
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            _exit(EXIT_NOT_STARTED);
        }
        execvp(argv[0], argv.data());
        _exit(EXIT_NOT_FOUND);
    }
    setpgid(child, child); // also here, so that the group exists before either goes on
    ChildGroup group(child);
    writing = Fd(); // the read then ends when the tool and all it started have closed theirs
    ToolRun run;
    char chunk[65536];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(bounds.seconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        pollfd wait{reading.Get(), POLLIN, 0};
        int ready = left > 0 ? poll(&wait, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            run.end = ToolRun::End::TimedOut;
            return run; // the group's end stops the tool
        }
        ssize_t n = read(reading.Get(), chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        if (run.output.size() + static_cast<size_t>(n) > bounds.outputBytes) {
            run.end = ToolRun::End::Flooded;
            return run;
        }
        run.output.append(chunk, static_cast<size_t>(n));
    }
    int status = group.Wait();
    if (WIFSIGNALED(status)) {
        run.end = ToolRun::End::Signalled;
        return run;
    }
    run.exitStatus = WEXITSTATUS(status);
    if (run.exitStatus == EXIT_NOT_FOUND) {
        throw std::runtime_error(program + " (ACPICA) cannot be run; install the acpica-tools "
                                           "package or run scripts/setup");
    }
    if (run.exitStatus == EXIT_NOT_STARTED) {
        throw std::runtime_error("cannot start " + program + " in " + folder.string());
    }
    return run;
}

} // namespace sim
