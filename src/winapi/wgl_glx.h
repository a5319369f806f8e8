// The GLX rendering API for the X11 backend: the visual an all-zero pixel format request gets,
// chosen before the window is made, and the device context of a window made with it.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <string>

#include "wgl_linux.h"

// The visual an all-zero request gets on a screen. Without GLX, or with no OpenGL visual for a
// window, config is null, pixelFormat 0, and the visual the screen's default.
struct GlxVisualChoice {
    Visual* visual = nullptr;
    int depth = 0;
    GLXFBConfig config = nullptr;
    int pixelFormat = 0;  // the number ChoosePixelFormat gives: the config's place in the server's list
    bool doubleBuffered = false;
    const char* unavailable = nullptr;  // why there is no OpenGL visual, when there is none
};
GlxVisualChoice GlxChooseVisual(Display* display, int screen);

// The device context of a window created with the visual of choice, at the window's size.
HDC GlxCreateDeviceContext(Display* display, Window window, const GlxVisualChoice& choice, int width, int height);

// The largest size at which OpenGL draws on the window whole (GL_MAX_VIEWPORT_DIMS); known once a
// context has been current on it, false before.
bool GlxMaximumSize(HDC dc, int& width, int& height);

// Tells a window's device context the size the window has now, before the paint that follows it,
// so that the paint draws at that size.
void GlxResize(HDC dc, int width, int height);
