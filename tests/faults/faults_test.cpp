// The program when the window system lets it down, on each port where the case can happen: a
// server without GLX, a GL driver that cannot be loaded, the server going away under it, its
// window destroyed by another client, and X protocol errors. Each failed call is told in one line
// on stderr; without OpenGL the window still opens and the message loop still runs. (Without any
// display it says so and ends with status 1: the window tests cover that.)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>

#include "program_under_test.h"
#include "program_session.h"

using harness::Milliseconds;
using session::Port;

namespace {

struct NoGlCase {
    Port port;
    const char* name;
    std::vector<std::string> serverArguments;
    harness::Environment environment;
    const char* failedCall;         // the platform call that fails first, named in the one line
    const char* reason;             // what the line says failed
    const char* foreignLinePrefix;  // lines of the GL library's own that may come too, or null
};
void PrintTo(const NoGlCase& c, std::ostream* out) { *out << session::PortName(c.port) << " " << c.name; }

class NoOpenGlTest : public ::testing::TestWithParam<NoGlCase> {
protected:
    session::Session session_{GetParam().port};
};

TEST_P(NoOpenGlTest, WindowOpensLoopRunsFirstLineNamesTheFailedCall) {
    const NoGlCase fault = GetParam();
    ASSERT_TRUE(session_.StartServer(fault.serverArguments));
    ASSERT_TRUE(session_.StartProgram(fault.environment));
    harness::XClient& client = session_.client();
    harness::ChildProcess& program = session_.process();
    ASSERT_TRUE(session::WaitStderrLine(program, "Project1:", harness::kTimeout)) << program.Stderr();

    const std::optional<std::uint32_t> formColour = session_.program().FormColour();
    ASSERT_TRUE(formColour.has_value()) << "the desktop names no button face colour";
    // The loop runs: it erases to the form's colour, again after an unmap and map, and answers pings.
    EXPECT_TRUE(session::ShowsOnly(client, session_.clientArea(), *formColour, harness::kTimeout,
                                   session_.Name(std::string(fault.name) + "-first")));
    client.Unmap(session_.window());
    ASSERT_TRUE(client.WaitUnviewable(session_.window(), harness::kTimeout));
    client.Map(session_.window());
    ASSERT_TRUE(client.WaitViewable(session_.window(), harness::kTimeout));
    ASSERT_TRUE(session_.FindClientAreaAgain());
    EXPECT_TRUE(session::ShowsOnly(client, session_.clientArea(), *formColour, harness::kTimeout,
                                   session_.Name(std::string(fault.name) + "-remapped")));
    EXPECT_TRUE(session::AnswersPing(client, session_.window(), harness::kTimeout));

    client.SendDeleteWindow(session_.window());
    EXPECT_EQ(program.WaitExit(harness::kTimeout), 0);

    EXPECT_TRUE(session::FailureLinesFollowTheRule(program.Stderr(), fault.failedCall, fault.foreignLinePrefix));
    EXPECT_NE(program.Stderr().find(std::string(" failed: ") + fault.reason), std::string::npos) << program.Stderr();
}

// NOTE: without GLX winex11 offers no pixel format at all, so the Windows program's first line
// names ChoosePixelFormat, as the Linux program's does. A GL driver that cannot be loaded is a
// Linux row only: under Wine it leaves winex11 without pixel formats too (the same first line),
// and the Windows program's window then stays unmapped, which this table does not cover.
INSTANTIATE_TEST_SUITE_P(
    Faults, NoOpenGlTest,
    ::testing::Values(NoGlCase{Port::Linux, "ServerWithoutGlx", {"-extension", "GLX"}, {}, "ChoosePixelFormat",
                               "the X server has no GLX extension", nullptr},
                      NoGlCase{Port::Wine, "ServerWithoutGlx", {"-extension", "GLX"}, {}, "ChoosePixelFormat",
                               "the display offers no OpenGL pixel format", nullptr},
                      // Mesa says for itself that it found no driver; those lines are its own (Mesa
                      // 22's begin "libGL error:", Mesa 25's "glx:"). The program's names the
                      // driver, not the protocol error libGL's fallback caused.
                      // NOTE: Mesa 22 loads its driver from LIBGL_DRIVERS_PATH; Mesa 25 has its
                      // drivers in one library linked to libGLX_mesa and no longer reads it, but
                      // fails as well when GALLIUM_DRIVER, the software driver it is to take for a
                      // display without direct rendering (Xvfb's), names none. Mesa 22 never gets
                      // as far as GALLIUM_DRIVER (whose failure there leaks, under
                      // LeakSanitizer, from a driver already unloaded).
                      NoGlCase{Port::Linux, "DriverCannotBeLoaded", {},
                               {{"LIBGL_DRIVERS_PATH", "/nonexistent"}, {"GALLIUM_DRIVER", "nonexistent"}},
                               "wglCreateContext", "no OpenGL driver could be loaded for the display",
                               "libGL error:|glx:"},
                      // The arm64 program on its own architecture's libGL and Mesa.
                      NoGlCase{Port::Arm64, "DriverCannotBeLoaded", {},
                               {{"LIBGL_DRIVERS_PATH", "/nonexistent"}, {"GALLIUM_DRIVER", "nonexistent"}},
                               "wglCreateContext", "no OpenGL driver could be loaded for the display",
                               "libGL error:|glx:"}),
    [](const auto& info) { return std::string(session::PortName(info.param.port)) + "_" + info.param.name; });

struct LostServerCase {
    Port port;
    const char* name;
    int resizesInFlight;  // sent just before the server goes, so that it goes while the program paints
};
void PrintTo(const LostServerCase& c, std::ostream* out) { *out << session::PortName(c.port) << " " << c.name; }

class LostServerTest : public ::testing::TestWithParam<LostServerCase> {
protected:
    session::Session session_{GetParam().port};
};

TEST_P(LostServerTest, EndsWithinTwoSecondsWithStatusOne) {
    const LostServerCase loss = GetParam();
    ASSERT_TRUE(session_.Start());
    ASSERT_TRUE(session::ShowsTree(session_.client(), session_.clientArea(), 614, 445, harness::kTimeout,
                                   session_.Name(std::string(loss.name) + "-first")));
    for (int i = 0; i < loss.resizesInFlight; ++i)
        XResizeWindow(session_.client().display(), session_.window(), 300 + (i * 29) % 600, 200 + (i * 31) % 500);
    const std::string display = session_.server().display();
    session_.LoseServer();

    harness::ChildProcess& program = session_.process();
    const auto status = program.WaitExit(Milliseconds(2000));
    ASSERT_TRUE(status.has_value()) << "the program still runs two seconds after the server went away";
    EXPECT_EQ(*status, 1) << "128 + n is death by signal n; stderr: " << program.Stderr();
    EXPECT_TRUE(session_.program().ReportsTheLostServer(program.Stderr(), display));
}

// Both losses on both ports.
std::vector<LostServerCase> LostServerRows() {
    std::vector<LostServerCase> rows;
    for (Port port : session::kPorts)
        for (auto [name, resizes] : {std::pair{"WhileIdle", 0}, std::pair{"WhilePainting", 100}})
            rows.push_back({port, name, resizes});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Faults, LostServerTest, ::testing::ValuesIn(LostServerRows()), [](const auto& info) {
    return std::string(session::PortName(info.param.port)) + "_" + info.param.name;
});

class DestroyedWindowTest : public ::testing::TestWithParam<Port> {
protected:
    session::Session session_{GetParam()};
};

// Any client may destroy another's window (xdotool windowclose does); the program cannot go on
// without it and must not linger unseen.
TEST_P(DestroyedWindowTest, EndsWithinTwoSecondsWithStatusOne) {
    ASSERT_TRUE(session_.Start());
    ASSERT_TRUE(session::ShowsTree(session_.client(), session_.clientArea(), 614, 445, harness::kTimeout,
                                   session_.Name("destroyed-first")));
    XDestroyWindow(session_.client().display(), session_.window());
    session_.client().Sync();

    harness::ChildProcess& program = session_.process();
    const auto status = program.WaitExit(Milliseconds(2000));
    ASSERT_TRUE(status.has_value()) << "the program outlived its window by two seconds";
    EXPECT_EQ(*status, 1) << program.Stderr();
    const std::vector<std::string> lines = session::LinesStartingWith(program.Stderr(), "");
    ASSERT_EQ(lines.size(), 1u) << program.Stderr();
    EXPECT_EQ(lines[0].rfind("Project1: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("destroyed"), std::string::npos) << lines[0];
}

// Destroyed while another client resizes it, the window is being painted as it goes: the requests
// the program (and Mesa, putting the frame with MIT-SHM) made on it before it saw the destroy fail
// with X errors, which follow from the destroy and are no line of their own.
TEST_P(DestroyedWindowTest, DestroyedWhileResizedGivesOneLine) {
    ASSERT_TRUE(session_.Start());
    ASSERT_TRUE(session::ShowsTree(session_.client(), session_.clientArea(), 614, 445, harness::kTimeout,
                                   session_.Name("destroyed-resized-first")));
    Display* display = session_.client().display();
    for (int i = 0; i < 40; ++i) {
        XResizeWindow(display, session_.window(), 300 + 17 * i, 200 + 11 * i);
        XFlush(display);
        usleep(2000);
    }
    XDestroyWindow(display, session_.window());
    session_.client().Sync();

    harness::ChildProcess& program = session_.process();
    const auto status = program.WaitExit(Milliseconds(2000));
    ASSERT_TRUE(status.has_value()) << "the program outlived its window by two seconds";
    EXPECT_EQ(*status, 1) << program.Stderr();
    const std::vector<std::string> lines = session::LinesStartingWith(program.Stderr(), "");
    ASSERT_EQ(lines.size(), 1u) << program.Stderr();
    EXPECT_EQ(lines[0], "Project1: the window was destroyed by another client") << lines[0];
}

// NOTE: Linux only: winex11 owns the Windows program's X windows and tells the program nothing of
// one destroyed under it, so there is no line of the program's to expect.
INSTANTIATE_TEST_SUITE_P(Faults, DestroyedWindowTest, ::testing::Values(Port::Linux),
                         [](const auto& info) { return std::string(session::PortName(info.param)); });

struct ClosedDescriptorCase {
    const char* name;
    int descriptor;
};
void PrintTo(const ClosedDescriptorCase& c, std::ostream* out) { *out << c.name; }

class ClosedDescriptorTest : public ::testing::TestWithParam<ClosedDescriptorCase> {};

// Started by a shell with one standard descriptor closed, on a server without GLX (so that there is
// a failure line to write), the program still opens its window and ends cleanly when it is
// closed: the X connection does not become the closed descriptor, and the line goes to stderr or
// nowhere, never into the X protocol stream.
TEST_P(ClosedDescriptorTest, WindowOpensAndClosesCleanly) {
    const ClosedDescriptorCase& c = GetParam();
    harness::XvfbServer server({"-extension", "GLX"});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    const std::string command = "exec \"$0\" " + std::to_string(c.descriptor) + ">&-";
    harness::ChildProcess program({"/bin/sh", "-c", command, PROJECT1_PATH}, {{"DISPLAY", server.display()}});
    const Window window = client.FindWindowByName(harness::kCaption, harness::kTimeout, true);
    ASSERT_NE(window, 0u) << "no window; stderr: " << program.Stderr();
    EXPECT_TRUE(session::AnswersPing(client, window, harness::kTimeout));
    client.SendDeleteWindow(window);
    EXPECT_EQ(program.WaitExit(harness::kTimeout), 0) << program.Stderr();
    if (c.descriptor != 2) {
        EXPECT_TRUE(session::FailureLinesFollowTheRule(program.Stderr(), "ChoosePixelFormat", nullptr));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ClosedDescriptorTest,
                         ::testing::Values(ClosedDescriptorCase{"StandardInput", 0},
                                           ClosedDescriptorCase{"StandardOutput", 1},
                                           ClosedDescriptorCase{"StandardError", 2}),
                         [](const auto& info) { return info.param.name; });

// The probe makes one request that names no window through the layer's connection; the layer's
// handler must report it and let the probe go on, where Xlib's own would end the process.
TEST(XProtocolError, IsReportedInOneLineAndTheProcessGoesOn) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::ChildProcess probe({X_ERROR_PROBE_PATH}, {{"DISPLAY", server.display()}});
    const auto status = probe.WaitExit(harness::kTimeout);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << "the probe did not carry on after the error; stderr: " << probe.Stderr();
    const std::vector<std::string> lines = session::LinesStartingWith(probe.Stderr(), "");
    ASSERT_EQ(lines.size(), 1u) << probe.Stderr();
    EXPECT_EQ(lines[0].rfind("Project1: X error: BadWindow", 0), 0u) << lines[0];
}

// X fixes a window's visual when the window is made: SetPixelFormat takes only the format chosen
// then, and refuses any other before and after it, each refusal in one line.
TEST(PixelFormat, TheWindowTakesOnlyTheFormatItWasMadeWith) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::ChildProcess probe({PIXEL_FORMAT_PROBE_PATH}, {{"DISPLAY", server.display()}});
    const auto status = probe.WaitExit(harness::kTimeout);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << "2: no format chosen, 3: another format taken before the chosen one, 4: the chosen "
                             "one refused, 5: another taken after it; stderr: "
                          << probe.Stderr();
    const std::vector<std::string> lines = session::LinesStartingWith(probe.Stderr(), "");
    EXPECT_FALSE(lines.empty()) << "the refusals were not told";
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("Project1: SetPixelFormat failed: ", 0), 0u) << line;
}

}  // namespace
