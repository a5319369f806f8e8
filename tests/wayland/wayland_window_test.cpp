// The program on a private headless weston through its own Wayland backend: the toplevel it
// opens, the frames the compositor holds for it against an independently computed picture of the
// tree at scale 1 and 2, configures one at a time and in a storm, and how it ends: closed, with
// the compositor gone, without GL. And which window system it chooses when it has a choice. The
// rows named Arm64 run the arm64 program under qemu-user where a port to another architecture can
// break what they check: the first frame, a resize, the line without GL, a clean close.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>

#include "program_on_weston.h"
#include "program_session.h"
#include "program_under_test.h"
#include "weston_session.h"

using harness::Milliseconds;

namespace {

using namespace weston_program;
using session::Port;

// Makes Start run the port's program: the Linux program, or the arm64 one through qemu-user once
// it is there and not older than the sources.
::testing::AssertionResult CommandOfPort(Port port, std::vector<std::string>& command) {
    const std::string problem = session::ProgramProblem(port);
    if (!problem.empty()) return ::testing::AssertionFailure() << problem;
    command = session::LinuxProgramCommand(port);
    return ::testing::AssertionSuccess();
}

// The part of a row's name that names its port: none for the Linux program's.
std::string PortPrefix(Port port) { return port == Port::Linux ? "" : std::string(session::PortName(port)) + "_"; }

TEST_F(ProgramTest, ToplevelCarriesTheCaptionAsTitleAndTheApplicationIdAndClosesWithStatusZero) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(window_.title, harness::kCaption);
    EXPECT_EQ(window_.appId, kApplicationId);
    EXPECT_EQ(window_.width, 614);
    EXPECT_EQ(window_.height, 445);
    EXPECT_TRUE(server_->AnswersPing(window_.id, kTimeout)) << "xdg_wm_base.ping is not answered";
    CloseAndExpectCleanExit();
    EXPECT_TRUE(server_->WaitUntilGone(window_.id, kTimeout));
}

// Weston 10 offers no xdg-decoration, so the window draws its own title bar (libdecor): the window
// geometry is the client area and a bar above it, and the compositor shows the bar with the
// caption's text on it.
TEST_F(ProgramTest, WithoutServerSideDecorationsTheWindowDrawsATitleBarAboveTheClientArea) {
    ASSERT_NO_FATAL_FAILURE(Start());
    SettledFrame(614, 445);
    const Decoration decoration = DecorationOf(window_.id);
    EXPECT_EQ(decoration.width, 0);
    ASSERT_GT(decoration.height, 0) << "no title bar";
    const auto placed = server_->Window(window_.id);
    ASSERT_TRUE(placed.has_value());
    ASSERT_GE(placed->y, decoration.height);
    std::set<std::uint32_t> colours;
    harness::Image output;
    harness::WaitUntil(
        [&] {
            output = server_->CaptureOutput();
            colours.clear();
            if (output.width < placed->x + 614) return false;
            // The middle of the bar, where the caption is centred; the buttons are at its right end.
            for (int y = placed->y - decoration.height; y < placed->y; ++y)
                for (int x = placed->x + 150; x < placed->x + 460; ++x) colours.insert(output.at(x, y));
            return colours.size() >= 3;
        },
        kTimeout);
    EXPECT_GE(colours.size(), 3u) << "the title bar shows no text";
    if (colours.size() < 3) harness::WritePng(output, harness::ArtefactDirectory() + "/wayland-title-bar.png");
    CloseAndExpectCleanExit();
}

// A headless output of 1600 x 1200 logical pixels at the given integer scale.
weston::WestonOptions ScaledOutput(int scale) {
    weston::WestonOptions options;
    options.scale = scale;
    options.width = 1600 * scale;
    options.height = 1200 * scale;
    return options;
}

struct ScaleCase {
    int scale;
    int bufferWidth;
    int bufferHeight;
    Port port = Port::Linux;
};
void PrintTo(const ScaleCase& c, std::ostream* out) { *out << session::PortName(c.port) << " scale " << c.scale; }

class ScaleTest : public ProgramTest, public ::testing::WithParamInterface<ScaleCase> {};

