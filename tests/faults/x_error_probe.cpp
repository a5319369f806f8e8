// A probe for the X11 layer's error handling: it opens the layer's connection and a window, makes
// one request that names no window, and checks that the layer counted the error and that the
// connection still serves. Exit status 0 when it got through; the layer's line is on stderr.
#include "winapi/x11_platform.h"

int main() {
    X11Connection* connection = X11Connect();
    if (connection == nullptr) return 2;
    Display* display = connection->display;
    static HWND hwnd = X11CreateWindow(64, 48, ExposureMask);
    // An id from this client's own range that no window was made with: BadWindow.
    XMapWindow(display, hwnd->window + 0x100);
    XSync(display, False);
    if (X11ErrorCount() != 1) return 3;
    XMapWindow(display, hwnd->window);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, hwnd->window, &attributes)) return 4;
    return 0;
}
