// PNG files of captured frames, written by libpng.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image.h"
#include "process.h"

namespace harness {

namespace {

// Reports libpng's error in one line and returns to WritePng's set-up point.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    std::fprintf(stderr, "harness: libpng failed: %s\n", message);
    png_longjmp(png, 1);
}

}  // namespace

namespace {

// libpng's part alone, with no object that has a destructor for its longjmp to skip.
bool WriteRows(std::FILE* file, int width, int height, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // NOTE: volatile, as a local changed between setjmp and longjmp must be.
    volatile bool written = false;
    if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_compression_level(png, 9);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return written;
}

}  // namespace

bool WritePng(const Image& image, const std::string& path) {
    if (image.width <= 0 || image.height <= 0) {
        std::fprintf(stderr, "harness: WritePng(%s) failed: the image is empty\n", path.c_str());
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "harness: fopen(%s) failed: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    std::vector<png_byte> rgb(static_cast<std::size_t>(image.width) * image.height * 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        rgb[3 * i] = static_cast<png_byte>(image.pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<png_byte>(image.pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<png_byte>(image.pixels[i]);
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) rows[y] = rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
    const bool written = WriteRows(file, image.width, image.height, rows.data());
    const bool closed = std::fclose(file) == 0;
    if (written && !closed) std::fprintf(stderr, "harness: fclose(%s) failed: %s\n", path.c_str(), std::strerror(errno));
    return written && closed;
}

std::string SaveFrame(const Image& frame, const std::string& name) {
    const std::string path = ArtefactDirectory() + "/" + name + ".png";
    WritePng(frame, path);
    return path;
}

}  // namespace harness
