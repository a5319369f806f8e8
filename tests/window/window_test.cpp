// The program's window on a private Xvfb, on each port (the Linux program, and the Windows
// program under Wine): what the window manager is told (caption, size, class, protocols, icon),
// the frames the X server shows against an independently computed picture of the tree, the
// repaint after unmap and map, repaints that never show the form's colour, resizes, the client
// size by dpi, and how it ends.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "flash_watch.h"
#include "mainicon.h"
#include "program_under_test.h"
#include "program_session.h"
#include "wine_prefix.h"

using harness::Milliseconds;
using session::Port;

namespace {

// What the window manager is told, where the ports differ.
struct PortWindowFacts {
    // Linux hints only the size, with no maximum; winex11 states a position of its own and may
    // hint a maximum size (above the window's).
    bool hintsOnlyTheSize;
    // Linux sets the one 32 x 32 image; Wine hands the class icon over at 32 x 32 and smaller.
    bool iconIsOnlyThe32By32Image;
    // winex11 states the window's style as Motif hints (flags, functions, decorations, ...).
    bool statesMotifFunctions;
};

const PortWindowFacts& FactsOf(Port port) {
    static const PortWindowFacts linuxFacts{true, true, false};
    static const PortWindowFacts wineFacts{false, false, true};
    return port == Port::Linux ? linuxFacts : wineFacts;
}

std::string RowName(Port port) { return session::PortName(port); }

// Closes the window the way a window manager asks (winex11 turns WM_DELETE_WINDOW into SC_CLOSE
// and so WM_CLOSE) and expects a clean end with nothing on stderr.
void CloseAndExpectCleanExit(session::Session& session) {
    session.client().SendDeleteWindow(session.window());
    const auto status = session.process().WaitExit(harness::kTimeout);
    ASSERT_TRUE(status.has_value()) << "the program did not end after WM_DELETE_WINDOW";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(session.process().Stderr(), "");
}

// The program running on an Xvfb of its own, with its window and client area found.
class WindowTest : public ::testing::TestWithParam<Port> {
protected:
    session::Session session_{GetParam()};
};

TEST_P(WindowTest, CarriesCaptionSizeClassProtocolsAndIcon) {
    ASSERT_TRUE(session_.Start());
    harness::XClient& client = session_.client();
    const Window window = session_.window();
    const PortWindowFacts& facts = FactsOf(GetParam());
    // The caption reaches the X server intact (under Wine only through the wide-character API).
    EXPECT_EQ(client.StringProperty(window, "_NET_WM_NAME", "UTF8_STRING"), harness::kCaption);

    const harness::WindowGeometry area = client.Geometry(session_.clientArea());
    EXPECT_EQ(area.width, 614);
    EXPECT_EQ(area.height, 445);

    XSizeHints hints{};
    long supplied = 0;
    const bool hinted = XGetWMNormalHints(client.display(), window, &hints, &supplied);
    if (facts.hintsOnlyTheSize) {
        // Only the size is hinted: where the window opens is the window manager's choice.
        EXPECT_EQ(client.StringProperty(window, "WM_NAME"), harness::kCaption);
        ASSERT_TRUE(hinted);
        EXPECT_EQ(hints.flags & (USPosition | PPosition), 0);
        EXPECT_NE(hints.flags & PSize, 0);
        EXPECT_EQ(hints.width, 614);
        EXPECT_EQ(hints.height, 445);
        EXPECT_EQ(hints.flags & PMaxSize, 0) << "the border must stay sizeable";
    } else if (hinted && (hints.flags & PMaxSize)) {
        EXPECT_GT(hints.max_width, area.width) << "the border must stay sizeable";
    }
    if (facts.statesMotifFunctions) {
        const std::vector<long> motif = client.CardinalProperty(window, "_MOTIF_WM_HINTS");
        ASSERT_GE(motif.size(), 3u);
        const long resize = 1 << 1, move = 1 << 2, minimize = 1 << 3, maximize = 1 << 4, close = 1 << 5;
        EXPECT_EQ(motif[1] & (resize | move | minimize | maximize | close), resize | move | minimize | maximize | close)
            << "functions " << std::hex << motif[1] << ": a sizeable window with system menu, minimize and maximize";
    }

    XClassHint classHint{};
    ASSERT_TRUE(XGetClassHint(client.display(), window, &classHint));
    EXPECT_STRNE(classHint.res_name, "");
    EXPECT_STRNE(classHint.res_class, "");
    XFree(classHint.res_name);
    XFree(classHint.res_class);

    const std::vector<Atom> protocols = client.AtomProperty(window, "WM_PROTOCOLS");
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), client.InternAtom("WM_DELETE_WINDOW")), protocols.end());

    // The icon is MAINICON, pixel for pixel: every image in _NET_WM_ICON is width, height and
    // then width x height opaque ARGB values, and each of MAINICON's sizes shows its cells, nearest
    // neighbour. Under Wine the class's small icon, MAINICON's 16 x 16 image, comes as well.
    const std::vector<long> icon = client.CardinalProperty(window, "_NET_WM_ICON");
    if (facts.iconIsOnlyThe32By32Image) {
        ASSERT_EQ(icon.size(), 2u + MainIconSize * MainIconSize);
    }
    std::vector<int> sizes;
    int wrong = 0;
    for (size_t i = 0; i + 2 <= icon.size(); i += 2 + static_cast<size_t>(icon[i] * icon[i + 1])) {
        const int size = static_cast<int>(icon[i]);
        if (icon[i + 1] != size || std::find(std::begin(MainIconSizes), std::end(MainIconSizes), size) == std::end(MainIconSizes))
            continue;
        ASSERT_LE(i + 2 + static_cast<size_t>(size * size), icon.size());
        sizes.push_back(size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const unsigned long argb = static_cast<unsigned long>(icon[i + 2 + y * size + x]) & 0xFFFFFFFFul;
                const unsigned long expected = 0xFF000000ul | MainIconPalette[MainIconIndex(x * 32 / size, y * 32 / size)];
                if (argb != expected && ++wrong <= 5)
                    ADD_FAILURE() << size << " x " << size << " icon pixel (" << x << ", " << y << ") is " << std::hex
                                  << argb << ", not " << expected;
            }
    }
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), 32), sizes.end()) << "no 32 x 32 image in _NET_WM_ICON";
    if (!facts.iconIsOnlyThe32By32Image) {
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), 16), sizes.end()) << "no 16 x 16 image in _NET_WM_ICON";
    }
    EXPECT_EQ(wrong, 0);
    CloseAndExpectCleanExit(session_);
}

