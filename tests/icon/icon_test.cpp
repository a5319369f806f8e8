// res/MAINICON.ico, read as Windows reads an icon file, shows the picture res/mainicon.h holds:
// the 32 x 32 image of the cells and the same cells at 16, 24, 48 and 256 pixels, nearest
// neighbour, each in 16 colours with every pixel opaque. When it fails, remake the file with
// res/make_mainicon.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "mainicon.h"

namespace {

class IconFile : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        std::ifstream in(MAINICON_ICO, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << MAINICON_ICO;
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes_.size(), 6u) << "too short for an icon directory";
    }

    unsigned Word(size_t offset) const { return bytes_.at(offset) | (bytes_.at(offset + 1) << 8); }
    std::uint32_t Dword(size_t offset) const { return Word(offset) | (static_cast<std::uint32_t>(Word(offset + 2)) << 16); }

    // The directory entry of the image of a size, or 0 when there is none.
    size_t EntryOf(int size) const {
        for (unsigned i = 0; i < Word(4); ++i) {
            const size_t entry = 6 + 16 * i;
            if (bytes_.at(entry) == (size & 0xFF) && bytes_.at(entry + 1) == (size & 0xFF)) return entry;
        }
        return 0;
    }

    std::vector<std::uint8_t> bytes_;
};

TEST(IconFileDirectory, HoldsTheFiveSizesWithThe32By32ImageFirst) {
    std::ifstream in(MAINICON_ICO, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 6u + 16 * 5);
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 0);
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), 1) << "type 1 is an icon";
    ASSERT_EQ(bytes[4] | (bytes[5] << 8), 5) << "images";
    EXPECT_EQ(bytes[6], 32) << "the first image";
}

// Each image: its header, 16 colours at 4 bits a pixel, and the cells of mainicon.h under every
// pixel, opaque.
TEST_P(IconFile, ImageShowsTheCellsOfMainiconHOpaque) {
    const int size = GetParam();
    const size_t entry = EntryOf(size);
    ASSERT_NE(entry, 0u) << "no " << size << " x " << size << " image";
    EXPECT_EQ(bytes_[entry + 2], 16) << "colours";
    EXPECT_EQ(Word(entry + 6), 4u) << "bits a pixel";
    const unsigned colourRowBytes = ((size * 4 + 31) / 32) * 4, maskRowBytes = ((size + 31) / 32) * 4;
    const std::uint32_t length = Dword(entry + 8), image = Dword(entry + 12);
    ASSERT_EQ(length, 40u + 16 * 4 + (colourRowBytes + maskRowBytes) * size) << "header, palette, colour rows, mask rows";
    ASSERT_LE(image + length, bytes_.size());

    // The image's BITMAPINFOHEADER: twice the icon's height, for the colour rows and the mask.
    EXPECT_EQ(Dword(image), 40u);
    EXPECT_EQ(Dword(image + 4), static_cast<std::uint32_t>(size));
    EXPECT_EQ(Dword(image + 8), static_cast<std::uint32_t>(2 * size));
    EXPECT_EQ(Word(image + 12), 1u) << "planes";
    EXPECT_EQ(Word(image + 14), 4u) << "bits a pixel";
    EXPECT_EQ(Dword(image + 16), 0u) << "uncompressed";

    const size_t palette = image + 40, colours = palette + 16 * 4, mask = colours + colourRowBytes * size;
    auto rgbAt = [&](int index) {
        const size_t quad = palette + 4 * static_cast<size_t>(index);  // blue, green, red, zero
        return (static_cast<std::uint32_t>(bytes_[quad + 2]) << 16) | (bytes_[quad + 1] << 8) | bytes_[quad];
    };
    int wrong = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Rows run bottom to top; the left pixel of a byte is its high nibble.
            const std::uint8_t pair = bytes_[colours + static_cast<size_t>(size - 1 - y) * colourRowBytes + x / 2];
            const int index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
            // The cell under the pixel, nearest neighbour, counted here, not by mainicon.h's helper.
            const std::uint32_t expected = MainIconPalette[MainIconIndex(x * 32 / size, y * 32 / size)];
            if (rgbAt(index) != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << rgbAt(index) << ", not "
                              << expected;
        }
    EXPECT_EQ(wrong, 0);
    for (size_t i = mask; i < image + length; ++i)
        ASSERT_EQ(bytes_[i], 0) << "mask byte " << i - mask << " makes pixels transparent";
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconFile, ::testing::Values(16, 24, 32, 48, 256),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
