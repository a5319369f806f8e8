// One life of the real program on a private headless weston under Valgrind's memcheck: it opens
// its window (libdecor's title bar included), paints, is resized and repaints, and is closed, so
// that the window's teardown (EGL surface, libdecor's frame, role objects, buffers, surface) runs.
// Memcheck ends it with status 99 on any invalid read or write, use of uninitialised memory, bad
// free or definite leak; only what lies in the system's libraries is suppressed.
#include <gtest/gtest.h>

#include "program_on_weston.h"
#include "weston_session.h"

namespace {

using namespace weston_program;

// Everything runs many times slower under memcheck: six times the harness's timeout.
const Milliseconds kMemcheckTimeout = 6 * harness::kTimeout;

TEST(WaylandMemcheck, OpenPaintResizeCloseWithoutMemoryErrorsOrLeaks) {
    weston::WestonServer server;
    ASSERT_TRUE(server.ready()) << server.Log();
    harness::ChildProcess program({"valgrind", "--tool=memcheck", "--error-exitcode=99", "--num-callers=40",
                                   "--leak-check=full", "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
                                   "--suppressions=" VALGRIND_SUPPRESSIONS,
                                   "--suppressions=" WAYLAND_VALGRIND_SUPPRESSIONS, PROJECT1_PATH},
                                  server.ClientEnvironment());
    const pid_t pid = program.pid();
    const auto window = server.WaitWindow(
        [&](const weston::WestonWindow& w) { return w.pid == pid && w.mapped && w.bufferWidth > 0; }, kMemcheckTimeout);
    ASSERT_TRUE(window.has_value()) << program.Stderr();
    auto settled = [&](int width, int height) {
        return server.WaitStableCapture(window->id, width, height, harness::LooksLikeTree, kMemcheckTimeout);
    };
    EXPECT_EQ(harness::TreeMismatch(settled(614, 445), 614, 445, "memcheck-wayland-first"), "");
    const int bar = window->geometryHeight - window->height;
    ASSERT_TRUE(server.Resize(window->id, 800, 600));
    EXPECT_EQ(harness::TreeMismatch(settled(800, 600 - bar), 800, 600 - bar, "memcheck-wayland-resized"), "");

    ASSERT_TRUE(server.Close(window->id));
    const auto status = program.WaitExit(kMemcheckTimeout);
    ASSERT_TRUE(status.has_value()) << "still running after xdg_toplevel.close";
    const std::string report = program.Stderr();
    EXPECT_EQ(*status, 0) << report;
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
    EXPECT_EQ(report.find("Project1:"), std::string::npos) << report;
}

}  // namespace
