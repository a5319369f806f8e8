// A picture read back from the X server, and its PNG file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// A captured image, one 0xRRGGBB value a pixel, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool operator==(const Image&) const = default;
};

// Writes the image as a compressed 8-bit RGB PNG; false, with the reason on stderr, when it
// cannot.
bool WritePng(const Image& image, const std::string& path);

// Saves a frame among the test artefacts as <name>.png and gives its path.
std::string SaveFrame(const Image& frame, const std::string& name);

}  // namespace harness
