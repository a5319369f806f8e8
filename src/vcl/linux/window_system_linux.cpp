// The choice of window system on Linux: PROJECT1_BACKEND=wayland or x11 forces one; otherwise a
// Wayland compositor that the environment names and that answers, else the X server.
#include <cstdlib>
#include <cstring>

#include "Report.h"
#include "forms_linux.h"

TWindowSystem* ConnectWindowSystem() {
    const char* forced = std::getenv("PROJECT1_BACKEND");
    if (forced != nullptr && forced[0] != '\0') {
        if (std::strcmp(forced, "wayland") == 0) return ConnectWayland();
        if (std::strcmp(forced, "x11") == 0) return ConnectX11();
        ReportLine("PROJECT1_BACKEND is " + Quoted(forced) + "; it takes wayland or x11");
        return nullptr;
    }
    if (WaylandCompositorNamed())
        if (TWindowSystem* wayland = ConnectWayland(true)) return wayland;
    return ConnectX11();
}
