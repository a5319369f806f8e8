// The private X server and the programs a test runs as child processes, and the one timeout a
// step that should take a moment is given.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace harness {

using Milliseconds = std::chrono::milliseconds;

// How long a step that should take a moment (a window appearing, a frame settling, a process
// ending) may take before a test gives up on it.
inline constexpr Milliseconds kTimeout{15000};

// Waits until condition holds, looking again every few milliseconds, up to the timeout; for
// states that raise no event the test could wait on.
template <class Condition>
bool WaitUntil(Condition condition, Milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(Milliseconds(5));
    }
    return true;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// A private Xvfb on a display number of its own, started with -noreset and -displayfd and
// stopped by its process id.
// NOTE: with PROJECT1_TEST_FIRST_DISPLAY=N in the environment the server is started on :N, or on
// the next number up that no other server holds (up to N + 255), instead of on the first free
// number -displayfd would choose, so that the tests' displays stay in a range of their own.
class XvfbServer {
public:
    explicit XvfbServer(std::vector<std::string> extraArguments = {}, std::string screen = "1280x1024x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }
    // Ends the server and waits for it.
    void Stop();

private:
    // Starts Xvfb, on the display number given or on -displayfd's choice when it is negative,
    // and waits until it accepts connections; false when it ended first.
    bool Launch(const std::vector<std::string>& extraArguments, const std::string& screen, int number);

    pid_t pid_ = -1;
    std::string display_;
};

// The current environment, plus or overridden by environment ("NAME", "value"; an empty value
// removes the variable), as "NAME=value" entries for execve.
std::vector<std::string> MergedEnvironment(const Environment& environment);

// A program run as a child process in a process group of its own, its standard error kept in a
// file.
class ChildProcess {
public:
    // Runs argv with the current environment, plus or overridden by environment ("NAME", "value";
    // an empty value removes the variable).
    ChildProcess(std::vector<std::string> argv, Environment environment);
    ~ChildProcess();  // kills the process if it is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status (128 + signal when killed by one), or nothing if it is still running when
    // the timeout ends.
    std::optional<int> WaitExit(Milliseconds timeout);
    bool Running();
    // Everything the process wrote on standard error so far.
    std::string Stderr() const;
    // Sends a signal; the process is still waited for by WaitExit.
    void Signal(int signal);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string stderrPath_;
};

// The scheduler state of a process ('R', 'S', 'T' for stopped, ...), or 0 when it cannot be read.
char ProcessState(pid_t pid);

// The minor page faults a process has taken so far (minflt in /proc/<pid>/stat), -1 when it
// cannot be read.
long MinorFaults(pid_t pid);

// The process group of a process, or -1 when it cannot be read.
pid_t ProcessGroupOf(pid_t pid);

// True while some process of the group (a child started by ChildProcess leads its own) exists.
bool ProcessGroupExists(pid_t group);

// The directory for artefacts of failed tests (screenshots), created on demand.
std::string ArtefactDirectory();

// A pattern for mkstemp or mkdtemp: "<TMPDIR>/<stem>-XXXXXX", with /tmp where TMPDIR is unset or
// empty, so that every temporary file of the tests is under the directory the run was given.
std::string TemporaryPattern(const std::string& stem);

// A directory of TemporaryPattern(stem) made for a test, removed with everything in it when this
// goes; path() is empty when it could not be made.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& stem);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace harness
