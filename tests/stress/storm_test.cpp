// The program under a storm of window-system events, on each port: hundreds of resizes and
// unmap/map cycles sent without waiting, while it runs and while it is stopped so that every
// event is pending at once. It must come through without an error and show the whole tree at the
// final size within one second of the last event, still answer the ping and close with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>

#include "program_under_test.h"
#include "program_session.h"

using harness::Milliseconds;
using session::Port;

namespace {

constexpr int kResizes = 500;
constexpr int kMapCycles = 200;
constexpr int kFinalWidth = 777;
constexpr int kFinalHeight = 555;
// Within one second of the last event the final frame must be on the screen: a program that
// painted once for each of the storm's ~1,400 exposes and size changes would need far longer.
const Milliseconds kSettleDeadline{1000};

struct StormCase {
    Port port;
    const char* name;
    bool programStopped;  // SIGSTOP before the storm, SIGCONT after it: every event waits at once
};
void PrintTo(const StormCase& c, std::ostream* out) { *out << session::PortName(c.port) << " " << c.name; }

class StormTest : public ::testing::TestWithParam<StormCase> {
protected:
    session::Session session_{GetParam().port};
};

TEST_P(StormTest, ResizeAndMapStormEndsInOneFrameOfTheFinalSize) {
    const StormCase storm = GetParam();
    ASSERT_TRUE(session_.Start());
    harness::XClient& client = session_.client();
    harness::ChildProcess& program = session_.process();
    const Window window = session_.window();
    ASSERT_TRUE(session::ShowsTree(client, session_.clientArea(), 614, 445, harness::kTimeout,
                                   session_.Name(std::string(storm.name) + "-first")));
    // NOTE: Wine 10 takes a resize from another client only for a window a manager has marked
    // mapped (WM_STATE NormalState); the test runs without a manager and marks it as one would.
    client.MarkNormalState(window);

    if (storm.programStopped) {
        program.Signal(SIGSTOP);
        ASSERT_TRUE(harness::WaitUntil([&] { return harness::ProcessState(program.pid()) == 'T'; }, harness::kTimeout));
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
    if (storm.programStopped) program.Signal(SIGCONT);
    const auto deadline = std::chrono::steady_clock::now() + kSettleDeadline;

    // Under Wine the client area's X window may be another after the storm; it must reach the
    // final size too, within the same second.
    Window settled = 0;
    EXPECT_TRUE(harness::WaitUntil(
        [&] {
            settled = session_.program().ClientArea(client, window);
            const harness::WindowGeometry g = client.Geometry(settled);
            return settled != 0 && g.width == kFinalWidth && g.height == kFinalHeight;
        },
        kSettleDeadline))
        << "the client area did not take the final size";
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
    EXPECT_TRUE(session::ShowsTree(client, settled, kFinalWidth, kFinalHeight, std::max(left, Milliseconds(0)),
                                   session_.Name(std::string(storm.name) + "-settled")));
    // Nothing is left over: the program answers at once.
    EXPECT_TRUE(session::AnswersPing(client, window, kSettleDeadline));
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.Stderr(), "") << "the storm raised errors";

    client.SendDeleteWindow(window);
    EXPECT_EQ(program.WaitExit(harness::kTimeout), 0);
    EXPECT_EQ(program.Stderr(), "");
}

// Both storms on both ports.
std::vector<StormCase> StormRows() {
    std::vector<StormCase> rows;
    for (Port port : session::kPorts)
        for (auto [name, stopped] : {std::pair{"WhileRunning", false}, std::pair{"WhileStopped", true}})
            rows.push_back({port, name, stopped});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Storms, StormTest, ::testing::ValuesIn(StormRows()), [](const auto& info) {
    return std::string(session::PortName(info.param.port)) + "_" + info.param.name;
});

}  // namespace
