// The source tarball (cmake --build build/linux --target package_source), made afresh into a
// temporary directory: the tree under project1-<version>/, without build directories or version
// control, and the program builds from it.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>

#include "command.h"

using package::RunCommand;

namespace {

// Runs cpack once for the suite, lists the archive it made, then checks that listing and builds
// the program from the unpacked tree. The suite setup only stores the two command results; the
// per-test setup asserts on them, so a failed cpack or tar stops each test before its body. The
// tests share the temporary directory but not each other's output, so they can run in either
// order.
class SourceTarball : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work_ = std::make_unique<package::TemporaryDirectory>("project1-source-tarball");
        made_ = RunCommand({"cpack", "--config", PROJECT1_BINARY_DIR "/CPackSourceConfig.cmake", "-B", work_->path()});
        // Needs work_ set and cpack finished, since Tarball() builds its path from work_.
        listing_ = RunCommand({"tar", "-tJf", Tarball()});
    }
    static void TearDownTestSuite() { work_.reset(); }
    void SetUp() override {
        ASSERT_EQ(made_.status, 0) << made_.Describe({"cpack", "--config", "CPackSourceConfig.cmake"});
        ASSERT_EQ(listing_.status, 0) << listing_.Describe({"tar", "-tJf", Tarball()});
    }
    static std::string Tarball() { return work_->path() + "/project1-" PROJECT1_VERSION ".tar.xz"; }

    static inline std::unique_ptr<package::TemporaryDirectory> work_;
    static inline package::CommandResult made_;
    static inline package::CommandResult listing_;
};

TEST_F(SourceTarball, HoldsTheTreeUnderItsVersionedDirectoryAndNothingBuilt) {
    const std::string top = "project1-" PROJECT1_VERSION "/";
    std::istringstream lines(listing_.out);
    std::set<std::string> entries;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind(top, 0), 0u) << line;
        EXPECT_EQ(line.find("/build/"), std::string::npos) << line;
        EXPECT_EQ(line.find("/.git"), std::string::npos) << line;
        entries.insert(line.substr(std::min(line.size(), top.size())));
    }
    for (const char* file : {"CMakeLists.txt", "CMakePresets.json", "README.md", "LICENSE", "src/app/Unit1.cpp",
                             "src/vcl/linux/protocols/xdg-toplevel-icon-v1.xml", "packaging/debian/copyright.in",
                             "scripts/deps"})
        EXPECT_TRUE(entries.count(file)) << file << " is not in the tarball";
}

TEST_F(SourceTarball, BuildsTheProgram) {
    const std::string dir = work_->path();
    ASSERT_EQ(RunCommand({"tar", "-xJf", Tarball()}, {}, std::chrono::minutes(1), dir).status, 0);
    const std::string sources = dir + "/project1-" PROJECT1_VERSION;
    // Order matters: configure, build, then run the result, with the first failure ending the
    // test. The build directory sits beside the unpacked sources, not inside them.
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"cmake", "-S", sources, "-B", dir + "/build", "-DBUILD_TESTING=OFF", "-DPROJECT1_BENCHMARKS=OFF"},
             {"cmake", "--build", dir + "/build", "-j4", "--target", "Project1"},
             {dir + "/build/Project1", "--version"}}) {
        // The ten minutes apply to each step, not to the three together.
        const package::CommandResult result = RunCommand(step, {}, std::chrono::minutes(10));
        ASSERT_EQ(result.status, 0) << result.Describe(step);
        if (step.back() == "--version") {
            EXPECT_EQ(result.out, "Project1 " PROJECT1_VERSION "\n");
        }
    }
}

}  // namespace
