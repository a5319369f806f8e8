// Where the reporter's lines go on Windows: the standard error when the process has one (a
// console, a redirect, a test); a message box when it has none, as a GUI program started from
// Explorer or the Start menu has none. Only the first line that is not fatal gets a box: the
// program goes on after it (its window in the form's colour when OpenGL is missing), and more boxes
// would only repeat the cause.
#include <windows.h>

#include <cstdio>
#include <string>

#include "Identity.h"
#include "Report.h"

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
    MessageBoxW(nullptr, Widen(line).c_str(), Widen(ApplicationIdentity.Title).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
