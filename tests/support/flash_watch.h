// Watches what the screen shows of a window while it is exposed and resized again and again: one
// row across its client area, read from the root window (what a user sees, whichever X window
// draws it) as fast as the server answers, each read checked for a colour that must never show.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace harness {

struct FlashCount {
    long reads = 0;          // rows read while the window was being exposed and resized
    long readsShowing = 0;   // rows with at least one pixel of the watched colour
    long exposes = 0;
    long resizes = 0;
};

// Reads row `row` of the client area (clientArea: the X window covering exactly it) from x = 0 to
// width - 1, from the root window of a connection of its own, while this thread sends `exposes`
// full exposes (XClearArea) to exposeTarget and, spread among them, resizes resizeTarget to each of
// `sizes` in turn; then lets the last paint settle and stops reading. width and row must fit the
// smallest size.
FlashCount WatchForColour(const std::string& display, Window clientArea, Window exposeTarget, Window resizeTarget,
                          std::uint32_t colour, int row, int width, int exposes,
                          const std::vector<std::pair<int, int>>& sizes);

}  // namespace harness
