// The row watcher of flash_watch.h.
#include "flash_watch.h"

#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace harness {

namespace {

// The 0xRRGGBB value of a pixel of a TrueColor image.
std::uint32_t RgbOf(const XImage* image, unsigned long pixel) {
    auto channel = [pixel](unsigned long mask) -> std::uint32_t {
        // A zero mask has no set bit, so the shift loop below would never end on it.
        if (mask == 0) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        // Scales the channel to 0..255 whatever its width: with mask 0xF800 the shift is 11 and
        // the maximum 31, so a field of 16 gives 16 * 255 / 31 = 131.
        return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
    };
    return (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) | channel(image->blue_mask);
}

}  // namespace

FlashCount WatchForColour(const std::string& display, Window clientArea, Window exposeTarget, Window resizeTarget,
                          std::uint32_t colour, int row, int width, int exposes,
                          const std::vector<std::pair<int, int>>& sizes) {
    FlashCount count;
    // One connection per thread: once the watcher starts, only it uses reader, so neither Display
    // needs locking.
    Display* driver = XOpenDisplay(display.c_str());
    Display* reader = XOpenDisplay(display.c_str());
    if (driver == nullptr || reader == nullptr) {
        // On failure every count stays zero, so a caller can tell from reads == 0 that nothing was
        // watched.
        if (driver != nullptr) XCloseDisplay(driver);
        if (reader != nullptr) XCloseDisplay(reader);
        return count;
    }
    // The client area keeps its top-left corner on the root window through the resizes.
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(reader, clientArea, DefaultRootWindow(reader), 0, row, &rootX, &rootY, &child);

    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!stop.load()) {
            XImage* image = XGetImage(reader, DefaultRootWindow(reader), rootX, rootY, width, 1, AllPlanes, ZPixmap);
            if (image == nullptr) continue;
            bool showing = false;
            for (int x = 0; x < width && !showing; ++x) showing = RgbOf(image, XGetPixel(image, x, 0)) == colour;
            XDestroyImage(image);
            // The watcher alone writes the two read counts and this thread the other two, so plain
            // longs do until the join.
            ++count.reads;
            if (showing) ++count.readsShowing;
        }
    });

    // With 100 exposes and 3 sizes this is 33, so resizes follow exposes 33, 66 and 99. Fewer
    // exposes than sizes gives 0, and then no resize is sent.
    const int exposesPerResize = sizes.empty() ? exposes : exposes / static_cast<int>(sizes.size());
    size_t nextSize = 0;
    for (int i = 0; i < exposes; ++i) {
        // Zero width and height reach to the window's far edges; True asks for the Expose event.
        XClearArea(driver, exposeTarget, 0, 0, 0, 0, True);
        ++count.exposes;
        if (!sizes.empty() && exposesPerResize > 0 && i % exposesPerResize == exposesPerResize - 1 &&
            nextSize < sizes.size()) {
            XResizeWindow(driver, resizeTarget, sizes[nextSize].first, sizes[nextSize].second);
            ++nextSize;
            ++count.resizes;
        }
        XSync(driver, False);
        // A paint of the tree takes some milliseconds; an expose every few keeps one in flight.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // The watcher keeps reading meanwhile, so the last paint is counted too.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.store(true);
    // Must come before reader is closed and count is returned, since the watcher uses both.
    watcher.join();
    XCloseDisplay(driver);
    XCloseDisplay(reader);
    return count;
}

}  // namespace harness
