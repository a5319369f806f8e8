// The Windows program under Wine on a private Xvfb: the window it opens as the X server sees it
// (caption, client size at several dpi, border functions, icon), its frames against the
// independently computed picture of the tree, a repaint after unmap and map, and its end.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <thread>

#include "flash_watch.h"
#include "mainicon.h"
#include "x11_harness.h"

using harness::Milliseconds;

namespace {

// NOTE: the first Wine process in a new prefix builds the prefix (registry, system directories)
// before the program starts, which takes Wine several seconds, more on a loaded machine.
const Milliseconds kStartTimeout{180000};
const Milliseconds kTimeout{15000};

// A Wine prefix of the test's own in a new temporary directory; its wineserver is stopped and the
// directory removed at the end.
class WinePrefix {
public:
    WinePrefix() {
        char directory[] = "/tmp/project1-wine-XXXXXX";
        if (mkdtemp(directory) == nullptr) return;
        directory_ = directory;
        path_ = directory_ + "/prefix";
    }
    ~WinePrefix() {
        Stop();
        std::error_code ignored;
        if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
    }
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    const std::string& path() const { return path_; }

    // The environment of a Wine process in this prefix on the given display: quiet, and without
    // the Mono and Gecko installers a new prefix would otherwise offer.
    std::vector<std::pair<std::string, std::string>> Environment(const std::string& display) const {
        return {{"DISPLAY", display},
                {"WINEPREFIX", path_},
                {"WINEDEBUG", "-all"},
                {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    }

    // Stops the prefix's wineserver and every Wine process with it, and waits until it is gone.
    void Stop() {
        if (path_.empty() || !std::filesystem::exists(path_)) return;
        harness::ChildProcess kill({"wineserver", "-k"}, Environment(""));
        kill.WaitExit(Milliseconds(30000));
        harness::ChildProcess wait({"wineserver", "-w"}, Environment(""));
        wait.WaitExit(Milliseconds(30000));
    }

private:
    std::string directory_;
    std::string path_;
};

using harness::WaitUntil;

// The Windows program running under Wine on an Xvfb of its own, with its window found.
class WineProgramTest : public ::testing::Test {
protected:
    // Starts the server and a new prefix, sets the prefix's dpi when one is given, then starts the
    // program and finds its window and client area.
    void Start(int dpi = 0) {
        ASSERT_TRUE(std::filesystem::exists(PROJECT1_EXE))
            << PROJECT1_EXE << " is missing: build it with `cmake --preset windows && cmake --build build/windows`";
        server_ = std::make_unique<harness::XvfbServer>();
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        client_ = std::make_unique<harness::XClient>(server_->display());
        ASSERT_NE(client_->display(), nullptr);
        prefix_ = std::make_unique<WinePrefix>();
        ASSERT_FALSE(prefix_->path().empty()) << "no temporary directory for the Wine prefix";
        const auto environment = prefix_->Environment(server_->display());
        if (dpi != 0) {
            harness::ChildProcess reg({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                                       "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                                      environment);
            const auto status = reg.WaitExit(kStartTimeout);
            ASSERT_EQ(status, 0) << "wine reg add LogPixels failed: " << reg.Stderr();
        }
        program_ = std::make_unique<harness::ChildProcess>(std::vector<std::string>{"wine", PROJECT1_EXE}, environment);
        window_ = client_->FindWindowByName(harness::kCaption, kStartTimeout);
        ASSERT_NE(window_, 0u) << "no window captioned " << harness::kCaption << "; stderr: " << program_->Stderr();
        ASSERT_TRUE(client_->WaitViewable(window_, kTimeout));
        ASSERT_TRUE(WaitUntil([&] { return (clientArea_ = ClientArea()) != 0; }, kTimeout))
            << "the window shows no client area";
    }

    // NOTE: Wine shows a window's OpenGL drawing in a child X window that covers exactly the
    // Win32 client area; the top-level X window is the window less the frame Wine leaves to the
    // window manager. Either way the client area is the largest viewable child, or the
    // top-level itself when it has none.
    Window ClientArea() {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(client_->display(), window_, &rootReturn, &parent, &children, &count)) return 0;
        Window best = window_;
        long bestArea = -1;
        for (unsigned i = 0; i < count; ++i) {
            const harness::WindowGeometry g = client_->Geometry(children[i]);
            if (g.viewable && static_cast<long>(g.width) * g.height > bestArea) {
                best = children[i];
                bestArea = static_cast<long>(g.width) * g.height;
            }
        }
        if (children) XFree(children);
        return client_->Geometry(best).viewable ? best : 0;
    }

    // The next settled frame of the client area that looks like a whole paint of the tree.
    harness::Image SettledFrame() {
        return client_->WaitStableFrame(clientArea_, harness::LooksLikeTree, kTimeout);
    }

    // Compares a frame with the reference picture, keeping a screenshot when they differ.
    void ExpectTree(const harness::Image& frame, int width, int height, const std::string& name) {
        EXPECT_EQ(harness::TreeMismatch(frame, width, height, "wine-" + name), "");
    }

    // Closes the window the way a window manager asks (winex11 turns WM_DELETE_WINDOW into
    // SC_CLOSE and so WM_CLOSE) and expects the process to end with exit code 0.
    void CloseAndExpectCleanExit() {
        client_->SendDeleteWindow(window_);
        const auto status = program_->WaitExit(Milliseconds(30000));
        ASSERT_TRUE(status.has_value()) << "the program did not end after WM_DELETE_WINDOW";
        EXPECT_EQ(*status, 0) << program_->Stderr();
    }

    // Declared in this order so that the program ends first, then its wineserver, then the
    // test's connection, then the server.
    std::unique_ptr<harness::XvfbServer> server_;
    std::unique_ptr<harness::XClient> client_;
    std::unique_ptr<WinePrefix> prefix_;
    std::unique_ptr<harness::ChildProcess> program_;
    Window window_ = 0;
    Window clientArea_ = 0;
};

TEST_F(WineProgramTest, WindowCarriesCaptionClientSizeBorderAndIcon) {
    Start();
    // The caption reaches the X server intact only through the wide-character API.
    EXPECT_EQ(client_->StringProperty(window_, "_NET_WM_NAME", "UTF8_STRING"), harness::kCaption);

    const harness::WindowGeometry client = client_->Geometry(clientArea_);
    EXPECT_EQ(client.width, 614);
    EXPECT_EQ(client.height, 445);

    // winex11 states the window's style as Motif hints: flags, functions, decorations, ...
    const std::vector<long> motif = client_->CardinalProperty(window_, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    const long resize = 1 << 1, move = 1 << 2, minimize = 1 << 3, maximize = 1 << 4, close = 1 << 5;
    EXPECT_EQ(motif[1] & (resize | move | minimize | maximize | close), resize | move | minimize | maximize | close)
        << "functions " << std::hex << motif[1] << ": a sizeable window with system menu, minimize and maximize";
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(client_->display(), window_, &hints, &supplied) && (hints.flags & PMaxSize)) {
        EXPECT_GT(hints.max_width, client.width) << "the border must stay sizeable";
    }

    // The class icon is MAINICON: Wine hands it to the X server at 32 x 32 (and smaller).
    const std::vector<long> icon = client_->CardinalProperty(window_, "_NET_WM_ICON");
    size_t found = icon.size();
    for (size_t i = 0; i + 2 <= icon.size(); i += 2 + static_cast<size_t>(icon[i] * icon[i + 1]))
        if (icon[i] == MainIconSize && icon[i + 1] == MainIconSize) found = i + 2;
    ASSERT_LT(found, icon.size()) << "no 32 x 32 image in _NET_WM_ICON (" << icon.size() << " values)";
    ASSERT_LE(found + MainIconSize * MainIconSize, icon.size());
    int wrong = 0;
    for (int y = 0; y < MainIconSize; ++y)
        for (int x = 0; x < MainIconSize; ++x) {
            const unsigned long argb = static_cast<unsigned long>(icon[found + y * MainIconSize + x]) & 0xFFFFFFFFul;
            const unsigned long expected = 0xFF000000ul | MainIconPalette[MainIconIndex(x, y)];
            if (argb != expected && ++wrong <= 5)
                ADD_FAILURE() << "icon pixel (" << x << ", " << y << ") is " << std::hex << argb << ", not " << expected;
        }
    EXPECT_EQ(wrong, 0);
    CloseAndExpectCleanExit();
}

TEST_F(WineProgramTest, FirstFrameIsTheWholeTreeOnBlack) {
    Start();
    ExpectTree(SettledFrame(), 614, 445, "first-frame");
    CloseAndExpectCleanExit();
}

// NOTE: the client area is painted over in green from the test's own connection first, so a
// tree seen after the window comes back can only be a new paint by the program, whatever the
// server might keep of an unmapped window.
TEST_F(WineProgramTest, RepaintsTheWholeTreeAfterUnmapAndMap) {
    Start();
    SettledFrame();
    client_->Fill(clientArea_, 0x00FF00);
    const harness::Image painted = client_->Capture(clientArea_);
    ASSERT_FALSE(painted.pixels.empty());
    ASSERT_EQ(painted.at(0, 0), 0x00FF00u) << "the green did not reach the client area";

    client_->Unmap(window_);
    ASSERT_TRUE(client_->WaitUnviewable(window_, kTimeout));
    client_->Map(window_);
    ASSERT_TRUE(client_->WaitViewable(window_, kTimeout));
    ExpectTree(SettledFrame(), 614, 445, "after-unmap-map");
    CloseAndExpectCleanExit();
}

// Exposed and resized over and over, the window is read one row at a time from the screen: no read
// may show the form's colour, which the erase would leave there until the GL frame replaces it.
TEST_F(WineProgramTest, RepaintsNeverShowTheFormColour) {
    Start();
    SettledFrame();
    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < 20; ++i) sizes.push_back(i % 2 == 0 ? std::pair{500, 400} : std::pair{614, 445});
    const harness::FlashCount count =
        harness::WatchForColour(server_->display(), clientArea_, window_, window_, 0xF0F0F0, 150, 480, 200, sizes);
    std::printf("%ld reads of the row over %ld exposes and %ld resizes, %ld showing the form colour\n", count.reads,
                count.exposes, count.resizes, count.readsShowing);
    ASSERT_GE(count.reads, 200) << "the watcher read too little to tell";
    EXPECT_EQ(count.readsShowing, 0) << "of " << count.reads << " reads of the row";
    ASSERT_TRUE(WaitUntil([&] { return (clientArea_ = ClientArea()) != 0; }, kTimeout));
    const harness::Image frame = client_->WaitStableFrame(
        clientArea_, [](const harness::Image& image) { return harness::CompareWithTree(image).Matches(); }, kTimeout);
    ExpectTree(frame, 614, 445, "after-flash-watch");
    CloseAndExpectCleanExit();
}

struct DpiCase {
    int dpi;
    int width;
    int height;
};
void PrintTo(const DpiCase& c, std::ostream* out) { *out << c.dpi << " dpi"; }

class WineDpiTest : public WineProgramTest, public ::testing::WithParamInterface<DpiCase> {};

// The prefix's LogPixels is the screen's dpi; the program scales the text height 13 to
// round(13 * dpi / 96) and the client size by the ratio of that to 13. (That the manifest
// declares it dpi-aware, resources_test.cpp checks: Wine 8 would not stretch it either way.)
TEST_P(WineDpiTest, ClientSizeFollowsTheScreenDpi) {
    const DpiCase c = GetParam();
    Start(c.dpi);
    const harness::WindowGeometry client = client_->Geometry(clientArea_);
    EXPECT_EQ(client.width, c.width);
    EXPECT_EQ(client.height, c.height);
    ExpectTree(SettledFrame(), c.width, c.height, "dpi-" + std::to_string(c.dpi));
    CloseAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Dpi, WineDpiTest,
                         ::testing::Values(DpiCase{120, 756, 548},   // text height 16: 755.7, 547.7
                                           DpiCase{144, 945, 685}),  // 19.5 -> 20: 944.6, 684.6
                         [](const auto& info) { return std::to_string(info.param.dpi); });

}  // namespace
