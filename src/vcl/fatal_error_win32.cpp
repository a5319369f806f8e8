// A fatal error on Windows: one line on the standard error, or a message box where there is no
// standard error to write it on (a GUI program started from Explorer has none).
#include <windows.h>

#include <cstdio>
#include <string>

#include "vcl/FatalError.h"
#include "vcl/Identity.h"

namespace {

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

// The line on stderr, or in a message box captioned with the program's name.
void ReportFatalError(const std::string& line) {
    if (HasStandardError()) {
        std::fputs((line + "\n").c_str(), stderr);
        std::fflush(stderr);
        return;
    }
    MessageBoxW(nullptr, Widen(line).c_str(), Widen(ApplicationIdentity.Title).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
