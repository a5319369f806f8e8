// An Xlib client of the test's own on the private server: it finds windows, reads their
// properties and pixels, and drives them as a window manager or another client would.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "process.h"

namespace harness {

// The caption the program's window carries.
inline const std::string kCaption = "Дерево Пифагора";

struct WindowGeometry {
    int x = 0;  // relative to the root window
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Display* display() const { return display_; }
    Window root() const { return root_; }

    // The first top-level window (a child of the root) whose _NET_WM_NAME or WM_NAME is name,
    // waited for up to the timeout; 0 if none appeared. With viewable, only a viewable one counts.
    Window FindWindowByName(const std::string& name, Milliseconds timeout, bool viewable = false);
    // Waits until the window is viewable (mapped with all its ancestors).
    bool WaitViewable(Window window, Milliseconds timeout);
    // Waits until the window is gone or unmapped.
    bool WaitUnviewable(Window window, Milliseconds timeout);
    // Waits until the window has the given size.
    bool WaitSize(Window window, int width, int height, Milliseconds timeout);

    std::optional<std::string> StringProperty(Window window, const char* property, const char* type = nullptr);
    std::vector<long> CardinalProperty(Window window, const char* property);
    std::vector<Atom> AtomProperty(Window window, const char* property);
    Atom InternAtom(const char* name);
    WindowGeometry Geometry(Window window);
    // The window's children, bottom to top.
    std::vector<Window> Children(Window window);

    // The window's pixels as the X server shows them; empty if it cannot be read.
    Image Capture(Window window);
    // Captures until two successive frames agree and satisfy the condition, up to the timeout;
    // returns the last capture either way.
    Image WaitStableFrame(Window window, const std::function<bool(const Image&)>& condition, Milliseconds timeout);

    // Sends the window manager's close request (WM_PROTOCOLS / WM_DELETE_WINDOW).
    void SendDeleteWindow(Window window);
    void Resize(Window window, int width, int height);
    // Sets the window's WM_STATE to NormalState, as a window manager does once it has mapped a
    // top-level window (ICCCM 4.1.3.1), for the tests that run without one.
    void MarkNormalState(Window window);
    // Paints the whole window in one 0xRRGGBB colour from the test's own connection.
    void Fill(Window window, std::uint32_t rgb);
    void Unmap(Window window);
    void Map(Window window);
    void Sync();

private:
    Display* display_ = nullptr;
    Window root_ = 0;
};

}  // namespace harness
