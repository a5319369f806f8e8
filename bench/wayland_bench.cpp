// Whole programs on a private headless weston, measured from outside: the first frame (from
// starting the process to the compositor's first commit of the window's surface with a buffer,
// which the tests' window-control module stamps) and the resize-repaint (from the compositor's
// configure of a new size to the window's surface holding a buffer of that size, a commit that
// presents the whole frame).
//
//   wayland_bench [--runs N] [--resizes N] [--size WxH]...
//                 --case NAME PROGRAM [--arg ARG]... [--env VAR=VALUE]... [--case ...]
//
// First frames: the cases take turns, one start each a round, N rounds after one untimed round.
// Resizes: all the cases' programs are started and stay open; in ten turns each program in turn
// is resized through the sizes (614x445 and 1920x1080 when none are given) N/10 times. Every
// timed first frame is checked to be the whole tree; after the resizes, each program's settled
// frame at each size is checked to be the tree, and identical to that of every other program
// whose frame has the same size there (the same decorations give the same content size).
// It prints "wayland_first_frame_NAME <median ns>" and "wayland_resize_NAME_WxH <median ns>".
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "weston_session.h"

using benchclock::Median;
using benchclock::NowNs;
using harness::Milliseconds;

namespace {

const Milliseconds kTimeout{15000};
const int kResizeTurns = 10;

struct Size {
    int width;
    int height;
};

struct Case {
    std::string name;
    std::vector<std::string> argv;
    harness::Environment environment;
};

std::string Name(const Size& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// The case's environment on this compositor.
harness::Environment EnvironmentOf(weston::WestonServer& server, const Case& c) {
    harness::Environment environment = server.ClientEnvironment();
    environment.insert(environment.end(), c.environment.begin(), c.environment.end());
    return environment;
}

// One start: nanoseconds from starting the process to its first buffer, or nothing on a failure.
std::optional<double> FirstFrame(weston::WestonServer& server, const Case& c) {
    const double start = NowNs();
    harness::ChildProcess process(c.argv, EnvironmentOf(server, c));
    const pid_t pid = process.pid();
    const auto window = server.WaitWindow(
        [&](const weston::WestonWindow& w) { return w.pid == pid && w.firstBufferTime != 0; }, kTimeout);
    if (!window) {
        std::fprintf(stderr, "wayland_bench: %s showed no window; stderr: %s\n", c.name.c_str(), process.Stderr().c_str());
        return std::nullopt;
    }
    const double firstFrame = static_cast<double>(window->firstBufferTime) - start;
    const harness::FrameComparison comparison = harness::CompareWithTree(server.CaptureFirstBuffer(window->id));
    server.Close(window->id);
    if (!comparison.Matches()) {
        std::fprintf(stderr, "wayland_bench: %s's first frame is not the tree: %s\n", c.name.c_str(),
                     comparison.Summary().c_str());
        return std::nullopt;
    }
    if (process.WaitExit(kTimeout) != 0) {
        std::fprintf(stderr, "wayland_bench: %s did not close cleanly; stderr: %s\n", c.name.c_str(),
                     process.Stderr().c_str());
        return std::nullopt;
    }
    return firstFrame;
}

// A program kept open for the resizes.
struct Running {
    const Case* what;
    std::unique_ptr<harness::ChildProcess> process;
    unsigned window = 0;
};

// Configures the window to the size and waits for a buffer of that width; nanoseconds from the
// configure to that commit, or nothing when it does not come.
// NOTE: the sizes' widths differ from one to the next, and a title bar drawn by the client adds to
// the buffer's height only, so the width alone tells the new frame.
std::optional<double> Resize(weston::WestonServer& server, const Running& program, const Size& size) {
    const double start = NowNs();
    if (!server.Resize(program.window, size.width, size.height)) return std::nullopt;
    for (;;) {
        const auto window = server.Window(program.window);
        if (!window) return std::nullopt;
        if (window->bufferWidth == size.width) return NowNs() - start;
        if (NowNs() - start > 1e6 * static_cast<double>(kTimeout.count())) return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 15;
    int resizes = 30;
    std::vector<Size> sizes;
    std::vector<Case> cases;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (argument == "--resizes" && i + 1 < argc) {
            resizes = std::atoi(argv[++i]);
        } else if (argument == "--size" && i + 1 < argc) {
            Size size{};
            if (std::sscanf(argv[++i], "%dx%d", &size.width, &size.height) != 2) return 2;
            sizes.push_back(size);
        } else if (argument == "--case" && i + 2 < argc) {
            cases.push_back({argv[i + 1], {argv[i + 2]}, {}});
            i += 2;
        } else if (argument == "--arg" && i + 1 < argc && !cases.empty()) {
            cases.back().argv.push_back(argv[++i]);
        } else if (argument == "--env" && i + 1 < argc && !cases.empty()) {
            const std::string setting = argv[++i];
            const size_t equals = setting.find('=');
            if (equals == std::string::npos) return 2;
            cases.back().environment.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
        } else {
            cases.clear();
            break;
        }
    }
    if (sizes.empty()) sizes = {{614, 445}, {1920, 1080}};
    if (cases.empty() || runs < 1 || resizes < 1) {
        std::fprintf(stderr, "usage: wayland_bench [--runs N] [--resizes N] [--size WxH]... --case NAME PROGRAM "
                             "[--arg ARG]... [--env VAR=VALUE]... [--case ...]\n");
        return 2;
    }
    for (size_t i = 1; i < sizes.size(); ++i)
        if (sizes[i].width == sizes[i - 1].width) {
            std::fprintf(stderr, "wayland_bench: successive sizes need different widths\n");
            return 2;
        }
    weston::WestonServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "wayland_bench: weston did not start: %s\n", server.Log().c_str());
        return 1;
    }

