// The Debian package as a user gets it: Debian's own checks of the package, its desktop entry and
// its AppStream metadata; what it installs, unpacked into a root of the test's own (no system
// install); the hardening of the packaged program; and the packaged program run on a private
// Xvfb, whose window must be the one the desktop entry names and show the tree.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>

#include "command.h"
#include "mainicon.h"
#include "png_image.h"
#include "x11_harness.h"

using harness::Milliseconds;
using package::RunCommand;

namespace {

const std::string kAppId = PROJECT1_APP_ID;

// The package unpacked once (dpkg-deb -x) into a temporary root for every test of the binary.
class UnpackedPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = std::make_unique<package::TemporaryDirectory>("project1-deb-root");
        unpacked_ = RunCommand({"dpkg-deb", "-x", PROJECT1_DEB, root_->path()});
    }
    static void TearDownTestSuite() { root_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(PROJECT1_DEB))
            << PROJECT1_DEB << " is missing: build it with `cmake --build build/linux --target package`";
        ASSERT_EQ(unpacked_.status, 0) << unpacked_.Describe({"dpkg-deb", "-x"});
    }

    // The path of a file of the package in the unpacked root.
    static std::string Installed(const std::string& path) { return root_->path() + "/" + path; }
    static std::string DesktopEntryPath() { return Installed("usr/share/applications/" + kAppId + ".desktop"); }
    static std::string MetainfoPath() { return Installed("usr/share/metainfo/" + kAppId + ".metainfo.xml"); }

    static inline std::unique_ptr<package::TemporaryDirectory> root_;
    static inline package::CommandResult unpacked_;
};

// One of Debian's checkers, the file it checks, and whether what it prints counts against it.
struct ValidatorCase {
    std::string name;
    std::vector<std::string> argv;  // the file to check is added at the end
    std::string file;               // "deb", "desktop" or "metainfo"
    bool mustPrintNothing;
};
void PrintTo(const ValidatorCase& c, std::ostream* out) { *out << c.name; }

class ValidatorTest : public UnpackedPackage, public ::testing::WithParamInterface<ValidatorCase> {};

// lintian with no error and no warning; desktop-file-validate silent (not even a hint);
// appstreamcli's validation passed.
TEST_P(ValidatorTest, AcceptsThePackagedFile) {
    const ValidatorCase& c = GetParam();
    std::vector<std::string> argv = c.argv;
    argv.push_back(c.file == "deb" ? std::string(PROJECT1_DEB) : c.file == "desktop" ? DesktopEntryPath() : MetainfoPath());
    ASSERT_TRUE(std::filesystem::exists(argv.back())) << argv.back();
    const package::CommandResult result = RunCommand(argv);
    ASSERT_EQ(result.status, 0) << result.Describe(argv);
    if (c.mustPrintNothing) {
        EXPECT_EQ(result.out + result.err, "") << result.Describe(argv);
    }
    // lintian's tags start with their severity: E: error, W: warning.
    const std::regex errorOrWarning("(^|\n)[EW]: ");
    EXPECT_FALSE(std::regex_search(result.out + result.err, errorOrWarning)) << result.Describe(argv);
}

