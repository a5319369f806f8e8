// The process's command line on Windows: the command line the process was started with, split as
// the C runtime splits it (CommandLineToArgvW), the program's name first, turned into UTF-8; the
// usage text's Windows part; and the parent's console for the answer, as a GUI program has none.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"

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

// Whether a standard handle leads somewhere: a console, a file or a pipe.
bool LeadsSomewhere(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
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

// Where the window goes on Windows; the program reads no environment there.
std::string PlatformHelpText() { return "The window opens on the desktop the program is started on.\n"; }

// A GUI program started from a console gets no standard handles: the answer goes to the console
// of the process that started it (cmd, PowerShell), when there is one. Handles that lead somewhere
// (redirected to a file or a pipe) are kept.
// NOTE: cmd does not wait for a GUI program it starts from its prompt, so the answer may come
// after the next prompt; in a script, or with start /wait, cmd waits.
void PrepareAnswerStreams() {
    const bool hasOutput = LeadsSomewhere(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool hasError = LeadsSomewhere(GetStdHandle(STD_ERROR_HANDLE));
    if (hasOutput && hasError) return;
    // NOTE: AttachConsole fails (ERROR_ACCESS_DENIED) when the process has a console already, as
    // when its parent gave it one of its own; that is the one to write to. With no console at all
    // CONOUT$ does not open and the answer goes nowhere, as before.
    AttachConsole(ATTACH_PARENT_PROCESS);
    if (!hasOutput) std::freopen("CONOUT$", "w", stdout);
    if (!hasError) std::freopen("CONOUT$", "w", stderr);
}
