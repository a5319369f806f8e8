// The program's first frame on Wayland (a private headless weston) against its first frame on
// X11 (a private Xvfb), measured in the same run with the runs of the two interleaved: the time
// from starting the process to the first complete frame the server holds.
//
// How the first frame is seen: on Wayland, the tests' window-control module stamps the first
// commit of the window's surface that carries a buffer (CLOCK_MONOTONIC, in the compositor), and a
// commit presents its buffer whole. On X11 this client waits for the window to be mapped, then
// reads a strip of pixels that crosses the trunk every 0.2 ms; nothing red is on screen before the
// program's first swap, and a swap presents the whole back buffer at once. Each run's timed frame
// is checked to be the whole tree (on Wayland the first buffer itself, kept by the module; on X11
// the settled frame), so a blank or partial frame is never timed.
//
//   bench_wayland_first_frame [--runs N] PROGRAM
//
// Prints "first_frame_wayland <median ns>", "first_frame_x11 <median ns>" and
// "first_frame_ratio_wayland_to_x11 <ratio>".
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "weston_session.h"

using benchclock::Median;
using benchclock::NowNs;
using harness::Milliseconds;

namespace {

const Milliseconds kTimeout{15000};

// Ignores X errors: the strip is read while the window may not be viewable yet.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// One run on weston: nanoseconds from start to the first buffer, or nothing on a failure.
std::optional<double> WaylandRun(weston::WestonServer& server, const std::string& program) {
    const double start = NowNs();
    harness::ChildProcess process({program}, server.ClientEnvironment());
    const pid_t pid = process.pid();
    const auto window = server.WaitWindow(
        [&](const weston::WestonWindow& w) { return w.pid == pid && w.firstBufferTime != 0; }, kTimeout);
    if (!window) {
        std::fprintf(stderr, "bench_wayland_first_frame: no window on weston; stderr: %s\n", process.Stderr().c_str());
        return std::nullopt;
    }
    const double firstFrame = static_cast<double>(window->firstBufferTime) - start;
    const bool whole = harness::CompareWithTree(server.CaptureFirstBuffer(window->id)).Matches();
    server.Close(window->id);
    if (process.WaitExit(kTimeout) != 0 || !whole) {
        std::fprintf(stderr, "bench_wayland_first_frame: the Wayland run did not show the tree and close cleanly\n");
        return std::nullopt;
    }
    return firstFrame;
}

// Whether the strip across the trunk of a 614x445 window shows red.
bool StripHasRed(Display* display, Window window) {
    XImage* strip = XGetImage(display, window, 290, 120, 34, 1, AllPlanes, ZPixmap);
    if (strip == nullptr) return false;
    bool red = false;
    for (int x = 0; x < strip->width && !red; ++x) red = XGetPixel(strip, x, 0) == 0xFF0000;
    XDestroyImage(strip);
    return red;
}

// One run on Xvfb: nanoseconds from start to the first red on the trunk, or nothing on a failure.
std::optional<double> X11Run(harness::XClient& client, const std::string& display, const std::string& program) {
    Display* x = client.display();
    XSelectInput(x, client.root(), SubstructureNotifyMask);
    XSync(x, True);
    const double start = NowNs();
    harness::ChildProcess process({program},
                                  {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}, {"PROJECT1_BACKEND", "x11"}});
    Window window = 0;
    const double deadline = start + 15e9;
    while (window == 0 && NowNs() < deadline) {
        while (XPending(x) > 0 && window == 0) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MapNotify && event.xmap.event == client.root()) window = event.xmap.window;
        }
        if (window == 0) {
            pollfd p{ConnectionNumber(x), POLLIN, 0};
            poll(&p, 1, 10);
        }
    }
    double firstFrame = 0;
    while (window != 0 && NowNs() < deadline) {
        if (StripHasRed(x, window)) {
            firstFrame = NowNs() - start;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    XSelectInput(x, client.root(), NoEventMask);
    if (firstFrame == 0) {
        std::fprintf(stderr, "bench_wayland_first_frame: no frame on X; stderr: %s\n", process.Stderr().c_str());
        return std::nullopt;
    }
    const harness::Image frame = client.WaitStableFrame(window, harness::LooksLikeTree, kTimeout);
    const bool whole = harness::CompareWithTree(frame).Matches();
    client.SendDeleteWindow(window);
    if (process.WaitExit(kTimeout) != 0 || !whole) {
        std::fprintf(stderr, "bench_wayland_first_frame: the X11 run did not show the tree and close cleanly\n");
        return std::nullopt;
    }
    return firstFrame;
}

}  // namespace

// Starts weston and Xvfb once, then times the program's first frame on each, interleaved.
int main(int argc, char** argv) {
    int runs = 15;
    std::string program;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            program = argv[i];
    }
    if (program.empty() || runs < 1) {
        std::fprintf(stderr, "usage: bench_wayland_first_frame [--runs N] PROGRAM\n");
        return 2;
    }
    weston::WestonServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "bench_wayland_first_frame: weston did not start: %s\n", server.Log().c_str());
        return 1;
    }
    harness::XvfbServer xvfb;
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "bench_wayland_first_frame: Xvfb did not start\n");
        return 1;
    }
    harness::XClient client(xvfb.display());
    if (client.display() == nullptr) return 1;
    XSetErrorHandler(IgnoreXError);

    // One untimed run of each settles the page cache; then the timed runs alternate.
    if (!WaylandRun(server, program) || !X11Run(client, xvfb.display(), program)) return 1;
    std::vector<double> wayland, x11;
    for (int i = 0; i < runs; ++i) {
        const auto w = WaylandRun(server, program);
        const auto x = X11Run(client, xvfb.display(), program);
        if (!w || !x) return 1;
        wayland.push_back(*w);
        x11.push_back(*x);
    }
    const double waylandMedian = Median(wayland);
    const double x11Median = Median(x11);
    std::printf("first_frame_wayland %.0f\n", waylandMedian);
    std::printf("first_frame_x11 %.0f\n", x11Median);
    std::printf("first_frame_ratio_wayland_to_x11 %.3f\n", waylandMedian / x11Median);
    return 0;
}
