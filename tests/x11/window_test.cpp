// The Linux program under a private Xvfb: the window it opens, the frames the X server shows for
// it against an independently computed picture of the tree, and how it ends.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <ostream>
#include <set>

#include "x11_harness.h"

using harness::Milliseconds;

namespace {

const Milliseconds kTimeout{15000};

// The program running on an Xvfb of its own, with its window found.
class ProgramTest : public ::testing::Test {
protected:
    // Starts the server, lets prepare act on it, then starts the program and finds its window.
    void Start(const std::function<void(harness::XClient&)>& prepare = {}) {
        server_ = std::make_unique<harness::XvfbServer>();
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        client_ = std::make_unique<harness::XClient>(server_->display());
        ASSERT_NE(client_->display(), nullptr);
        if (prepare) prepare(*client_);
        program_ = std::make_unique<harness::ChildProcess>(std::vector<std::string>{PROJECT1_PATH},
                                                           std::vector<std::pair<std::string, std::string>>{
                                                               {"DISPLAY", server_->display()}});
        window_ = client_->FindWindowByName(harness::kCaption, kTimeout);
        ASSERT_NE(window_, 0u) << "no window captioned " << harness::kCaption << "; stderr: " << program_->Stderr();
        ASSERT_TRUE(client_->WaitViewable(window_, kTimeout));
    }

    // The next settled frame that looks like a whole paint of the tree.
    harness::Image SettledFrame() { return client_->WaitStableFrame(window_, harness::LooksLikeTree, kTimeout); }

    // Compares a frame with the reference picture, keeping a screenshot when they differ.
    void ExpectTree(const harness::Image& frame, int width, int height, const std::string& name) {
        EXPECT_EQ(harness::TreeMismatch(frame, width, height, name), "");
    }

    // Closes the window the way a window manager asks and expects a clean end.
    void CloseAndExpectCleanExit() {
        client_->SendDeleteWindow(window_);
        const auto status = program_->WaitExit(Milliseconds(5000));
        ASSERT_TRUE(status.has_value()) << "the program did not end after WM_DELETE_WINDOW";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(program_->Stderr(), "");
    }

    std::unique_ptr<harness::XvfbServer> server_;
    std::unique_ptr<harness::XClient> client_;
    std::unique_ptr<harness::ChildProcess> program_;
    Window window_ = 0;
};

// The 16 standard colours a 16-colour icon draws from.
const std::set<unsigned long> kStandardColours = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                                  0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                  0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

TEST_F(ProgramTest, WindowCarriesCaptionSizeClassProtocolsAndIcon) {
    Start();
    EXPECT_EQ(client_->StringProperty(window_, "_NET_WM_NAME", "UTF8_STRING"), harness::kCaption);
    EXPECT_EQ(client_->StringProperty(window_, "WM_NAME"), harness::kCaption);

    const harness::WindowGeometry geometry = client_->Geometry(window_);
    EXPECT_EQ(geometry.width, 614);
    EXPECT_EQ(geometry.height, 445);

    // Only the size is hinted: where the window opens is the window manager's choice.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(client_->display(), window_, &hints, &supplied));
    EXPECT_EQ(hints.flags & (USPosition | PPosition), 0);
    EXPECT_NE(hints.flags & PSize, 0);
    EXPECT_EQ(hints.width, 614);
    EXPECT_EQ(hints.height, 445);
    EXPECT_EQ(hints.flags & PMaxSize, 0) << "the border must stay sizeable";

    XClassHint classHint{};
    ASSERT_TRUE(XGetClassHint(client_->display(), window_, &classHint));
    EXPECT_STRNE(classHint.res_name, "");
    EXPECT_STRNE(classHint.res_class, "");
    XFree(classHint.res_name);
    XFree(classHint.res_class);

    const std::vector<Atom> protocols = client_->AtomProperty(window_, "WM_PROTOCOLS");
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), client_->InternAtom("WM_DELETE_WINDOW")), protocols.end());

    const std::vector<long> icon = client_->CardinalProperty(window_, "_NET_WM_ICON");
    ASSERT_EQ(icon.size(), 2u + 32 * 32);
    EXPECT_EQ(icon[0], 32);
    EXPECT_EQ(icon[1], 32);
    std::set<unsigned long> colours;
    for (size_t i = 2; i < icon.size(); ++i) {
        const unsigned long argb = static_cast<unsigned long>(icon[i]) & 0xFFFFFFFFul;
        EXPECT_EQ(argb >> 24, 0xFFu) << "icon pixel " << i - 2 << " is not opaque";
        colours.insert(argb & 0xFFFFFF);
    }
    for (unsigned long colour : colours) EXPECT_TRUE(kStandardColours.count(colour)) << std::hex << colour;
    EXPECT_GE(colours.size(), 2u) << "the icon shows a picture";
}

