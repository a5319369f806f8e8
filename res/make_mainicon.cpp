// Writes MAINICON.ico from mainicon.h: the 32 x 32 image in 16 colours (4 bits a pixel), fully
// opaque, and the same cells at 16, 24, 48 and 256 pixels (nearest neighbour), each an image of the
// same kind. Build and run it on the host whenever mainicon.h changes:
//   g++ -std=c++20 -o /tmp/make_mainicon res/make_mainicon.cpp && /tmp/make_mainicon res/MAINICON.ico
// tests/icon checks that the committed MAINICON.ico shows the picture mainicon.h holds.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mainicon.h"

namespace {

void PutWord(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutDword(std::vector<std::uint8_t>& out, std::uint32_t value) {
    PutWord(out, value & 0xFFFF);
    PutWord(out, value >> 16);
}

// The bitmap of one image at a size: BITMAPINFOHEADER, palette, colour rows, AND mask.
std::vector<std::uint8_t> EncodeImage(int size) {
    const unsigned colourRowBytes = ((size * 4 + 31) / 32) * 4;  // two pixels a byte, rows padded to 4 bytes
    const unsigned maskRowBytes = ((size + 31) / 32) * 4;        // one bit a pixel, rows padded to 4 bytes
    std::vector<std::uint8_t> out;

    // BITMAPINFOHEADER. NOTE: an icon's bitmap is twice as high as the icon: the colour rows and
    // then the AND mask rows.
    PutDword(out, 40);
    PutDword(out, static_cast<std::uint32_t>(size));
    PutDword(out, static_cast<std::uint32_t>(size * 2));
    PutWord(out, 1);
    PutWord(out, 4);
    PutDword(out, 0);  // BI_RGB
    PutDword(out, (colourRowBytes + maskRowBytes) * static_cast<unsigned>(size));
    PutDword(out, 0);
    PutDword(out, 0);
    PutDword(out, 16);
    PutDword(out, 0);

    // The palette as RGBQUADs: blue, green, red, zero.
    for (std::uint32_t rgb : MainIconPalette) {
        out.push_back(static_cast<std::uint8_t>(rgb));
        out.push_back(static_cast<std::uint8_t>(rgb >> 8));
        out.push_back(static_cast<std::uint8_t>(rgb >> 16));
        out.push_back(0);
    }

    // The colour rows, bottom row first; the left pixel of each pair in the high nibble.
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(colourRowBytes, 0);
        for (int x = 0; x < size; ++x)
            row[x / 2] |= static_cast<std::uint8_t>(MainIconIndexAt(size, x, y) << (x % 2 == 0 ? 4 : 0));
        out.insert(out.end(), row.begin(), row.end());
    }

    // The AND mask: all zero, every pixel opaque.
    out.insert(out.end(), static_cast<size_t>(maskRowBytes) * size, 0);
    return out;
}

// The icon file: the directory of the images, then each image as a device-independent bitmap.
std::vector<std::uint8_t> EncodeIcon() {
    std::vector<std::vector<std::uint8_t>> images;
    for (int size : MainIconSizes) images.push_back(EncodeImage(size));
    std::vector<std::uint8_t> out;

    // ICONDIR and an ICONDIRENTRY per image.
    PutWord(out, 0);  // reserved
    PutWord(out, 1);  // type: icon
    PutWord(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // NOTE: a width or height of 256 is written as 0.
        out.push_back(static_cast<std::uint8_t>(MainIconSizes[i] & 0xFF));
        out.push_back(static_cast<std::uint8_t>(MainIconSizes[i] & 0xFF));
        out.push_back(16);  // colours
        out.push_back(0);
        PutWord(out, 1);  // planes
        PutWord(out, 4);  // bits a pixel
        PutDword(out, static_cast<std::uint32_t>(images[i].size()));
        PutDword(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_mainicon OUTPUT.ico\n");
        return 2;
    }
    const std::vector<std::uint8_t> icon = EncodeIcon();
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr || std::fwrite(icon.data(), 1, icon.size(), file) != icon.size() || std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
