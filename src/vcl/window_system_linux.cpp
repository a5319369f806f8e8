// The choice of window system on Linux: PROJECT1_BACKEND=wayland or x11 forces one; otherwise
// (unset, or set to nothing) a Wayland compositor that answers, else the X server; when neither
// can be had, one line that tells why of each.
#include <cstdlib>
#include <cstring>
#include <string>

#include "Report.h"
#include "vcl/forms_linux.h"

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
            system = ConnectX11(x11Failure);
            if (system == nullptr) ReportLine(x11Failure);
        } else {
            ReportLine("PROJECT1_BACKEND is " + Quoted(forced) + "; it takes wayland or x11");
        }
        return system;
    }
    if (WaylandBackendBuilt())
        if (TWindowSystem* wayland = ConnectWayland(waylandFailure)) return wayland;
    if (TWindowSystem* x11 = ConnectX11(x11Failure)) return x11;
    ReportLine(waylandFailure.empty() ? x11Failure : waylandFailure + " and " + x11Failure);
    return nullptr;
}
