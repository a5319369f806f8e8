// Runs a Windows program under Wine in a prefix of its own, without a display, once it is sure
// that the program is built from the sources as they are now; its output goes to stdout, its exit
// status is the program's.
//   run_under_wine TARGET PROGRAM.exe [ARGUMENT...]
// TARGET is the CMake target that builds the program, in the build directory it lies in.
#include <cstdio>
#include <string>
#include <vector>

#include "wine_prefix.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: run_under_wine TARGET PROGRAM.exe [ARGUMENT...]\n");
        return 2;
    }
    const std::string problem = harness::WindowsProgramProblem(argv[2], argv[1], PROJECT1_SOURCE_DIR);
    if (!problem.empty()) {
        std::fprintf(stderr, "run_under_wine: %s\n", problem.c_str());
        return 1;
    }
    harness::WinePrefix prefix;
    std::string message;
    if (!prefix.Create(message)) {
        std::fprintf(stderr, "run_under_wine: %s\n", message.c_str());
        return 1;
    }
    // NOTE: a child's standard output is not kept, so the program's is sent to its standard error.
    std::vector<std::string> command = {"sh", "-c", "exec wine \"$@\" 1>&2", "sh"};
    for (int i = 2; i < argc; ++i) command.push_back(argv[i]);
    harness::ChildProcess program(command, prefix.ForProcess(""));
    const auto status = program.WaitExit(harness::kWinePrefixTimeout);
    std::fputs(program.Stderr().c_str(), stdout);
    if (!status) {
        std::fprintf(stderr, "run_under_wine: %s still runs after %lld s\n", argv[2],
                     static_cast<long long>(harness::kWinePrefixTimeout.count() / 1000));
        return 1;
    }
    return *status;
}
