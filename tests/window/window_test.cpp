// The program's window on a private Xvfb, on each port (the Linux program, the Windows program
// under Wine, and for the rows a port to another architecture can break, the arm64 program under
// qemu-user): what the window manager is told (caption, size, class, protocols, icon),
// the frames the X server shows against an independently computed picture of the tree, the
// repaint after unmap and map, repaints that never show the form's colour, resizes, the client
// size by dpi, and how it ends.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <tuple>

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
    // Linux hints only the size (and the largest size OpenGL draws); winex11 states a position of
    // its own and may hint a maximum size (above the window's).
    bool hintsOnlyTheSize;
    // Linux sets the one 32 x 32 image; Wine hands the class icon over at 32 x 32 and smaller.
    bool iconIsOnlyThe32By32Image;
    // winex11 states the window's style as Motif hints (flags, functions, decorations, ...).
    bool statesMotifFunctions;
    // The Linux program is the process the test started; under Wine the process that owns the
    // window is one that the wine command started, in its process group.
    bool pidIsTheStartedProcess;
};

const PortWindowFacts& FactsOf(Port port) {
    static const PortWindowFacts linuxFacts{true, true, false, true};
    static const PortWindowFacts wineFacts{false, false, true, false};
    return port == Port::Wine ? wineFacts : linuxFacts;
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
        // The one maximum is the largest size OpenGL draws (OversizeTest checks it).
        if (hints.flags & PMaxSize) {
            EXPECT_GT(hints.max_width, area.width) << "the border must stay sizeable";
        }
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

    // EWMH: _NET_WM_PID names the process that owns the window, on the machine WM_CLIENT_MACHINE
    // names (a manager kills a hung program by it).
    const std::vector<long> pid = client.CardinalProperty(window, "_NET_WM_PID");
    ASSERT_EQ(pid.size(), 1u) << "no _NET_WM_PID";
    const pid_t started = session_.process().pid();
    if (facts.pidIsTheStartedProcess)
        EXPECT_EQ(pid[0], started);
    else
        EXPECT_EQ(harness::ProcessGroupOf(static_cast<pid_t>(pid[0])), started) << "_NET_WM_PID " << pid[0];
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(client.StringProperty(window, "WM_CLIENT_MACHINE"), std::string(host));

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
    client.MarkNormalState(session_.window());  // for Wine 10, as in ResizeTest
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
    // NOTE: Wine 10 takes a resize from another client only for a window a manager has marked
    // mapped (WM_STATE NormalState); Wine 8 takes it either way. The test runs without a manager
    // and marks the window as one would.
    client.MarkNormalState(session_.window());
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

// Each size on each port; one size for the arm64 program: its first frame exact, then a frame at
// a size of the user's, and a clean close.
std::vector<SizeCase> SizeRows() {
    std::vector<SizeCase> rows;
    for (Port port : session::kPorts)
        for (auto [width, height] : {std::pair{900, 700}, std::pair{320, 200}, std::pair{614, 900}})
            rows.push_back({port, width, height});
    rows.push_back({Port::Arm64, 900, 700});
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
    // Linux only: Xft.dpi as the desktop writes it, when it is not a whole number (dpi is then 0).
    const char* fractionalXftDpi = nullptr;
};
void PrintTo(const DpiCase& c, std::ostream* out) {
    *out << session::PortName(c.port) << " " << (c.fractionalXftDpi ? c.fractionalXftDpi : std::to_string(c.dpi))
         << " dpi";
}

// The name of a row: the port and the dpi, with "_" for a decimal point.
std::string DpiRowName(const DpiCase& row) {
    std::string dpi = row.fractionalXftDpi ? row.fractionalXftDpi : std::to_string(row.dpi);
    std::replace(dpi.begin(), dpi.end(), '.', '_');
    return RowName(row.port) + "_" + dpi + "dpi";
}

class DpiTest : public ::testing::TestWithParam<DpiCase> {
protected:
    session::Session session_{GetParam().port};
};

// The screen's dpi (on Linux the desktop's Xft.dpi, under Wine the prefix's LogPixels) scales the
// text height 13 to round(13 * dpi / 96), and the client size by the ratio of that to 13. (That
// the Windows program's manifest declares it dpi-aware, tests/wine/resources_test.cpp checks:
// Wine 8 would not stretch it either way.)
// A fractional Xft.dpi is rounded to the nearest whole dpi first.
TEST_P(DpiTest, ClientSizeFollowsTheScreenDpi) {
    const DpiCase row = GetParam();
    ASSERT_TRUE(session_.StartServer());
    if (row.fractionalXftDpi != nullptr) {
        const std::string resources = std::string("Xft.dpi:\t") + row.fractionalXftDpi + "\n";
        XChangeProperty(session_.client().display(), session_.client().root(), XA_RESOURCE_MANAGER, XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                        static_cast<int>(resources.size()));
        session_.client().Sync();
    }
    ASSERT_TRUE(session_.StartProgram({}, row.dpi));
    const harness::WindowGeometry area = session_.client().Geometry(session_.clientArea());
    EXPECT_EQ(area.width, row.width);
    EXPECT_EQ(area.height, row.height);
    EXPECT_TRUE(session::SettlesOnTree(session_.client(), session_.clientArea(), row.width, row.height, harness::kTimeout,
                                       session_.Name("dpi-" + std::to_string(row.dpi))));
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
    // The arm64 program at a dpi whose text height rounds (the arithmetic of the size).
    rows.push_back(DpiCase{Port::Arm64, 144, 945, 685});
    // Rounded, not cut: 143.6 -> 144 as above (143 would give 19: 897 x 650), 143.4 -> 143,
    // 121.5 -> 122: 16.52 -> 17: 802.9, 581.9 (121 would give 16).
    for (auto [xftDpi, width, height] : {std::tuple{"143.6", 945, 685}, std::tuple{"143.4", 897, 650},
                                         std::tuple{"121.5", 803, 582}})
        rows.push_back(DpiCase{Port::Linux, 0, width, height, xftDpi});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Dpi, DpiTest, ::testing::ValuesIn(DpiRows()),
                         [](const auto& info) { return DpiRowName(info.param); });

class SteadyRepaintTest : public ::testing::TestWithParam<Port> {
protected:
    session::Session session_{GetParam()};
};

// NOTE: a frame of the tree makes the driver take some 4.4 MiB of heap and a 520 KiB buffer and
// free them again; with glibc's default thresholds every repaint gives those pages back and faults
// them in anew (about 1,280 minor faults a repaint). The program keeps them, so once it has painted
// a few frames a repaint faults in next to no new pages. Each expose is followed by a ping: its reply
// comes once the paint before it is done, as the program paints between reading events.
TEST_P(SteadyRepaintTest, ARepaintTakesNoPageFaults) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator takes its pages its own way";
#endif
    constexpr int kWarmUp = 10;
    constexpr int kRepaints = 50;
    ASSERT_TRUE(session_.Start());
    harness::XClient& client = session_.client();
    ASSERT_TRUE(session::ShowsTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                   session_.Name("before-steady-repaints")));
    auto repaint = [&] {
        XClearArea(client.display(), session_.clientArea(), 0, 0, 0, 0, True);
        return session::AnswersPing(client, session_.window(), harness::kTimeout);
    };
    for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(repaint());
    const pid_t pid = session_.process().pid();
    const long before = harness::MinorFaults(pid);
    ASSERT_GE(before, 0);
    for (int i = 0; i < kRepaints; ++i) ASSERT_TRUE(repaint());
    ASSERT_TRUE(session::AnswersPing(client, session_.window(), harness::kTimeout));
    const long faults = harness::MinorFaults(pid) - before;
    std::printf("%ld minor page faults over %d repaints\n", faults, kRepaints);
    // NOTE: a few pages now and then (the driver's threads, the X library's buffers) are not the
    // fault this looks for, which costs a thousand a repaint.
    EXPECT_LT(faults, 10 * kRepaints) << "minor page faults over " << kRepaints << " repaints";
    EXPECT_TRUE(session::ShowsTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                   session_.Name("after-steady-repaints")));
    CloseAndExpectCleanExit(session_);
}

