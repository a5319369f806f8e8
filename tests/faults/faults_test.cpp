// The program when the window system lets it down: a server without GLX, a GL driver that cannot
// be loaded, the server going away under it, and X protocol errors. Each failed call is told in
// one line on stderr; without OpenGL the window still opens and the message loop still runs.
// (Without any display it says so and ends with status 1: the window tests cover that.)
#include <gtest/gtest.h>
#include <signal.h>

#include <set>

#include "program_session.h"

using harness::Milliseconds;

namespace {

// The form's colour, clBtnFace, as this desktop resolves it: the erase before every paint.
constexpr std::uint32_t kButtonFace = 0xF0F0F0;

struct NoGlCase {
    const char* name;
    std::vector<std::string> serverArguments;
    session::Environment environment;
    const char* failedCall;        // the platform call that fails first, named in the first line
    const char* foreignLinePrefix;  // lines of the GL library's own that may come too, or null
};
void PrintTo(const NoGlCase& c, std::ostream* out) { *out << c.name; }

class NoOpenGlTest : public ::testing::TestWithParam<NoGlCase> {};

TEST_P(NoOpenGlTest, WindowOpensLoopRunsFirstLineNamesTheFailedCall) {
    const NoGlCase fault = GetParam();
    harness::XvfbServer server(fault.serverArguments);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    auto program = session::StartProgram(server.display(), fault.environment);
    const Window window = client.FindWindowByName(harness::kCaption, session::kTimeout);
    ASSERT_NE(window, 0u) << "no window; stderr: " << program->Stderr();
    ASSERT_TRUE(client.WaitViewable(window, session::kTimeout));
    ASSERT_TRUE(session::WaitStderrLine(*program, "Project1:", session::kTimeout)) << program->Stderr();

    // The loop runs: it paints the form's colour, again after an unmap and map, and answers pings.
    EXPECT_TRUE(session::ShowsOnly(client, window, kButtonFace, session::kTimeout, std::string(fault.name) + "-first"));
    client.Unmap(window);
    ASSERT_TRUE(client.WaitUnviewable(window, session::kTimeout));
    client.Map(window);
    ASSERT_TRUE(client.WaitViewable(window, session::kTimeout));
    EXPECT_TRUE(session::ShowsOnly(client, window, kButtonFace, session::kTimeout, std::string(fault.name) + "-remapped"));
    EXPECT_TRUE(session::AnswersPing(client, window, session::kTimeout));

    client.SendDeleteWindow(window);
    EXPECT_EQ(program->WaitExit(session::kTimeout), 0);

    const std::string text = program->Stderr();
    // Each call that failed says so once, where it failed; the first line names the cause, the
    // rest the calls that could not go on without it.
    const std::vector<std::string> ours = session::LinesStartingWith(text, "Project1:");
    ASSERT_GE(ours.size(), 1u) << text;
    EXPECT_EQ(ours[0].rfind(std::string("Project1: ") + fault.failedCall + " failed: ", 0), 0u) << ours[0];
    std::set<std::string> calls;
    for (const std::string& line : ours) {
        const size_t failed = line.find(" failed: ");
        ASSERT_NE(failed, std::string::npos) << line;
        EXPECT_TRUE(calls.insert(line.substr(0, failed)).second) << "told twice: " << line;
    }
    const size_t foreign = fault.foreignLinePrefix ? session::LinesStartingWith(text, fault.foreignLinePrefix).size() : 0;
    EXPECT_EQ(session::LinesStartingWith(text, "").size(), ours.size() + foreign) << "unexpected lines:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NoOpenGlTest,
    ::testing::Values(NoGlCase{"ServerWithoutGlx", {"-extension", "GLX"}, {}, "ChoosePixelFormat", nullptr},
                      // Mesa says for itself that it found no driver; those lines are its own.
                      NoGlCase{"DriverCannotBeLoaded", {}, {{"LIBGL_DRIVERS_PATH", "/nonexistent"}}, "wglCreateContext",
                               "libGL error:"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LostServerCase {
    const char* name;
    int resizesInFlight;  // sent just before the server goes, so that it goes while the program paints
};
void PrintTo(const LostServerCase& c, std::ostream* out) { *out << c.name; }

class LostServerTest : public ::testing::TestWithParam<LostServerCase> {};

TEST_P(LostServerTest, EndsWithinTwoSecondsWithStatusOne) {
    const LostServerCase loss = GetParam();
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    auto client = std::make_unique<harness::XClient>(server.display());
    ASSERT_NE(client->display(), nullptr);
    auto program = session::StartProgram(server.display());
    const Window window = client->FindWindowByName(harness::kCaption, session::kTimeout);
    ASSERT_NE(window, 0u) << program->Stderr();
    ASSERT_TRUE(session::ShowsTree(*client, window, 614, 445, session::kTimeout, std::string(loss.name) + "-first"));
    for (int i = 0; i < loss.resizesInFlight; ++i)
        XResizeWindow(client->display(), window, 300 + (i * 29) % 600, 200 + (i * 31) % 500);
    // The test's own connection goes first: Xlib would end the test on the lost server too.
    client.reset();
    server.Stop();

    const auto status = program->WaitExit(Milliseconds(2000));
    ASSERT_TRUE(status.has_value()) << "the program still runs two seconds after the server went away";
    EXPECT_EQ(*status, 1) << "128 + n is death by signal n; stderr: " << program->Stderr();
    const std::vector<std::string> ours = session::LinesStartingWith(program->Stderr(), "Project1:");
    ASSERT_EQ(ours.size(), 1u) << program->Stderr();
    EXPECT_NE(ours[0].find("connection to the X server"), std::string::npos) << ours[0];
}

INSTANTIATE_TEST_SUITE_P(Faults, LostServerTest,
                         ::testing::Values(LostServerCase{"WhileIdle", 0}, LostServerCase{"WhilePainting", 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// Any client may destroy another's window (xdotool windowclose does); the program cannot go on
// without it and must not linger unseen.
TEST(WindowDestroyedByAnotherClient, EndsWithinTwoSecondsWithStatusOne) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    auto program = session::StartProgram(server.display());
    const Window window = client.FindWindowByName(harness::kCaption, session::kTimeout);
    ASSERT_NE(window, 0u) << program->Stderr();
    ASSERT_TRUE(session::ShowsTree(client, window, 614, 445, session::kTimeout, "destroyed-first"));
    XDestroyWindow(client.display(), window);
    client.Sync();

    const auto status = program->WaitExit(Milliseconds(2000));
    ASSERT_TRUE(status.has_value()) << "the program outlived its window by two seconds";
    EXPECT_EQ(*status, 1) << program->Stderr();
    const std::vector<std::string> lines = session::LinesStartingWith(program->Stderr(), "");
    ASSERT_EQ(lines.size(), 1u) << program->Stderr();
    EXPECT_EQ(lines[0].rfind("Project1: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("destroyed"), std::string::npos) << lines[0];
}

// The probe makes one request that names no window through the layer's connection; the layer's
// handler must report it and let the probe go on, where Xlib's own would end the process.
TEST(XProtocolError, IsReportedInOneLineAndTheProcessGoesOn) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::ChildProcess probe({X_ERROR_PROBE_PATH}, {{"DISPLAY", server.display()}});
    const auto status = probe.WaitExit(session::kTimeout);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << "the probe did not carry on after the error; stderr: " << probe.Stderr();
    const std::vector<std::string> lines = session::LinesStartingWith(probe.Stderr(), "");
    ASSERT_EQ(lines.size(), 1u) << probe.Stderr();
    EXPECT_EQ(lines[0].rfind("Project1: X error: BadWindow", 0), 0u) << lines[0];
}

}  // namespace
