// Where the reporter's lines go on Windows, and the system's error text for them: the standard
// error when the process has one (a console, a redirect, a test); a message box when it has none,
// as a GUI program started from Explorer or the Start menu has none. Only the first line that is
// not fatal gets a box: the program goes on after it (its window in the form's colour when OpenGL
// is missing), and more boxes would only repeat the cause; a fatal line gets its box all the same.
// The boxes are captioned with the name users see, the main window's caption.
#include <windows.h>

#include <cstdio>
#include <string>

#include "Identity.h"
#include "Report.h"
#include "SystemError.h"

namespace {

bool BoxShown = false;

// The UTF-16 form of a UTF-8 string.
std::wstring Widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 1) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length) - 1);  // without the terminating zero
    return wide;
}

// True when the process was given a standard error that output can go to.
// NOTE: a GUI-subsystem process started from Explorer has a null handle; one started from a
// console without a redirect, or under Wine from a shell, has a valid one.
bool HasStandardError() {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void WriteReportLine(const std::string& line, bool fatal) {
    if (HasStandardError()) {
        std::fputs((line + "\n").c_str(), stderr);
        std::fflush(stderr);
        return;
    }
    if (BoxShown && !fatal) return;
    BoxShown = true;
    MessageBoxW(nullptr, Widen(line).c_str(), Widen(ApplicationIdentity.DisplayName).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::string SystemErrorDetail(unsigned long error) {
    char* text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    // Without the line break the system's text ends with.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return "error " + std::to_string(error) + (message.empty() ? "" : ": " + message);
}
