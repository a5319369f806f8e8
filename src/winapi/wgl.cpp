// The Win32/WGL subset's calls on Linux: each forwards to the device context of the window, which
// the window's rendering API (GLX or EGL) implements. This file keeps which context is current.
// NOTE: a call given what an earlier call failed to make (a format of 0, a null context) fails
// without a line of its own when that earlier failure was told: the user reads the cause once.
#include "wgl_linux.h"

#include "Report.h"

namespace {

// NOTE: the program has one GUI thread; "current on this thread" is current in the process.
HDC CurrentDC = nullptr;
HGLRC CurrentRC = nullptr;

}  // namespace

HDC CurrentDeviceContext() { return CurrentDC; }

void ForgetCurrentOn(HDC dc) {
    if (CurrentDC != dc) return;
    CurrentDC = nullptr;
    CurrentRC = nullptr;
}

HDC WINAPI GetDC(HWND hwnd) { return hwnd != nullptr ? hwnd->dc : nullptr; }

int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd) {
    if (hdc == nullptr || ppfd == nullptr) {
        ReportFailure("ChoosePixelFormat", "no device context or no request");
        return 0;
    }
    if (hdc->chosenFormat == 0) {
        ReportFailure("ChoosePixelFormat", hdc->unavailable.c_str(), hdc->detail.c_str());
        return 0;
    }
    return hdc->chosenFormat;
}

BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*) {
    if (hdc == nullptr || format <= 0) {
        if (!FailureReported()) ReportFailure("SetPixelFormat", "no pixel format was chosen");
        return FALSE;
    }
    if (format != hdc->chosenFormat || (hdc->pixelFormat != 0 && hdc->pixelFormat != format)) {
        ReportFailure("SetPixelFormat", "the window takes only the pixel format chosen when it was made");
        return FALSE;
    }
    hdc->pixelFormat = format;
    return TRUE;
}

HGLRC WINAPI wglCreateContext(HDC hdc) {
    if (hdc == nullptr) {
        if (!FailureReported()) ReportFailure("wglCreateContext", "no device context");
        return nullptr;
    }
    if (hdc->pixelFormat == 0) {
        if (!FailureReported()) ReportFailure("wglCreateContext", "the device context has no pixel format");
        return nullptr;
    }
    return hdc->CreateContext();
}

BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc) {
    if (hdc == nullptr && hglrc == nullptr) {
        if (CurrentDC != nullptr) CurrentDC->ReleaseCurrent();
        CurrentDC = nullptr;
        CurrentRC = nullptr;
        return TRUE;
    }
    if (hdc == nullptr || hglrc == nullptr) {
        if (!FailureReported())
            ReportFailure("wglMakeCurrent", hdc == nullptr ? "no device context" : "no rendering context");
        return FALSE;
    }
    if (hglrc->creator != hdc) {
        ReportFailure("wglMakeCurrent", "the rendering context was made for another window");
        return FALSE;
    }
    if (!hdc->MakeCurrent(hglrc)) return FALSE;
    CurrentDC = hdc;
    CurrentRC = hglrc;
    return TRUE;
}

HGLRC WINAPI wglGetCurrentContext() { return CurrentRC; }

HDC WINAPI wglGetCurrentDC() { return CurrentDC; }

BOOL WINAPI SwapBuffers(HDC hdc) {
    if (hdc == nullptr) return FALSE;
    return hdc->SwapBuffers();
}
