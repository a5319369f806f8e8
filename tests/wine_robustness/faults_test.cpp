// The Windows program under Wine when the window system lets it down: an X server without GLX and
// the server going away under it. Without OpenGL the window still opens, the message loop runs and
// the class library says in one line which call did not take; a lost server ends the process
// promptly through Xlib.
#include "wine_session.h"

using harness::Milliseconds;

namespace {

// Every Wine process of the prefix ends after each test, so the next starts afresh.
class WineFaultTest : public ::testing::Test {
protected:
    void TearDown() override {
        program_.reset();
        wine::SharedPrefix().Stop();
    }
    std::unique_ptr<harness::ChildProcess> program_;
};

// NOTE: without GLX winex11 offers no pixel format at all, so the one line can name
// ChoosePixelFormat, as the Linux program's does.
TEST_F(WineFaultTest, WithoutGlxTheWindowOpensTheLoopRunsAndOneLineNamesTheFailedCall) {
    harness::XvfbServer server({"-extension", "GLX"});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    program_ = wine::StartProgram(server.display());
    const Window window = wine::FindShownWindow(client, wine::kTimeout);
    ASSERT_NE(window, 0u) << "no window; stderr: " << program_->Stderr();
    ASSERT_TRUE(session::WaitStderrLine(*program_, "Project1:", wine::kTimeout)) << program_->Stderr();

    const std::optional<std::uint32_t> buttonFace = wine::SharedPrefix().ButtonFace();
    ASSERT_TRUE(buttonFace.has_value()) << "the prefix names no ButtonFace colour";
    // The loop runs: it erases to the form's colour, again after an unmap and map, and answers pings.
    Window area = 0;
    ASSERT_TRUE(wine::WaitUntil([&] { return (area = wine::ClientArea(client, window)) != 0; }, wine::kTimeout));
    EXPECT_TRUE(session::ShowsOnly(client, area, *buttonFace, wine::kTimeout, "wine-no-glx-first"));
    client.Unmap(window);
    ASSERT_TRUE(client.WaitUnviewable(window, wine::kTimeout));
    client.Map(window);
    ASSERT_TRUE(client.WaitViewable(window, wine::kTimeout));
    ASSERT_TRUE(wine::WaitUntil([&] { return (area = wine::ClientArea(client, window)) != 0; }, wine::kTimeout));
    EXPECT_TRUE(session::ShowsOnly(client, area, *buttonFace, wine::kTimeout, "wine-no-glx-remapped"));
    EXPECT_TRUE(session::AnswersPing(client, window, wine::kTimeout));

    client.SendDeleteWindow(window);
    EXPECT_EQ(program_->WaitExit(wine::kTimeout), 0);

    const std::string text = program_->Stderr();
    const std::vector<std::string> lines = session::LinesStartingWith(text, "");
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_EQ(lines[0].rfind("Project1: ChoosePixelFormat failed: ", 0), 0u) << lines[0];
}

struct LostServerCase {
    const char* name;
    int resizesInFlight;  // sent just before the server goes, so that it goes while the program paints
};
void PrintTo(const LostServerCase& c, std::ostream* out) { *out << c.name; }

class WineLostServerTest : public WineFaultTest, public ::testing::WithParamInterface<LostServerCase> {};

// NOTE: winex11 leaves a broken connection to Xlib's own handler, which prints one line and ends
// the process with status 1 before any code of ours runs; so the line is Xlib's, not the program's.
TEST_P(WineLostServerTest, EndsWithinTwoSecondsWithStatusOne) {
    const LostServerCase loss = GetParam();
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    auto client = std::make_unique<harness::XClient>(server.display());
    ASSERT_NE(client->display(), nullptr);
    program_ = wine::StartProgram(server.display());
    const Window window = wine::FindShownWindow(*client, wine::kTimeout);
    ASSERT_NE(window, 0u) << program_->Stderr();
    Window area = 0;
    ASSERT_TRUE(wine::WaitUntil([&] { return (area = wine::ClientArea(*client, window)) != 0; }, wine::kTimeout));
    ASSERT_TRUE(session::ShowsTree(*client, area, 614, 445, wine::kTimeout, std::string("wine-") + loss.name + "-first"));
    for (int i = 0; i < loss.resizesInFlight; ++i)
        XResizeWindow(client->display(), window, 300 + (i * 29) % 600, 200 + (i * 31) % 500);
    // The test's own connection goes first: Xlib would end the test on the lost server too.
    const std::string display = server.display();
    client.reset();
    server.Stop();

    const auto status = program_->WaitExit(Milliseconds(2000));
    ASSERT_TRUE(status.has_value()) << "the program still runs two seconds after the server went away";
    EXPECT_EQ(*status, 1) << "128 + n is death by signal n; stderr: " << program_->Stderr();
    // Xlib tells the loss in one of two forms, by whether it notices on a read or a write; one
    // report for each Wine process that was using the connection (the program and its desktop).
    const std::string text = program_->Stderr();
    const std::vector<std::string> lines = session::LinesStartingWith(text, "");
    ASSERT_FALSE(lines.empty()) << "the end went unsaid";
    for (const std::string& line : lines) {
        const bool xlibReport = line.rfind("X connection to " + display + " broken", 0) == 0 ||
                                line.rfind("XIO:  fatal IO error", 0) == 0 || line.rfind("      after ", 0) == 0;
        EXPECT_TRUE(xlibReport) << "not Xlib's report of the lost server: " << line;
    }
    EXPECT_NE(text.find(display), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Faults, WineLostServerTest,
                         ::testing::Values(LostServerCase{"WhileIdle", 0}, LostServerCase{"WhilePainting", 100}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
