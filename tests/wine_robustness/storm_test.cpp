// The Windows program under Wine in a storm of window-system events: hundreds of resizes and
// unmap/map cycles sent without waiting, while it runs and while it is stopped so that every event
// is pending at once. It must come through and show the whole tree at the final size within one
// second of the last event, still answer the ping and close with status 0.
#include <signal.h>

#include <algorithm>

#include "wine_session.h"

using harness::Milliseconds;

namespace {

constexpr int kResizes = 500;
constexpr int kMapCycles = 200;
constexpr int kFinalWidth = 777;
constexpr int kFinalHeight = 555;
// Within one second of the last event the final frame must be on the screen: the Linux program's
// deadline, which Wine keeps too.
const Milliseconds kSettleDeadline{1000};

struct StormCase {
    const char* name;
    bool programStopped;  // SIGSTOP before the storm, SIGCONT after it: every event waits at once
};
void PrintTo(const StormCase& c, std::ostream* out) { *out << c.name; }

class WineStormTest : public ::testing::TestWithParam<StormCase> {
protected:
    void TearDown() override {
        program_.reset();
        wine::SharedPrefix().Stop();
    }
    std::unique_ptr<harness::ChildProcess> program_;
};

TEST_P(WineStormTest, ResizeAndMapStormEndsInTheTreeAtTheFinalSize) {
    const StormCase storm = GetParam();
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    program_ = wine::StartProgram(server.display());
    const Window window = wine::FindShownWindow(client, wine::kTimeout);
    ASSERT_NE(window, 0u) << program_->Stderr();
    Window area = 0;
    ASSERT_TRUE(wine::WaitUntil([&] { return (area = wine::ClientArea(client, window)) != 0; }, wine::kTimeout));
    ASSERT_TRUE(session::ShowsTree(client, area, 614, 445, wine::kTimeout, std::string("wine-") + storm.name + "-first"));

    if (storm.programStopped) {
        program_->Signal(SIGSTOP);
        ASSERT_TRUE(wine::WaitUntil([&] { return harness::ProcessState(program_->pid()) == 'T'; }, wine::kTimeout));
    }
    Display* display = client.display();
    for (int i = 0; i < kResizes; ++i) {
        const bool last = i == kResizes - 1;
        const unsigned width = last ? kFinalWidth : 120 + (i * 37) % 900;
        const unsigned height = last ? kFinalHeight : 90 + (i * 53) % 700;
        XResizeWindow(display, window, width, height);
        XFlush(display);
    }
    for (int i = 0; i < kMapCycles; ++i) {
        XUnmapWindow(display, window);
        XMapWindow(display, window);
        XFlush(display);
    }
    // The server has carried out the whole storm once this returns.
    client.Sync();
    if (storm.programStopped) program_->Signal(SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + kSettleDeadline;

    // The client area's X window may be another after the storm; it must reach the final size too.
    Window settled = 0;
    EXPECT_TRUE(wine::WaitUntil(
        [&] {
            settled = wine::ClientArea(client, window);
            const harness::WindowGeometry g = client.Geometry(settled);
            return settled != 0 && g.width == kFinalWidth && g.height == kFinalHeight;
        },
        kSettleDeadline))
        << "the client area did not take the final size";
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
    EXPECT_TRUE(session::ShowsTree(client, settled, kFinalWidth, kFinalHeight, std::max(left, Milliseconds(0)),
                                   std::string("wine-") + storm.name + "-settled"));
    EXPECT_TRUE(session::AnswersPing(client, window, kSettleDeadline));
    EXPECT_TRUE(program_->Running());
    EXPECT_EQ(program_->Stderr(), "") << "the storm raised errors";

    client.SendDeleteWindow(window);
    EXPECT_EQ(program_->WaitExit(wine::kTimeout), 0);
}

INSTANTIATE_TEST_SUITE_P(Storms, WineStormTest,
                         ::testing::Values(StormCase{"WhileRunning", false}, StormCase{"WhileStopped", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
