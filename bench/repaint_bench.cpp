// Repaints of whole programs on the X server named by DISPLAY, measured from outside the way a
// user meets them: the time from the window being exposed to the full frame back on screen, the
// minor page faults the program takes a steady repaint, and its resident size after many
// repaints and resizes against after a few.
//
// How a repaint is made and seen: an override-redirect window of pure blue is mapped over the
// program's window and unmapped again, so that the server exposes the window with the blue
// still in it (the programs' windows have no background to clear it with). The clock runs from
// the unmap to the moment a row of the window crossing the trunk shows red and no blue: a swap
// presents the whole back buffer at once, so that row changes with the whole frame. Every tenth
// repaint the whole window is read as well, and it must show the settled frame's red pixels and
// no blue, or the repaint is waited for until it does.
//
//   repaint_bench [--repaints N] [--size WxH]... [--memory FIRST,MORE,RESIZES]
//                 --case NAME PROGRAM [--arg ARG]... [--env VAR=VALUE]... [--case ...]
//
// All the cases' programs are started first and stay open; at each size (the window's opening
// size when none is given) each program is raised, resized and repainted a few times to settle,
// and then the programs take ten turns of N/10 repaints each, raised at each turn. It prints "repaint_NAME_WxH <median ns>" and
// "faults_NAME_WxH <minor faults a repaint>", and, with --memory, "rss_first_NAME <KiB>" after
// FIRST repaints at the opening size and "rss_more_NAME <KiB>" after MORE repaints and RESIZES
// resizes in all. The frame of every case at a size must have the same red pixel count as the
// first case's.
#include <X11/Xatom.h>

#include <string>
#include <vector>

#include "x_client.h"

