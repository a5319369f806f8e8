// The choice of window system on Linux: PROJECT1_BACKEND=wayland or x11 forces one; otherwise
// (unset, or set to nothing) a Wayland compositor that answers, else the X server; when neither
// can be had, one line that tells why of each. Either is given kCompositorAnswerMilliseconds to
// answer.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "Report.h"
#include "forms_linux.h"

namespace {

// Opens the X11 backend within kCompositorAnswerMilliseconds: a DISPLAY whose socket takes the
// connection and never answers ends the program with one line (what is said before it, then the
// X server's silence) and status 1.
// NOTE: XOpenDisplay has no time-out of its own, so a watch on another thread ends the process
// when the bound passes; the program has nothing else to go on with then.
TWindowSystem* ConnectX11WithinBound(std::string& failure, const std::string& before) {
    std::mutex lock;
    std::condition_variable returned;
    bool done = false;
    std::thread watch([&] {
        std::unique_lock<std::mutex> held(lock);
        if (returned.wait_for(held, std::chrono::milliseconds(kCompositorAnswerMilliseconds), [&] { return done; }))
            return;
        const char* name = std::getenv("DISPLAY");
        ReportFatal(before + "the X server at " + Quoted(name != nullptr ? name : "") + " did not answer within " +
                    std::to_string(kCompositorAnswerMilliseconds / 1000) + " s");
    });
    TWindowSystem* system = ConnectX11(failure);
    {
        std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    returned.notify_one();
    watch.join();
    return system;
}

}  // namespace

TWindowSystem* ConnectWindowSystem() {
    std::string waylandFailure;
    std::string x11Failure;
    const char* forced = std::getenv("PROJECT1_BACKEND");
    // NOTE: an empty PROJECT1_BACKEND forces nothing, as a shell's `PROJECT1_BACKEND= Project1`
    // means to clear it.
    if (forced != nullptr && forced[0] != '\0') {
        TWindowSystem* system = nullptr;
        if (std::strcmp(forced, "wayland") == 0) {
            system = ConnectWayland(waylandFailure);
            if (system == nullptr) ReportLine(waylandFailure);
        } else if (std::strcmp(forced, "x11") == 0) {
            system = ConnectX11WithinBound(x11Failure, "");
            if (system == nullptr) ReportLine(x11Failure);
        } else {
            ReportLine("PROJECT1_BACKEND is " + Quoted(forced) + "; it takes wayland or x11");
        }
        return system;
    }
    if (WaylandBackendBuilt())
        if (TWindowSystem* wayland = ConnectWayland(waylandFailure)) return wayland;
    if (TWindowSystem* x11 = ConnectX11WithinBound(x11Failure, waylandFailure.empty() ? "" : waylandFailure + " and "))
        return x11;
    ReportLine(waylandFailure.empty() ? x11Failure : waylandFailure + " and " + x11Failure);
    return nullptr;
}
