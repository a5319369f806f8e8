// The program under a storm of window-system events: hundreds of resizes and unmap/map cycles sent
// without waiting, while it runs and while it is stopped so that every event is pending at once.
// It must come through without an X error and show the whole tree at the final size within one
// second of the last event.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "program_session.h"

using harness::Milliseconds;

namespace {

constexpr int kResizes = 500;
constexpr int kMapCycles = 200;
constexpr int kFinalWidth = 777;
constexpr int kFinalHeight = 555;
// Within one second of the last event the final frame must be on the screen: a program that
// painted once for each of the storm's ~1,400 exposes and size changes would need far longer.
const Milliseconds kSettleDeadline{1000};

bool WaitProcessState(pid_t pid, char state, Milliseconds timeout) {
    return harness::WaitUntil([&] { return harness::ProcessState(pid) == state; }, timeout);
}

struct StormCase {
    const char* name;
    bool programStopped;  // SIGSTOP before the storm, SIGCONT after it: every event waits at once
};
void PrintTo(const StormCase& c, std::ostream* out) { *out << c.name; }

class StormTest : public ::testing::TestWithParam<StormCase> {};

TEST_P(StormTest, ResizeAndMapStormEndsInOneFrameOfTheFinalSize) {
    const StormCase storm = GetParam();
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    auto program = session::StartProgram(server.display());
    const Window window = client.FindWindowByName(harness::kCaption, session::kTimeout);
    ASSERT_NE(window, 0u) << program->Stderr();
    ASSERT_TRUE(client.WaitViewable(window, session::kTimeout));
    ASSERT_TRUE(session::ShowsTree(client, window, 614, 445, session::kTimeout, std::string(storm.name) + "-first"));

    if (storm.programStopped) {
        program->Signal(SIGSTOP);
        ASSERT_TRUE(WaitProcessState(program->pid(), 'T', session::kTimeout));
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
    if (storm.programStopped) program->Signal(SIGCONT);

    EXPECT_TRUE(session::ShowsTree(client, window, kFinalWidth, kFinalHeight, kSettleDeadline,
                                   std::string(storm.name) + "-settled"));
    // Nothing is left over: the program answers at once.
    EXPECT_TRUE(session::AnswersPing(client, window, kSettleDeadline));
    EXPECT_TRUE(program->Running());
    EXPECT_EQ(program->Stderr(), "") << "the storm raised errors";

    client.SendDeleteWindow(window);
    EXPECT_EQ(program->WaitExit(session::kTimeout), 0);
    EXPECT_EQ(program->Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Storms, StormTest,
                         ::testing::Values(StormCase{"WhileRunning", false}, StormCase{"WhileStopped", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
