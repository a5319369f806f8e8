// The EGL rendering API for the Wayland backend: the configuration an all-zero pixel format request
// gets, chosen once for the connection before the first window is made, and the device context of
// a window's surface made with it.
#pragma once

#include <EGL/egl.h>

#include <string>

#include "wgl_linux.h"

struct wl_display;
struct wl_surface;

// EGL on the compositor's display and the configuration of choice: a window-surface config with
// exactly 8-bit red, green and blue that renders desktop OpenGL. Without a usable EGL, config is
// null, pixelFormat 0, and unavailable says which call failed and why, for the window's first
// ChoosePixelFormat to report.
struct EglConfigChoice {
    wl_display* wayland = nullptr;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    int pixelFormat = 0;  // the number ChoosePixelFormat gives: the config's place in EGL's list
    std::string unavailable;  // "eglInitialize could not start EGL on the Wayland display"
    std::string detail;       // the EGL error, "EGL_NOT_INITIALIZED"
};
// NOTE: EGL is started here and lives as long as the connection (the process): a display that has
// made contexts is never terminated, since the contexts live as long as the process too.
EglConfigChoice EglChooseConfig(wl_display* display);

// The device context of a Wayland surface. The backend tells it the size of the next frame in
// buffer pixels; it makes the wl_egl_window and the EGL surface at the first wglMakeCurrent.
struct EglDeviceContext : HDC__ {
    using HDC__::HDC__;
    // Gives the next frame this size; an EGL surface follows it at the next draw.
    virtual void Resize(int width, int height) = 0;
    // The largest width and height of a frame the OpenGL context current on this device context
    // draws whole (its maximum viewport), 0 while none is current here.
    virtual int LargestFrame() const = 0;
};

// The device context of a surface, drawing at the given size until told another; the surface must
// outlive it.
EglDeviceContext* EglCreateDeviceContext(const EglConfigChoice& choice, wl_surface* surface, int width, int height);
