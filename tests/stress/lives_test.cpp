// Fifty lives of the program in a row on one X server: each opens its window, is closed the way a
// window manager closes it, ends with status 0 and leaves no process and no window behind.
#include <gtest/gtest.h>

#include "program_under_test.h"
#include "program_session.h"

using harness::Milliseconds;

namespace {

constexpr int kLives = 50;

// Waits until no top-level window carries the caption any more.
bool WaitWindowGone(harness::XClient& client, Milliseconds timeout) {
    return harness::WaitUntil([&] { return client.FindWindowByName(harness::kCaption, Milliseconds(0)) == 0; }, timeout);
}

class ManyLivesTest : public ::testing::TestWithParam<session::Port> {};

TEST_P(ManyLivesTest, FiftyStartsAndClosesInARowAllEndCleanly) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    auto port = session::MakeProgramUnderTest(GetParam());
    ASSERT_TRUE(port->Prepare(client, 0));
    for (int life = 0; life < kLives; ++life) {
        SCOPED_TRACE("life " + std::to_string(life));
        auto program = port->Start(server.display());
        const Window window = port->FindWindow(client, harness::kTimeout);
        ASSERT_NE(window, 0u) << program->Stderr();
        // Every other life is closed only once the tree is up; the rest while the first paint may
        // still be on its way.
        if (life % 2 == 0) {
            ASSERT_TRUE(harness::LooksLikeTree(client.WaitStableFrame(window, harness::LooksLikeTree, harness::kTimeout)));
        }
        client.SendDeleteWindow(window);
        const auto status = program->WaitExit(harness::kTimeout);
        ASSERT_TRUE(status.has_value()) << "still running after WM_DELETE_WINDOW";
        ASSERT_EQ(*status, 0) << program->Stderr();
        ASSERT_EQ(program->Stderr(), "");
        EXPECT_FALSE(harness::ProcessGroupExists(program->pid())) << "a process of the program is left";
        ASSERT_TRUE(WaitWindowGone(client, harness::kTimeout)) << "the window outlived the program";
    }
}

// NOTE: Linux only: fifty lives under Wine take about a minute, longer than all the other Wine
// rows side by side; those rows end the Windows program the same way, once each.
INSTANTIATE_TEST_SUITE_P(Ports, ManyLivesTest, ::testing::Values(session::Port::Linux),
                         [](const auto& info) { return std::string(session::PortName(info.param)); });

}  // namespace
