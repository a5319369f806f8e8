// What the program answers a compositor, seen from the compositor's side: the decorations a
// compositor's xdg-decoration answer calls for, libdecor as the system's packages provide it (only
// the runtime package, or none), the size kept across fullscreen and back, the largest size it
// advertises, the fractional scale's unit and rounding, and the first frame at the size of a first
// configure the compositor chose.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "program_on_weston.h"
#include "weston_session.h"

namespace {

using namespace weston_program;

constexpr int kLargestFrame = 16384;  // llvmpipe's maximum viewport

// ---- decorations ----

struct DecorationCase {
    const char* name;
    const char* answer;  // the module's xdg-decoration answer
    bool titleBar;       // the program draws a title bar above the client area
};
void PrintTo(const DecorationCase& c, std::ostream* out) { *out << c.name; }

class DecorationTest : public ProgramTest, public ::testing::WithParamInterface<DecorationCase> {};

// Server-side: the compositor draws the bar and the window geometry is the client area. Client-side
// (as cage answers): the program draws its own bar with libdecor.
TEST_P(DecorationTest, TheWindowHasATitleBarWhereTheCompositorLeavesItToTheClient) {
    const DecorationCase c = GetParam();
    weston::WestonOptions options;
    options.moduleEnvironment = {{"WINDOW_CONTROL_DECORATION", c.answer}};
    ASSERT_NO_FATAL_FAILURE(Start(options));
    EXPECT_EQ(harness::TreeMismatch(SettledFrame(614, 445), 614, 445, std::string("decoration-") + c.name), "");
    const Decoration decoration = DecorationOf(window_.id);
    EXPECT_EQ(decoration.width, 0);
    if (c.titleBar)
        EXPECT_GT(decoration.height, 0) << "no title bar";
    else
        EXPECT_EQ(decoration.height, 0) << "a title bar of the program's own as well as the compositor's";
    CloseAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Answers, DecorationTest,
                         ::testing::Values(DecorationCase{"ServerSide", "server", false},
                                           DecorationCase{"ClientSide", "client", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- libdecor as the packages provide it ----

// The files a Debian package of the machine's own architecture (the program's) installed under
// the library directories, from dpkg's own list.
// NOTE: with a foreign architecture added (arm64 beside amd64), a bare name of a Multi-Arch: same
// package that both have installed is ambiguous to dpkg -L; the query names the architecture.
std::vector<std::string> PackageLibraryFiles(const std::string& package) {
    std::vector<std::string> files;
    FILE* list = popen(("dpkg -L " + package + ":\"$(dpkg --print-architecture)\" 2>/dev/null").c_str(), "r");
    if (list == nullptr) return files;
    char line[4096];
    while (std::fgets(line, sizeof line, list) != nullptr) {
        std::string path = line;
        if (!path.empty() && path.back() == '\n') path.pop_back();
        if (path.find("/lib/") != std::string::npos && path.find(".so") != std::string::npos) files.push_back(path);
    }
    pclose(list);
    return files;
}

// A private directory for an overlay's upper and work directories, removed with it.
class OverlayDirectory : public harness::TemporaryDirectory {
public:
    OverlayDirectory() : TemporaryDirectory("project1-overlay") {}
};

struct LibdecorFilesCase {
    const char* name;
    const char* removedPackage;  // whose library files the program does not see
    bool titleBar;
    const char* line;  // the one line the program says, or null for none
};
void PrintTo(const LibdecorFilesCase& c, std::ostream* out) { *out << c.name; }

class LibdecorFilesTest : public ProgramTest, public ::testing::WithParamInterface<LibdecorFilesCase> {};

// The program runs in a mount namespace of its own where an overlay hides one package's files
// from the library directories: without the development package libdecor is still found by its
// runtime name; without the library the window goes on without a title bar and says so once.
TEST_P(LibdecorFilesTest, LibdecorIsFoundByItsRuntimeNameAndItsAbsenceSaidOnce) {
    const LibdecorFilesCase c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "a mount namespace with an overlay needs root";
    const std::vector<std::string> hidden = PackageLibraryFiles(c.removedPackage);
    ASSERT_FALSE(hidden.empty()) << c.removedPackage << " is not installed (scripts/deps test installs it)";
    OverlayDirectory overlay;
    ASSERT_FALSE(overlay.path().empty());
    std::filesystem::create_directories(overlay.path() + "/upper");
    std::filesystem::create_directories(overlay.path() + "/work");
    const std::string libraries = std::filesystem::path(hidden.front()).parent_path();
    std::string script = "mount -t overlay overlay -o lowerdir=" + libraries + ",upperdir=" + overlay.path() +
                         "/upper,workdir=" + overlay.path() + "/work " + libraries + " || exit 97;";
    for (const std::string& file : hidden) script += " rm -f " + file + " || exit 98;";
    script += " exec \"$0\"";

    server_ = std::make_unique<weston::WestonServer>();
    ASSERT_TRUE(server_->ready()) << server_->Log();
    program_ = std::make_unique<harness::ChildProcess>(
        std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                 script, PROJECT1_PATH},
        server_->ClientEnvironment());
    const pid_t pid = program_->pid();
    const auto window = server_->WaitWindow(
        [&](const weston::WestonWindow& w) { return w.pid == pid && w.mapped && w.bufferWidth > 0; }, kTimeout);
    ASSERT_TRUE(window.has_value()) << "no window; stderr: " << program_->Stderr()
                                    << "; status: " << program_->WaitExit(Milliseconds(0)).value_or(-1);
    window_ = *window;
    EXPECT_EQ(harness::TreeMismatch(SettledFrame(614, 445), 614, 445, std::string("libdecor-files-") + c.name), "");
    const Decoration decoration = DecorationOf(window_.id);
    if (c.titleBar)
        EXPECT_GT(decoration.height, 0) << "no title bar";
    else
        EXPECT_EQ(decoration.height, 0);
    ExpectLineThenClose(c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, LibdecorFilesTest,
    ::testing::Values(LibdecorFilesCase{"OnlyTheRuntimePackage", "libdecor-0-dev", true, nullptr},
                      LibdecorFilesCase{"NoLibdecor", "libdecor-0-0", false, "libdecor_new failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- fullscreen and back ----

struct FullscreenCase {
    const char* name;
    Environment moduleEnvironment;
};
void PrintTo(const FullscreenCase& c, std::ostream* out) { *out << c.name; }

class FullscreenTest : public ProgramTest, public ::testing::WithParamInterface<FullscreenCase> {};

// A shell sends the window geometry it had before on leaving fullscreen; the client area must
// come back to the same size every time.
TEST_P(FullscreenTest, LeavingFullscreenGivesBackTheClientSizeFromBefore) {
    ASSERT_NO_FATAL_FAILURE(Start({.moduleEnvironment = GetParam().moduleEnvironment}));
    SettledFrame(614, 445);
    const auto before = server_->Window(window_.id);
    ASSERT_TRUE(before.has_value());
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(server_->SetState(window_.id, "fullscreen", 1600, 1200));
        EXPECT_EQ(harness::TreeMismatch(SettledFrame(1600, 1200), 1600, 1200, "fullscreen"), "") << "round " << round;
        ASSERT_TRUE(server_->SetState(window_.id, "normal", before->geometryWidth, before->geometryHeight));
        EXPECT_EQ(harness::TreeMismatch(SettledFrame(614, 445), 614, 445, "fullscreen-left"), "")
            << "round " << round << ": the client area is not 614x445 after fullscreen";
    }
    CloseAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Decorations, FullscreenTest,
                         ::testing::Values(FullscreenCase{"Libdecor", {}},
                                           FullscreenCase{"ServerSide", {{"WINDOW_CONTROL_DECORATION", "server"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the largest size ----

struct LargestSizeCase {
    const char* name;
    int scale;
    Environment moduleEnvironment;
};
void PrintTo(const LargestSizeCase& c, std::ostream* out) { *out << c.name; }

class LargestSizeTest : public ProgramTest, public ::testing::WithParamInterface<LargestSizeCase> {};

// The last xdg_toplevel.set_max_size in libwayland's trace of what the program sent
// (WAYLAND_DEBUG=1), as "W H", or empty.
std::string LastMaximumSize(const std::string& trace) {
    const std::string request = ".set_max_size(";
    const auto at = trace.rfind(request);
    if (at == std::string::npos) return {};
    const auto end = trace.find(')', at);
    std::string sizes = trace.substr(at + request.size(), end - at - request.size());
    sizes.erase(std::remove(sizes.begin(), sizes.end(), ','), sizes.end());
    return sizes;
}

// The toplevel's maximum size is the largest client area OpenGL draws whole, at the window's scale
// (and, with libdecor, with its title bar); weston 10 keeps it to itself, so the program's own
// requests are read from libwayland's trace of them.
TEST_P(LargestSizeTest, TheToplevelAdvertisesTheLargestClientAreaOpenGLDraws) {
    const LargestSizeCase c = GetParam();
    weston::WestonOptions options;
    options.scale = c.scale;
    options.width = 1600 * c.scale;
    options.height = 1200 * c.scale;
    options.moduleEnvironment = c.moduleEnvironment;
    ASSERT_NO_FATAL_FAILURE(Start(options, {{"WAYLAND_DEBUG", "client"}}));
    SettledFrame(614 * c.scale, 445 * c.scale);
    const Decoration decoration = DecorationOf(window_.id);
    const int largest = kLargestFrame / c.scale;
    // NOTE: libdecor 0.1.1 passes the content's maximum on as the window's, without its bar.
    const std::string advertised = LastMaximumSize(program_->Stderr());
    const std::string content = std::to_string(largest) + " " + std::to_string(largest);
    const std::string window =
        std::to_string(largest + decoration.width) + " " + std::to_string(largest + decoration.height);
    EXPECT_TRUE(advertised == content || advertised == window) << "set_max_size(" << advertised << ")";
    ASSERT_TRUE(server_->Close(window_.id));
    EXPECT_EQ(program_->WaitExit(kTimeout), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, LargestSizeTest,
    ::testing::Values(LargestSizeCase{"LibdecorScale1", 1, {}}, LargestSizeCase{"LibdecorScale2", 2, {}},
                      LargestSizeCase{"ServerSideScale1", 1, {{"WINDOW_CONTROL_DECORATION", "server"}}},
                      LargestSizeCase{"ServerSideScale2", 2, {{"WINDOW_CONTROL_DECORATION", "server"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the order of requests ----

struct TraceCase {
    const char* name;
    Environment moduleEnvironment;
    int openingWidth = 614;  // the first frame's client area
    int openingHeight = 445;
};
void PrintTo(const TraceCase& c, std::ostream* out) { *out << c.name; }

class RequestOrderTest : public ProgramTest, public ::testing::WithParamInterface<TraceCase> {};

// What libwayland's trace of the program (WAYLAND_DEBUG=client) shows across a few configures:
// every commit of the window's surface comes after the acknowledgement of each configure received
// before it, so that the frame answering a configure is the one the compositor takes for it; and
// no swap asks for a frame callback (swap interval 0), so that a swap never waits for one, which
// never comes while the window is hidden or covered. A first configure of the compositor's own
// size arrives after the GL context is current, which makes the window's EGL surface again.
TEST_P(RequestOrderTest, ConfiguresAreAcknowledgedBeforeTheirFrameAndNoSwapWaitsForAFrameCallback) {
    ASSERT_NO_FATAL_FAILURE(Start({.moduleEnvironment = GetParam().moduleEnvironment}, {{"WAYLAND_DEBUG", "client"}}));
    SettledFrame(GetParam().openingWidth, GetParam().openingHeight);
    const Decoration decoration = DecorationOf(window_.id);
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{700, 500}, {500, 400}, {800, 640}}) {
        ASSERT_TRUE(server_->Resize(window_.id, width, height));
        SettledFrame(width - decoration.width, height - decoration.height);
    }
    ASSERT_TRUE(server_->Close(window_.id));
    EXPECT_EQ(program_->WaitExit(kTimeout), 0);

    // NOTE: requests are the lines with " -> "; the window's surface is the one its xdg_surface is
    // made for. libwayland 1.21 names an object interface@id, 1.23 interface#id; read as the first.
    std::istringstream trace(program_->Stderr());
    std::string line, surface;
    long received = -1, acknowledged = -1;
    int commits = 0, configures = 0;
    while (std::getline(trace, line)) {
        std::replace(line.begin(), line.end(), '#', '@');
        const bool request = line.find(" -> ") != std::string::npos;
        if (const auto at = line.find(".get_xdg_surface(new id xdg_surface@"); request && at != std::string::npos) {
            const auto of = line.find(", wl_surface@", at);
            surface = "wl_surface@" + line.substr(of + 13, line.find(')', of) - of - 13);
        } else if (const auto at = line.find(".configure("); !request && line.find("xdg_surface@") != std::string::npos &&
                                                             at != std::string::npos) {
            received = std::stol(line.substr(at + 11));
            ++configures;
        } else if (const auto at = line.find(".ack_configure("); request && at != std::string::npos) {
            acknowledged = std::stol(line.substr(at + 15));
        } else if (request && !surface.empty() && line.find(surface + ".commit()") != std::string::npos) {
            ++commits;
            EXPECT_GE(acknowledged, received) << "a commit with configure " << received << " not acknowledged: " << line;
        }
        EXPECT_EQ(line.find(".frame(new id wl_callback@"), std::string::npos) << "a frame callback asked for: " << line;
    }
    EXPECT_FALSE(surface.empty()) << "no xdg_surface in the trace";
    EXPECT_GE(configures, 4);
    EXPECT_GE(commits, 4);
}

INSTANTIATE_TEST_SUITE_P(Decorations, RequestOrderTest,
                         ::testing::Values(TraceCase{"Libdecor", {}},
                                           TraceCase{"ServerSide", {{"WINDOW_CONTROL_DECORATION", "server"}}},
                                           TraceCase{"ServerSideFirstConfigureSized",
                                                     {{"WINDOW_CONTROL_DECORATION", "server"},
                                                      {"WINDOW_CONTROL_FIRST_CONFIGURE", "1000x800"}},
                                                     1000,
                                                     800}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the fractional scale ----

struct FractionalCase {
    int scale120;
    int bufferWidth;  // the form's client size at 96 dpi per unit of scale
    int bufferHeight;
    int surfaceWidth;  // the viewport's destination: the buffer over the scale, rounded
    int surfaceHeight;
};
void PrintTo(const FractionalCase& c, std::ostream* out) { *out << c.scale120 << "/120"; }

class FractionalScaleTest : public ProgramTest, public ::testing::WithParamInterface<FractionalCase> {};

// wp_fractional_scale_v1 gives 120ths: the first buffer is the form's size at that scale, drawn
// whole, on a viewport of that size over the scale.
TEST_P(FractionalScaleTest, FirstBufferIsTheFormAtTheFractionalScale) {
    const FractionalCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start({.moduleEnvironment = {{"WINDOW_CONTROL_FRACTIONAL_SCALE", "1"},
                                                         {"WINDOW_CONTROL_PREFERRED_SCALE", std::to_string(c.scale120)}}}));
    EXPECT_EQ(window_.firstBufferWidth, c.bufferWidth);
    EXPECT_EQ(window_.firstBufferHeight, c.bufferHeight);
    EXPECT_EQ(harness::TreeMismatch(server_->CaptureFirstBuffer(window_.id), c.bufferWidth, c.bufferHeight,
                                    "fractional-first-buffer-" + std::to_string(c.scale120)),
              "");
    const auto window = server_->Window(window_.id);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->width, c.surfaceWidth);
    EXPECT_EQ(window->height, c.surfaceHeight);
    CloseAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Scales, FractionalScaleTest,
                         ::testing::Values(FractionalCase{180, 945, 685, 630, 457},
                                           FractionalCase{150, 756, 548, 605, 438}),
                         [](const auto& info) { return "Scale" + std::to_string(info.param.scale120); });

// ---- a first configure the compositor sizes ----

constexpr int kStarts = 50;

// The compositor gives the first configure a size of its own (as a tiling compositor does), which
// arrives after the program has made its GL context current at the form's size: every one of many
// starts shows the whole tree at the configured size in its very first buffer.
// NOTE: with the compositor's decorations the window geometry is the client area, so the size
// configured is the client area exactly.
TEST(FirstConfigureTest, EveryStartsFirstBufferIsTheTreeAtTheSizeTheCompositorChose) {
    weston::WestonOptions options;
    options.moduleEnvironment = {{"WINDOW_CONTROL_FIRST_CONFIGURE", "1000x800"}, {"WINDOW_CONTROL_DECORATION", "server"}};
    weston::WestonServer server(options);
    ASSERT_TRUE(server.ready()) << server.Log();
    for (int start = 1; start <= kStarts; ++start) {
        harness::ChildProcess program({PROJECT1_PATH}, server.ClientEnvironment());
        const pid_t pid = program.pid();
        const auto window = server.WaitWindow(
            [&](const weston::WestonWindow& w) { return w.pid == pid && w.mapped && w.bufferWidth > 0; }, kTimeout);
        ASSERT_TRUE(window.has_value()) << "start " << start << ": no window; stderr: " << program.Stderr();
        EXPECT_EQ(harness::TreeMismatch(server.CaptureFirstBuffer(window->id), 1000, 800,
                                        "first-configure-start-" + std::to_string(start)),
                  "")
            << "start " << start;
        ASSERT_TRUE(server.Close(window->id));
        ASSERT_EQ(program.WaitExit(kTimeout), 0) << "start " << start;
        EXPECT_EQ(program.Stderr(), "") << "start " << start;
    }
}

}  // namespace
