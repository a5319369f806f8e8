// The private X server and child processes.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Runs the processes a test depends on: an Xvfb server that reports its display number through a
// pipe, and programs whose standard error goes to a temporary file. Both are started by fork and
// exec with argument arrays from CStrings, and both are reaped with waitpid. Once one is reaped,
// pid_ (server) or status_ (child) records it, so that its process id is not signalled again. The
// free functions read process details from /proc or the kernel and choose the directories for
// artefacts and temporary files from the environment.
extern char** environ;

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

// How many display numbers from PROJECT1_TEST_FIRST_DISPLAY up a server may take.
constexpr int kDisplayRange = 256;

// The pointers lead into the given strings, so these must outlive the result and stay unchanged.
// The closing null marks the end of the list for the exec calls.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// An exit with 3 gives 3; a death by SIGKILL (9) gives 137.
int ExitStatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

// The first display number to try from the environment, or -1 for -displayfd's own choice.
int FirstDisplayNumber() {
    const char* configured = std::getenv("PROJECT1_TEST_FIRST_DISPLAY");
    if (configured == nullptr || *configured == '\0') return -1;
    char* end = nullptr;
    const long number = std::strtol(configured, &end, 10);
    // strtol leaves end at the first character it did not use, so "99" gives 99 while "99x" and
    // "abc" give -1.
    return *end == '\0' && number >= 0 && number < 65000 ? static_cast<int>(number) : -1;
}

}  // namespace

// ---- XvfbServer ----

XvfbServer::XvfbServer(std::vector<std::string> extraArguments, std::string screen) {
    const int first = FirstDisplayNumber();
    if (first < 0) {
        Launch(extraArguments, screen, -1);
        return;
    }
    // A number another server holds makes Xvfb end at once: try the next.
    for (int number = first; number < first + kDisplayRange; ++number)
        if (Launch(extraArguments, screen, number)) return;
}

// The parent learns the outcome from the pipe alone: a number means the server is up, end of file
// or the deadline with nothing read means it is not.
bool XvfbServer::Launch(const std::vector<std::string>& extraArguments, const std::string& screen, int number) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // A failed fork needs no branch of its own: once the write end is closed below, the read meets
    // end of file, Stop returns at once and the result is false.
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        std::vector<std::string> argv = {"Xvfb"};
        if (number >= 0) argv.push_back(":" + std::to_string(number));
        // The write end stays open across exec, as pipe sets no close-on-exec flag, so its number
        // can be handed to Xvfb as text.
        argv.insert(argv.end(), {"-displayfd", std::to_string(fds[1]), "-noreset", "-nolisten", "tcp", "-screen", "0",
                                 screen});
        argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
        auto cargv = CStrings(argv);
        execvp("Xvfb", cargv.data());
        // _exit leaves out the exit handlers and stdio buffers the child copied from the test
        // process.
        _exit(127);
    }
    // While the parent held this end, the pipe would give no end of file when Xvfb ends, and the
    // wait would run to the deadline.
    close(fds[1]);
    // Xvfb writes the display number once it accepts connections; the pipe closes unwritten
    // when it ends first.
    std::string written;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + kTimeout;
    while (Clock::now() < deadline) {
        // Clamped at zero below, because a negative timeout makes poll wait without limit.
        const int left = static_cast<int>(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count());
        if (poll(&p, 1, left > 0 ? left : 0) <= 0) break;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        written.append(buffer, static_cast<size_t>(n));
        // The number may arrive in pieces; the newline shows that it is whole.
        if (written.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!written.empty() && (written.back() == '\n' || written.back() == ' ')) written.pop_back();
    if (written.empty()) {
        // Reaps the failed server before the constructor's next attempt overwrites pid_.
        Stop();
        return false;
    }
    display_ = ":" + written;
    return true;
}

XvfbServer::~XvfbServer() { Stop(); }

// Asks with SIGTERM first and turns to SIGKILL after kTimeout. A waitpid error ends the loop too,
// since only 0 means still running.
void XvfbServer::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + kTimeout;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(Milliseconds(10));
    }
    // Makes a later Stop, such as the destructor's, do nothing.
    pid_ = -1;
}

