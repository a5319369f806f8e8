// The program's identity for the class library: its names from the build, its icon MAINICON.
#include <array>
#include <cstddef>

#include "mainicon.h"
#include "Identity.h"

namespace {

constexpr std::size_t IconPixelCount = static_cast<std::size_t>(MainIconSize) * MainIconSize;

// MAINICON's pixels, opaque, in the order the window systems take icons.
const std::array<std::uint32_t, IconPixelCount> IconPixels = [] {
    std::array<std::uint32_t, IconPixelCount> pixels{};
    for (int y = 0; y < MainIconSize; ++y)
        for (int x = 0; x < MainIconSize; ++x)
            pixels[static_cast<std::size_t>(y) * MainIconSize + x] = 0xFF000000u | MainIconPalette[MainIconIndex(x, y)];
    return pixels;
}();

}  // namespace

const TApplicationIdentity ApplicationIdentity = {
    .Title = PROJECT1_TITLE,
    .DisplayName = PROJECT1_DISPLAY_NAME,
    .Version = PROJECT1_VERSION,
    .Summary = PROJECT1_SUMMARY,
    .ApplicationId = PROJECT1_APP_ID,
    .WindowInstance = PROJECT1_WINDOW_INSTANCE,
    .WindowClass = PROJECT1_WINDOW_CLASS,
    .IconSize = MainIconSize,
    .IconPixels = IconPixels.data(),
};
