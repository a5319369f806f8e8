// Test support for running programs on a private headless weston: the compositor on a runtime
// directory and socket of its own, and the test's window-control module inside it, through which a
// test lists the compositor's windows, closes or resizes one, and reads the pixels it holds for a
// window or shows on its output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "x11_harness.h"

namespace weston {

using harness::Milliseconds;

struct WestonOptions {
    int width = 1600;  // output size in output pixels
    int height = 1200;
    int scale = 1;  // the output's integer scale
    bool xwayland = false;
    bool glRenderer = false;  // weston's GL renderer (Mesa's llvmpipe here) instead of pixman
    std::string shell = {};   // a shell module other than the desktop shell ("kiosk-shell.so")
    std::string socketName = "wayland-test";  // in the private runtime directory
    // What the window-control module offers beyond weston (WINDOW_CONTROL_* in its header).
    std::vector<std::pair<std::string, std::string>> moduleEnvironment;
};

// A desktop window as the compositor knows it.
struct WestonWindow {
    unsigned id = 0;
    pid_t pid = 0;  // of the client that owns it (Xwayland for an X window)
    int x = 0;  // position and size in the compositor's logical pixels
    int y = 0;
    int width = 0;
    int height = 0;
    // The window geometry: what a configure sizes, the client's own decorations included.
    int geometryWidth = 0;
    int geometryHeight = 0;
    int bufferWidth = 0;  // size of the buffer last committed, 0 before the first
    int bufferHeight = 0;
    int bufferScale = 1;
    int firstBufferWidth = 0;  // size of the first buffer committed
    int firstBufferHeight = 0;
    bool mapped = false;  // shown by the compositor
    unsigned commits = 0;  // wl_surface.commit requests so far
    std::uint64_t firstBufferTime = 0;  // CLOCK_MONOTONIC nanoseconds of the first buffer's commit
    int maxWidth = 0;  // the maximum window geometry the client set, 0 for none
    int maxHeight = 0;
    std::string title;
    std::string appId;
};

// A private headless weston 10 or 14 with the pixman renderer (or the GL renderer), --debug, no panel and no animations, on a
// runtime directory (mode 0700) and socket of its own, with the window-control module loaded;
// stopped by its process id.
class WestonServer {
public:
    explicit WestonServer(WestonOptions options = {});
    ~WestonServer();
    WestonServer(const WestonServer&) = delete;
    WestonServer& operator=(const WestonServer&) = delete;

    // True once the compositor accepts Wayland clients and the module answers.
    bool ready() const { return ready_; }
    pid_t pid() const;
    const std::string& runtimeDirectory() const { return runtimeDirectory_; }
    const std::string& socketName() const { return socketName_; }
    // ":N" of the Xwayland server when started with xwayland, else empty.
    const std::string& xDisplay() const { return xDisplay_; }
    // The environment a client of this compositor runs with: its runtime directory and socket,
    // and no DISPLAY.
    std::vector<std::pair<std::string, std::string>> ClientEnvironment() const;
    // The compositor's log and standard error, for failure messages.
    std::string Log() const;

    // Sends a signal to the compositor (SIGKILL to take it away from its clients).
    void Signal(int signal);
    // Ends the compositor (SIGTERM, then SIGKILL) and waits for it; removes the runtime directory.
    void Stop();

    // The desktop windows, in the order they were created; empty when the module cannot be
    // reached.
    std::vector<WestonWindow> Windows();
    std::optional<WestonWindow> Window(unsigned id);
    // Waits for a window that satisfies the condition.
    std::optional<WestonWindow> WaitWindow(const std::function<bool(const WestonWindow&)>& condition,
                                           Milliseconds timeout);
    // Waits until the given window satisfies the condition; false if it is gone or time runs out.
    bool WaitWindowState(unsigned id, const std::function<bool(const WestonWindow&)>& condition,
                         Milliseconds timeout);
    // Waits until the window is destroyed.
    bool WaitUntilGone(unsigned id, Milliseconds timeout);
    // Asks the window to close as a user closing it would (xdg_toplevel.close, WM_DELETE_WINDOW).
    bool Close(unsigned id);
    // Pings the window's client (xdg_wm_base.ping) and waits for its pong.
    bool AnswersPing(unsigned id, Milliseconds timeout);
    // Pings the window's client unless a ping of it is still unanswered: "sent", "waiting", or
    // nothing on an error.
    std::optional<std::string> Ping(unsigned id);
    // Sends the window a configure of that size, in logical pixels.
    bool Resize(unsigned id, int width, int height);
    // Carries out one of the module's commands that answer "ok" (output-scale, enter, stream ...).
    bool Do(const std::string& command);
    // One command to the module; the whole answer, or nothing when it cannot be reached.
    std::optional<std::string> Command(const std::string& command);
    // Sends the window a configure with the state ("fullscreen", "maximized" or "normal") and that
    // size in logical pixels; 0 x 0 leaves the size to the window.
    bool SetState(unsigned id, const std::string& state, int width, int height);
    // The window's buffer as the compositor holds it, in buffer pixels; empty when it has none.
    harness::Image Capture(unsigned id);
    // The window's first buffer as it was committed: its first frame.
    harness::Image CaptureFirstBuffer(unsigned id);
    // The output's last repaint.
    harness::Image CaptureOutput();
    // Captures until two successive captures agree and satisfy the condition, up to the timeout;
    // returns the last capture either way.
    harness::Image WaitStableCapture(unsigned id, const std::function<bool(const harness::Image&)>& condition,
                                     Milliseconds timeout);
    // The same for a buffer of that size only: while the window's last buffer is of another size
    // nothing is captured (a frame of the largest size is a gigabyte through the module's socket,
    // and the compositor serves no client while it writes it).
    harness::Image WaitStableCapture(unsigned id, int bufferWidth, int bufferHeight,
                                     const std::function<bool(const harness::Image&)>& condition,
                                     Milliseconds timeout);

private:
    // Captures while worthCapturing holds, until two successive captures agree and satisfy the
    // condition, up to the timeout; returns the last capture, or a fresh one where there is none.
    harness::Image WaitStableCapture(unsigned id, const std::function<bool()>& worthCapturing,
                                     const std::function<bool(const harness::Image&)>& condition,
                                     Milliseconds timeout);
    harness::Image ImageAnswer(const std::string& command);
    // The windows, or nothing when the module cannot be reached.
    std::optional<std::vector<WestonWindow>> ListWindows();

    WestonOptions options_;
    std::string runtimeDirectory_;
    std::string socketName_;
    std::string xDisplay_;
    std::unique_ptr<harness::ChildProcess> process_;
    bool ready_ = false;
};

// The path of the window-control module (built beside the tests).
std::string ModulePath();

}  // namespace weston
