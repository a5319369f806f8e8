// The process's arguments on Windows: the command line the process was started with, split as
// the C runtime splits it (CommandLineToArgvW), the program's name first, turned into UTF-8.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "vcl/CommandLine.h"

namespace {

// The UTF-8 form of a UTF-16 string.
std::string Narrow(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return std::string();
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(length) - 1);  // without the terminating zero
    return narrow;
}

}  // namespace

// The arguments after the program's name.
std::vector<std::string> ProgramArguments() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Narrow(words[i]));
    LocalFree(words);
    return arguments;
}
