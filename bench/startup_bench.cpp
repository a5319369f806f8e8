// Start-up and memory of whole programs on the X server named by DISPLAY: the time from starting
// the process to its first complete frame on screen, and its peak resident size (ru_maxrss from
// wait4 once it has closed).
//
// How the first frame is seen from outside: this client watches the root window for the new
// top-level window to be mapped, then reads one row of the window's pixels that crosses the
// trunk every 0.2 ms (a 2.4 KB XGetImage, which costs the server a few microseconds). Nothing red
// is on screen before the program's first swap, and a swap presents the whole back buffer at
// once, so the first red pixel in that row marks the frame; the whole window is then read and
// its red pixels counted against the count of a settled frame, so that a partial frame would
// not be taken for a complete one (polling then goes on with whole-window reads).
//
//   startup_bench [--runs N] --case NAME PROGRAM [--arg ARG]... [--env VAR=VALUE]... [--case ...]
//
// Runs every case once untimed (to settle the page cache and learn the settled frame), then N
// timed runs of each, interleaved, and prints "startup_NAME <median ns>" and
// "maxrss_NAME <median KiB>" for each case.
#include <string>
#include <vector>

#include "x_client.h"

namespace {

using xclient::NowNs;

struct Case {
    xclient::Command command;
    long settledRedPixels = -1;
    std::vector<double> startupNs;
    std::vector<double> maxRssKiB;
};

struct Outcome {
    bool ok = false;
    double startupNs = 0;
    long maxRssKiB = 0;
    long redPixels = 0;
};

Display* TheDisplay = nullptr;

// The number of pure red pixels in a rectangle of the window (-1 if it cannot be read).
long RedPixels(Window window, int x, int y, int width, int height) {
    return xclient::CountPixels(TheDisplay, window, x, y, width, height).red;
}

Outcome RunOnce(Case& c, bool settle) {
    Outcome outcome;
    xclient::DropEvents(TheDisplay);
    const double start = NowNs();
    const pid_t pid = xclient::Spawn(c.command);
    if (pid < 0) {
        std::fprintf(stderr, "startup_bench: cannot start %s\n", c.command.argv[0].c_str());
        return outcome;
    }
    const Window root = DefaultRootWindow(TheDisplay);
    Window window = 0;
    XWindowAttributes attributes{};
    XEvent event;
    // The untimed first run may take long: a Wine prefix finishes setting itself up on it.
    const int timeoutMs = settle ? 60000 : 10000;
    while (window == 0 && xclient::NextEvent(TheDisplay, event, timeoutMs))
        if (event.type == MapNotify && event.xmap.event == root && xclient::IsMainWindow(TheDisplay, event.xmap))
            window = event.xmap.window;
    if (window != 0 && XGetWindowAttributes(TheDisplay, window, &attributes)) {
        const int row = attributes.height * 2 / 7;  // crosses the trunk
        const double deadline = start + timeoutMs * 1e6;
        bool seen = false;
        while (NowNs() < deadline) {
            if (!seen) {
                seen = RedPixels(window, 0, row, attributes.width, 1) > 0;
                if (seen) outcome.startupNs = NowNs() - start;
            }
            if (seen) {
                outcome.redPixels = RedPixels(window, 0, 0, attributes.width, attributes.height);
                if (c.settledRedPixels < 0 || outcome.redPixels == c.settledRedPixels) break;
                outcome.startupNs = NowNs() - start;  // incomplete: the frame is not there yet
            }
            usleep(200);
        }
        if (settle) {
            usleep(300000);
            c.settledRedPixels = RedPixels(window, 0, 0, attributes.width, attributes.height);
        }
        outcome.ok = seen && (c.settledRedPixels < 0 || outcome.redPixels == c.settledRedPixels);
        xclient::AskToClose(TheDisplay, window);
    } else {
        std::fprintf(stderr, "startup_bench: %s showed no window\n", c.command.name.c_str());
        kill(pid, SIGTERM);
    }
    outcome.maxRssKiB = xclient::Reap(pid, 10000);
    // The run ends when the server has destroyed the window, so the next starts on a clean screen.
    while (window != 0 && xclient::NextEvent(TheDisplay, event, 1000))
        if (event.type == DestroyNotify && event.xdestroywindow.window == window) break;
    if (outcome.maxRssKiB < 0) outcome.ok = false;
    if (!outcome.ok && window != 0)
        std::fprintf(stderr, "startup_bench: %s (window 0x%lx, %dx%d): %s\n", c.command.name.c_str(), window,
                     attributes.width, attributes.height,
                     outcome.maxRssKiB < 0 ? "the program did not close"
                     : outcome.startupNs == 0 ? "no red in the window within the time"
                                              : "the frame did not settle to its red pixel count");
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 9;
    std::vector<Case> cases;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (argument == "--case" && i + 2 < argc) {
            Case c;
            c.command.name = argv[i + 1];
            c.command.argv.push_back(argv[i + 2]);
            cases.push_back(c);
            i += 2;
        } else if (argument == "--arg" && i + 1 < argc && !cases.empty()) {
            cases.back().command.argv.push_back(argv[++i]);
        } else if (argument == "--env" && i + 1 < argc && !cases.empty()) {
            cases.back().command.environment.push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: startup_bench [--runs N] --case NAME PROGRAM [--arg ARG]... [--env VAR=VALUE]...\n");
            return 2;
        }
    }
    TheDisplay = XOpenDisplay(nullptr);
    if (TheDisplay == nullptr || cases.empty()) {
        std::fprintf(stderr, "startup_bench: no X display or no case\n");
        return 2;
    }
    XSetErrorHandler(xclient::IgnoreXError);
    XSelectInput(TheDisplay, DefaultRootWindow(TheDisplay), SubstructureNotifyMask);

    bool ok = true;
    for (Case& c : cases) {
        const Outcome settled = RunOnce(c, true);
        std::fprintf(stderr, "startup check: %s: settled frame has %ld red pixels%s\n", c.command.name.c_str(),
                     c.settledRedPixels, settled.ok ? "" : " (FAILED)");
        ok = ok && settled.ok && c.settledRedPixels > 0;
        if (c.settledRedPixels != cases.front().settledRedPixels) {
            std::fprintf(stderr, "startup check: %s draws a different frame from %s\n", c.command.name.c_str(),
                         cases.front().command.name.c_str());
            ok = false;
        }
    }
    if (!ok) return 1;
    for (int run = 0; run < runs; ++run)
        for (Case& c : cases) {
            const Outcome outcome = RunOnce(c, false);
            if (!outcome.ok) {
                std::fprintf(stderr, "startup_bench: %s run %d failed\n", c.command.name.c_str(), run);
                return 1;
            }
            c.startupNs.push_back(outcome.startupNs);
            c.maxRssKiB.push_back(static_cast<double>(outcome.maxRssKiB));
        }
    for (const Case& c : cases) {
        std::printf("startup_%s %.1f\n", c.command.name.c_str(), xclient::Median(c.startupNs));
        std::printf("maxrss_%s %.1f\n", c.command.name.c_str(), xclient::Median(c.maxRssKiB));
    }
    XCloseDisplay(TheDisplay);
    return 0;
}
