// res/MAINICON.ico, read as Windows reads an icon file, shows the picture res/mainicon.h holds:
// one 32 x 32 image in 16 colours, every pixel opaque. When it fails, remake the file with
// res/make_mainicon.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "mainicon.h"

namespace {

class IconFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(MAINICON_ICO, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << MAINICON_ICO;
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes_.size(), 22u) << "too short for an icon directory";
    }

    unsigned Word(size_t offset) const { return bytes_.at(offset) | (bytes_.at(offset + 1) << 8); }
    std::uint32_t Dword(size_t offset) const { return Word(offset) | (static_cast<std::uint32_t>(Word(offset + 2)) << 16); }

    std::vector<std::uint8_t> bytes_;
};

TEST_F(IconFile, HoldsOne32By32SixteenColourImage) {
    EXPECT_EQ(Word(0), 0u);
    EXPECT_EQ(Word(2), 1u) << "type 1 is an icon";
    ASSERT_EQ(Word(4), 1u) << "one image";
    EXPECT_EQ(bytes_[6], 32);
    EXPECT_EQ(bytes_[7], 32);
    EXPECT_EQ(bytes_[8], 16) << "colours";
    EXPECT_EQ(Word(12), 4u) << "bits a pixel";
    const std::uint32_t size = Dword(14), offset = Dword(18);
    EXPECT_EQ(offset + size, bytes_.size()) << "the image runs to the end of the file";

    // The image's BITMAPINFOHEADER: twice the icon's height, for the colour rows and the mask.
    ASSERT_LE(offset + 40, bytes_.size());
    EXPECT_EQ(Dword(offset), 40u);
    EXPECT_EQ(Dword(offset + 4), 32u);
    EXPECT_EQ(Dword(offset + 8), 64u);
    EXPECT_EQ(Word(offset + 12), 1u) << "planes";
    EXPECT_EQ(Word(offset + 14), 4u) << "bits a pixel";
    EXPECT_EQ(Dword(offset + 16), 0u) << "uncompressed";
    EXPECT_EQ(size, 40u + 16 * 4 + 32 * 16 + 32 * 4) << "header, palette, colour rows, mask rows";
}

TEST_F(IconFile, ShowsThePictureOfMainiconHOpaque) {
    const size_t image = Dword(18);
    ASSERT_EQ(bytes_.size(), image + 40 + 16 * 4 + 32 * 16 + 32 * 4);
    const size_t palette = image + 40, colours = palette + 16 * 4, mask = colours + 32 * 16;
    auto rgbAt = [&](int index) {
        const size_t quad = palette + 4 * static_cast<size_t>(index);  // blue, green, red, zero
        return (static_cast<std::uint32_t>(bytes_[quad + 2]) << 16) | (bytes_[quad + 1] << 8) | bytes_[quad];
    };
    int wrong = 0;
    for (int y = 0; y < MainIconSize; ++y)
        for (int x = 0; x < MainIconSize; ++x) {
            // Rows run bottom to top; the left pixel of a byte is its high nibble.
            const std::uint8_t pair = bytes_[colours + static_cast<size_t>(MainIconSize - 1 - y) * 16 + x / 2];
            const int index = x % 2 == 0 ? pair >> 4 : pair & 0x0F;
            const std::uint32_t expected = MainIconPalette[MainIconIndex(x, y)];
            if (rgbAt(index) != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << rgbAt(index) << ", not "
                              << expected;
        }
    EXPECT_EQ(wrong, 0);
    for (size_t i = mask; i < bytes_.size(); ++i) ASSERT_EQ(bytes_[i], 0) << "mask byte " << i - mask << " makes pixels transparent";
}

}  // namespace