namespace {

using xclient::NowNs;

struct Size {
    int width;
    int height;
};

struct Program {
    xclient::Command command;
    pid_t spawned = -1;
    pid_t pid = -1;  // the process that draws (the window's _NET_WM_PID when it names one)
    Window window = 0;
    Size size{};
    Size opening{};
};

Display* TheDisplay = nullptr;
Window Cover = 0;
const int RepaintTimeoutMs = 5000;
const int RepaintBlocks = 10;  // turns each program takes at a size

std::string Name(const Size& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// The process id the window's program gives in _NET_WM_PID, or fallback.
pid_t WindowPid(Window window, pid_t fallback) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = fallback;
    const Atom property = XInternAtom(TheDisplay, "_NET_WM_PID", False);
    if (XGetWindowProperty(TheDisplay, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (type == XA_CARDINAL && format == 32 && count == 1) pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
        XFree(data);
    }
    return pid;
}

// Puts the blue cover over the program's whole window and makes sure the server shows it.
void MapCover(const Program& program) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(TheDisplay, program.window, DefaultRootWindow(TheDisplay), 0, 0, &x, &y, &child);
    XMoveResizeWindow(TheDisplay, Cover, x, y, program.size.width, program.size.height);
    XMapRaised(TheDisplay, Cover);
    XSync(TheDisplay, False);
}

// One repaint: the cover lifted from the window, and the time until the frame is back; a
// negative time when it does not come back. With wholeFrame, the whole window is checked.
double Repaint(const Program& program, long settledRed, bool wholeFrame) {
    MapCover(program);
    const Size size = program.size;
    const int row = size.height * 2 / 7;  // crosses the trunk
    const double start = NowNs();
    XUnmapWindow(TheDisplay, Cover);
    XFlush(TheDisplay);
    const double deadline = start + RepaintTimeoutMs * 1e6;
    double elapsed = -1;
    while (NowNs() < deadline) {
        const xclient::PixelCount count = xclient::CountPixels(TheDisplay, program.window, 0, row, size.width, 1);
        if (count.red > 0 && count.blue == 0) {
            elapsed = NowNs() - start;
            break;
        }
        usleep(100);
    }
    if (elapsed < 0 || !wholeFrame) return elapsed;
    while (NowNs() < deadline) {
        const xclient::PixelCount count =
            xclient::CountPixels(TheDisplay, program.window, 0, 0, size.width, size.height);
        if (count.blue == 0 && (settledRed < 0 || count.red == settledRed)) return elapsed;
        elapsed = NowNs() - start;  // incomplete: the frame is not there yet
        usleep(100);
    }
    return -1;
}

// Raises the program's window above the others and gives it the size.
void RaiseAtSize(Program& program, const Size& size) {
    XRaiseWindow(TheDisplay, program.window);
    if (size.width != program.size.width || size.height != program.size.height)
        XResizeWindow(TheDisplay, program.window, size.width, size.height);
    XSync(TheDisplay, False);
    program.size = size;
}

// Raises the window, gives it the size and lets it settle; the red pixels of its settled frame.
long Settle(Program& program, const Size& size) {
    RaiseAtSize(program, size);
    usleep(200000);
    for (int i = 0; i < 5; ++i)
        if (Repaint(program, -1, false) < 0) return -1;
    usleep(100000);
    return xclient::CountPixels(TheDisplay, program.window, 0, 0, size.width, size.height).red;
}

// Brings the program's window to the top at the size for its turn, and lets the paints that
// raising it causes finish; false when a repaint does not come back.
bool Bring(Program& program, const Size& size) {
    RaiseAtSize(program, size);
    usleep(50000);
    return Repaint(program, -1, false) >= 0 && Repaint(program, -1, false) >= 0;
}

// Starts the program and waits for its window and its first frame.
bool Start(Program& program) {
    xclient::DropEvents(TheDisplay);
    program.spawned = xclient::Spawn(program.command);
    if (program.spawned < 0) {
        std::fprintf(stderr, "repaint_bench: cannot start %s\n", program.command.argv[0].c_str());
        return false;
    }
    const Window root = DefaultRootWindow(TheDisplay);
    XEvent event;
    while (program.window == 0 && xclient::NextEvent(TheDisplay, event, 30000))
        if (event.type == MapNotify && event.xmap.event == root && xclient::IsMainWindow(TheDisplay, event.xmap))
            program.window = event.xmap.window;
    XWindowAttributes attributes{};
    if (program.window == 0 || !XGetWindowAttributes(TheDisplay, program.window, &attributes)) {
        std::fprintf(stderr, "repaint_bench: %s showed no window\n", program.command.name.c_str());
        return false;
    }
    program.size = program.opening = {attributes.width, attributes.height};
    // The first frame: the trunk's row turns red.
    const double deadline = NowNs() + 30e9;
    while (NowNs() < deadline &&
           xclient::CountPixels(TheDisplay, program.window, 0, program.size.height * 2 / 7, program.size.width, 1).red <= 0)
        usleep(1000);
    program.pid = WindowPid(program.window, program.spawned);
    return NowNs() < deadline;
}

// Closes the program and waits for it to end.
void Stop(Program& program) {
    if (program.window != 0) xclient::AskToClose(TheDisplay, program.window);
    if (program.spawned > 0) xclient::Reap(program.spawned, 10000);
}

Size ParseSize(const std::string& text) {
    Size size{0, 0};
    std::sscanf(text.c_str(), "%dx%d", &size.width, &size.height);
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    int repaints = 100;
    std::vector<Size> sizes;
    int memoryFirst = 0, memoryMore = 0, memoryResizes = 0;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--repaints" && i + 1 < argc) {
            repaints = std::atoi(argv[++i]);
        } else if (argument == "--size" && i + 1 < argc) {
            sizes.push_back(ParseSize(argv[++i]));
        } else if (argument == "--memory" && i + 1 < argc) {
            std::sscanf(argv[++i], "%d,%d,%d", &memoryFirst, &memoryMore, &memoryResizes);
        } else if (argument == "--case" && i + 2 < argc) {
            Program program;
            program.command.name = argv[i + 1];
            program.command.argv.push_back(argv[i + 2]);
            programs.push_back(program);
            i += 2;
        } else if (argument == "--arg" && i + 1 < argc && !programs.empty()) {
            programs.back().command.argv.push_back(argv[++i]);
        } else if (argument == "--env" && i + 1 < argc && !programs.empty()) {
            programs.back().command.environment.push_back(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: repaint_bench [--repaints N] [--size WxH]... [--memory FIRST,MORE,RESIZES] --case NAME "
                         "PROGRAM [--arg ARG]... [--env VAR=VALUE]...\n");
            return 2;
        }
    }
    TheDisplay = XOpenDisplay(nullptr);
    if (TheDisplay == nullptr || programs.empty() || repaints <= 0) {
        std::fprintf(stderr, "repaint_bench: no X display or no case\n");
        return 2;
    }
    XSetErrorHandler(xclient::IgnoreXError);
    const int screen = DefaultScreen(TheDisplay);
    XSetWindowAttributes coverAttributes{};
    coverAttributes.override_redirect = True;
    coverAttributes.background_pixel = DefaultVisual(TheDisplay, screen)->blue_mask;
    Cover = XCreateWindow(TheDisplay, DefaultRootWindow(TheDisplay), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel, &coverAttributes);
    XSelectInput(TheDisplay, DefaultRootWindow(TheDisplay), SubstructureNotifyMask);

    bool ok = true;
    for (Program& program : programs) ok = ok && Start(program);
    XSelectInput(TheDisplay, DefaultRootWindow(TheDisplay), NoEventMask);
    if (sizes.empty() && ok) sizes.push_back(programs.front().opening);

    for (const Size& size : sizes) {
        long reference = -1;
        std::vector<long> settled(programs.size(), -1);
        for (size_t p = 0; p < programs.size() && ok; ++p) {
            Program& program = programs[p];
            settled[p] = Settle(program, size);
            if (settled[p] <= 0 || (reference >= 0 && settled[p] != reference)) {
                std::fprintf(stderr, "repaint_bench: %s at %s shows %ld red pixels, %s %ld\n",
                             program.command.name.c_str(), Name(size).c_str(), settled[p],
                             programs.front().command.name.c_str(), reference);
                ok = false;
            }
            if (reference < 0) reference = settled[p];
        }
        // The programs take turns, a block of repaints each, so that a change in the machine's
        // load falls on all of them alike.
        std::vector<std::vector<double>> times(programs.size());
        std::vector<long> faults(programs.size(), 0);
        const int blocks = std::min(RepaintBlocks, repaints);
        for (int block = 0; block < blocks && ok; ++block) {
            for (size_t p = 0; p < programs.size() && ok; ++p) {
                Program& program = programs[p];
                if (programs.size() > 1 && !Bring(program, size)) ok = false;
                const int count = repaints * (block + 1) / blocks - repaints * block / blocks;
                const long faultsBefore = xclient::MinorFaults(program.pid);
                for (int i = 0; i < count && ok; ++i) {
                    const int index = static_cast<int>(times[p].size());
                    const double ns = Repaint(program, settled[p], index % 10 == 9 || index == repaints - 1);
                    if (ns < 0) {
                        std::fprintf(stderr, "repaint_bench: %s at %s: repaint %d did not come back\n",
                                     program.command.name.c_str(), Name(size).c_str(), index);
                        ok = false;
                    }
                    times[p].push_back(ns);
                }
                const long faultsAfter = xclient::MinorFaults(program.pid);
                faults[p] = faults[p] < 0 || faultsBefore < 0 || faultsAfter < 0 ? -1 : faults[p] + faultsAfter - faultsBefore;
            }
        }
        if (!ok) break;
        for (size_t p = 0; p < programs.size(); ++p) {
            const std::string& name = programs[p].command.name;
            std::printf("repaint_%s_%s %.1f\n", name.c_str(), Name(size).c_str(), xclient::Median(times[p]));
            std::printf("faults_%s_%s %.2f\n", name.c_str(), Name(size).c_str(),
                        faults[p] >= 0 ? double(faults[p]) / repaints : -1.0);
        }
        std::fprintf(stderr, "repaint check: %s: every program's frame has %ld red pixels\n", Name(size).c_str(),
                     reference);
    }

    // Memory: resident size after the first repaints against after many more and resizes between.
    const std::vector<Size> resizes = {{640, 480}, {320, 240}, {800, 600}, {1024, 768}, {480, 360}, {1280, 960}};
    for (Program& program : programs) {
        if (!ok || memoryFirst <= 0) break;
        long settled = Settle(program, program.opening);
        for (int i = 0; i < memoryFirst && ok; ++i) ok = Repaint(program, settled, false) >= 0;
        const long first = xclient::ResidentKiB(program.pid);
        int resized = 0;
        for (int i = memoryFirst; i < memoryMore && ok; ++i) {
            // The resizes spread evenly over the repaints, the last one back to the opening size.
            const int due = static_cast<int>(static_cast<long long>(i + 1 - memoryFirst) * memoryResizes /
                                             (memoryMore - memoryFirst));
            if (due > resized) {
                ++resized;
                const Size next = resized == memoryResizes ? program.opening : resizes[resized % resizes.size()];
                XResizeWindow(TheDisplay, program.window, next.width, next.height);
                program.size = next;
            }
            ok = Repaint(program, -1, false) >= 0;
        }
        settled = Settle(program, program.opening);
        ok = ok && Repaint(program, settled, true) >= 0;
        const long more = xclient::ResidentKiB(program.pid);
        if (!ok) {
            std::fprintf(stderr, "repaint_bench: %s: a repaint in the memory run did not come back\n",
                         program.command.name.c_str());
            break;
        }
        std::printf("rss_first_%s %ld\n", program.command.name.c_str(), first);
        std::printf("rss_more_%s %ld\n", program.command.name.c_str(), more);
    }

    for (Program& program : programs) Stop(program);
    XCloseDisplay(TheDisplay);
    return ok ? 0 : 1;
}