TEST_P(WindowTest, FirstFrameIsTheWholeTreeOnBlack) {
    ASSERT_TRUE(session_.Start());
    harness::XClient& client = session_.client();
    EXPECT_TRUE(session::SettlesOnTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                       session_.Name("first-frame")));
    // The first branch runs down the horizontal centre from about 74 to about 178 pixels below the
    // top edge.
    const harness::Image frame = client.Capture(session_.clientArea());
    ASSERT_EQ(frame.width, 614);
    for (int y = 76; y <= 176; ++y) {
        const bool red = frame.at(306, y) == 0xFF0000 || frame.at(307, y) == 0xFF0000;
        EXPECT_TRUE(red) << "no red at the centre column, row " << y;
    }
    for (int y = 0; y < 70; ++y) EXPECT_NE(frame.at(307, y), 0xFF0000u) << "red above the first branch, row " << y;
    CloseAndExpectCleanExit(session_);
}

// NOTE: the client area is painted over in green from the test's own connection first, so a
// tree seen after the window comes back can only be a new paint by the program, whatever the
// server might keep of an unmapped window.
TEST_P(WindowTest, RepaintsTheWholeTreeAfterUnmapAndMap) {
    ASSERT_TRUE(session_.Start());
    harness::XClient& client = session_.client();
    ASSERT_TRUE(session::SettlesOnTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                       session_.Name("before-unmap")));
    client.Fill(session_.clientArea(), 0x00FF00);
    const harness::Image painted = client.Capture(session_.clientArea());
    ASSERT_FALSE(painted.pixels.empty());
    ASSERT_EQ(painted.at(0, 0), 0x00FF00u) << "the green did not reach the client area";
    ASSERT_EQ(painted.at(307, 100), 0x00FF00u) << "the green did not cover the tree";

    client.Unmap(session_.window());
    ASSERT_TRUE(client.WaitUnviewable(session_.window(), harness::kTimeout));
    client.Map(session_.window());
    ASSERT_TRUE(client.WaitViewable(session_.window(), harness::kTimeout));
    ASSERT_TRUE(session_.FindClientAreaAgain());
    EXPECT_TRUE(session::SettlesOnTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                       session_.Name("after-unmap-map")));
    CloseAndExpectCleanExit(session_);
}

