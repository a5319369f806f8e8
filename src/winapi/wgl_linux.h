// The seam between the class library's Linux window backends (X11, Wayland) and the rendering APIs
// (GLX, EGL) behind the Win32/WGL subset. A backend makes the device context of each window it
// creates with its rendering API (wgl_glx.h, wgl_egl.h) and keeps it in the window's HWND__; the
// subset's calls (wgl.cpp) forward to that device context. The application sees only <windows.h>.
#pragma once

#include <string>
#include <utility>

#include "windows.h"

// A window's device context, as a rendering API implements it. One per window, owned by the
// window; the pixel format is the subset's own bookkeeping (wgl.cpp), the rest the API's: the
// calls mean what the Win32 calls of the same names mean, and each reports its own failure in one
// line (ReportFailure) where it happens.
struct HDC__ {
    // chosenFormat is the number of the one format the window can have, the format an all-zero
    // request gets; 0 when there is none, and then unavailable and detail say why.
    HDC__(int chosenFormat, std::string unavailable, std::string detail)
        : chosenFormat(chosenFormat), unavailable(std::move(unavailable)), detail(std::move(detail)) {}
    HDC__(const HDC__&) = delete;
    HDC__& operator=(const HDC__&) = delete;
    // Releases the surface; a context current on it is released first.
    virtual ~HDC__() = default;

    const int chosenFormat;
    const std::string unavailable;
    const std::string detail;
    int pixelFormat = 0;  // the format SetPixelFormat fixed, 0 until then

    // A new context for the format set (wgl.cpp calls it only once one is).
    virtual HGLRC CreateContext() = 0;
    // Makes a context of this API current on this device context.
    virtual BOOL MakeCurrent(HGLRC context) = 0;
    // Leaves no context current on the thread.
    virtual void ReleaseCurrent() = 0;
    // Presents the frame.
    virtual BOOL SwapBuffers() = 0;
};

// A window as the subset sees it: the backends' window records begin with this.
struct HWND__ {
    HDC__* dc = nullptr;
};

// The context a device context created. NOTE: rendering contexts live as long as the process, as
// the application expects (it never deletes RC); nothing destroys them.
struct HGLRC__ {
    HDC__* creator = nullptr;
};

// The device context a context is current on for this thread, or null; wgl.cpp keeps it.
HDC CurrentDeviceContext();
// Forgets the current context when the device context it is current on goes away.
void ForgetCurrentOn(HDC dc);