// With A=1 inherited, {A, 2} drops A=1 and appends A=2, while {A, ""} drops it and appends
// nothing. Whole names are compared, so PATH leaves PATHEXT alone.
std::vector<std::string> MergedEnvironment(const Environment& environment) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& [key, value] : environment) overridden = overridden || key == name;
        if (!overridden) env.push_back(entry);
    }
    for (const auto& [key, value] : environment)
        if (!value.empty()) env.push_back(key + "=" + value);
    return env;
}

// ---- ChildProcess ----

ChildProcess::ChildProcess(std::vector<std::string> argv, Environment environment) {
    std::string path = TemporaryPattern("project1-stderr");
    const int stderrFd = mkstemp(path.data());
    stderrPath_ = path;
    std::vector<std::string> env = MergedEnvironment(environment);
    pid_ = fork();
    if (pid_ == 0) {
        // The child leads a group numbered like its pid, which the destructor's kill(-pid_) relies
        // on.
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(stderrFd, STDERR_FILENO);
        auto cargv = CStrings(argv);
        auto cenv = CStrings(env);
        // execve returns only on failure and does not search PATH, so a name without a slash gets
        // a second try through execvpe.
        execve(cargv[0], cargv.data(), cenv.data());
        if (std::strchr(cargv[0], '/') == nullptr) execvpe(cargv[0], cargv.data(), cenv.data());
        // Standard error is already the temporary file, so Stderr() shows this message.
        std::fprintf(stderr, "cannot run %s: %s\n", cargv[0], std::strerror(errno));
        _exit(127);
    }
    if (stderrFd >= 0) close(stderrFd);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        kill(-pid_, SIGKILL);
        // Reaches a child that has not yet run setpgid and so has no group of its own to kill.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (!stderrPath_.empty()) unlink(stderrPath_.c_str());
}

std::optional<int> ChildProcess::WaitExit(Milliseconds timeout) {
    // A process can be reaped only once, so later calls answer from the stored status.
    if (status_) return status_;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = ExitStatusOf(status);
            return status_;
        }
        // The deadline is checked after waitpid, so a zero timeout, as in Running, still looks
        // once.
        if (r < 0 || Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(Milliseconds(2));
    }
}

bool ChildProcess::Running() { return !WaitExit(Milliseconds(0)).has_value(); }

std::string ChildProcess::Stderr() const {
    std::ifstream in(stderrPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ChildProcess::Signal(int signal) {
    // After reaping, the system may give the pid to another process.
    if (pid_ > 0 && !status_) kill(pid_, signal);
}

char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The last parenthesis is sought because the name may hold some itself. In "42 (my prog) S 1"
    // it is at index 11 and the state at 13.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

long MinorFaults(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // NOTE: the command name in parentheses may hold spaces; the fields are counted after it, from
    // the state (field 3) to minflt (field 10).
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Drops the seven fields 3 to 9, leaving field 10 next.
    for (int number = 3; number < 10 && fields >> field; ++number) {
    }
    long faults = -1;
    return fields >> faults ? faults : -1;
}

pid_t ProcessGroupOf(pid_t pid) { return getpgid(pid); }

// Signal 0 delivers nothing and only checks; EPERM means a process exists but may not be
// signalled.
bool ProcessGroupExists(pid_t group) { return kill(-group, 0) == 0 || errno == EPERM; }

std::string ArtefactDirectory() {
    const char* configured = std::getenv("PROJECT1_TEST_ARTEFACTS");
    std::string directory = configured && *configured ? configured : "test-artefacts";
    // The result is ignored, as the directory may already exist. Only the last component of the
    // path is created.
    mkdir(directory.c_str(), 0755);
    return directory;
}

std::string TemporaryPattern(const std::string& stem) {
    const char* configured = std::getenv("TMPDIR");
    const std::string directory = configured != nullptr && *configured != '\0' ? configured : "/tmp";
    return directory + "/" + stem + "-XXXXXX";
}

TemporaryDirectory::TemporaryDirectory(const std::string& stem) {
    std::string pattern = TemporaryPattern(stem);
    // mkdtemp writes the chosen name into pattern, so it is copied only after success.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // With an error code given, remove_all reports a file system error there instead of throwing
    // out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace harness
