// The seam between the class library's Linux window backends (X11, Wayland) and the rendering APIs
// (GLX, EGL) behind the Win32/WGL subset. A backend makes the device context of each window it
// creates with its rendering API (wgl_glx.h, wgl_egl.h) and keeps it in the window's HWND__; the
// subset's calls (wgl.cpp) forward to that device context. The application sees only <windows.h>.
#pragma once

#include "windows.h"

// A window's device context, as a rendering API implements it. One per window, owned by the
// window; the calls mean what the Win32 calls of the same names mean, and each reports its own
// failure in one line (ReportFailure) where it happens.
struct HDC__ {
    HDC__() = default;
    HDC__(const HDC__&) = delete;
    HDC__& operator=(const HDC__&) = delete;
    // Releases the surface; a context current on it is released first.
    virtual ~HDC__() = default;

    // The number of the format an all-zero request gets, 0 when there is none.
    virtual int ChoosePixelFormat() = 0;
    // Fixes the format (once; the same number again is accepted).
    virtual BOOL SetPixelFormat(int format) = 0;
    // A new context for the format set, or null.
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
