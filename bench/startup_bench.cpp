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
//   startup_bench [--runs N] --case NAME PROGRAM [--env VAR=VALUE]... [--case ...]
//
// Runs every case once untimed (to settle the page cache and learn the settled frame), then N
// timed runs of each, interleaved, and prints "startup_NAME <median ns>" and
// "maxrss_NAME <median KiB>" for each case.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> environment;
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
Atom WM_PROTOCOLS, WM_DELETE_WINDOW;

double NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

// The next event, or false when none comes within the timeout.
bool NextEvent(XEvent& event, int timeoutMs) {
    const double deadline = NowNs() + timeoutMs * 1e6;
    while (XPending(TheDisplay) == 0) {
        const double left = deadline - NowNs();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(TheDisplay), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left / 1e6) + 1);
    }
    XNextEvent(TheDisplay, &event);
    return true;
}

// The number of pure red pixels in a rectangle of the window (-1 if it cannot be read).
long RedPixels(Window window, int x, int y, int width, int height) {
    XImage* image = XGetImage(TheDisplay, window, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    long red = 0;
    const unsigned long others = image->green_mask | image->blue_mask;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            red += (pixel & image->red_mask) == image->red_mask && (pixel & others) == 0;
        }
    XDestroyImage(image);
    return red;
}

pid_t Spawn(const Case& c) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    for (const std::string& extra : c.environment) environment.push_back(extra);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = c.program;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// Waits for the process to end (killing it after the timeout) and gives its peak resident size.
long Reap(pid_t pid, int timeoutMs) {
    const double deadline = NowNs() + timeoutMs * 1e6;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) return usage.ru_maxrss;
        if (done < 0) return -1;
        if (NowNs() > deadline) {
            std::fprintf(stderr, "startup_bench: pid %d did not close; killing it\n", pid);
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            return -1;
        }
        usleep(500);
    }
}

void AskToClose(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = WM_PROTOCOLS;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(WM_DELETE_WINDOW);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(TheDisplay, window, False, NoEventMask, &event);
    XFlush(TheDisplay);
}

Outcome RunOnce(Case& c, bool settle) {
    Outcome outcome;
    XSync(TheDisplay, False);
    while (XPending(TheDisplay) > 0) {
        XEvent stale;
        XNextEvent(TheDisplay, &stale);
    }
    const double start = NowNs();
    const pid_t pid = Spawn(c);
    if (pid < 0) {
        std::fprintf(stderr, "startup_bench: cannot start %s\n", c.program.c_str());
        return outcome;
    }
    const Window root = DefaultRootWindow(TheDisplay);
    Window window = 0;
    XWindowAttributes attributes{};
    XEvent event;
    while (window == 0 && NextEvent(event, 10000))
        if (event.type == MapNotify && event.xmap.event == root) window = event.xmap.window;
    if (window != 0 && XGetWindowAttributes(TheDisplay, window, &attributes)) {
        const int row = attributes.height * 2 / 7;  // crosses the trunk
        const double deadline = start + 10e9;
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
        AskToClose(window);
    } else {
        std::fprintf(stderr, "startup_bench: %s showed no window\n", c.name.c_str());
        kill(pid, SIGTERM);
    }
    outcome.maxRssKiB = Reap(pid, 5000);
    // The run ends when the server has destroyed the window, so the next starts on a clean screen.
    while (window != 0 && NextEvent(event, 1000))
        if (event.type == DestroyNotify && event.xdestroywindow.window == window) break;
    if (outcome.maxRssKiB < 0) outcome.ok = false;
    return outcome;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
            c.name = argv[i + 1];
            c.program = argv[i + 2];
            cases.push_back(c);
            i += 2;
        } else if (argument == "--env" && i + 1 < argc && !cases.empty()) {
            cases.back().environment.push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: startup_bench [--runs N] --case NAME PROGRAM [--env VAR=VALUE]...\n");
            return 2;
        }
    }
    TheDisplay = XOpenDisplay(nullptr);
    if (TheDisplay == nullptr || cases.empty()) {
        std::fprintf(stderr, "startup_bench: no X display or no case\n");
        return 2;
    }
    WM_PROTOCOLS = XInternAtom(TheDisplay, "WM_PROTOCOLS", False);
    WM_DELETE_WINDOW = XInternAtom(TheDisplay, "WM_DELETE_WINDOW", False);
    XSelectInput(TheDisplay, DefaultRootWindow(TheDisplay), SubstructureNotifyMask);

    bool ok = true;
    for (Case& c : cases) {
        const Outcome settled = RunOnce(c, true);
        std::fprintf(stderr, "startup check: %s: settled frame has %ld red pixels%s\n", c.name.c_str(),
                     c.settledRedPixels, settled.ok ? "" : " (FAILED)");
        ok = ok && settled.ok && c.settledRedPixels > 0;
        if (c.settledRedPixels != cases.front().settledRedPixels) {
            std::fprintf(stderr, "startup check: %s draws a different frame from %s\n", c.name.c_str(),
                         cases.front().name.c_str());
            ok = false;
        }
    }
    if (!ok) return 1;
    for (int run = 0; run < runs; ++run)
        for (Case& c : cases) {
            const Outcome outcome = RunOnce(c, false);
            if (!outcome.ok) {
                std::fprintf(stderr, "startup_bench: %s run %d failed\n", c.name.c_str(), run);
                return 1;
            }
            c.startupNs.push_back(outcome.startupNs);
            c.maxRssKiB.push_back(static_cast<double>(outcome.maxRssKiB));
        }
    for (const Case& c : cases) {
        std::printf("startup_%s %.1f\n", c.name.c_str(), Median(c.startupNs));
        std::printf("maxrss_%s %.1f\n", c.name.c_str(), Median(c.maxRssKiB));
    }
    XCloseDisplay(TheDisplay);
    return 0;
}