// The client area in buffer pixels follows the output scale s as 96*s dpi does on X11; the window
// keeps the form's size in logical pixels, and the tree is drawn at buffer resolution.
TEST_P(ScaleTest, FirstFrameIsTheWholeTreeInBufferPixels) {
    const ScaleCase c = GetParam();
    ASSERT_TRUE(CommandOfPort(c.port, command_));
    ASSERT_NO_FATAL_FAILURE(Start(ScaledOutput(c.scale)));
    EXPECT_EQ(window_.firstBufferWidth, c.bufferWidth) << "the first buffer is not at the output's scale";
    EXPECT_EQ(window_.firstBufferHeight, c.bufferHeight);
    EXPECT_EQ(window_.bufferScale, c.scale);
    // The very first buffer is already the whole tree: never a blank or partial frame first.
    EXPECT_EQ(harness::TreeMismatch(server_->CaptureFirstBuffer(window_.id), c.bufferWidth, c.bufferHeight,
                                    "wayland-first-buffer-scale-" + std::to_string(c.scale)),
              "");
    const harness::Image frame = SettledFrame(c.bufferWidth, c.bufferHeight);
    EXPECT_EQ(harness::TreeMismatch(frame, c.bufferWidth, c.bufferHeight, "wayland-first-frame-scale-" +
                                                                              std::to_string(c.scale)),
              "");
    const auto shown = server_->Window(window_.id);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->width, 614);
    EXPECT_EQ(shown->height, 445);
    CloseAndExpectCleanExit();
}

// The arm64 program at scale 2: its first buffer exact at the size the scale gives.
INSTANTIATE_TEST_SUITE_P(Scales, ScaleTest,
                         ::testing::Values(ScaleCase{1, 614, 445}, ScaleCase{2, 1228, 890},
                                           ScaleCase{2, 1228, 890, Port::Arm64}),
                         [](const auto& info) {
                             return PortPrefix(info.param.port) + "Scale" + std::to_string(info.param.scale);
                         });

struct ResizeCase {
    int scale;
    int width;  // logical pixels, as configured
    int height;
    Port port = Port::Linux;
};
void PrintTo(const ResizeCase& c, std::ostream* out) {
    *out << session::PortName(c.port) << " " << c.width << "x" << c.height << " at scale " << c.scale;
}

class ResizeTest : public ProgramTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(ResizeTest, ShowsTheWholeTreeAtTheConfiguredSize) {
    const ResizeCase c = GetParam();
    ASSERT_TRUE(CommandOfPort(c.port, command_));
    ASSERT_NO_FATAL_FAILURE(Start(ScaledOutput(c.scale)));
    SettledFrame(614 * c.scale, 445 * c.scale);
    const Decoration decoration = DecorationOf(window_.id);
    ASSERT_TRUE(server_->Resize(window_.id, c.width, c.height));
    const int bufferWidth = (c.width - decoration.width) * c.scale;
    const int bufferHeight = (c.height - decoration.height) * c.scale;
    const harness::Image frame = SettledFrame(bufferWidth, bufferHeight);
    EXPECT_EQ(harness::TreeMismatch(frame, bufferWidth, bufferHeight,
                                    "wayland-resized-" + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                        "-scale-" + std::to_string(c.scale)),
              "");
    CloseAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeTest,
                         ::testing::Values(ResizeCase{1, 900, 700}, ResizeCase{1, 320, 200}, ResizeCase{1, 614, 900},
                                           ResizeCase{2, 450, 350}, ResizeCase{1, 900, 700, Port::Arm64}),
                         [](const auto& info) {
                             return PortPrefix(info.param.port) + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) + "Scale" + std::to_string(info.param.scale);
                         });

struct StormCase {
    const char* name;
    bool programStopped;  // SIGSTOP before the storm, SIGCONT after it: every configure waits at once
};
void PrintTo(const StormCase& c, std::ostream* out) { *out << c.name; }

class StormTest : public ProgramTest, public ::testing::WithParamInterface<StormCase> {};

constexpr int kConfigures = 300;
constexpr int kFinalWidth = 777;
constexpr int kFinalHeight = 555;

