// A probe for the fatal-error report on Windows: the program's own form and class library, run
// with the creation of the form's window refused by a CBT hook, so that the window cannot be made
// and the library ends the program the way a user would meet it.
//   fatal_error_probe.exe                        as started, with the standard error it was given
//   PROJECT1_PROBE_DETACHED=1 fatal_error_probe.exe
//                                                starts itself again with no standard handles, as
//                                                Explorer starts a GUI program, and ends with the
//                                                status of that run
//   PROJECT1_PROBE_DETACHED=C:\path\program.exe fatal_error_probe.exe
//                                                the same for that program, given the arguments
//                                                in PROJECT1_PROBE_ARGUMENTS when it is set
//   PROJECT1_PROBE_READ_BOX=1 fatal_error_probe.exe
//                                                waits for a message box captioned with the
//                                                program's caption (of any process), writes its
//                                                text on stderr and presses its OK button
//   PROJECT1_PROBE_TWO_LINES=1 fatal_error_probe.exe
//                                                tells a failure that is not fatal, then a fatal
//                                                line, through the program's reporter
#include <windows.h>

#include <string>

#include "Report.h"
#include "Unit1.h"
#include "vcl/Forms.h"

namespace {

// Refuses the form's window (of the class TForm1) and lets every other window, the message box's
// among them, be made.
LRESULT CALLBACK RefuseFormWindow(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const LPCWSTR windowClass = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs->lpszClass;
        if (!IS_INTRESOURCE(windowClass) && lstrcmpW(windowClass, L"TForm1") == 0) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Runs the program the variable names ("1": this one) without the variable and with null standard
// handles; its exit status.
int RunDetached() {
    wchar_t path[MAX_PATH];
    if (GetEnvironmentVariableW(L"PROJECT1_PROBE_DETACHED", path, MAX_PATH) == 0) return 100;
    SetEnvironmentVariableW(L"PROJECT1_PROBE_DETACHED", nullptr);
    if (lstrcmpW(path, L"1") == 0 && GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return 101;
    std::wstring commandLine = std::wstring(L"\"") + path + L"\"";
    wchar_t arguments[1024] = L"";
    if (GetEnvironmentVariableW(L"PROJECT1_PROBE_ARGUMENTS", arguments, 1024) != 0) {
        SetEnvironmentVariableW(L"PROJECT1_PROBE_ARGUMENTS", nullptr);
        commandLine += std::wstring(L" ") + arguments;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // and every one of them null
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return 102;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 103;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

// The text of the message box captioned with the program's caption, once there is one, on stderr
// as UTF-8; then the box's OK pressed. Status 1 when no box comes within 30 seconds.
int ReadMessageBox() {
    // "Дерево Пифагора"
    const wchar_t caption[] = L"\u0414\u0435\u0440\u0435\u0432\u043e \u041f\u0438\u0444\u0430\u0433\u043e\u0440\u0430";
    HWND box = nullptr;
    for (int attempt = 0; attempt < 300 && box == nullptr; ++attempt) {
        box = FindWindowW(L"#32770", caption);
        if (box == nullptr) Sleep(100);
    }
    if (box == nullptr) return 1;
    // NOTE: the message box's text is the static control with the id 0xFFFF.
    wchar_t text[1024] = L"";
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    char utf8[4096] = "";
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), utf8, lstrlenA(utf8), &written, nullptr);
    SendMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}

}  // namespace

int main() {
    if (GetEnvironmentVariableW(L"PROJECT1_PROBE_DETACHED", nullptr, 0) != 0) return RunDetached();
    if (GetEnvironmentVariableW(L"PROJECT1_PROBE_READ_BOX", nullptr, 0) != 0) return ReadMessageBox();
    if (GetEnvironmentVariableW(L"PROJECT1_PROBE_TWO_LINES", nullptr, 0) != 0) {
        ReportFailure("FirstCall", "a failure the program goes on after");
        ReportFatal("SecondCall failed: a failure that ends the program");
    }
    SetWindowsHookExW(WH_CBT, RefuseFormWindow, nullptr, GetCurrentThreadId());
    Application->Initialize();
    Application->CreateForm<TForm1>(Form1);
    Application->Run();
    return 0;
}
