// The process's command line on Windows: the command line the process was started with, split as
// the C runtime splits it (CommandLineToArgvW), the program's name first, turned into UTF-8; the
// usage text's Windows part; and the parent's console for the answer, as a GUI program has none,
// or a message box when there is no console either.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Identity.h"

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

// Whether PrepareAnswerStreams found a stream for the answer (stdout, or the parent's console).
bool AnswerHasAStream = false;

// The UTF-16 form of a UTF-8 string.
std::wstring Widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length) - 1);  // without the terminating zero
    return wide;
}

// Whether the process has a console to write to.
bool ConsoleOpens() {
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return false;
    CloseHandle(console);
    return true;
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
    AnswerHasAStream = LeadsSomewhere(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool hasError = LeadsSomewhere(GetStdHandle(STD_ERROR_HANDLE));
    if (AnswerHasAStream && hasError) return;
    // NOTE: AttachConsole fails (ERROR_ACCESS_DENIED) when the process has a console already, as
    // when its parent gave it one of its own; that is the one to write to. With no console at all
    // CONOUT$ does not open: the streams are left as they are (the answer then goes to a box, a
    // report line to the reporter's box), not closed by a freopen that fails.
    AttachConsole(ATTACH_PARENT_PROCESS);
    if (!ConsoleOpens()) return;
    if (!AnswerHasAStream) AnswerHasAStream = std::freopen("CONOUT$", "w", stdout) != nullptr;
    if (!hasError) std::freopen("CONOUT$", "w", stderr);
}

// On the stream PrepareAnswerStreams found; with none, in a message box captioned with the name
// users see, as Windows GUI programs answer, and the process ends as after printing it.
void WriteAnswer(const std::string& answer) {
    if (AnswerHasAStream) {
        std::fputs(answer.c_str(), stdout);
        return;
    }
    std::string text = answer;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    MessageBoxW(nullptr, Widen(text).c_str(), Widen(ApplicationIdentity.DisplayName).c_str(),
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}