// Configures that arrive together are folded into one paint of the last size: the commits after
// the storm are far fewer than the configures, and the last frame is the whole tree at the final
// size.
TEST_P(StormTest, ConfigureStormEndsInOneFrameOfTheFinalSize) {
    const StormCase storm = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start());
    SettledFrame(614, 445);
    if (storm.programStopped) {
        program_->Signal(SIGSTOP);
        ASSERT_TRUE(harness::WaitUntil([&] { return harness::ProcessState(program_->pid()) == 'T'; }, kTimeout));
    }
    const Decoration decoration = DecorationOf(window_.id);
    const auto before = server_->Window(window_.id);
    ASSERT_TRUE(before.has_value());
    for (int i = 0; i < kConfigures; ++i) {
        const bool last = i == kConfigures - 1;
        ASSERT_TRUE(server_->Resize(window_.id, last ? kFinalWidth : 120 + (i * 37) % 900,
                                    last ? kFinalHeight : 90 + (i * 53) % 700));
    }
    if (storm.programStopped) program_->Signal(SIGCONT);

    const int clientWidth = kFinalWidth - decoration.width;
    const int clientHeight = kFinalHeight - decoration.height;
    const harness::Image frame = SettledFrame(clientWidth, clientHeight);
    EXPECT_EQ(harness::TreeMismatch(frame, clientWidth, clientHeight, std::string("wayland-storm-") + storm.name), "");
    const auto after = server_->Window(window_.id);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->geometryWidth, kFinalWidth);
    EXPECT_EQ(after->geometryHeight, kFinalHeight);
    const unsigned commits = after->commits - before->commits;
    if (storm.programStopped) {
        // Every configure was waiting when the program went on: one paint answers them all (one
        // more if the events arrive in two reads).
        EXPECT_LE(commits, 2u) << "commits for " << kConfigures << " configures";
    } else {
        // Configures that arrive during a paint wait for its end and are folded into the next.
        EXPECT_LT(commits, static_cast<unsigned>(kConfigures) / 3) << "commits for " << kConfigures << " configures";
    }
    // Nothing is left over: the program answers at once.
    EXPECT_TRUE(server_->AnswersPing(window_.id, kTimeout));
    EXPECT_TRUE(program_->Running());
    EXPECT_EQ(program_->Stderr(), "") << "the storm raised errors";
    CloseAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Storms, StormTest,
                         ::testing::Values(StormCase{"WhileRunning", false}, StormCase{"WhileStopped", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LostCompositorCase {
    const char* name;
    int configuresInFlight;  // sent just before the compositor goes, so that it goes while the program paints
};
void PrintTo(const LostCompositorCase& c, std::ostream* out) { *out << c.name; }

class LostCompositorTest : public ProgramTest, public ::testing::WithParamInterface<LostCompositorCase> {};

// NOTE: the compositor going away is a lost connection, not a hang: the program must notice it
// at once; 2 s leaves room for a loaded machine.
TEST_P(LostCompositorTest, KilledCompositorEndsTheProgramWithStatusOneAndOneLine) {
    const LostCompositorCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start());
    SettledFrame(614, 445);
    for (int i = 0; i < c.configuresInFlight; ++i) ASSERT_TRUE(server_->Resize(window_.id, 300 + i * 7, 200 + i * 5));
    server_->Signal(SIGKILL);
    const auto status = program_->WaitExit(Milliseconds(2000));
    ASSERT_TRUE(status.has_value()) << "the program is still running 2 s after the compositor was killed";
    EXPECT_EQ(*status, 1);
    const std::string text = program_->Stderr();
    EXPECT_TRUE(IsOneProgramLine(text)) << text;
}

INSTANTIATE_TEST_SUITE_P(Moments, LostCompositorTest,
                         ::testing::Values(LostCompositorCase{"WhileIdle", 0}, LostCompositorCase{"WhilePainting", 40}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoGlCase {
    const char* name;
    Environment environment;
    const char* failedCall;         // the platform call that fails first, named in the first line
    const char* foreignLinePrefix;  // lines of the EGL library's own that may come too, or null
    Port port = Port::Linux;
};
void PrintTo(const NoGlCase& c, std::ostream* out) { *out << session::PortName(c.port) << " " << c.name; }

class NoGlTest : public ProgramTest, public ::testing::WithParamInterface<NoGlCase> {};

// Without a usable EGL/GL the window still shows, in the form's colour (a shared-memory buffer),
// and the first line names the call that failed; as on X11, each call that could not go on
// without it says so once.
TEST_P(NoGlTest, WindowShowsInTheFormColourAndTheFirstLineNamesTheFailedCall) {
    const NoGlCase fault = GetParam();
    ASSERT_TRUE(CommandOfPort(fault.port, command_));
    ASSERT_NO_FATAL_FAILURE(Start({}, fault.environment));
    const harness::Image frame = server_->WaitStableCapture(
        window_.id, [](const harness::Image& image) { return AllOneColour(image, kFormColour); }, kTimeout);
    EXPECT_EQ(frame.width, 614);
    EXPECT_EQ(frame.height, 445);
    EXPECT_TRUE(AllOneColour(frame, kFormColour)) << "the window is not all 0xF0F0F0";
    // The loop runs on: a configure gets a buffer of the new size, in the form's colour again.
    const Decoration decoration = DecorationOf(window_.id);
    ASSERT_TRUE(server_->Resize(window_.id, 700, 500));
    const harness::Image resized = server_->WaitStableCapture(
        window_.id,
        [&](const harness::Image& image) {
            return image.width == 700 - decoration.width && image.height == 500 - decoration.height;
        },
        kTimeout);
    EXPECT_EQ(resized.width, 700 - decoration.width);
    EXPECT_EQ(resized.height, 500 - decoration.height);
    EXPECT_TRUE(AllOneColour(resized, kFormColour)) << "the resized window is not all 0xF0F0F0";
    EXPECT_TRUE(server_->AnswersPing(window_.id, kTimeout));
    ASSERT_TRUE(server_->Close(window_.id));
    EXPECT_EQ(program_->WaitExit(kTimeout), 0);

    // NOTE: Mesa ends its loader warning with a blank line of its own.
    EXPECT_TRUE(session::FailureLinesFollowTheRule(program_->Stderr(), fault.failedCall, fault.foreignLinePrefix));
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, NoGlTest,
    ::testing::Values(NoGlCase{"NoEglVendor",
                               {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl-vendor.json"}},
                               "ChoosePixelFormat",
                               nullptr},
                      // Mesa says for itself that it found no driver; those lines are its own.
                      // NOTE: Mesa 22 loads its driver from LIBGL_DRIVERS_PATH; Mesa 25 no longer
                      // reads it, but fails as well when GALLIUM_DRIVER, the software driver its
                      // EGL takes on a compositor without a render node (headless weston), names
                      // none.
                      NoGlCase{"NoMesaDriver",
                               {{"LIBGL_DRIVERS_PATH", "/nonexistent"},
                                {"GBM_BACKENDS_PATH", "/nonexistent"},
                                {"GALLIUM_DRIVER", "nonexistent"}},
                               "ChoosePixelFormat",
                               "libEGL warning:"},
                      // The arm64 program on its own architecture's EGL and Mesa.
                      NoGlCase{"NoMesaDriver",
                               {{"LIBGL_DRIVERS_PATH", "/nonexistent"},
                                {"GBM_BACKENDS_PATH", "/nonexistent"},
                                {"GALLIUM_DRIVER", "nonexistent"}},
                               "ChoosePixelFormat",
                               "libEGL warning:",
                               Port::Arm64}),
    [](const auto& info) { return PortPrefix(info.param.port) + info.param.name; });

// ---- other shells of weston's ----

class KioskShellTest : public ProgramTest {};

// weston's kiosk shell makes every toplevel fullscreen on its output: the window fills it with the
// whole tree, without a title bar, and closes as on the desktop.
TEST_F(KioskShellTest, WindowFillsTheOutputWithTheWholeTreeAndCloses) {
    weston::WestonOptions options;
    options.shell = "kiosk-shell.so";
    options.width = 1280;
    options.height = 960;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    EXPECT_EQ(harness::TreeMismatch(SettledFrame(1280, 960), 1280, 960, "kiosk-shell"), "");
    EXPECT_EQ(DecorationOf(window_.id).height, 0) << "a title bar on the kiosk's fullscreen window";
    CloseAndExpectCleanExit();
}

// ---- the choice of window system ----

struct WaylandChoiceCase {
    const char* name;
    bool namedSocket;  // WAYLAND_DISPLAY names the socket, else only the default socket exists
};
void PrintTo(const WaylandChoiceCase& c, std::ostream* out) { *out << c.name; }

class WaylandChoiceTest : public ProgramTest, public ::testing::WithParamInterface<WaylandChoiceCase> {};

// With an X server on DISPLAY as well, a reachable compositor wins.
TEST_P(WaylandChoiceTest, ReachableCompositorWinsOverX) {
    const WaylandChoiceCase c = GetParam();
    harness::XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    weston::WestonOptions options;
    options.socketName = "wayland-0";
    Environment extra = {{"DISPLAY", xvfb.display()}};
    if (!c.namedSocket) extra.emplace_back("WAYLAND_DISPLAY", "");
    ASSERT_NO_FATAL_FAILURE(Start(options, extra));
    harness::XClient client(xvfb.display());
    EXPECT_EQ(client.FindWindowByName(harness::kCaption, Milliseconds(0)), 0u) << "a window on X as well";
    CloseAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Sockets, WaylandChoiceTest,
                         ::testing::Values(WaylandChoiceCase{"NamedSocket", true},
                                           WaylandChoiceCase{"DefaultSocket", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BackendChoiceTest, ForcedX11OpensOnXWithACompositorReachable) {
    weston::WestonServer server;
    ASSERT_TRUE(server.ready()) << server.Log();
    harness::XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    harness::XClient client(xvfb.display());
    ASSERT_NE(client.display(), nullptr);
    harness::ChildProcess program({PROJECT1_PATH},
                                  With(server.ClientEnvironment(),
                                       {{"DISPLAY", xvfb.display()}, {"PROJECT1_BACKEND", "x11"}}));
    const Window window = client.FindWindowByName(harness::kCaption, kTimeout);
    ASSERT_NE(window, 0u) << "no window on X; stderr: " << program.Stderr();
    ASSERT_TRUE(client.WaitViewable(window, kTimeout));
    const pid_t pid = program.pid();
    const auto windows = server.Windows();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                             [&](const weston::WestonWindow& w) { return w.pid == pid; }))
        << "a window on weston as well";
    client.SendDeleteWindow(window);
    EXPECT_EQ(program.WaitExit(kTimeout), 0);
    EXPECT_EQ(program.Stderr(), "");
}

struct UnreachableCase {
    const char* name;
    Environment environment;  // XDG_RUNTIME_DIR is an empty directory in every case
};
void PrintTo(const UnreachableCase& c, std::ostream* out) { *out << c.name; }

class UnreachableTest : public ::testing::TestWithParam<UnreachableCase> {};

TEST_P(UnreachableTest, SaysSoInOneLineAndExitsWithStatusOne) {
    EmptyRuntimeDirectory runtime;
    ASSERT_FALSE(runtime.path().empty());
    harness::ChildProcess program({PROJECT1_PATH},
                                  With({{"XDG_RUNTIME_DIR", runtime.path()}, {"WAYLAND_SOCKET", ""}},
                                       GetParam().environment));
    const auto status = program.WaitExit(Milliseconds(10000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    const std::string text = program.Stderr();
    EXPECT_TRUE(IsOneProgramLine(text)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, UnreachableTest,
    ::testing::Values(UnreachableCase{"NothingOffered", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
                      UnreachableCase{"NeitherAnswers", {{"DISPLAY", ":65000"}, {"WAYLAND_DISPLAY", "wayland-none"}}},
                      UnreachableCase{"ForcedWaylandWithoutCompositor",
                                      {{"DISPLAY", ":65000"},
                                       {"WAYLAND_DISPLAY", ""},
                                       {"PROJECT1_BACKEND", "wayland"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
