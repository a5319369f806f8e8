// One life of the real program under Valgrind's memcheck: it opens its window, paints, is resized
// and repaints, and is closed. Memcheck ends it with status 99 on any invalid read or write, use of
// uninitialised memory or bad free; only what lies in the system's libraries is suppressed.
#include <gtest/gtest.h>

#include "x11_harness.h"

using harness::Milliseconds;

namespace {

// Everything runs many times slower under memcheck: six times the harness's timeout.
const Milliseconds kMemcheckTimeout = 6 * harness::kTimeout;

TEST(Memcheck, OpenPaintResizeCloseWithoutMemoryErrors) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    harness::ChildProcess program({"valgrind", "--tool=memcheck", "--error-exitcode=99", "--num-callers=40",
                                   "--leak-check=full", "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
                                   "--suppressions=" VALGRIND_SUPPRESSIONS, PROJECT1_PATH},
                                  {{"DISPLAY", server.display()}});
    const Window window = client.FindWindowByName(harness::kCaption, kMemcheckTimeout);
    ASSERT_NE(window, 0u) << program.Stderr();
    ASSERT_TRUE(client.WaitViewable(window, kMemcheckTimeout));
    auto showsTree = [&](int width, int height) {
        return [=](const harness::Image& image) {
            return image.width == width && image.height == height && harness::CompareWithTree(image).Matches();
        };
    };
    EXPECT_TRUE(showsTree(614, 445)(client.WaitStableFrame(window, showsTree(614, 445), kMemcheckTimeout)));
    client.Resize(window, 800, 600);
    ASSERT_TRUE(client.WaitSize(window, 800, 600, kMemcheckTimeout));
    EXPECT_TRUE(showsTree(800, 600)(client.WaitStableFrame(window, showsTree(800, 600), kMemcheckTimeout)));

    client.SendDeleteWindow(window);
    const auto status = program.WaitExit(kMemcheckTimeout);
    ASSERT_TRUE(status.has_value()) << "still running after WM_DELETE_WINDOW";
    const std::string report = program.Stderr();
    EXPECT_EQ(*status, 0) << report;
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
    EXPECT_EQ(report.find("Project1:"), std::string::npos) << report;
}

}  // namespace
