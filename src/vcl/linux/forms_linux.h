// The class library's window-system backends on Linux, of which the process uses one, and what
// they share.
#pragma once

#include "WindowSystem.h"

#include <string>

// The X11 backend on the display $DISPLAY names; null when it cannot be opened, with why in
// failure ("cannot open the X display \":0\"").
TWindowSystem* ConnectX11(std::string& failure);

// The longest the program waits at its start for a Wayland compositor to take the connection and
// answer it: a compositor answers in milliseconds; a socket that has not answered in Wayland by
// then is no compositor.
constexpr int kCompositorAnswerMilliseconds = 5000;

// The Wayland backend on the compositor WAYLAND_SOCKET or WAYLAND_DISPLAY names (or the default
// socket, wayland-0 in $XDG_RUNTIME_DIR); null when none answers there within
// kCompositorAnswerMilliseconds or the one there makes no windows, with why in failure ("no
// Wayland compositor at \"/run/user/1000/wayland-0\" (No such file or directory)").
TWindowSystem* ConnectWayland(std::string& failure);
// Whether this build has the Wayland backend (PROJECT1_WAYLAND).
bool WaylandBackendBuilt();

// The RGB value (0xRRGGBB) of a form colour, with the system colours resolved to this desktop's.
unsigned long ColorToRGB(TColor color);
