// PNG files of captured frames, written by libpng: indexed when a frame has few colours.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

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

// A row-major picture in the form libpng takes it: RGB bytes, or palette indices (one byte each,
// packed by libpng) with the palette when there are no more than 256 colours.
struct PngPicture {
    int width = 0;
    int height = 0;
    std::vector<png_color> palette;  // empty for RGB
    int bitDepth = 8;
    std::vector<png_byte> bytes;
};

// The picture of an image: palette indices at the fewest bits that hold its colours (a frame of
// the tree has two), RGB when it has more than 256.
PngPicture PictureOf(const Image& image) {
    PngPicture picture{image.width, image.height, {}, 8, {}};
    std::map<std::uint32_t, png_byte> indices;
    for (std::uint32_t pixel : image.pixels) {
        if (indices.size() > 256) break;
        indices.emplace(pixel, 0);
    }
    if (indices.size() <= 256) {
        for (auto& [rgb, index] : indices) {
            index = static_cast<png_byte>(picture.palette.size());
            picture.palette.push_back({static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                                       static_cast<png_byte>(rgb)});
        }
        while (picture.bitDepth > 1 && (1u << (picture.bitDepth / 2)) >= picture.palette.size()) picture.bitDepth /= 2;
        picture.bytes.reserve(image.pixels.size());
        for (std::uint32_t pixel : image.pixels) picture.bytes.push_back(indices[pixel]);
        return picture;
    }
    picture.bytes.reserve(image.pixels.size() * 3);
    for (std::uint32_t pixel : image.pixels) {
        picture.bytes.push_back(static_cast<png_byte>(pixel >> 16));
        picture.bytes.push_back(static_cast<png_byte>(pixel >> 8));
        picture.bytes.push_back(static_cast<png_byte>(pixel));
    }
    return picture;
}

// libpng's part alone, with no object that has a destructor for its longjmp to skip.
bool WriteRows(std::FILE* file, const PngPicture& picture, png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // NOTE: volatile, as a local changed between setjmp and longjmp must be.
    volatile bool written = false;
    if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_compression_level(png, 9);
        // NOTE: a frame is mostly one colour with thin lines; rows unfiltered compress best.
        png_set_filter(png, 0, PNG_FILTER_NONE);
        const bool indexed = !picture.palette.empty();
        png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                     picture.bitDepth, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (indexed) png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
        png_write_info(png, info);
        if (picture.bitDepth < 8) png_set_packing(png);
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
    PngPicture picture = PictureOf(image);
    const std::size_t rowBytes = picture.bytes.size() / static_cast<std::size_t>(image.height);
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) rows[y] = picture.bytes.data() + static_cast<std::size_t>(y) * rowBytes;
    const bool written = WriteRows(file, picture, rows.data());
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
