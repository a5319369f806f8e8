// What the Win32 subset on Linux shares with the class library's X11 backend: the one connection
// to the X server, the record behind HWND, and the choice of a GL visual before a window exists.
// The application never includes this; it sees only <windows.h>.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>

#include "windows.h"

// The connection to the X server and the atoms the program uses.
struct X11Connection {
    Display* display = nullptr;
    int screen = 0;
    Window root = 0;
    bool hasGlx = false;
    Atom WM_PROTOCOLS = 0;
    Atom WM_DELETE_WINDOW = 0;
    Atom NET_WM_PING = 0;
    Atom NET_WM_NAME = 0;
    Atom NET_WM_ICON_NAME = 0;
    Atom NET_WM_ICON = 0;
    Atom NET_WM_PID = 0;
    Atom UTF8_STRING = 0;
};

// A window's device context: the window it draws on, the pixel format set on it (0: none), and
// whether GLX knows the window as a drawable yet.
struct HDC__ {
    struct HWND__* window = nullptr;
    int pixelFormat = 0;
    bool hasDrawnWithGl = false;  // a context has been current on the window
};

// A window and the visual it was created with. The GL framebuffer configuration is null when the
// server offers none; the window then has the screen's default visual.
struct HWND__ {
    Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    GLXFBConfig fbConfig = nullptr;
    int pixelFormat = 0;  // the number ChoosePixelFormat gives for this window, 0 for none
    bool doubleBuffered = false;
    HDC__ dc;
};

// Opens the connection on first use, with the X error handlers installed; null when no display
// can be opened (and then one line on stderr says so).
X11Connection* X11Connect();

// The open connection; X11Connect must have succeeded.
X11Connection& X11TheConnection();

// Creates an unmapped top-level window of the given size, with the GL visual chosen for it and
// the given event mask.
HWND X11CreateWindow(int width, int height, long eventMask);

// Says once, on stderr, that a platform call failed and why; later failures stay quiet, since
// they follow from the first.
void X11ReportFailure(const char* call, const char* reason);

// The number of X protocol errors the error handler has reported.
int X11ErrorCount();
