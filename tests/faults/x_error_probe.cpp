// A probe for the X11 backend's error handling: it connects the class library, which installs the
// process's X error handlers, makes one request that names no window on a connection of its own,
// and checks that the process goes on and the connection still serves. Exit status 0 when it got
// through; the backend's line is on stderr.
#include <X11/Xlib.h>

#include "vcl/Forms.h"

int main() {
    Application->Initialize();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 2;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 48, 0, 0, 0);
    // An id from this client's own range that no window was made with: BadWindow.
    XMapWindow(display, window + 0x100);
    XSync(display, False);
    XWindowAttributes attributes{};
    const bool served = XGetWindowAttributes(display, window, &attributes);
    XCloseDisplay(display);
    return served ? 0 : 4;
}
