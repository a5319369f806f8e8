// The frame checked against the reference segments, pixel by pixel within one pixel.
#include "frame_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

namespace harness {

namespace {

// Every pixel of a width x height viewport that one of the segments passes through.
std::vector<std::uint8_t> SegmentCoverage(const std::vector<Segment>& segments, int width, int height) {
    std::vector<std::uint8_t> covered(static_cast<size_t>(width) * height, 0);
    auto toPixelX = [&](double x) { return (x + 1.0) * width / 2.0; };
    auto toPixelY = [&](double y) { return (1.0 - y) * height / 2.0; };  // rows top to bottom
    for (const Segment& s : segments) {
        const double x0 = toPixelX(s.x0), y0 = toPixelY(s.y0), x1 = toPixelX(s.x1), y1 = toPixelY(s.y1);
        const int steps = static_cast<int>(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)) * 8)) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const int px = static_cast<int>(std::floor(x0 + (x1 - x0) * t));
            const int py = static_cast<int>(std::floor(y0 + (y1 - y0) * t));
            if (px >= 0 && px < width && py >= 0 && py < height) covered[static_cast<size_t>(py) * width + px] = 1;
        }
    }
    return covered;
}

// The mask grown by one pixel in every direction, diagonals included.
std::vector<std::uint8_t> Dilate(const std::vector<std::uint8_t>& mask, int width, int height) {
    std::vector<std::uint8_t> grown(mask.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!mask[static_cast<size_t>(y) * width + x]) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && nx < width && ny >= 0 && ny < height) grown[static_cast<size_t>(ny) * width + nx] = 1;
                }
        }
    return grown;
}

}  // namespace

FrameComparison CompareWithTree(const Image& frame, const std::vector<Segment>& segments) {
    FrameComparison c;
    c.width = frame.width;
    c.height = frame.height;
    if (frame.pixels.empty()) return c;
    const std::vector<std::uint8_t> reference = SegmentCoverage(segments, frame.width, frame.height);
    std::vector<std::uint8_t> red(frame.pixels.size(), 0);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        if (frame.pixels[i] == 0xFF0000) {
            red[i] = 1;
            ++c.redPixels;
        } else if (frame.pixels[i] != 0x000000) {
            ++c.otherPixels;
        }
    }
    const std::vector<std::uint8_t> nearReference = Dilate(reference, frame.width, frame.height);
    const std::vector<std::uint8_t> nearRed = Dilate(red, frame.width, frame.height);
    for (size_t i = 0; i < red.size(); ++i) {
        if (reference[i]) ++c.referencePixels;
        if (red[i] && !nearReference[i]) ++c.strayRed;
        if (reference[i] && !nearRed[i]) ++c.missed;
    }
    return c;
}

std::string FrameComparison::Summary() const {
    std::ostringstream s;
    s << width << "x" << height << ": red " << redPixels << ", other " << otherPixels << ", reference "
      << referencePixels << ", stray red " << strayRed << ", missed " << missed;
    return s.str();
}

bool FrameComparison::Matches() const {
    return width > 0 && otherPixels == 0 && strayRed == 0 && redPixels > 0 && missed * 200 <= referencePixels;
}

std::string TreeMismatch(const Image& frame, int width, int height, const std::string& name) {
    const FrameComparison comparison = CompareWithTree(frame);
    if (comparison.Matches() && frame.width == width && frame.height == height) return "";
    std::ostringstream s;
    s << "expected a " << width << "x" << height << " frame of the tree; got " << comparison.Summary()
      << "; frame saved to " << SaveFrame(frame, name);
    return s.str();
}

bool LooksLikeTree(const Image& frame) {
    if (frame.pixels.empty()) return false;
    long red = 0;
    for (std::uint32_t p : frame.pixels) {
        if (p == 0xFF0000)
            ++red;
        else if (p != 0)
            return false;
    }
    // NOTE: the tree's lines are a pixel wide, so its share of the frame falls as the frame grows
    // (16% at 614x445, under 2% from 5600x3808 on): a fair share is 2% of the pixels, or five red
    // pixels for each pixel of width and height where that is fewer (a whole tree shows 30 to 40).
    const long share = std::min(static_cast<long>(frame.pixels.size()) / 50, 5L * (frame.width + frame.height));
    return red >= share;
}

}  // namespace harness
