// The Linux class library built without its Wayland backend (PROJECT1_WAYLAND=OFF): X11 only.
//
// Implemented: the choice of window system finds no Wayland compositor; PROJECT1_BACKEND=wayland
// is told that this build has no Wayland backend.
// Not implemented: everything forms_wayland.cpp implements.
#include "forms_linux.h"

TWindowSystem* ConnectWayland(std::string& failure) {
    failure = "this build of the program has no Wayland backend; it takes PROJECT1_BACKEND=x11";
    return nullptr;
}

bool WaylandBackendBuilt() { return false; }
