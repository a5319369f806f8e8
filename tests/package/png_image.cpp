// Reads PNG files with libpng's simplified API.
#include "png_image.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace package {

// Decodes a PNG file through libpng into packed 0xRRGGBB pixels, row by row from the top,
// returning nothing if either read step fails.
std::optional<harness::Image> ReadPng(const std::string& path) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    png.format = PNG_FORMAT_RGB;
    // The zeroed buffer matters: with a null background libpng composes transparent pixels onto
    // it, so they come out black.
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    harness::Image image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    // Bytes 12, 34, 56 (hex) become 0x123456.
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        image.pixels.push_back((static_cast<std::uint32_t>(bytes[i]) << 16) | (bytes[i + 1] << 8) | bytes[i + 2]);
    return image;
}

}  // namespace package
