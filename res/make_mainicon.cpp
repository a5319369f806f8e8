// Writes MAINICON.ico from mainicon.h: one 32 x 32 image in 16 colours (4 bits a pixel), fully
// opaque. Build and run it on the host whenever mainicon.h changes:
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

// The icon file: the directory of one image, then the image as a device-independent bitmap.
std::vector<std::uint8_t> EncodeIcon() {
    const int size = MainIconSize;
    const unsigned colourRowBytes = size / 2;               // two pixels a byte, already 4-byte aligned
    const unsigned maskRowBytes = ((size + 31) / 32) * 4;   // one bit a pixel, rows padded to 4 bytes
    const unsigned imageBytes = 40 + 16 * 4 + colourRowBytes * size + maskRowBytes * size;
    std::vector<std::uint8_t> out;

    // ICONDIR and its one ICONDIRENTRY.
    PutWord(out, 0);  // reserved
    PutWord(out, 1);  // type: icon
    PutWord(out, 1);  // one image
    out.push_back(static_cast<std::uint8_t>(size));
    out.push_back(static_cast<std::uint8_t>(size));
    out.push_back(16);  // colours
    out.push_back(0);
    PutWord(out, 1);  // planes
    PutWord(out, 4);  // bits a pixel
    PutDword(out, imageBytes);
    PutDword(out, 6 + 16);

    // BITMAPINFOHEADER. NOTE: an icon's bitmap is twice as high as the icon: the colour rows and
    // then the AND mask rows.
    PutDword(out, 40);
    PutDword(out, static_cast<std::uint32_t>(size));
    PutDword(out, static_cast<std::uint32_t>(size * 2));
    PutWord(out, 1);
    PutWord(out, 4);
    PutDword(out, 0);  // BI_RGB
    PutDword(out, imageBytes - 40 - 16 * 4);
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
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; x += 2)
            out.push_back(static_cast<std::uint8_t>((MainIconIndex(x, y) << 4) | MainIconIndex(x + 1, y)));

    // The AND mask: all zero, every pixel opaque.
    out.insert(out.end(), static_cast<size_t>(maskRowBytes) * size, 0);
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
