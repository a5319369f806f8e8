// A platform that does nothing, for linking the form and the class library's shared part into a
// benchmark without a window system: the Win32/WGL subset, each call a stub that succeeds, and a
// window-system backend that only gives the form a handle.
#include <windows.h>

#include <cstdio>

#include "CommandLine.h"
#include "ProcessStart.h"
#include "WindowSystem.h"

struct HWND__ {};
struct HDC__ {};
struct HGLRC__ {};

namespace {
HWND__ StubWindow;
HDC__ StubDC;
HGLRC__ StubContext;

struct StubFormWindow final : TFormWindow {};

class StubWindowSystem final : public TWindowSystem {
public:
    TFormWindow* CreateFormWindow(TForm&) override { return new StubFormWindow(); }
    void DestroyFormWindow(TFormWindow* window) override { delete window; }
    HWND Handle(const TFormWindow*) const override { return &StubWindow; }
    TClientSize ClientSize(const TFormWindow*) const override { return {614, 445}; }
    void Show(TFormWindow*) override {}
    void Hide(TFormWindow*) override {}
    void Run() override {}
};
}  // namespace

HDC WINAPI GetDC(HWND) { return &StubDC; }
int WINAPI ChoosePixelFormat(HDC, const PIXELFORMATDESCRIPTOR*) { return 1; }
BOOL WINAPI SetPixelFormat(HDC, int, const PIXELFORMATDESCRIPTOR*) { return TRUE; }
BOOL WINAPI SwapBuffers(HDC) { return TRUE; }
HGLRC WINAPI wglCreateContext(HDC) { return &StubContext; }
BOOL WINAPI wglMakeCurrent(HDC, HGLRC) { return TRUE; }
HGLRC WINAPI wglGetCurrentContext() { return &StubContext; }
HDC WINAPI wglGetCurrentDC() { return &StubDC; }
int MulDiv(int a, int b, int c) { return c == 0 ? -1 : static_cast<int>(static_cast<long long>(a) * b / c); }

TWindowSystem* ConnectWindowSystem() { return new StubWindowSystem(); }
std::vector<std::string> ProgramArguments() { return {}; }
std::string PlatformHelpText() { return {}; }
void PrepareAnswerStreams() {}
void WriteAnswer(const std::string& answer) { std::fputs(answer.c_str(), stdout); }
void PrepareProcess() {}
