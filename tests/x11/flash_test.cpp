// Every repaint of the OpenGL window shows the tree and nothing of the form's colour: exposed and
// resized over and over, the window is read one row at a time from the screen, and no read may
// show the colour the class library erases a window without OpenGL to.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "flash_watch.h"
#include "x11_harness.h"

namespace {

using harness::Milliseconds;

const Milliseconds kTimeout{15000};
// clBtnFace as this desktop resolves it.
constexpr std::uint32_t kFormColour = 0xF0F0F0;

TEST(Repaint, NeverShowsTheFormColourWhereOpenGlDraws) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    harness::ChildProcess program({PROJECT1_PATH}, {{"DISPLAY", server.display()}});
    const Window window = client.FindWindowByName(harness::kCaption, kTimeout);
    ASSERT_NE(window, 0u) << program.Stderr();
    ASSERT_TRUE(client.WaitViewable(window, kTimeout));
    ASSERT_TRUE(harness::LooksLikeTree(client.WaitStableFrame(window, harness::LooksLikeTree, kTimeout)));

    std::vector<std::pair<int, int>> sizes;
    for (int i = 0; i < 20; ++i) sizes.push_back(i % 2 == 0 ? std::pair{500, 400} : std::pair{614, 445});
    const harness::FlashCount count =
        harness::WatchForColour(server.display(), window, window, window, kFormColour, 150, 480, 200, sizes);

    std::printf("%ld reads of the row over %ld exposes and %ld resizes, %ld showing the form colour\n", count.reads,
                count.exposes, count.resizes, count.readsShowing);
    EXPECT_EQ(count.exposes, 200);
    EXPECT_EQ(count.resizes, 20);
    ASSERT_GE(count.reads, 200) << "the watcher read too little to tell";
    EXPECT_EQ(count.readsShowing, 0) << "of " << count.reads << " reads of the row";
    // The last resize was back to the stored size, and the window still shows the whole tree.
    const harness::Image frame = client.WaitStableFrame(
        window, [](const harness::Image& image) { return harness::CompareWithTree(image).Matches(); }, kTimeout);
    EXPECT_EQ(harness::TreeMismatch(frame, 614, 445, "after-flash-watch"), "");
    client.SendDeleteWindow(window);
    EXPECT_EQ(program.WaitExit(kTimeout), 0);
    EXPECT_EQ(program.Stderr(), "");
}

}  // namespace
