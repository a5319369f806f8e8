// A probe for the fatal-error report on Windows: the program's own form and class library, run
// with the creation of the form's window refused by a CBT hook, so that the window cannot be made
// and the library ends the program the way a user would meet it.
//   fatal_error_probe.exe                        as started, with the standard error it was given
//   PROJECT1_PROBE_DETACHED=1 fatal_error_probe.exe
//                                                starts itself again with no standard handles, as
//                                                Explorer starts a GUI program, and ends with the
//                                                status of that run
#include <windows.h>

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

// Runs this program again without the variable and with null standard handles; its exit status.
int RunDetached() {
    SetEnvironmentVariableW(L"PROJECT1_PROBE_DETACHED", nullptr);
    wchar_t path[MAX_PATH];
    if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return 101;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // and every one of them null
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return 102;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 103;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

}  // namespace

int main() {
    if (GetEnvironmentVariableW(L"PROJECT1_PROBE_DETACHED", nullptr, 0) != 0) return RunDetached();
    SetWindowsHookExW(WH_CBT, RefuseFormWindow, nullptr, GetCurrentThreadId());
    Application->Initialize();
    Application->CreateForm<TForm1>(Form1);
    Application->Run();
    return 0;
}