INSTANTIATE_TEST_SUITE_P(
    Debian, ValidatorTest,
    ::testing::Values(ValidatorCase{"lintian", {"lintian", "--fail-on", "error,warning"}, "deb", false},
                      ValidatorCase{"desktop_file_validate", {"desktop-file-validate"}, "desktop", true},
                      ValidatorCase{"appstreamcli", {"appstreamcli", "validate", "--no-net"}, "metainfo", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(UnpackedPackage, InstallsTheProgramAndItsDesktopFilesUnderUsr) {
    const std::vector<std::string> files = {
        "usr/bin/Project1",
        "usr/share/applications/" + kAppId + ".desktop",
        "usr/share/metainfo/" + kAppId + ".metainfo.xml",
        "usr/share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
        "usr/share/man/man1/Project1.1.gz",
        "usr/share/doc/project1/copyright",
        "usr/share/doc/project1/changelog.gz",
    };
    for (const std::string& file : files) EXPECT_TRUE(std::filesystem::is_regular_file(Installed(file))) << file;
    const auto mode = std::filesystem::status(Installed("usr/bin/Project1")).permissions();
    EXPECT_NE(mode & std::filesystem::perms::others_exec, std::filesystem::perms::none);
}

// The control file: the project's version, dependencies that dpkg-shlibdeps found in the binary,
// a section and a description beyond its one-line synopsis.
TEST_F(UnpackedPackage, ControlFileHasVersionComputedDependenciesAndDescription) {
    const auto field = [](const std::string& name) {
        const package::CommandResult result = RunCommand({"dpkg-deb", "-f", PROJECT1_DEB, name});
        return result.out.empty() ? std::string() : result.out.substr(0, result.out.size() - 1);
    };
    EXPECT_EQ(field("Package"), "project1");
    EXPECT_EQ(field("Version"), PROJECT1_VERSION);
    EXPECT_EQ(field("Architecture"), "amd64");
    EXPECT_EQ(field("Section"), "graphics");
    const std::string depends = field("Depends");
    for (const char* library : {"libc6 (>= ", "libx11-6", "libstdc++6"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " not in Depends: " << depends;
    const std::string description = field("Description");
    EXPECT_GE(std::count(description.begin(), description.end(), '\n'), 3) << description;
}

// One property of a hardened executable, and how readelf shows it.
struct HardeningCase {
    std::string name;
    std::vector<std::string> readelfOptions;
    std::string shows;
};
void PrintTo(const HardeningCase& c, std::ostream* out) { *out << c.name; }

class HardeningTest : public UnpackedPackage, public ::testing::WithParamInterface<HardeningCase> {};

TEST_P(HardeningTest, PackagedProgramIsBuiltWith) {
    const HardeningCase& c = GetParam();
    std::vector<std::string> argv = {"readelf", "-W"};
    argv.insert(argv.end(), c.readelfOptions.begin(), c.readelfOptions.end());
    argv.push_back(Installed("usr/bin/Project1"));
    const package::CommandResult result = RunCommand(argv);
    ASSERT_EQ(result.status, 0) << result.Describe(argv);
    EXPECT_NE(result.out.find(c.shows), std::string::npos) << c.name << ": no \"" << c.shows << "\" in\n" << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Debian, HardeningTest,
    ::testing::Values(HardeningCase{"PositionIndependence", {"--file-header"}, "DYN (Position-Independent"},
                      HardeningCase{"Relro", {"--program-headers"}, "GNU_RELRO"},
                      HardeningCase{"BindNow", {"--dynamic"}, "BIND_NOW"},
                      HardeningCase{"StackProtector", {"--dyn-syms"}, "__stack_chk_fail"},
                      HardeningCase{"FortifiedCalls", {"--dyn-syms"}, "_chk@"}),
    [](const auto& info) { return info.param.name; });

TEST_F(UnpackedPackage, PackagedProgramIsStripped) {
    const package::CommandResult result = RunCommand({"readelf", "-W", "--section-headers", Installed("usr/bin/Project1")});
    EXPECT_EQ(result.out.find(".symtab"), std::string::npos);
    EXPECT_EQ(result.out.find(".debug_"), std::string::npos);
}

// The desktop entry names the program by the application id: its own file name, the icon's and
// the metainfo's.
TEST_F(UnpackedPackage, DesktopEntryAndMetainfoUseTheApplicationId) {
    const std::string entry = package::ReadText(DesktopEntryPath()).value_or("");
    EXPECT_EQ(package::DesktopEntryValue(entry, "Icon"), kAppId);
    EXPECT_EQ(package::DesktopEntryValue(entry, "TryExec"), "Project1");
    EXPECT_TRUE(std::filesystem::exists(Installed("usr/bin/") + package::DesktopEntryValue(entry, "Exec").value_or("")));
    const std::string metainfo = package::ReadText(MetainfoPath()).value_or("");
    EXPECT_NE(metainfo.find("<id>" + kAppId + "</id>"), std::string::npos) << metainfo;
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>"), std::string::npos);
    EXPECT_NE(metainfo.find("<release version=\"" PROJECT1_VERSION "\""), std::string::npos);
}

class IconTest : public UnpackedPackage, public ::testing::WithParamInterface<int> {};

// Each hicolor icon has the size its directory names and shows MAINICON's picture: at 32 pixel
// for pixel, at a multiple of 32 every cell a square of one colour, below 32 black at the corners.
TEST_P(IconTest, ShowsMainIconAtItsSize) {
    const int size = GetParam();
    const std::string name = std::to_string(size);
    const std::string path = Installed("usr/share/icons/hicolor/" + name + "x" + name + "/apps/" + kAppId + ".png");
    const auto icon = package::ReadPng(path);
    ASSERT_TRUE(icon.has_value()) << "cannot read " << path;
    ASSERT_EQ(icon->width, size);
    ASSERT_EQ(icon->height, size);
    if (size % MainIconSize != 0) {
        for (const auto& [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
            EXPECT_EQ(icon->at(x, y), 0u) << "(" << x << ", " << y << ")";
        return;
    }
    const int cell = size / MainIconSize;
    int wrong = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (icon->at(x, y) != MainIconPalette[MainIconIndex(x / cell, y / cell)] && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << icon->at(x, y);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Hicolor, IconTest, ::testing::Values(16, 22, 24, 32, 48, 64, 128, 256),
                         [](const auto& info) { return std::to_string(info.param); });

// The packaged program, run from the unpacked root: the window it opens carries the desktop
// entry's StartupWMClass as its WM_CLASS class and the entry's Name as its caption, and its first
// frame is the tree.
TEST_F(UnpackedPackage, PackagedProgramOpensTheWindowTheDesktopEntryNames) {
    const std::string entry = package::ReadText(DesktopEntryPath()).value_or("");
    const auto startupClass = package::DesktopEntryValue(entry, "StartupWMClass");
    ASSERT_TRUE(startupClass.has_value()) << entry;

    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    harness::ChildProcess program({Installed("usr/bin/Project1")}, {{"DISPLAY", server.display()}});
    const Window window = client.FindWindowByName(harness::kCaption, Milliseconds(15000));
    ASSERT_NE(window, 0u) << "no window captioned " << harness::kCaption << "; stderr: " << program.Stderr();
    ASSERT_TRUE(client.WaitViewable(window, Milliseconds(15000)));

    EXPECT_EQ(package::DesktopEntryValue(entry, "Name"), harness::kCaption);
    XClassHint classHint{};
    ASSERT_TRUE(XGetClassHint(client.display(), window, &classHint));
    EXPECT_EQ(std::string(classHint.res_class), *startupClass);
    XFree(classHint.res_name);
    XFree(classHint.res_class);

    const harness::Image frame = client.WaitStableFrame(window, harness::LooksLikeTree, Milliseconds(15000));
    EXPECT_EQ(harness::TreeMismatch(frame, 614, 445, "package-first-frame"), "");

    client.SendDeleteWindow(window);
    EXPECT_EQ(program.WaitExit(Milliseconds(5000)), 0);
    EXPECT_EQ(program.Stderr(), "");
}

}  // namespace
