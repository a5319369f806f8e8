// Real Wayland compositors run headless for the tests, each on a runtime directory and socket of
// its own and stopped by its process id, behind one small driver interface: start, list the
// windows, resize, fullscreen, maximize, change the output scale, capture a window's client area,
// close a window, kill the compositor. A driver does what its compositor offers a test from
// outside (weston: the tests' window-control module; sway: swaymsg and grim; KWin: its scripting
// interface on a private D-Bus session bus and the X server it draws into; GNOME Shell: Eval and
// Screenshot on a private session bus; phoc: the tests' toplevel probe, ss and grim).
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x11_harness.h"

namespace compositors {

using harness::Environment;
using harness::Milliseconds;

enum class CompositorKind { Weston, WestonGL, Sway, KWin, GnomeShell, Phoc };

// The name of a compositor as the test rows call it ("Weston", "WestonGL", "Sway", "KWin",
// "GnomeShell", "Phoc").
std::string KindName(CompositorKind kind);

// What a compositor offers the tests here, to choose the rows it runs.
struct CompositorOffers {
    std::vector<double> scales;  // output scales it can start with
    bool maximize = false;       // a maximize a test can ask for and take back
    bool runtimeScale = false;   // an output scale change while a window is shown
    bool windowControl = true;   // a resize, a fullscreen and a close a test can ask for
    bool maximizesEveryWindow = false;  // every toplevel opens maximized (phoc)
};
CompositorOffers OffersOf(CompositorKind kind);

// A toplevel window as the compositor shows it.
struct ShownWindow {
    std::string handle;  // the compositor's own name for it, for the driver's requests
    pid_t pid = 0;       // of the client that owns it
    std::string title;
    std::string appId;
    int width = 0;  // the client area in logical pixels, decorations left out
    int height = 0;
};

// A compositor the test started; the destructor stops it and removes its runtime directory.
class Compositor {
public:
    virtual ~Compositor() = default;

    // True once it accepts Wayland clients and answers the driver.
    virtual bool ready() const = 0;
    virtual pid_t pid() const = 0;
    // The environment a client of this compositor runs with: its runtime directory and socket, and
    // no X display.
    virtual Environment ClientEnvironment() const = 0;
    // What the compositor wrote, for failure messages.
    virtual std::string Log() const = 0;

    // The toplevel windows; empty when the compositor cannot be asked.
    virtual std::vector<ShownWindow> Windows() = 0;
    // Asks for a client area of that size in logical pixels, as a user's resize would.
    virtual bool Resize(const ShownWindow& window, int width, int height) = 0;
    virtual bool SetFullscreen(const ShownWindow& window, bool fullscreen) = 0;
    // False where the compositor offers no maximize (OffersOf tells).
    virtual bool SetMaximized(const ShownWindow& window, bool maximized) = 0;
    // Changes the scale of the output the window is on; false where that is not offered.
    virtual bool SetOutputScale(double scale) = 0;
    // The window's client area as the compositor shows it, in buffer pixels; empty when it cannot
    // be read.
    virtual harness::Image Capture(const ShownWindow& window) = 0;
    // Asks the window to close as a user closing it would.
    virtual bool Close(const ShownWindow& window) = 0;
    // Takes the compositor away from its clients (SIGKILL by its process id).
    virtual void Kill() = 0;

    // Waits for a window of the given process that satisfies the condition.
    std::optional<ShownWindow> WaitWindow(pid_t pid, const std::function<bool(const ShownWindow&)>& condition,
                                          Milliseconds timeout);
    // Waits until no window of the given process is listed.
    bool WaitNoWindow(pid_t pid, Milliseconds timeout);
};

// Starts the compositor with one headless output of 1600 x 1200 logical pixels at the scale.
std::unique_ptr<Compositor> StartCompositor(CompositorKind kind, double scale);

// The drivers, one a compositor (weston_compositor.cpp, sway_compositor.cpp, kwin_compositor.cpp,
// gnome_shell_compositor.cpp, phoc_compositor.cpp).
// glRenderer: weston's GL renderer (on llvmpipe) instead of pixman.
std::unique_ptr<Compositor> StartWeston(double scale, bool glRenderer = false);
std::unique_ptr<Compositor> StartSway(double scale);
std::unique_ptr<Compositor> StartKWin(double scale);
std::unique_ptr<Compositor> StartGnomeShell(double scale);
std::unique_ptr<Compositor> StartPhoc(double scale);

// ---- what the drivers share ----

// Ends a process a driver started (the compositor, a bus): SIGTERM, SIGKILL after 5 s, and waits
// for it; nothing when there is none.
void StopStarted(std::unique_ptr<harness::ChildProcess>& process);

// A new directory of mode 0700 under /tmp for a compositor's runtime files, removed with what is
// in it at the end of the object's life; owned by the user given (root keeps it otherwise).
class RuntimeDirectory {
public:
    explicit RuntimeDirectory(const std::string& stem, uid_t owner = static_cast<uid_t>(-1),
                              gid_t group = static_cast<gid_t>(-1));
    ~RuntimeDirectory();
    RuntimeDirectory(const RuntimeDirectory&) = delete;
    RuntimeDirectory& operator=(const RuntimeDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reads a binary PPM (P6, maxval 255) as grim writes it; empty when it is not one.
harness::Image ReadPpm(const std::string& bytes);

}  // namespace compositors
