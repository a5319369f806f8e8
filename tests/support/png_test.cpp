// The harness's PNG files read back by libpng's reader give the pixels written, whatever the
// number of colours decides about the file's form (1, 2, 4 or 8-bit palette, or RGB).
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "process.h"

namespace {

// An image of the given size whose pixels cycle through the given number of colours.
harness::Image ImageOf(int width, int height, int colours) {
    harness::Image image{width, height, {}};
    for (int i = 0; i < width * height; ++i)
        image.pixels.push_back(static_cast<std::uint32_t>((i * 7) % colours) * 0x010305u % 0x1000000u);
    return image;
}

// The file's pixels as 0xRRGGBB, by libpng's simplified reader.
harness::Image ReadPng(const std::string& path) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    harness::Image image;
    if (!png_image_begin_read_from_file(&reader, path.c_str())) return image;
    reader.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(reader));
    if (!png_image_finish_read(&reader, nullptr, rgb.data(), 0, nullptr)) return image;
    image.width = static_cast<int>(reader.width);
    image.height = static_cast<int>(reader.height);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        image.pixels.push_back((std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2]);
    return image;
}

class PngFile : public ::testing::TestWithParam<int> {};

TEST_P(PngFile, ReadsBackAsTheImageWritten) {
    const harness::Image image = ImageOf(37, 11, GetParam());
    std::string path = harness::TemporaryPattern("project1-png");
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);
    const bool written = harness::WritePng(image, path);
    const harness::Image read = written ? ReadPng(path) : harness::Image{};
    unlink(path.c_str());
    ASSERT_TRUE(written);
    EXPECT_EQ(read.width, image.width);
    EXPECT_EQ(read.height, image.height);
    EXPECT_TRUE(read.pixels == image.pixels);
}

INSTANTIATE_TEST_SUITE_P(Colours, PngFile, ::testing::Values(1, 2, 3, 5, 17, 256, 300),
                         [](const auto& info) { return std::to_string(info.param) + "colours"; });

}  // namespace