// Exposed and resized over and over, the window is read one row at a time from the screen: no read
// may show the form's colour, which an erase would leave there until the GL frame replaces it.
TEST_P(WindowTest, RepaintsNeverShowTheFormColour) {
    ASSERT_TRUE(session_.Start());
    harness::XClient& client = session_.client();
    ASSERT_TRUE(session::ShowsTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                   session_.Name("before-flash-watch")));
    const std::optional<std::uint32_t> formColour = session_.program().FormColour();
    ASSERT_TRUE(formColour.has_value()) << "the desktop names no button face colour";
    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < 20; ++i) sizes.push_back(i % 2 == 0 ? std::pair{500, 400} : std::pair{614, 445});
    const harness::FlashCount count = harness::WatchForColour(session_.server().display(), session_.clientArea(),
                                                              session_.window(), session_.window(), *formColour, 150,
                                                              480, 200, sizes);
    std::printf("%ld reads of the row over %ld exposes and %ld resizes, %ld showing the form colour\n", count.reads,
                count.exposes, count.resizes, count.readsShowing);
    EXPECT_EQ(count.exposes, 200);
    EXPECT_EQ(count.resizes, 20);
    ASSERT_GE(count.reads, 200) << "the watcher read too little to tell";
    EXPECT_EQ(count.readsShowing, 0) << "of " << count.reads << " reads of the row";
    // The last resize was back to the stored size, and the window still shows the whole tree.
    ASSERT_TRUE(session_.FindClientAreaAgain());
    EXPECT_TRUE(session::ShowsTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                   session_.Name("after-flash-watch")));
    CloseAndExpectCleanExit(session_);
}

INSTANTIATE_TEST_SUITE_P(Ports, WindowTest, ::testing::ValuesIn(session::kPorts),
                         [](const auto& info) { return RowName(info.param); });

struct SizeCase {
    Port port;
    int width;
    int height;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << session::PortName(c.port) << " " << c.width << "x" << c.height; }

class ResizeTest : public ::testing::TestWithParam<SizeCase> {
protected:
    session::Session session_{GetParam().port};
};

TEST_P(ResizeTest, ShowsTheWholeTreeStretchedToTheNewClientArea) {
    const SizeCase size = GetParam();
    ASSERT_TRUE(session_.Start());
    harness::XClient& client = session_.client();
    ASSERT_TRUE(session::SettlesOnTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                       session_.Name("before-resize")));
    client.Resize(session_.window(), size.width, size.height);
    ASSERT_TRUE(client.WaitSize(session_.window(), size.width, size.height, harness::kTimeout));
    // Under Wine the client area's X window may be made anew and follows the top-level.
    Window area = 0;
    ASSERT_TRUE(harness::WaitUntil(
        [&] {
            area = session_.program().ClientArea(client, session_.window());
            const harness::WindowGeometry g = client.Geometry(area);
            return area != 0 && g.width == size.width && g.height == size.height;
        },
        harness::kTimeout))
        << "the client area did not take the new size";
    // NOTE: until the new frame comes, the window may still show the old one, cut to the new size.
    EXPECT_TRUE(session::ShowsTree(client, area, size.width, size.height, harness::kTimeout,
                                   session_.Name("resized-" + std::to_string(size.width) + "x" +
                                                 std::to_string(size.height))));
    CloseAndExpectCleanExit(session_);
}

