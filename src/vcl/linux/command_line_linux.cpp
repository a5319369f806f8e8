// The process's arguments on Linux, read from /proc/self/cmdline: NUL-separated, the program's
// name first. Kept in a file of its own so that a program with options of its own (a benchmark)
// can define ProgramArguments itself and leave the class library none.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CommandLine.h"

// The arguments after the program's name.
// NOTE: where /proc is not mounted the file cannot be read, and the program sees no arguments.
std::vector<std::string> ProgramArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const std::string::size_type end = text.find('\0', start);
        arguments.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's name
    return arguments;
}
