// Without OpenGL the window shows the form's colour on a screen of any visual class: the colour is
// allocated the colormap's way, not computed as if every visual were TrueColor. The frame is read
// from the server as pixel values and looked up in the window's own colormap, as the screen does.
#include <gtest/gtest.h>
// NOTE: after GoogleTest, whose templates Xlib's macros (None, Bool) would break.
#include <X11/Xlib.h>

#include <cstdlib>

#include <map>

#include "program_session.h"

namespace {

struct VisualCase {
    const char* name;
    const char* depth;
    const char* visualClass;  // Xvfb's -cc: 0 StaticGray, 3 PseudoColor, 5 DirectColor
};
void PrintTo(const VisualCase& c, std::ostream* out) { *out << c.name; }

class VisualClassTest : public ::testing::TestWithParam<VisualCase> {};

// The colours the window's pixels stand for in its colormap, as 0xRRGGBB, with their counts.
std::map<std::uint32_t, long> ColoursShown(Display* display, Window window) {
    std::map<std::uint32_t, long> colours;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return colours;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return colours;
    std::map<unsigned long, long> pixels;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) ++pixels[XGetPixel(image, x, y)];
    XDestroyImage(image);
    for (const auto& [pixel, count] : pixels) {
        XColor colour{};
        colour.pixel = pixel;
        XQueryColor(display, attributes.colormap, &colour);
        colours[((colour.red >> 8) << 16) | ((colour.green >> 8) << 8) | (colour.blue >> 8)] += count;
    }
    return colours;
}

TEST_P(VisualClassTest, WindowWithoutOpenGlShowsTheFormColour) {
    const VisualCase visual = GetParam();
    harness::XvfbServer server({"-cc", visual.visualClass, "-extension", "GLX"},
                               std::string("800x600x") + visual.depth);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    ASSERT_EQ(DefaultVisual(client.display(), 0)->c_class, std::atoi(visual.visualClass)) << "not the screen asked for";
    auto program = session::StartProgram(server.display());
    const Window window = client.FindWindowByName(harness::kCaption, session::kTimeout);
    ASSERT_NE(window, 0u) << program->Stderr();
    ASSERT_TRUE(client.WaitViewable(window, session::kTimeout));

    std::map<std::uint32_t, long> shown;
    const bool onlyFormColour = harness::WaitUntil(
        [&] {
            shown = ColoursShown(client.display(), window);
            return shown.size() == 1 && shown.begin()->first == 0xF0F0F0;
        },
        session::kTimeout);
    EXPECT_TRUE(onlyFormColour) << shown.size() << " colours, the first " << std::hex
                                << (shown.empty() ? 0 : shown.begin()->first);
    client.SendDeleteWindow(window);
    EXPECT_EQ(program->WaitExit(session::kTimeout), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, VisualClassTest,
                         ::testing::Values(VisualCase{"PseudoColor8", "8", "3"}, VisualCase{"StaticGray8", "8", "0"},
                                           VisualCase{"DirectColor24", "24", "5"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
