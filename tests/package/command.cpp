// Running the tools and the program to their end, temporary directories, desktop entries.
#include "command.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "process.h"

namespace package {

namespace {

// Pointers to the strings, null-terminated, as execve takes them.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::string CommandResult::Describe(const std::vector<std::string>& argv) const {
    std::string text = "`";
    for (const std::string& word : argv) text += (text.size() > 1 ? " " : "") + word;
    text += "` ";
    text += status ? "exited with status " + std::to_string(*status) : std::string("did not end in time");
    return text + "\n--- stdout:\n" + out + "--- stderr:\n" + err;
}

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         std::chrono::milliseconds timeout, const std::string& directory) {
    TemporaryDirectory output("project1-command");
    const std::string outPath = output.path() + "/out", errPath = output.path() + "/err";
    // NOTE: some tools leave files behind in TMPDIR (lintian its mldbm-elf-* caches); each command
    // gets a TMPDIR of its own, removed with the output, unless the caller gives it one.
    std::vector<std::pair<std::string, std::string>> withTemporary = environment;
    bool givesTemporary = false;
    for (const auto& [name, value] : environment) givesTemporary = givesTemporary || name == "TMPDIR";
    if (!givesTemporary) {
        std::filesystem::create_directory(output.path() + "/tmp");
        withTemporary.emplace_back("TMPDIR", output.path() + "/tmp");
    }
    std::vector<std::string> env = harness::MergedEnvironment(withTemporary);
    std::vector<std::string> words = argv;

    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // NOTE: the child gets only the three standard descriptors: tools that pass descriptors on
        // by number in shell scripts (mmdebstrap to apt, "cat >&N") fail in dash above 9.
        close_range(3, ~0U, 0);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
        auto cargv = CStrings(words);
        auto cenv = CStrings(env);
        execvpe(cargv[0], cargv.data(), cenv.data());
        std::fprintf(stderr, "cannot run %s: %s\n", cargv[0], std::strerror(errno));
        _exit(127);
    }
    CommandResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (pid > 0) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.out = ReadText(outPath).value_or("");
    result.err = ReadText(errPath).value_or("");
    return result;
}

std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<std::string> DesktopEntryValue(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    bool inEntry = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[') inEntry = line == "[Desktop Entry]";
        if (inEntry && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

}  // namespace package