// NOTE: Linux only: the heap set-up is the Linux program's; under Wine, the faults counted would
// be Wine's own.
INSTANTIATE_TEST_SUITE_P(Ports, SteadyRepaintTest, ::testing::Values(Port::Linux),
                         [](const auto& info) { return RowName(info.param); });

// The largest viewport OpenGL draws on the server's screen, as a probe with a GL context of its
// own reads it; {0, 0} when it cannot be read.
// NOTE: the GL driver's own allocations are not this test's to check: the probe runs without the
// leak checker of a sanitizer build.
std::pair<int, int> MaximumViewport(const std::string& display) {
    harness::ChildProcess probe({GL_LIMITS_PROBE_PATH}, {{"DISPLAY", display}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    if (probe.WaitExit(harness::kTimeout) != 0) return {0, 0};
    int width = 0, height = 0;
    if (std::sscanf(probe.Stderr().c_str(), "%d %d", &width, &height) != 2) return {0, 0};
    return {width, height};
}

// The part of a frame from (left, top), width x height in size.
harness::Image Part(const harness::Image& frame, int left, int top, int width, int height) {
    harness::Image part{width, height, {}};
    part.pixels.reserve(static_cast<size_t>(width) * height);
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) part.pixels.push_back(frame.at(x, y));
    return part;
}

struct OversizeCase {
    const char* name;
    const char* screen;  // large enough to show the whole window
    int width;
    int height;
};
void PrintTo(const OversizeCase& row, std::ostream* out) { *out << row.name; }

class OversizeTest : public ::testing::TestWithParam<OversizeCase> {
protected:
    session::Session session_{Port::Linux};
};

// The window tells the manager the largest size OpenGL draws (WM_NORMAL_HINTS), and where it is
// made larger all the same (no manager holds it to the hint here), the frame is the whole tree
// within the largest viewport, at the bottom left where OpenGL puts it, black around it, and the
// program says so in one line, once.
TEST_P(OversizeTest, TheWholeTreeWithinWhatOpenGlDrawsAndOneLine) {
    const OversizeCase row = GetParam();
    ASSERT_TRUE(session_.StartServer({"-screen", "0", row.screen}));
    harness::XClient& client = session_.client();
    const auto [maxWidth, maxHeight] = MaximumViewport(session_.server().display());
    ASSERT_GT(maxWidth, 0) << "the test's own GL context gave no maximum viewport";
    ASSERT_TRUE(row.width > maxWidth || row.height > maxHeight) << "the case is within " << maxWidth << "x" << maxHeight;
    ASSERT_TRUE(session_.StartProgram());
    ASSERT_TRUE(session::ShowsTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                   session_.Name(std::string("oversize-first-") + row.name)));
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(client.display(), session_.window(), &hints, &supplied));
    ASSERT_NE(hints.flags & PMaxSize, 0) << "no maximum size hinted";
    EXPECT_EQ(hints.max_width, maxWidth);
    EXPECT_EQ(hints.max_height, maxHeight);

    for (const int shrink : {0, 8}) {
        const int width = row.width - shrink, height = row.height - shrink;
        client.Resize(session_.window(), width, height);
        ASSERT_TRUE(client.WaitSize(session_.window(), width, height, harness::kTimeout));
        const int drawnWidth = std::min(width, maxWidth), drawnHeight = std::min(height, maxHeight);
        const int top = height - drawnHeight;
        const harness::Image frame = client.WaitStableFrame(
            session_.clientArea(),
            [&](const harness::Image& image) {
                return image.width == width && image.height == height &&
                       harness::CompareWithTree(Part(image, 0, top, drawnWidth, drawnHeight)).Matches();
            },
            harness::kTimeout);
        ASSERT_EQ(frame.width, width);
        ASSERT_EQ(frame.height, height);
        const harness::Image drawn = Part(frame, 0, top, drawnWidth, drawnHeight);
        EXPECT_TRUE(harness::CompareWithTree(drawn).Matches())
            << harness::CompareWithTree(drawn).Summary() << ", saved to "
            << harness::SaveFrame(drawn, session_.Name(std::string("oversize-") + row.name));
        long outside = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((x >= drawnWidth || y < top) && frame.at(x, y) != 0) ++outside;
        EXPECT_EQ(outside, 0) << "pixels not black outside the drawn " << drawnWidth << "x" << drawnHeight;
    }
    ASSERT_TRUE(session::AnswersPing(client, session_.window(), harness::kTimeout));
    const std::vector<std::string> lines = session::LinesStartingWith(session_.process().Stderr(), "");
    ASSERT_EQ(lines.size(), 1u) << session_.process().Stderr();
    EXPECT_EQ(lines[0].rfind("Project1: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(std::to_string(maxWidth) + " x " + std::to_string(maxHeight)), std::string::npos)
        << lines[0];
    session_.client().SendDeleteWindow(session_.window());
    EXPECT_EQ(session_.process().WaitExit(harness::kTimeout), 0);
    EXPECT_EQ(session::LinesStartingWith(session_.process().Stderr(), "").size(), 1u) << session_.process().Stderr();
}

// NOTE: Linux only: the Windows program's window is winex11's, with the same GL under it. The
// screens are as small as can hold the window: Xvfb keeps a whole frame buffer for one.
INSTANTIATE_TEST_SUITE_P(Linux, OversizeTest,
                         ::testing::Values(OversizeCase{"Wider", "17000x640x24", 17000, 600},
                                           OversizeCase{"Taller", "640x17000x24", 600, 17000}),
                         [](const auto& info) { return std::string(info.param.name); });

// One move to another dpi: the dpi, and the client size the window must take there.
struct DpiStep {
    int dpi;
    int width;
    int height;
};
struct DpiChangeCase {
    std::string name;
    int clientWidth;  // the client size the window is dragged to first at 96 dpi; 0: the form's
    int clientHeight;
    std::vector<DpiStep> steps;
};
void PrintTo(const DpiChangeCase& c, std::ostream* out) { *out << c.name; }

class DpiChangeTest : public ::testing::TestWithParam<DpiChangeCase> {
protected:
    session::Session session_{Port::Wine};
};

// The window opened at 96 dpi moves to monitors of other dpis, one after another in one life, as
// the probe tells it the way Windows does: to WM_GETDPISCALEDSIZE it answers, in the frame of the
// new dpi, the form's client size there (the text height rule) when it has the form's size at the
// dpi it is at, and its own size scaled by the text heights when the user has sized it; on
// WM_DPICHANGED it takes the suggested rectangle, and it shows the whole tree at the last size.
// NOTE: Wine reads no dpi awareness from the manifest and sends neither message itself, and draws
// every frame at the prefix's one dpi; so the probe suggests the asked-for client in the present
// frame, where Windows would suggest the asked-for window in the frame of the new dpi.
TEST_P(DpiChangeTest, TakesTheFormSizeAndRepaintsAtTheNewDpi) {
    const DpiChangeCase c = GetParam();
    const std::string problem = harness::WindowsProgramProblem(DPI_CHANGE_PROBE_EXE, "dpi_change_probe",
                                                               PROJECT1_SOURCE_DIR);
    ASSERT_EQ(problem, "");
    ASSERT_TRUE(session_.Start());
    std::vector<std::string> argv = {DPI_CHANGE_PROBE_EXE};
    if (c.clientWidth > 0) {
        argv.push_back("--client");
        argv.push_back(std::to_string(c.clientWidth) + "x" + std::to_string(c.clientHeight));
    }
    for (const DpiStep& step : c.steps) argv.push_back(std::to_string(step.dpi));
    auto probe = session_.program().StartAlongside(session_.server().display(), argv);
    ASSERT_EQ(probe->WaitExit(harness::kTimeout), 0) << probe->Stderr();
    const std::string said = probe->Stderr();
    size_t at = 0;
    for (const DpiStep& step : c.steps) {
        long askedWidth = 0, askedHeight = 0, frameWidth = 0, frameHeight = 0;
        long suggested[4] = {}, window[4] = {};
        const size_t asked = said.find("asked ", at), frame = said.find("frame at dpi ", at),
                     suggestion = said.find("suggested ", at), moved = said.find("window ", at);
        ASSERT_TRUE(asked != std::string::npos && frame != std::string::npos && suggestion != std::string::npos &&
                    moved != std::string::npos)
            << "no answer for " << step.dpi << " dpi: " << said;
        at = moved + 1;
        ASSERT_EQ(std::sscanf(said.c_str() + asked, "asked %ld %ld", &askedWidth, &askedHeight), 2) << said;
        ASSERT_EQ(std::sscanf(said.c_str() + frame, "frame at dpi %ld %ld", &frameWidth, &frameHeight), 2) << said;
        ASSERT_EQ(std::sscanf(said.c_str() + suggestion, "suggested %ld %ld %ld %ld", &suggested[0], &suggested[1],
                              &suggested[2], &suggested[3]), 4) << said;
        ASSERT_EQ(std::sscanf(said.c_str() + moved, "window %ld %ld %ld %ld", &window[0], &window[1], &window[2], &window[3]), 4)
            << said;
        EXPECT_EQ(askedWidth - frameWidth, step.width) << "at " << step.dpi << " dpi: " << said;
        EXPECT_EQ(askedHeight - frameHeight, step.height) << "at " << step.dpi << " dpi: " << said;
        EXPECT_TRUE(std::equal(std::begin(window), std::end(window), std::begin(suggested))) << said;
    }

    const DpiStep last = c.steps.back();
    ASSERT_TRUE(session_.FindClientAreaAgain());
    ASSERT_TRUE(harness::WaitUntil(
        [&] {
            const harness::WindowGeometry area = session_.client().Geometry(session_.clientArea());
            return area.width == last.width && area.height == last.height;
        },
        harness::kTimeout))
        << "the client area is " << session_.client().Geometry(session_.clientArea()).width << " x "
        << session_.client().Geometry(session_.clientArea()).height;
    // NOTE: until the program's paint, the grown window shows what it showed before, the tree of
    // the old size in its corner, which a loaded machine may leave there for a while.
    EXPECT_TRUE(session::ShowsTree(session_.client(), session_.clientArea(), last.width, last.height, harness::kTimeout,
                                   session_.Name("dpi-change-" + c.name)));
    CloseAndExpectCleanExit(session_);
}

// NOTE: Wine only: Windows' dpi messages are the Win32 program's. The text heights: 13 at 96 dpi,
// 16 at 120, 20 at 144, 26 at 192.
INSTANTIATE_TEST_SUITE_P(
    Dpi, DpiChangeTest,
    ::testing::Values(DpiChangeCase{"Wine_120dpi", 0, 0, {{120, 756, 548}}},
                      DpiChangeCase{"Wine_144dpi", 0, 0, {{144, 945, 685}}},
                      DpiChangeCase{"Wine_192dpi", 0, 0, {{192, 1228, 890}}},  // twice the stored size
                      // Each move from the dpi the window is at, not the one it opened at.
                      DpiChangeCase{"Wine_144_96_120dpi", 0, 0, {{144, 945, 685}, {96, 614, 445}, {120, 756, 548}}},
                      // Sized by the user to 800 x 445 first: scaled from that size, not the form's.
                      DpiChangeCase{"Wine_Resized_144_96_120dpi", 800, 445, {{144, 1231, 685}, {96, 800, 445}, {120, 985, 548}}}),
    [](const auto& info) { return info.param.name; });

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
