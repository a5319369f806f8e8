// The OpenGL set-up calls of the application on Windows, told at the call when they fail. The
// application calls the system's GDI and WGL itself (ChoosePixelFormat, SetPixelFormat,
// wglCreateContext, wglMakeCurrent); the linker sends those calls here (--wrap on their import
// slots, cmake/windows.cmake), and each goes on to the system's own function, its result
// unchanged.
//
// Implemented: one line for a failed call, with GetLastError's code and text, through the
// reporter (stderr, or a message box when there is no standard error); nothing for a call given
// what an earlier failed call could not make (a format of 0, a null context) once that failure
// was told.
// Not implemented: any other call (GetDC cannot fail on a window of the program's; SwapBuffers'
// failures follow from the set-up's).
#include <windows.h>

#include "Report.h"
#include "SystemError.h"

// NOTE: the system's functions, reached through their import slots, which the linker names
// __real___imp_<name> under --wrap; the slots the application's calls read are ours.
extern "C" {
extern int(WINAPI* __real___imp_ChoosePixelFormat)(HDC, const PIXELFORMATDESCRIPTOR*);
extern BOOL(WINAPI* __real___imp_SetPixelFormat)(HDC, int, const PIXELFORMATDESCRIPTOR*);
extern HGLRC(WINAPI* __real___imp_wglCreateContext)(HDC);
extern BOOL(WINAPI* __real___imp_wglMakeCurrent)(HDC, HGLRC);
}

namespace {

// The system's error of the call that failed, as the line's detail; none when the system set no
// error (0 would read "The operation completed successfully").
// NOTE: each call below clears the thread's last error before the system's function and reads it
// right after, so that the code is the failed call's own, not one an earlier call left (error
// 1400, "Invalid window handle", from before ChoosePixelFormat) or a later one set.
std::string ErrorDetail(DWORD error) { return error != 0 ? SystemErrorDetail(error) : std::string(); }

// ChoosePixelFormat, telling when no format matches.
int WINAPI ChoosePixelFormatTold(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd) {
    SetLastError(0);
    const int format = __real___imp_ChoosePixelFormat(hdc, ppfd);
    const DWORD error = GetLastError();
    if (format == 0)
        ReportFailure("ChoosePixelFormat", "the display offers no OpenGL pixel format", ErrorDetail(error).c_str());
    return format;
}

// SetPixelFormat, telling when the window refuses the format.
BOOL WINAPI SetPixelFormatTold(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd) {
    SetLastError(0);
    const BOOL set = __real___imp_SetPixelFormat(hdc, format, ppfd);
    const DWORD error = GetLastError();
    if (!set && !(format == 0 && FailureReported()))
        ReportFailure("SetPixelFormat", "the window's DC took no pixel format", ErrorDetail(error).c_str());
    return set;
}

// wglCreateContext, telling when the system gives no rendering context.
HGLRC WINAPI wglCreateContextTold(HDC hdc) {
    SetLastError(0);
    const HGLRC context = __real___imp_wglCreateContext(hdc);
    const DWORD error = GetLastError();
    if (context == nullptr && !(GetPixelFormat(hdc) == 0 && FailureReported()))
        ReportFailure("wglCreateContext", "the system gave no rendering context", ErrorDetail(error).c_str());
    return context;
}

// wglMakeCurrent, telling when the context cannot be made current.
BOOL WINAPI wglMakeCurrentTold(HDC hdc, HGLRC hglrc) {
    SetLastError(0);
    const BOOL made = __real___imp_wglMakeCurrent(hdc, hglrc);
    const DWORD error = GetLastError();
    if (!made && !(hdc != nullptr && hglrc == nullptr && FailureReported()))
        ReportFailure("wglMakeCurrent", "the rendering context could not be made current", ErrorDetail(error).c_str());
    return made;
}

}  // namespace

extern "C" {
int(WINAPI* __wrap___imp_ChoosePixelFormat)(HDC, const PIXELFORMATDESCRIPTOR*) = ChoosePixelFormatTold;
BOOL(WINAPI* __wrap___imp_SetPixelFormat)(HDC, int, const PIXELFORMATDESCRIPTOR*) = SetPixelFormatTold;
HGLRC(WINAPI* __wrap___imp_wglCreateContext)(HDC) = wglCreateContextTold;
BOOL(WINAPI* __wrap___imp_wglMakeCurrent)(HDC, HGLRC) = wglMakeCurrentTold;
}
