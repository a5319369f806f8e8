// Writes the desktop icons from the picture of MAINICON (res/mainicon.h): a PNG of each hicolor
// size and a scalable SVG. Every one is the same picture, its 32 x 32 cells drawn on a grid of
// the icon's size, each pixel the light-weighted average of the cells it covers: at 32 the icon
// is MAINICON pixel for pixel, at 64, 128 and 256 each cell is a square of whole pixels, below 32
// the cells share pixels. Build and run it on the host whenever mainicon.h changes:
//   g++ -std=c++20 -O2 -o /tmp/make_icons packaging/icons/make_icons.cpp -lpng && /tmp/make_icons packaging/icons
// tests/package checks that the 32-pixel icon is MAINICON and that every icon has its size.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../../res/mainicon.h"

namespace {

const int Sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// An sRGB channel (0..255) as linear light, and back.
double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
int Encoded(double light) {
    const double c = light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::lround(c * 255.0)), 0, 255);
}

// The picture at size x size pixels, 0xRRGGBB, rows top to bottom.
std::vector<std::uint32_t> Draw(int size) {
    std::vector<std::uint32_t> pixels(static_cast<size_t>(size) * size);
    const double cell = static_cast<double>(size) / MainIconSize;  // pixels a cell is wide
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The pixel covers [x, x + 1) of the size grid: cells x / cell to (x + 1) / cell.
            double light[3] = {0, 0, 0};
            double total = 0;
            for (int cy = static_cast<int>(y / cell); cy < MainIconSize && cy < (y + 1) / cell; ++cy)
                for (int cx = static_cast<int>(x / cell); cx < MainIconSize && cx < (x + 1) / cell; ++cx) {
                    const double overlapX = std::min(x + 1.0, (cx + 1) * cell) - std::max<double>(x, cx * cell);
                    const double overlapY = std::min(y + 1.0, (cy + 1) * cell) - std::max<double>(y, cy * cell);
                    const double area = overlapX * overlapY;
                    if (area <= 0) continue;
                    const std::uint32_t rgb = MainIconPalette[MainIconIndex(cx, cy)];
                    for (int c = 0; c < 3; ++c) light[c] += area * Linear(static_cast<int>((rgb >> (16 - 8 * c)) & 0xFF));
                    total += area;
                }
            std::uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) rgb |= static_cast<std::uint32_t>(Encoded(light[c] / total)) << (16 - 8 * c);
            pixels[static_cast<size_t>(y) * size + x] = rgb;
        }
    return pixels;
}

// Writes the picture as an 8-bit RGB PNG without time or text chunks; false on failure.
bool WritePng(const std::string& path, int size, const std::vector<std::uint32_t>& pixels) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(size) * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::uint32_t rgb = pixels[static_cast<size_t>(y) * size + x];
            row[3 * x] = static_cast<png_byte>(rgb >> 16);
            row[3 * x + 1] = static_cast<png_byte>(rgb >> 8);
            row[3 * x + 2] = static_cast<png_byte>(rgb);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The picture as SVG: the black square, then each row's runs of one colour as a rectangle.
std::string Svg() {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\" "
        "shape-rendering=\"crispEdges\">\n"
        "<rect width=\"32\" height=\"32\" fill=\"#000000\"/>\n";
    for (int y = 0; y < MainIconSize; ++y)
        for (int x = 0; x < MainIconSize;) {
            const int index = MainIconIndex(x, y);
            int end = x + 1;
            while (end < MainIconSize && MainIconIndex(end, y) == index) ++end;
            if (MainIconPalette[index] != 0) {
                char rect[96];
                std::snprintf(rect, sizeof rect, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"#%06X\"/>\n", x,
                              y, end - x, MainIconPalette[index]);
                svg += rect;
            }
            x = end;
        }
    return svg + "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons DIRECTORY\n");
        return 2;
    }
    const std::string directory = argv[1];
    for (int size : Sizes) {
        const std::string path = directory + "/" + std::to_string(size) + ".png";
        if (!WritePng(path, size, Draw(size))) {
            std::perror(path.c_str());
            return 1;
        }
    }
    const std::string path = directory + "/scalable.svg";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const std::string svg = Svg();
    if (file == nullptr || std::fwrite(svg.data(), 1, svg.size(), file) != svg.size() || std::fclose(file) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    return 0;
}
