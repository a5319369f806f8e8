// The GL library's own losses, told from the program's: a GLX program that frees everything it
// makes (glx_probe) loses nothing under memcheck once the suppressions for the system's libraries
// (tests/valgrind/system-libraries.supp) are applied. The program's own rows use the same
// suppressions, so what they find lost beyond them is the program's.
#include <gtest/gtest.h>

#include "x11_harness.h"

namespace {

TEST(GlxProbe, FreesEverythingAndLosesNothingBeyondTheSuppressions) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const std::vector<std::string> argv = {"valgrind", "--tool=memcheck", "--error-exitcode=99",
                                           "--num-callers=40", "--leak-check=full", "--show-leak-kinds=definite",
                                           "--errors-for-leak-kinds=definite",
                                           "--suppressions=" VALGRIND_SUPPRESSIONS, GLX_PROBE_PATH};
    harness::ChildProcess probe(argv, {{"DISPLAY", server.display()}});
    const auto status = probe.WaitExit(6 * harness::kTimeout);
    ASSERT_TRUE(status.has_value()) << "glx_probe still runs";
    EXPECT_EQ(*status, 0) << probe.Stderr();
    EXPECT_NE(probe.Stderr().find("ERROR SUMMARY: 0 errors"), std::string::npos) << probe.Stderr();
}

}  // namespace