TEST_F(ProgramTest, FirstFrameIsTheWholeTreeOnBlack) {
    Start();
    const harness::Image frame = SettledFrame();
    ExpectTree(frame, 614, 445, "first-frame");
    // The first branch runs down the horizontal centre from about 74 to about 178 pixels below the
    // top edge.
    ASSERT_EQ(frame.width, 614);
    for (int y = 76; y <= 176; ++y) {
        const bool red = frame.at(306, y) == 0xFF0000 || frame.at(307, y) == 0xFF0000;
        EXPECT_TRUE(red) << "no red at the centre column, row " << y;
    }
    for (int y = 0; y < 70; ++y) EXPECT_NE(frame.at(307, y), 0xFF0000u) << "red above the first branch, row " << y;
    CloseAndExpectCleanExit();
}

TEST_F(ProgramTest, RepaintsTheWholeTreeAfterUnmapAndMap) {
    Start();
    SettledFrame();
    client_->Unmap(window_);
    ASSERT_TRUE(client_->WaitUnviewable(window_, kTimeout));
    client_->Map(window_);
    ASSERT_TRUE(client_->WaitViewable(window_, kTimeout));
    // The server keeps nothing of an unmapped window: only a new paint brings the tree back.
    ExpectTree(SettledFrame(), 614, 445, "after-unmap-map");
    CloseAndExpectCleanExit();
}

struct SizeCase {
    int width;
    int height;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.width << "x" << c.height; }

class ResizeTest : public ProgramTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ResizeTest, ShowsTheWholeTreeStretchedToTheNewClientArea) {
    Start();
    SettledFrame();
    const SizeCase size = GetParam();
    client_->Resize(window_, size.width, size.height);
    ASSERT_TRUE(client_->WaitSize(window_, size.width, size.height, kTimeout));
    // NOTE: until the new frame comes, the window may still show the old one, cut to the new size.
    const harness::Image frame = client_->WaitStableFrame(
        window_,
        [&](const harness::Image& image) {
            return image.width == size.width && image.height == size.height &&
                   harness::CompareWithTree(image).Matches();
        },
        kTimeout);
    ExpectTree(frame, size.width, size.height,
               "resized-" + std::to_string(size.width) + "x" + std::to_string(size.height));
    CloseAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeTest,
                         ::testing::Values(SizeCase{900, 700}, SizeCase{320, 200}, SizeCase{614, 900}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

struct DpiCase {
    int dpi;
    int width;
    int height;
};
void PrintTo(const DpiCase& c, std::ostream* out) { *out << c.dpi << " dpi"; }

class DpiTest : public ProgramTest, public ::testing::WithParamInterface<DpiCase> {};

// The desktop's Xft.dpi scales the text height 13 to round(13 * dpi / 96), and the client size by
// the ratio of that to 13.
TEST_P(DpiTest, ClientSizeFollowsTheDesktopDpi) {
    const DpiCase c = GetParam();
    Start([&](harness::XClient& client) {
        const std::string resources = "Xft.dpi:\t" + std::to_string(c.dpi) + "\n";
        XChangeProperty(client.display(), client.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
        client.Sync();
    });
    const harness::WindowGeometry geometry = client_->Geometry(window_);
    EXPECT_EQ(geometry.width, c.width);
    EXPECT_EQ(geometry.height, c.height);
    ExpectTree(SettledFrame(), c.width, c.height, "dpi-" + std::to_string(c.dpi));
    CloseAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Dpi, DpiTest,
                         ::testing::Values(DpiCase{96, 614, 445},    // text height 13: as stored
                                           DpiCase{120, 756, 548},   // 16: 614*16/13 = 755.7, 445*16/13 = 547.7
                                           DpiCase{144, 945, 685},   // 19.5 -> 20: 944.6, 684.6
                                           DpiCase{72, 472, 342}),   // 9.75 -> 10: 472.3, 342.3
                         [](const auto& info) { return std::to_string(info.param.dpi); });

TEST(ProgramWithoutDisplay, SaysSoInOneLineAndExitsWithStatusOne) {
    harness::ChildProcess program({PROJECT1_PATH}, {{"DISPLAY", ":65000"}});
    const auto status = program.WaitExit(Milliseconds(10000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    const std::string text = program.Stderr();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("display"), std::string::npos) << text;
}

}  // namespace
