// A platform that does nothing, for linking the form and the class library's shared part into a
// benchmark without a window system: the Win32/WGL subset and the class library's backend
// functions, each a stub that succeeds.
#include <windows.h>

#include "vcl/Forms.h"

struct HWND__ {};
struct HDC__ {};
struct HGLRC__ {};
struct TFormWindow {};

namespace {
HWND__ StubWindow;
HDC__ StubDC;
HGLRC__ StubContext;
}  // namespace

HDC WINAPI GetDC(HWND) { return &StubDC; }
int WINAPI ChoosePixelFormat(HDC, const PIXELFORMATDESCRIPTOR*) { return 1; }
BOOL WINAPI SetPixelFormat(HDC, int, const PIXELFORMATDESCRIPTOR*) { return TRUE; }
BOOL WINAPI SwapBuffers(HDC) { return TRUE; }
HGLRC WINAPI wglCreateContext(HDC) { return &StubContext; }
BOOL WINAPI wglMakeCurrent(HDC, HGLRC) { return TRUE; }

TForm::~TForm() { delete Window_; }
HWND TForm::Handle() { return &StubWindow; }
int TForm::ClientWidth() const { return ScaledClientSize(Settings_, 96).Width; }
int TForm::ClientHeight() const { return ScaledClientSize(Settings_, 96).Height; }
void TForm::Paint() {
    if (OnPaint) OnPaint(this);
}
void TForm::Show() {}
void TForm::Close() { Closed_ = true; }
void TApplication::Initialize() {}
void TApplication::Run() {}
