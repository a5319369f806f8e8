// Reproducible outputs: the same sources, copied into two directories of different names and
// lengths and built there, give the same bytes: the Linux program and the Debian package with the
// same SOURCE_DATE_EPOCH; the Windows program, zip and installer without it, built at different
// times (the second copy's Linux build between them) in time zones 13 h 45 min apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>

#include "command.h"

using package::RunCommand;

namespace {

namespace fs = std::filesystem;

using Environment = std::vector<std::pair<std::string, std::string>>;
const Environment kLinuxEnvironment = {{"SOURCE_DATE_EPOCH", "1797940800"}};

// Copies the source tree without its build directories and its version control.
void CopySources(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (name == "build" || name == ".git") continue;
        fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
}

// Where a step of the builds went wrong, or empty.
std::string RunStep(const std::vector<std::string>& argv, const Environment& environment, const std::string& directory) {
    const package::CommandResult result = RunCommand(argv, environment, std::chrono::minutes(10), directory);
    return result.status == 0 ? std::string() : result.Describe(argv);
}

// The sources copied twice and each copy built for Linux and Windows and packaged, once for all
// the tests of the binary.
class TwoBuilds : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = std::make_unique<package::TemporaryDirectory>("project1-reproducible");
        // The Windows builds without SOURCE_DATE_EPOCH ("" removes it), each in its time zone.
        const std::vector<std::pair<std::string, std::string>> copies = {{"a", "UTC0"},
                                                                         {"sources-in-a-longer-directory", "Pacific/Chatham"}};
        for (const auto& [copy, timeZone] : copies) {
            const fs::path sources = fs::path(root_->path()) / copy;
            CopySources(PROJECT1_SOURCE_DIR, sources);
            const std::string dir = sources.string();
            const Environment windowsEnvironment = {{"SOURCE_DATE_EPOCH", ""}, {"TZ", timeZone}};
            for (const auto& [step, environment] : std::vector<std::pair<std::vector<std::string>, Environment>>{
                     {{"cmake", "-S", ".", "-B", "linux", "-DBUILD_TESTING=OFF", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"},
                      kLinuxEnvironment},
                     {{"cmake", "--build", "linux", "-j4"}, kLinuxEnvironment},
                     {{"cmake", "--build", "linux", "--target", "package"}, kLinuxEnvironment},
                     {{"cmake", "-S", ".", "-B", "windows", "-DBUILD_TESTING=OFF", "-DCMAKE_BUILD_TYPE=Release",
                       "--toolchain", "cmake/mingw-w64-x86_64.cmake"},
                      windowsEnvironment},
                     {{"cmake", "--build", "windows", "-j4"}, windowsEnvironment},
                     {{"cmake", "--build", "windows", "--target", "package"}, windowsEnvironment}}) {
                failure_ = RunStep(step, environment, dir);
                if (!failure_.empty()) return;
            }
            copies_.push_back(sources);
        }
    }
    static void TearDownTestSuite() { root_.reset(); }

    void SetUp() override { ASSERT_EQ(failure_, "") << "a build failed"; }

    static inline std::unique_ptr<package::TemporaryDirectory> root_;
    static inline std::vector<fs::path> copies_;
    static inline std::string failure_;
};

class ReproducibleTest : public TwoBuilds, public ::testing::WithParamInterface<std::string> {};

TEST_P(ReproducibleTest, SameBytesFromBothDirectories) {
    ASSERT_EQ(copies_.size(), 2u);
    const auto first = package::ReadText((copies_[0] / GetParam()).string());
    const auto second = package::ReadText((copies_[1] / GetParam()).string());
    ASSERT_TRUE(first.has_value()) << GetParam() << " was not built";
    ASSERT_TRUE(second.has_value()) << GetParam() << " was not built";
    size_t differs = 0;
    while (differs < first->size() && differs < second->size() && (*first)[differs] == (*second)[differs]) ++differs;
    EXPECT_TRUE(*first == *second) << GetParam() << ": " << first->size() << " and " << second->size()
                                   << " bytes, first difference at byte " << differs;
}

INSTANTIATE_TEST_SUITE_P(Outputs, ReproducibleTest,
                         ::testing::Values("linux/Project1", "linux/project1_" PROJECT1_VERSION "_amd64.deb",
                                           "windows/Project1.exe", "windows/Project1-" PROJECT1_VERSION "-win64.zip",
                                           "windows/Project1-" PROJECT1_VERSION "-win64-setup.exe"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
