// Fifty lives of the program in a row on one X server: each opens its window, is closed the way a
// window manager closes it, ends with status 0 and leaves no process and no window behind.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "program_session.h"

using harness::Milliseconds;

namespace {

constexpr int kLives = 50;

// Waits until no top-level window carries the caption any more.
bool WaitWindowGone(harness::XClient& client, Milliseconds timeout) {
    return harness::WaitUntil([&] { return client.FindWindowByName(harness::kCaption, Milliseconds(0)) == 0; }, timeout);
}

TEST(ManyLives, FiftyStartsAndClosesInARowAllEndCleanly) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    for (int life = 0; life < kLives; ++life) {
        SCOPED_TRACE("life " + std::to_string(life));
        auto program = session::StartProgram(server.display());
        const Window window = client.FindWindowByName(harness::kCaption, session::kTimeout);
        ASSERT_NE(window, 0u) << program->Stderr();
        ASSERT_TRUE(client.WaitViewable(window, session::kTimeout));
        // Every other life is closed only once the tree is up; the rest while the first paint may
        // still be on its way.
        if (life % 2 == 0) {
            ASSERT_TRUE(harness::LooksLikeTree(client.WaitStableFrame(window, harness::LooksLikeTree, session::kTimeout)));
        }
        client.SendDeleteWindow(window);
        const auto status = program->WaitExit(session::kTimeout);
        ASSERT_TRUE(status.has_value()) << "still running after WM_DELETE_WINDOW";
        ASSERT_EQ(*status, 0) << program->Stderr();
        ASSERT_EQ(program->Stderr(), "");
        EXPECT_FALSE(session::ProcessGroupExists(program->pid())) << "a process of the program is left";
        ASSERT_TRUE(WaitWindowGone(client, session::kTimeout)) << "the window outlived the program";
    }
}

}  // namespace
