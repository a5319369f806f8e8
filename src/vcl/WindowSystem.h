// What a window-system backend gives the class library: the contract every backend (X11, Wayland,
// Win32, the web page's canvas) meets, written down once. The library's platform-independent part (forms.cpp) chooses a
// backend at TApplication::Initialize and calls it for everything that touches the window system.
//
// Every backend implements, or says at the top of its file that it does not:
//   - a hidden top-level window per form, with the caption (UTF-8), the client size scaled to the
//     screen's dpi, the application's icon and identity (ApplicationIdentity), position left to
//     the window manager (poDefaultPosOnly);
//   - a sizeable border with system menu, minimize and maximize (bsSizeable), the only style the
//     program's form asks for;
//   - the erase policy (ErasesBeforePaint below) and then OnPaint, for every exposed or resized
//     window, a burst of exposes and size changes folded into one paint;
//   - the window manager's close request closing the form, its ping answered;
//   - a main window destroyed by another client, or a lost connection, ending the program with one
//     line on stderr and status 1;
//   - teardown of what it creates (windows, their device contexts, GCs, colormaps, buffers), which
//     the application object asks for every form once Run's loop has ended; the connection
//     lives as long as the process.
#pragma once

#include <windows.h>

#include "vcl/Forms.h"

// A form's window as a backend keeps it: each backend derives its own record from this one.
struct TFormWindow {
    TFormWindow() = default;
    TFormWindow(const TFormWindow&) = delete;
    TFormWindow& operator=(const TFormWindow&) = delete;
    virtual ~TFormWindow() = default;
};

class TWindowSystem {
public:
    TWindowSystem() = default;
    TWindowSystem(const TWindowSystem&) = delete;
    TWindowSystem& operator=(const TWindowSystem&) = delete;
    virtual ~TWindowSystem() = default;

    // Creates the form's window, hidden, with its device context; ends the program with one line
    // on stderr when the window system refuses.
    virtual TFormWindow* CreateFormWindow(TForm& form) = 0;
    // Destroys a window this backend created and everything it holds.
    virtual void DestroyFormWindow(TFormWindow* window) = 0;
    // The handle the application sees for the window.
    virtual HWND Handle(const TFormWindow* window) const = 0;
    // The client area's size now, in the pixels OpenGL draws.
    virtual TClientSize ClientSize(const TFormWindow* window) const = 0;
    virtual void Show(TFormWindow* window) = 0;
    virtual void Hide(TFormWindow* window) = 0;
    // Runs the message loop until the main form closes.
    virtual void Run(TApplication& application) = 0;
};

// The backend for this process: the platform's one, or on Linux the one the environment chooses.
// Null, with one line on stderr, when no window system can be reached.
TWindowSystem* ConnectWindowSystem();

// The erase policy of every backend: the form's colour is filled in before OnPaint, except where
// OpenGL draws on the window (a rendering context current on its device context), whose frame
// replaces the whole client area at the swap; erasing there would show the form's colour until then.
bool ErasesBeforePaint(HDC dc);
