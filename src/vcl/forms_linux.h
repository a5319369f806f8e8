// The class library's window-system backends on Linux, of which the process uses one.
#pragma once

#include "vcl/WindowSystem.h"

// The X11 backend on the display $DISPLAY names; null, with one line on stderr, when it cannot be
// opened.
TWindowSystem* ConnectX11();