    // First frames, the cases taking turns; the first round settles the page cache.
    std::map<std::string, std::vector<double>> firstFrames;
    for (int round = 0; round <= runs; ++round)
        for (const Case& c : cases) {
            const auto time = FirstFrame(server, c);
            if (!time) return 1;
            if (round > 0) firstFrames[c.name].push_back(*time);
        }

    // Resizes: every program open, each resized in turn through the sizes.
    std::vector<Running> programs;
    for (const Case& c : cases) {
        Running program{&c, std::make_unique<harness::ChildProcess>(c.argv, EnvironmentOf(server, c))};
        const pid_t pid = program.process->pid();
        const auto window = server.WaitWindow(
            [&](const weston::WestonWindow& w) { return w.pid == pid && w.firstBufferTime != 0; }, kTimeout);
        if (!window) {
            std::fprintf(stderr, "wayland_bench: %s showed no window; stderr: %s\n", c.name.c_str(),
                         program.process->Stderr().c_str());
            return 1;
        }
        program.window = window->id;
        programs.push_back(std::move(program));
    }
    std::map<std::string, std::vector<double>> resizeTimes;
    const int perTurn = std::max(1, resizes / kResizeTurns);
    for (int turn = -1; turn < kResizeTurns; ++turn)  // turn -1 settles each program at each size
        for (const Running& program : programs)
            for (int k = 0; k < (turn < 0 ? 1 : perTurn); ++k)
                for (const Size& size : sizes) {
                    const auto time = Resize(server, program, size);
                    if (!time) {
                        std::fprintf(stderr, "wayland_bench: %s did not repaint at %s; stderr: %s\n",
                                     program.what->name.c_str(), Name(size).c_str(), program.process->Stderr().c_str());
                        return 1;
                    }
                    if (turn >= 0) resizeTimes[program.what->name + "_" + Name(size)].push_back(*time);
                }

    // The settled frames: the tree, and the same pixels wherever the frames have the same size.
    bool same = true;
    for (const Size& size : sizes) {
        std::vector<harness::Image> frames;
        for (const Running& program : programs) {
            if (!Resize(server, program, size)) return 1;
            frames.push_back(server.WaitStableCapture(program.window, harness::LooksLikeTree, kTimeout));
            const harness::FrameComparison comparison = harness::CompareWithTree(frames.back());
            if (!comparison.Matches()) {
                std::fprintf(stderr, "wayland_bench: %s's frame at %s is not the tree: %s\n",
                             program.what->name.c_str(), Name(size).c_str(), comparison.Summary().c_str());
                same = false;
            }
        }
        for (size_t i = 0; i < programs.size(); ++i)
            for (size_t j = 0; j < i; ++j) {
                if (frames[i].width != frames[j].width || frames[i].height != frames[j].height) continue;
                const bool identical = frames[i] == frames[j];
                std::fprintf(stderr, "wayland_bench: at %s, %s's frame (%dx%d) and %s's: %s\n", Name(size).c_str(),
                             programs[i].what->name.c_str(), frames[i].width, frames[i].height,
                             programs[j].what->name.c_str(), identical ? "identical" : "DIFFERENT");
                same = same && identical;
            }
    }
    for (Running& program : programs) {
        server.Close(program.window);
        if (program.process->WaitExit(kTimeout) != 0) {
            std::fprintf(stderr, "wayland_bench: %s did not close cleanly\n", program.what->name.c_str());
            same = false;
        }
    }
    if (!same) return 1;

    for (const Case& c : cases) std::printf("wayland_first_frame_%s %.0f\n", c.name.c_str(), Median(firstFrames[c.name]));
    for (const Case& c : cases)
        for (const Size& size : sizes) {
            const std::string key = c.name + "_" + Name(size);
            std::printf("wayland_resize_%s %.0f\n", key.c_str(), Median(resizeTimes[key]));
        }
    return 0;
}
