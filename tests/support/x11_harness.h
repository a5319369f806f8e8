// Test support for running the real program on a private X server: the server, the program as a
// child process, an Xlib client that finds and drives its window and reads back its pixels, and an
// independently computed picture of the tree to compare the frame with.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace harness {

using Milliseconds = std::chrono::milliseconds;

// Waits until condition holds, looking again every few milliseconds, up to the timeout; for
// states that raise no event the test could wait on.
template <class Condition>
bool WaitUntil(Condition condition, Milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(Milliseconds(5));
    }
    return true;
}

// The caption the program's window carries.
inline const std::string kCaption = "Дерево Пифагора";

// A private Xvfb on a display number of its own, started with -noreset and -displayfd and
// stopped by its process id.
class XvfbServer {
public:
    explicit XvfbServer(std::vector<std::string> extraArguments = {}, std::string screen = "1280x1024x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }
    // Ends the server and waits for it.
    void Stop();

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A program run as a child process, its standard error kept in a file.
class ChildProcess {
public:
    // Runs argv with the current environment, plus or overridden by environment ("NAME", "value").
    ChildProcess(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> environment);
    ~ChildProcess();  // kills the process if it is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status (128 + signal when killed by one), or nothing if it is still running when
    // the timeout ends.
    std::optional<int> WaitExit(Milliseconds timeout);
    bool Running();
    // Everything the process wrote on standard error so far.
    std::string Stderr() const;
    // Sends a signal; the process is still waited for by WaitExit.
    void Signal(int signal);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string stderrPath_;
};

// The scheduler state of a process ('R', 'S', 'T' for stopped, ...), or 0 when it cannot be read.
char ProcessState(pid_t pid);

// A captured image, one 0xRRGGBB value a pixel, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Image&) const = default;
};

// Writes the image as an 8-bit RGB PNG; false on a write error.
bool WritePng(const Image& image, const std::string& path);

struct WindowGeometry {
    int x = 0;  // relative to the root window
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

// An Xlib client of the test's own on the private server.
class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    Display* display() const { return display_; }
    Window root() const { return root_; }

    // The first top-level window (a child of the root) whose _NET_WM_NAME or WM_NAME is name,
    // waited for up to the timeout; 0 if none appeared.
    Window FindWindowByName(const std::string& name, Milliseconds timeout);
    // Waits until the window is viewable (mapped with all its ancestors).
    bool WaitViewable(Window window, Milliseconds timeout);
    // Waits until the window is gone or unmapped.
    bool WaitUnviewable(Window window, Milliseconds timeout);
    // Waits until the window has the given size.
    bool WaitSize(Window window, int width, int height, Milliseconds timeout);

    std::optional<std::string> StringProperty(Window window, const char* property, const char* type = nullptr);
    std::vector<long> CardinalProperty(Window window, const char* property);
    std::vector<Atom> AtomProperty(Window window, const char* property);
    std::string AtomName(Atom atom);
    Atom InternAtom(const char* name);
    WindowGeometry Geometry(Window window);

    // The window's pixels as the X server shows them; empty if it cannot be read.
    Image Capture(Window window);
    // Captures until two successive frames agree and satisfy the condition, up to the timeout;
    // returns the last capture either way.
    Image WaitStableFrame(Window window, const std::function<bool(const Image&)>& condition, Milliseconds timeout);

    // Sends the window manager's close request (WM_PROTOCOLS / WM_DELETE_WINDOW).
    void SendDeleteWindow(Window window);
    void Resize(Window window, int width, int height);
    // Paints the whole window in one 0xRRGGBB colour from the test's own connection.
    void Fill(Window window, std::uint32_t rgb);
    void Unmap(Window window);
    void Map(Window window);
    void Sync();

private:
    Display* display_ = nullptr;
    Window root_ = 0;
};

// A line segment in normalized device coordinates.
struct Segment {
    double x0, y0, x1, y1;
};

// The tree's 32,767 segments in normalized device coordinates, computed in double precision from
// its definition: from (0, 200) tree units with incoming length 200 pointing down, each branch
// 0.7 of its incoming length, children turned +pi/2 and -pi/8, drawn while the incoming length
// exceeds 1, 300 tree units to one normalized unit.
const std::vector<Segment>& ReferenceTreeSegments();

// What a captured frame shows against the reference picture of the segments.
struct FrameComparison {
    int width = 0;
    int height = 0;
    long redPixels = 0;        // exactly 0xFF0000
    long otherPixels = 0;      // neither black nor red
    long referencePixels = 0;  // pixels the segments pass through
    long strayRed = 0;         // red pixels farther than one pixel from every reference pixel
    long missed = 0;           // reference pixels with no red pixel within one pixel
    std::string Summary() const;
    // The tolerance the picture tests hold the frame to: only black and red; every red pixel
    // within one pixel of the ideal segments; at most 0.5% of the ideal segments' pixels
    // without red within one pixel (a segment shorter than a pixel may light none).
    bool Matches() const;
};

// Compares the frame with the segments mapped onto a viewport of the frame's size.
FrameComparison CompareWithTree(const Image& frame, const std::vector<Segment>& segments = ReferenceTreeSegments());

// Empty when the frame has the given size and matches the reference tree; otherwise what differs,
// with the frame saved as <name>.png among the test artefacts.
std::string TreeMismatch(const Image& frame, int width, int height, const std::string& name);

// True when a frame looks like a finished paint of the tree: a fair share of red and nothing but
// red and black.
bool LooksLikeTree(const Image& frame);

// The directory for artefacts of failed tests (screenshots), created on demand.
std::string ArtefactDirectory();

}  // namespace harness