// Each size on each port.
std::vector<SizeCase> SizeRows() {
    std::vector<SizeCase> rows;
    for (Port port : session::kPorts)
        for (auto [width, height] : {std::pair{900, 700}, std::pair{320, 200}, std::pair{614, 900}})
            rows.push_back({port, width, height});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeTest, ::testing::ValuesIn(SizeRows()), [](const auto& info) {
    return RowName(info.param.port) + "_" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

struct DpiCase {
    Port port;
    int dpi;
    int width;
    int height;
};
void PrintTo(const DpiCase& c, std::ostream* out) { *out << session::PortName(c.port) << " " << c.dpi << " dpi"; }

class DpiTest : public ::testing::TestWithParam<DpiCase> {
protected:
    session::Session session_{GetParam().port};
};

// The screen's dpi (on Linux the desktop's Xft.dpi, under Wine the prefix's LogPixels) scales the
// text height 13 to round(13 * dpi / 96), and the client size by the ratio of that to 13. (That
// the Windows program's manifest declares it dpi-aware, tests/wine/resources_test.cpp checks:
// Wine 8 would not stretch it either way.)
TEST_P(DpiTest, ClientSizeFollowsTheScreenDpi) {
    const DpiCase c = GetParam();
    ASSERT_TRUE(session_.Start({}, c.dpi));
    const harness::WindowGeometry area = session_.client().Geometry(session_.clientArea());
    EXPECT_EQ(area.width, c.width);
    EXPECT_EQ(area.height, c.height);
    EXPECT_TRUE(session::SettlesOnTree(session_.client(), session_.clientArea(), c.width, c.height, harness::kTimeout,
                                       session_.Name("dpi-" + std::to_string(c.dpi))));
    CloseAndExpectCleanExit(session_);
}

// Each dpi on each port.
std::vector<DpiCase> DpiRows() {
    std::vector<DpiCase> rows;
    for (Port port : session::kPorts)
        for (DpiCase c : {DpiCase{port, 96, 614, 445},    // text height 13: as stored
                          DpiCase{port, 120, 756, 548},   // 16: 614*16/13 = 755.7, 445*16/13 = 547.7
                          DpiCase{port, 144, 945, 685},   // 19.5 -> 20: 944.6, 684.6
                          DpiCase{port, 72, 472, 342}})   // 9.75 -> 10: 472.3, 342.3
            rows.push_back(c);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Dpi, DpiTest, ::testing::ValuesIn(DpiRows()), [](const auto& info) {
    return RowName(info.param.port) + "_" + std::to_string(info.param.dpi) + "dpi";
});

struct DpiChangeCase {
    int dpi;
    int width;
    int height;
};
void PrintTo(const DpiChangeCase& c, std::ostream* out) { *out << c.dpi << " dpi"; }

class DpiChangeTest : public ::testing::TestWithParam<DpiChangeCase> {
protected:
    session::Session session_{Port::Wine};
};

// The window opened at 96 dpi moves to a monitor of another dpi, as the probe tells it the way
// Windows does: to WM_GETDPISCALEDSIZE it answers the form's client size at the new dpi (the text
// height rule) in the frame of that dpi, and on WM_DPICHANGED it takes the suggested rectangle and
// shows the whole tree at the new size.
// NOTE: Wine reads no dpi awareness from the manifest and sends neither message itself, and draws
// every frame at the prefix's one dpi; so the probe suggests the asked-for client in the present
// frame, where Windows would suggest the asked-for window in the frame of the new dpi.
TEST_P(DpiChangeTest, TakesTheFormSizeAndRepaintsAtTheNewDpi) {
    const DpiChangeCase c = GetParam();
    const std::string problem = harness::WindowsProgramProblem(DPI_CHANGE_PROBE_EXE, "dpi_change_probe",
                                                               PROJECT1_SOURCE_DIR);
    ASSERT_EQ(problem, "");
    ASSERT_TRUE(session_.Start());
    auto probe = session_.program().StartAlongside(session_.server().display(),
                                                   {DPI_CHANGE_PROBE_EXE, std::to_string(c.dpi)});
    ASSERT_EQ(probe->WaitExit(harness::kTimeout), 0) << probe->Stderr();
    const std::string said = probe->Stderr();
    long askedWidth = 0, askedHeight = 0, frameWidth = 0, frameHeight = 0;
    long suggested[4] = {}, window[4] = {};
    const size_t asked = said.find("asked "), frame = said.find("frame at dpi "), suggestion = said.find("suggested "),
                 moved = said.find("window ");
    ASSERT_TRUE(asked != std::string::npos && frame != std::string::npos && suggestion != std::string::npos &&
                moved != std::string::npos)
        << said;
    ASSERT_EQ(std::sscanf(said.c_str() + asked, "asked %ld %ld", &askedWidth, &askedHeight), 2) << said;
    ASSERT_EQ(std::sscanf(said.c_str() + frame, "frame at dpi %ld %ld", &frameWidth, &frameHeight), 2) << said;
    ASSERT_EQ(std::sscanf(said.c_str() + suggestion, "suggested %ld %ld %ld %ld", &suggested[0], &suggested[1],
                          &suggested[2], &suggested[3]), 4) << said;
    ASSERT_EQ(std::sscanf(said.c_str() + moved, "window %ld %ld %ld %ld", &window[0], &window[1], &window[2], &window[3]), 4)
        << said;
    EXPECT_EQ(askedWidth - frameWidth, c.width) << said;
    EXPECT_EQ(askedHeight - frameHeight, c.height) << said;
    EXPECT_TRUE(std::equal(std::begin(window), std::end(window), std::begin(suggested))) << said;

    ASSERT_TRUE(session_.FindClientAreaAgain());
    ASSERT_TRUE(harness::WaitUntil(
        [&] {
            const harness::WindowGeometry area = session_.client().Geometry(session_.clientArea());
            return area.width == c.width && area.height == c.height;
        },
        harness::kTimeout))
        << "the client area is " << session_.client().Geometry(session_.clientArea()).width << " x "
        << session_.client().Geometry(session_.clientArea()).height;
    EXPECT_TRUE(session::SettlesOnTree(session_.client(), session_.clientArea(), c.width, c.height, harness::kTimeout,
                                       session_.Name("dpi-change-" + std::to_string(c.dpi))));
    CloseAndExpectCleanExit(session_);
}

// NOTE: Wine only: Windows' dpi messages are the Win32 program's.
INSTANTIATE_TEST_SUITE_P(Dpi, DpiChangeTest,
                         ::testing::Values(DpiChangeCase{120, 756, 548},   // text height 16
                                           DpiChangeCase{144, 945, 685},   // 20
                                           DpiChangeCase{192, 1228, 890}), // 26: twice the stored size
                         [](const auto& info) { return "Wine_" + std::to_string(info.param.dpi) + "dpi"; });

class WindowClassTest : public ::testing::TestWithParam<Port> {
protected:
    session::Session session_{GetParam()};
};

// NOTE: CS_OWNDC gives the window one device context for its life, so the one OnCreate gave its
// pixel format and context is the one every paint draws on; the probe reads the class style of
// the window with the program's caption, as another program on the same desktop would.
TEST_P(WindowClassTest, TheWindowClassOwnsItsDeviceContext) {
    const std::string problem = harness::WindowsProgramProblem(CLASS_STYLE_PROBE_EXE, "class_style_probe",
                                                               PROJECT1_SOURCE_DIR);
    ASSERT_EQ(problem, "");
    ASSERT_TRUE(session_.Start());
    auto probe = session_.program().StartAlongside(session_.server().display(), {CLASS_STYLE_PROBE_EXE});
    const auto status = probe->WaitExit(harness::kTimeout);
    ASSERT_EQ(status, 0) << probe->Stderr();
    unsigned long long style = 0;
    ASSERT_EQ(std::sscanf(probe->Stderr().c_str(), "class style 0x%llx", &style), 1) << probe->Stderr();
    const unsigned long long ownDc = 0x0020;  // CS_OWNDC
    EXPECT_EQ(style & ownDc, ownDc) << "class style " << std::hex << style;
    CloseAndExpectCleanExit(session_);
}

// NOTE: Wine only: a window class is the Win32 program's; the Linux window keeps its one device
// context in the program's own record.
INSTANTIATE_TEST_SUITE_P(Ports, WindowClassTest, ::testing::Values(Port::Wine),
                         [](const auto& info) { return RowName(info.param); });

class WithoutDisplayTest : public ::testing::TestWithParam<Port> {};

TEST_P(WithoutDisplayTest, SaysSoInOneLineAndExitsWithStatusOne) {
    auto program = session::MakeProgramUnderTest(GetParam())->Start(":65000");
    const auto status = program->WaitExit(harness::kTimeout);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    const std::string text = program->Stderr();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("display"), std::string::npos) << text;
}

// NOTE: Linux only: under Wine it is winex11, not the program, that finds no display, and the
// program never starts.
INSTANTIATE_TEST_SUITE_P(Ports, WithoutDisplayTest, ::testing::Values(Port::Linux),
                         [](const auto& info) { return RowName(info.param); });

}  // namespace
