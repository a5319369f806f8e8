// The GL library's own losses, told from the program's: a GLX program that frees everything it
// makes (glx_probe) loses nothing once the suppressions for the system's libraries are applied,
// under memcheck (with tests/valgrind/system-libraries.supp) or, in a sanitizer build, under
// LeakSanitizer (with the suppressions scripts/test gives it in LSAN_OPTIONS). The program's own
// rows use the same suppressions, so what they find lost beyond them is the program's.
#include <gtest/gtest.h>

#include "x11_harness.h"

namespace {

TEST(GlxProbe, FreesEverythingAndLosesNothingBeyondTheSuppressions) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
#if UNDER_MEMCHECK
    std::vector<std::string> argv = {"valgrind", "--tool=memcheck", "--error-exitcode=99", "--num-callers=40",
                                     "--leak-check=full", "--show-leak-kinds=definite",
                                     "--errors-for-leak-kinds=definite", "--suppressions=" VALGRIND_SUPPRESSIONS,
                                     GLX_PROBE_PATH};
#else
    std::vector<std::string> argv = {GLX_PROBE_PATH};
#endif
    harness::ChildProcess probe(argv, {{"DISPLAY", server.display()}});
    const auto status = probe.WaitExit(6 * harness::kTimeout);
    ASSERT_TRUE(status.has_value()) << "glx_probe still runs";
    EXPECT_EQ(*status, 0) << probe.Stderr();
#if UNDER_MEMCHECK
    EXPECT_NE(probe.Stderr().find("ERROR SUMMARY: 0 errors"), std::string::npos) << probe.Stderr();
#endif
}

}  // namespace
