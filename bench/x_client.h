// What the benchmarks that watch whole programs from outside share: a clock, events with a
// timeout, counting a colour in a window's pixels as the X server shows them, starting a program
// with extra environment and arguments, reading its counters from /proc, and closing it the way a
// window manager does.
#pragma once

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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_clock.h"

extern char** environ;

namespace xclient {

using benchclock::Median;
using benchclock::NowNs;

// One program to measure: a name for the table, the command and the environment it adds.
struct Command {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> environment;
};

// The next event, or false when none comes within the timeout.
inline bool NextEvent(Display* display, XEvent& event, int timeoutMs) {
    const double deadline = NowNs() + timeoutMs * 1e6;
    while (XPending(display) == 0) {
        const double left = deadline - NowNs();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left / 1e6) + 1);
    }
    XNextEvent(display, &event);
    return true;
}

// NOTE: a window being read may be unmapped or destroyed by its program at any moment; the read
// then fails with an X error, which must not end the benchmark: the caller sees the failed read.
inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Drops every event that has arrived so far.
inline void DropEvents(Display* display) {
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
}

// How many pixels of a rectangle of the window are pure red and how many pure blue, as the
// server shows them (both -1 when it cannot be read).
struct PixelCount {
    long red = -1;
    long blue = -1;
};

inline PixelCount CountPixels(Display* display, Window window, int x, int y, int width, int height) {
    PixelCount count;
    XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return count;
    count.red = count.blue = 0;
    const unsigned long all = image->red_mask | image->green_mask | image->blue_mask;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row) & all;
            count.red += pixel == image->red_mask;
            count.blue += pixel == image->blue_mask;
        }
    XDestroyImage(image);
    return count;
}

// Starts the command with its extra environment; -1 when it cannot be started.
inline pid_t Spawn(const Command& command) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    for (const std::string& extra : command.environment) environment.push_back(extra);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = command.argv;
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// Waits for the process to end (killing it after the timeout) and gives its peak resident size
// in KiB, -1 when it had to be killed.
inline long Reap(pid_t pid, int timeoutMs) {
    const double deadline = NowNs() + timeoutMs * 1e6;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) return usage.ru_maxrss;
        if (done < 0) return -1;
        if (NowNs() > deadline) {
            std::fprintf(stderr, "bench: pid %d did not close; killing it\n", pid);
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            return -1;
        }
        usleep(500);
    }
}

// Whether a window mapped on the root is a program's main window: not override-redirect and more
// than a few pixels each way.
// NOTE: Wine maps a 1x1 "Default IME" window beside each program's window, sometimes first.
inline bool IsMainWindow(Display* display, const XMapEvent& map) {
    XWindowAttributes attributes{};
    return !map.override_redirect && XGetWindowAttributes(display, map.window, &attributes) &&
           attributes.width > 8 && attributes.height > 8;
}

// Asks the window's program to close, as a window manager does with WM_DELETE_WINDOW.
inline void AskToClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// The minor page faults the process has taken so far (field 10 of /proc/PID/stat), -1 if unknown.
inline long MinorFaults(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // NOTE: the second field, the command in parentheses, may hold spaces; count from its end.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 10 && fields >> field; ++index)
        if (index == 10) return std::atol(field.c_str());
    return -1;
}

// The process's resident size now in KiB (VmRSS of /proc/PID/status), -1 if unknown.
inline long ResidentKiB(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace xclient
