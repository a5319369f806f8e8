// A window manager of a few lines for the tests: it resizes every window that asks to be mapped to
// the size given on its command line, then maps it, as tiling managers do. It does not reparent;
// it owns WM_S0 and names itself in _NET_SUPPORTING_WM_CHECK, sets WM_STATE, and lists the windows it has mapped
// in _NET_CLIENT_LIST, so that a test finds it ready and finds its windows as with any manager.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// Usage: resizing_manager WIDTH HEIGHT (on $DISPLAY).
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: resizing_manager WIDTH HEIGHT\n");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "resizing_manager: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display, False);

    const Window check = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
    const Atom supportingCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    for (const Window window : {root, check})
        XChangeProperty(display, window, supportingCheck, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
    XSetSelectionOwner(display, XInternAtom(display, "WM_S0", False), check, CurrentTime);
    XFlush(display);

    std::vector<Window> managed;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapRequest) {
            // NOTE: the resize reaches the server before the map, so the client's first
            // ConfigureNotify, MapNotify and Expose arrive together.
            XResizeWindow(display, event.xmaprequest.window, width, height);
            XMapWindow(display, event.xmaprequest.window);
            const long normalState[] = {1, None};  // NormalState
            XChangeProperty(display, event.xmaprequest.window, wmState, wmState, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(normalState), 2);
            managed.push_back(event.xmaprequest.window);
            XChangeProperty(display, root, clientList, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(managed.data()), static_cast<int>(managed.size()));
        } else if (event.type == ConfigureRequest) {
            // A client's own size request is answered with the manager's size.
            XWindowChanges changes{};
            changes.x = event.xconfigurerequest.x;
            changes.y = event.xconfigurerequest.y;
            changes.width = width;
            changes.height = height;
            XConfigureWindow(display, event.xconfigurerequest.window, CWX | CWY | CWWidth | CWHeight, &changes);
        } else if (event.type == DestroyNotify) {
            std::erase(managed, event.xdestroywindow.window);
            XChangeProperty(display, root, clientList, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(managed.data()), static_cast<int>(managed.size()));
        }
        XFlush(display);
    }
}
