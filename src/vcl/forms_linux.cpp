// The choice of window system on Linux: PROJECT1_BACKEND=wayland or x11 forces one; otherwise a
// Wayland compositor that the environment names and that answers, else the X server.
#include "vcl/forms_linux.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "vcl/ProcessHeap.h"
#include "vcl/Report.h"

TWindowSystem* ConnectWindowSystem() {
    KeepFrameMemoryInHeap();
    const char* forced = std::getenv("PROJECT1_BACKEND");
    if (forced != nullptr && forced[0] != '\0') {
        if (std::strcmp(forced, "wayland") == 0) return ConnectWayland();
        if (std::strcmp(forced, "x11") == 0) return ConnectX11();
        ReportLine((std::string("PROJECT1_BACKEND is \"") + forced + "\"; it takes wayland or x11").c_str());
        return nullptr;
    }
    if (WaylandCompositorNamed())
        if (TWindowSystem* wayland = ConnectWayland(true)) return wayland;
    return ConnectX11();
}

unsigned long ColorToRGB(TColor color) {
    if ((static_cast<unsigned>(color) & 0xFF000000u) == 0xFF000000u) {
        switch (color & 0xFF) {
            case 8: return 0x000000;   // window text
            case 15: return 0xF0F0F0;  // button face
            default: return 0xC0C0C0;
        }
    }
    const unsigned bgr = static_cast<unsigned>(color);
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}
