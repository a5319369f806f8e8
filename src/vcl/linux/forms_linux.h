// The class library's window-system backends on Linux, of which the process uses one, and what
// they share.
#pragma once

#include "WindowSystem.h"

// The X11 backend on the display $DISPLAY names; null, with one line on stderr, when it cannot be
// opened.
TWindowSystem* ConnectX11();

// The Wayland backend on the compositor WAYLAND_DISPLAY names (or the default socket, wayland-0 in
// $XDG_RUNTIME_DIR); null when it cannot be reached or makes no windows, with one line on stderr
// unless quiet.
TWindowSystem* ConnectWayland(bool quiet = false);
// Whether the environment names a Wayland compositor whose socket is there: WAYLAND_SOCKET, or the
// socket WAYLAND_DISPLAY or the default names.
bool WaylandCompositorNamed();

// The RGB value (0xRRGGBB) of a form colour, with the system colours resolved to this desktop's.
unsigned long ColorToRGB(TColor color);
