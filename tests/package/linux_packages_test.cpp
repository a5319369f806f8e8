// The Linux packages as a user gets them, the .deb and the RPM from the same install rules:
// Debian's and RPM's own checks of them, their desktop entry and their AppStream metadata; what
// they install, unpacked into a root of the test's own (no system install); the hardening of the
// packaged program; the packaged program run on a private Xvfb, whose window must be the one the
// desktop entry names and show the tree; and the libraries the program loads at run time, which
// the packages must name.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "command.h"
#include "mainicon.h"
#include "png_image.h"
#include "weston_session.h"
#include "x11_harness.h"

using harness::Milliseconds;
using package::RunCommand;

namespace {

const std::string kAppId = PROJECT1_APP_ID;

// One of the packages: its file, how to unpack it into a directory, the architecture it names,
// how its program is run here and how the package is built.
struct PackageFormat {
    std::string name;
    std::string file;
    std::vector<std::string> unpack;  // run in the new root, with the package's path at the end
    std::string architecture;         // as the package names it
    std::vector<std::string> runner;  // what runs the packaged program here, before its path
    std::string build;
};
void PrintTo(const PackageFormat& format, std::ostream* out) { *out << format.name; }

const std::vector<std::string> kDebUnpack = {"dpkg-deb", "-x"};
// NOTE: rpm2cpio and cpio, not rpm -i: nothing is installed on the machine; the trailing "." is
// the destination dpkg-deb would take, ignored by the shell script.
const std::vector<std::string> kRpmUnpack = {"sh", "-c", "rpm2cpio \"$1\" | cpio -idm --quiet --no-absolute-filenames",
                                             "sh"};
const std::string kBuildLinux = "cmake --build build/linux --target package";
const std::string kBuildArm64 = "cmake --preset linux-arm64 && cmake --build build/linux-arm64 --target package";
const PackageFormat kDeb{"Deb", PROJECT1_DEB, kDebUnpack, "amd64", {}, kBuildLinux};
const PackageFormat kRpm{"Rpm", PROJECT1_RPM, kRpmUnpack, "x86_64", {}, kBuildLinux};
// The arm64 packages, from the same install rules in the linux-arm64 tree; their program runs
// here under qemu-user.
const PackageFormat kDebArm64{"DebArm64", PROJECT1_DEB_ARM64, kDebUnpack, "arm64", {"qemu-aarch64-static"}, kBuildArm64};
const PackageFormat kRpmArm64{"RpmArm64", PROJECT1_RPM_ARM64, kRpmUnpack, "aarch64", {"qemu-aarch64-static"}, kBuildArm64};
const std::vector<PackageFormat> kFormats = {kDeb, kRpm, kDebArm64, kRpmArm64};

// Each package unpacked once into a temporary root of its own for every test of the binary.
class UnpackedPackages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const PackageFormat& format : kFormats) {
            auto root = std::make_unique<package::TemporaryDirectory>("project1-" + format.name + "-root");
            std::vector<std::string> argv = format.unpack;
            argv.push_back(format.file);
            if (format.unpack == kDebUnpack) argv.push_back(root->path());
            unpacked_[format.name] = RunCommand(argv, {}, std::chrono::minutes(5), root->path());
            roots_[format.name] = std::move(root);
        }
    }
    static void TearDownTestSuite() { roots_.clear(); }

    // Checks that the package was built and unpacked.
    static void ExpectUnpacked(const PackageFormat& format) {
        ASSERT_TRUE(std::filesystem::exists(format.file)) << format.file << " is missing: build it with `" << format.build << "`";
        ASSERT_EQ(unpacked_[format.name].status, 0) << unpacked_[format.name].Describe(format.unpack);
    }

    // The path of a file of the package in its unpacked root.
    static std::string Installed(const PackageFormat& format, const std::string& path) {
        return roots_[format.name]->path() + "/" + path;
    }
    static std::string DesktopEntryPath(const PackageFormat& format) {
        return Installed(format, "usr/share/applications/" + kAppId + ".desktop");
    }
    static std::string MetainfoPath(const PackageFormat& format) {
        return Installed(format, "usr/share/metainfo/" + kAppId + ".metainfo.xml");
    }

    static inline std::map<std::string, std::unique_ptr<package::TemporaryDirectory>> roots_;
    static inline std::map<std::string, package::CommandResult> unpacked_;
};

class PackageTest : public UnpackedPackages, public ::testing::WithParamInterface<PackageFormat> {
protected:
    void SetUp() override { ExpectUnpacked(GetParam()); }
};

const auto kFormatName = [](const auto& info) { return info.param.name; };

// One of the ecosystems' checkers and the file it checks.
struct ValidatorCase {
    std::string name;
    std::vector<std::string> argv;  // the file to check is added at the end
    std::string file;               // "deb", "rpm", "desktop" or "metainfo"
    bool arm64 = false;             // the arm64 package's, else the machine's own
};
void PrintTo(const ValidatorCase& c, std::ostream* out) { *out << c.name; }

// The major version of the AppStream validator installed (0 for 0.16, 1 for 1.0), -1 if unknown.
int AppStreamMajorVersion() {
    const std::string said = RunCommand({"appstreamcli", "--version"}).out;
    std::smatch version;
    if (!std::regex_search(said, version, std::regex("version: ([0-9]+)\\."))) return -1;
    return std::stoi(version[1]);
}

class ValidatorTest : public UnpackedPackages, public ::testing::WithParamInterface<ValidatorCase> {};

// Every checker passes and prints no error and no warning: lintian's tags, rpmlint's and
// appstreamcli's lines start with their severity (E: error, W: warning, I: info, P: pedantic),
// desktop-file-validate prints only what it objects to, appstream-util only "OK" when it passes.
// NOTE: the findings left are each a decision of its own:
// - no home page until a distributor names one (PROJECT1_HOMEPAGE): rpmlint's "no-url-tag", and
//   AppStream 1.0's warning "url-homepage-missing", which its validator lets a component that has
//   no home page demote (--override, given here only while there is none); lintian, which runs
//   the validator without it, is told to leave out "appstream-metadata-validation-failed" then,
//   since the appstreamcli row checks the same file;
// - appstreamcli's pedantic "cid-contains-uppercase-letter" (the application id keeps the
//   program's name, Project1, as the Wayland app_id and the desktop entry's file name carry it);
// - AppStream 0.16's "unknown-tag developer": the metainfo names its developer as AppStream 1.0
//   asks (<developer id=...><name>), which 0.16 does not know yet and leaves aside.
TEST_P(ValidatorTest, AcceptsThePackagedFile) {
    const ValidatorCase& c = GetParam();
    const bool homepage = std::string(PROJECT1_HOMEPAGE) != "";
    // NOTE: a release may have no appstream-util (Debian after 13 has none); scripts/deps then says
    // so, and the row reports that it did not run.
    if (c.name == "appstream_util" && RunCommand({"sh", "-c", "command -v appstream-util"}).status != 0)
        GTEST_SKIP() << "appstream-util is not installed: this release has no package of it";
    const PackageFormat& format = c.file == "rpm" ? (c.arm64 ? kRpmArm64 : kRpm) : (c.arm64 ? kDebArm64 : kDeb);
    ExpectUnpacked(format);
    std::vector<std::string> argv = c.argv;
    // NOTE: AppStream 0.16 has no such warning, and refuses to override a tag it does not know.
    const bool homepageWarned = !homepage && AppStreamMajorVersion() >= 1;
    if (homepageWarned && c.name == "appstreamcli") argv.push_back("--override=url-homepage-missing=info");
    // NOTE: by the tool, not the row's name: the arm64 .deb's row runs lintian too.
    if (homepageWarned && c.argv.front() == "lintian") argv.insert(argv.end(), {"--suppress-tags", "appstream-metadata-validation-failed"});
    argv.push_back(c.file == "deb" || c.file == "rpm" ? format.file
                   : c.file == "desktop"              ? DesktopEntryPath(format)
                                                      : MetainfoPath(format));
    ASSERT_TRUE(std::filesystem::exists(argv.back())) << argv.back();
    const package::CommandResult result = RunCommand(argv);
    ASSERT_EQ(result.status, 0) << result.Describe(argv);
    std::string said = result.out + result.err;
    said = std::regex_replace(said, std::regex(".*: W: no-url-tag\n"), "");
    said = std::regex_replace(said, std::regex("P: " + kAppId + ":[0-9]+: cid-contains-uppercase-letter " + kAppId + "\n"), "");
    said = std::regex_replace(said, std::regex("I: " + kAppId + ":[0-9]+: unknown-tag developer\n"), "");
    if (homepageWarned) said = std::regex_replace(said, std::regex("I: " + kAppId + "(:[~0-9]+)?: url-homepage-missing\n"), "");
    EXPECT_FALSE(std::regex_search(said, std::regex("(^|\n)([^\n]*: )?[EWIP]: "))) << result.Describe(argv);
    if (c.name == "desktop_file_validate") {
        EXPECT_EQ(said, "") << result.Describe(argv);
    }
    if (c.name == "appstream_util") {
        EXPECT_EQ(said, MetainfoPath(format) + ": OK\n") << result.Describe(argv);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ecosystems, ValidatorTest,
    ::testing::Values(
        ValidatorCase{"lintian", {"lintian", "--pedantic", "--display-info", "--fail-on", "error,warning,info,pedantic"}, "deb"},
        ValidatorCase{"rpmlint", {"rpmlint", "--config", PROJECT1_RPMLINT_CONFIG}, "rpm"},
        ValidatorCase{"lintian_arm64", {"lintian", "--pedantic", "--display-info", "--fail-on", "error,warning,info,pedantic"}, "deb", true},
        ValidatorCase{"rpmlint_arm64", {"rpmlint", "--config", PROJECT1_RPMLINT_CONFIG}, "rpm", true},
        ValidatorCase{"desktop_file_validate", {"desktop-file-validate"}, "desktop"},
        ValidatorCase{"appstreamcli", {"appstreamcli", "validate", "--pedantic", "--no-net"}, "metainfo"},
        ValidatorCase{"appstream_util", {"appstream-util", "validate-relax", "--nonet"}, "metainfo"}),
    [](const auto& info) { return info.param.name; });

TEST_P(PackageTest, InstallsTheProgramAndItsDesktopFilesUnderUsr) {
    const std::vector<std::string> files = {
        "usr/bin/Project1",
        "usr/share/applications/" + kAppId + ".desktop",
        "usr/share/metainfo/" + kAppId + ".metainfo.xml",
        "usr/share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
        "usr/share/man/man1/Project1.1.gz",
        "usr/share/doc/project1/copyright",
        "usr/share/doc/project1/changelog.gz",
    };
    for (const std::string& file : files) EXPECT_TRUE(std::filesystem::is_regular_file(Installed(GetParam(), file))) << file;
    const auto mode = std::filesystem::status(Installed(GetParam(), "usr/bin/Project1")).permissions();
    EXPECT_NE(mode & std::filesystem::perms::others_exec, std::filesystem::perms::none);
}

INSTANTIATE_TEST_SUITE_P(Linux, PackageTest, ::testing::ValuesIn(kFormats), kFormatName);

class DebControlTest : public UnpackedPackages, public ::testing::WithParamInterface<PackageFormat> {
protected:
    void SetUp() override { ExpectUnpacked(GetParam()); }
};

// The .deb's control file: the project's version, the architecture the program was built for,
// dependencies that dpkg-shlibdeps found in the binary (for the arm64 program, in the arm64
// libraries installed beside the machine's own), a section and a description beyond its one-line
// synopsis.
TEST_P(DebControlTest, HasVersionArchitectureComputedDependenciesAndDescription) {
    const std::string deb = GetParam().file;
    const auto field = [&](const std::string& name) {
        const package::CommandResult result = RunCommand({"dpkg-deb", "-f", deb, name});
        return result.out.empty() ? std::string() : result.out.substr(0, result.out.size() - 1);
    };
    EXPECT_EQ(field("Package"), "project1");
    EXPECT_EQ(field("Version"), PROJECT1_VERSION);
    EXPECT_EQ(field("Architecture"), GetParam().architecture);
    EXPECT_EQ(field("Section"), "graphics");
    const std::string depends = field("Depends");
    for (const char* library : {"libc6 (>= ", "libx11-6", "libstdc++6"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << " not in Depends: " << depends;
    const std::string description = field("Description");
    EXPECT_GE(std::count(description.begin(), description.end(), '\n'), 3) << description;
}

INSTANTIATE_TEST_SUITE_P(Linux, DebControlTest, ::testing::Values(kDeb, kDebArm64), kFormatName);

// One header of the RPM, as rpm --queryformat prints it, and what it must hold.
struct RpmHeaderCase {
    std::string name;
    std::string queryFormat;
    std::string holds;
};
void PrintTo(const RpmHeaderCase& c, std::ostream* out) { *out << c.name; }

class RpmHeaderTest : public UnpackedPackages, public ::testing::WithParamInterface<RpmHeaderCase> {};

// The RPM's header carries the project's own licence, summary and description, not CPack's
// defaults, and the weak dependency on libdecor.
TEST_P(RpmHeaderTest, Holds) {
    const RpmHeaderCase& c = GetParam();
    const std::vector<std::string> argv = {"rpm", "-qp", "--queryformat", c.queryFormat, PROJECT1_RPM};
    const package::CommandResult result = RunCommand(argv);
    ASSERT_EQ(result.status, 0) << result.Describe(argv);
    EXPECT_NE(result.out.find(c.holds), std::string::npos) << result.Describe(argv);
}

INSTANTIATE_TEST_SUITE_P(
    Rpm, RpmHeaderTest,
    ::testing::Values(RpmHeaderCase{"Name", "%{NAME} %{VERSION}", "project1 " PROJECT1_VERSION},
                      RpmHeaderCase{"Licence", "[%{LICENSE}]", PROJECT1_LICENSE},
                      RpmHeaderCase{"Summary", "%{SUMMARY}", PROJECT1_SUMMARY},
                      RpmHeaderCase{"Description", "%{DESCRIPTION}", "15 levels and 32,767 line segments"},
                      RpmHeaderCase{"RecommendsLibdecor", "[%{RECOMMENDNAME}\n]", "libdecor-0.so.0()(64bit)"},
                      RpmHeaderCase{"RequiresOpenGL", "[%{REQUIRENAME}\n]", "libOpenGL.so.0()(64bit)"}),
    [](const auto& info) { return info.param.name; });

// The RPM owns its files and its documentation directory, and none of the system's directories
// (/usr/share/applications, the icon theme's...), which belong to the system's own packages.
TEST_F(UnpackedPackages, RpmOwnsNoStandardDirectory) {
    const std::vector<std::string> argv = {"rpm", "-qp", "--queryformat", "[%{FILEMODES:perms} %{FILENAMES}\n]",
                                           PROJECT1_RPM};
    const package::CommandResult result = RunCommand(argv);
    ASSERT_EQ(result.status, 0) << result.Describe(argv);
    std::istringstream lines(result.out);
    std::vector<std::string> directories;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == 'd') directories.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(directories, std::vector<std::string>{"/usr/share/doc/project1"}) << result.out;
}

// One property of a hardened executable, and how readelf shows it.
struct HardeningCase {
    std::string name;
    std::vector<std::string> readelfOptions;
    std::string shows;
};
void PrintTo(const HardeningCase& c, std::ostream* out) { *out << c.name; }

class HardeningTest : public UnpackedPackages,
                      public ::testing::WithParamInterface<std::tuple<PackageFormat, HardeningCase>> {};

// The .deb's program, for the machine's own architecture and for arm64 (readelf reads either).
TEST_P(HardeningTest, PackagedProgramIsBuiltWith) {
    const auto& [format, c] = GetParam();
    ExpectUnpacked(format);
    std::vector<std::string> argv = {"readelf", "-W"};
    argv.insert(argv.end(), c.readelfOptions.begin(), c.readelfOptions.end());
    argv.push_back(Installed(format, "usr/bin/Project1"));
    const package::CommandResult result = RunCommand(argv);
    ASSERT_EQ(result.status, 0) << result.Describe(argv);
    EXPECT_NE(result.out.find(c.shows), std::string::npos) << c.name << ": no \"" << c.shows << "\" in\n" << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Debian, HardeningTest,
    ::testing::Combine(::testing::Values(kDeb, kDebArm64),
                       ::testing::Values(HardeningCase{"PositionIndependence", {"--file-header"}, "DYN (Position-Independent"},
                                         HardeningCase{"Relro", {"--program-headers"}, "GNU_RELRO"},
                                         HardeningCase{"BindNow", {"--dynamic"}, "BIND_NOW"},
                                         HardeningCase{"StackProtector", {"--dyn-syms"}, "__stack_chk_fail"},
                                         HardeningCase{"FortifiedCalls", {"--dyn-syms"}, "_chk@"})),
    [](const auto& info) { return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name; });

TEST_P(PackageTest, PackagedProgramIsStripped) {
    const package::CommandResult result =
        RunCommand({"readelf", "-W", "--section-headers", Installed(GetParam(), "usr/bin/Project1")});
    EXPECT_EQ(result.out.find(".symtab"), std::string::npos);
    EXPECT_EQ(result.out.find(".debug_"), std::string::npos);
}

// The desktop entry names the program by the application id: its own file name, the icon's and
// the metainfo's; its untranslated name is English, its Russian one the window's caption.
TEST_P(PackageTest, DesktopEntryAndMetainfoUseTheApplicationId) {
    const std::string entry = package::ReadText(DesktopEntryPath(GetParam())).value_or("");
    EXPECT_EQ(package::DesktopEntryValue(entry, "Icon"), kAppId);
    EXPECT_EQ(package::DesktopEntryValue(entry, "TryExec"), "Project1");
    EXPECT_EQ(package::DesktopEntryValue(entry, "Name"), PROJECT1_DISPLAY_NAME_EN);
    EXPECT_EQ(package::DesktopEntryValue(entry, "Name[ru]"), harness::kCaption);
    EXPECT_TRUE(std::filesystem::exists(Installed(GetParam(), "usr/bin/") +
                                        package::DesktopEntryValue(entry, "Exec").value_or("")));
    const std::string metainfo = package::ReadText(MetainfoPath(GetParam())).value_or("");
    EXPECT_NE(metainfo.find("<id>" + kAppId + "</id>"), std::string::npos) << metainfo;
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>"), std::string::npos);
    EXPECT_NE(metainfo.find("<release version=\"" PROJECT1_VERSION "\""), std::string::npos);
}

// A package and one of the icon sizes.
class IconTest : public UnpackedPackages, public ::testing::WithParamInterface<std::tuple<PackageFormat, int>> {};

// Each hicolor icon has the size its directory names and shows MAINICON's picture: at 32 pixel
// for pixel, at a multiple of 32 every cell a square of one colour, below 32 black at the corners.
TEST_P(IconTest, ShowsMainIconAtItsSize) {
    const auto& [format, size] = GetParam();
    ExpectUnpacked(format);
    const std::string name = std::to_string(size);
    const std::string path = Installed(format, "usr/share/icons/hicolor/" + name + "x" + name + "/apps/" + kAppId + ".png");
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

INSTANTIATE_TEST_SUITE_P(Hicolor, IconTest,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::Values(16, 22, 24, 32, 48, 64, 128, 256)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" + std::to_string(std::get<1>(info.param));
                         });

// The packaged program, run from the unpacked root: the window it opens carries the desktop
// entry's StartupWMClass as its WM_CLASS class and the entry's Russian name as its caption, and
// its first frame is the tree.
TEST_P(PackageTest, PackagedProgramOpensTheWindowTheDesktopEntryNames) {
    const std::string entry = package::ReadText(DesktopEntryPath(GetParam())).value_or("");
    const auto startupClass = package::DesktopEntryValue(entry, "StartupWMClass");
    ASSERT_TRUE(startupClass.has_value()) << entry;

    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    std::vector<std::string> command = GetParam().runner;
    command.push_back(Installed(GetParam(), "usr/bin/Project1"));
    harness::ChildProcess program(command,
                                  {{"DISPLAY", server.display()}, {"WAYLAND_DISPLAY", ""}, {"PROJECT1_BACKEND", "x11"}});
    const auto caption = package::DesktopEntryValue(entry, "Name[ru]");
    ASSERT_TRUE(caption.has_value()) << entry;
    const Window window = client.FindWindowByName(*caption, Milliseconds(15000));
    ASSERT_NE(window, 0u) << "no window captioned " << *caption << "; stderr: " << program.Stderr();
    ASSERT_TRUE(client.WaitViewable(window, Milliseconds(15000)));

    XClassHint classHint{};
    ASSERT_TRUE(XGetClassHint(client.display(), window, &classHint));
    EXPECT_EQ(std::string(classHint.res_class), *startupClass);
    XFree(classHint.res_name);
    XFree(classHint.res_class);

    const harness::Image frame = client.WaitStableFrame(window, harness::LooksLikeTree, Milliseconds(15000));
    EXPECT_EQ(harness::TreeMismatch(frame, 614, 445, "package-" + GetParam().name + "-first-frame"), "");

    client.SendDeleteWindow(window);
    EXPECT_EQ(program.WaitExit(Milliseconds(5000)), 0);
    EXPECT_EQ(program.Stderr(), "");
}

class ManualPageTest : public UnpackedPackages, public ::testing::WithParamInterface<std::string> {};

// The manual page, formatted by man in the given locale: no warning from groff, every section a
// reader looks for (both backends, the environment, what the messages mean, where to look next),
// and in the C locale nothing but ASCII, so that no character is lost.
TEST_P(ManualPageTest, ReadsWholeIn) {
    ExpectUnpacked(kDeb);
    const std::vector<std::string> argv = {"man", "--warnings", "-l", Installed(kDeb, "usr/share/man/man1/Project1.1.gz")};
    const package::CommandResult result = RunCommand(argv, {{"LC_ALL", GetParam()}, {"MANWIDTH", "80"}, {"MANPAGER", "cat"}});
    ASSERT_EQ(result.status, 0) << result.Describe(argv);
    EXPECT_EQ(result.err, "") << result.Describe(argv);
    for (const char* text : {"Wayland backend", "X11 backend", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "PROJECT1_BACKEND",
                             "no Wayland compositor at", "cannot open the X display", "libdecor_new failed",
                             "SEE ALSO"})
        EXPECT_NE(result.out.find(text), std::string::npos) << "no \"" << text << "\" in\n" << result.out;
    if (GetParam() == "C") {
        const auto nonAscii = std::find_if(result.out.begin(), result.out.end(),
                                           [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
        EXPECT_EQ(nonAscii, result.out.end()) << "not ASCII at byte " << (nonAscii - result.out.begin()) << " of\n"
                                              << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, ManualPageTest, ::testing::Values("C", "C.UTF-8"), [](const auto& info) {
    return info.param == "C" ? std::string("C") : std::string("C_UTF_8");
});

// The packages the .deb names in Depends and Recommends, alternatives included, without versions.
std::set<std::string> NamedPackages() {
    std::set<std::string> named;
    for (const char* field : {"Depends", "Recommends"}) {
        const std::string value = RunCommand({"dpkg-deb", "-f", PROJECT1_DEB, field}).out;
        const std::regex packageName("(^|[,|]) *([a-z0-9][a-z0-9+.-]*)");
        for (auto it = std::sregex_iterator(value.begin(), value.end(), packageName); it != std::sregex_iterator(); ++it)
            named.insert((*it)[2]);
    }
    return named;
}

// The libraries a process loaded with dlopen, as the dynamic linker's LD_DEBUG=files log tells:
// each loaded file with the file that loaded it.
std::vector<std::pair<std::string, std::string>> DynamicallyLoaded(const std::string& log) {
    std::vector<std::pair<std::string, std::string>> loaded;
    const std::regex line("file=([^ ]+) \\[0\\]; +dynamically loaded by ([^ ]+) \\[0\\]");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        loaded.emplace_back((*it)[1], (*it)[2]);
    return loaded;
}

// The Debian package that holds a library the dynamic linker loaded by that name, or empty.
std::string PackageOfLibrary(const std::string& library) {
    const std::string pattern = library.find('/') != std::string::npos ? library : "*/" + library;
    const package::CommandResult result = RunCommand({"dpkg-query", "-S", pattern});
    if (result.status != 0 || result.out.empty()) return "";
    const std::string name = result.out.substr(0, result.out.find_first_of(":,"));
    return name;
}

// On a compositor that leaves title bars to clients (headless weston) the packaged program
// loads libdecor, and libdecor its plugin: every library loaded that way, by the program or by a
// library it loaded so, comes from a package the .deb names in Depends or Recommends, so that apt
// installs it with the program.
TEST_F(UnpackedPackages, DebNamesEveryPackageWhoseLibraryTheProgramLoadsAtRunTime) {
    ExpectUnpacked(kDeb);
    weston::WestonServer compositor;
    ASSERT_TRUE(compositor.ready()) << compositor.Log();
    package::TemporaryDirectory logs("project1-ld-debug");
    auto environment = compositor.ClientEnvironment();
    environment.emplace_back("LD_DEBUG", "files");
    environment.emplace_back("LD_DEBUG_OUTPUT", logs.path() + "/ld");
    environment.emplace_back("PROJECT1_BACKEND", "wayland");
    const std::string program = Installed(kDeb, "usr/bin/Project1");
    harness::ChildProcess child({program}, environment);
    const auto window = compositor.WaitWindow([](const weston::WestonWindow& w) { return w.mapped; }, Milliseconds(15000));
    ASSERT_TRUE(window.has_value()) << "no window; stderr: " << child.Stderr();
    compositor.Close(window->id);
    EXPECT_EQ(child.WaitExit(Milliseconds(5000)), 0) << child.Stderr();

    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(logs.path()))
        log += package::ReadText(entry.path().string()).value_or("");
    std::set<std::string> loaders = {program};
    const std::set<std::string> named = NamedPackages();
    int checked = 0;
    for (const auto& [library, loader] : DynamicallyLoaded(log)) {
        // The system's OpenGL loads its drivers the same way; those come with libGL's own packages.
        if (!loaders.count(loader) && !loaders.count(std::filesystem::path(loader).filename().string())) continue;
        loaders.insert(library);
        const std::string owner = PackageOfLibrary(library);
        ASSERT_FALSE(owner.empty()) << "no package holds " << library;
        EXPECT_TRUE(named.count(owner)) << library << " (loaded by " << loader << ") is in " << owner
                                        << ", which neither Depends nor Recommends names";
        ++checked;
    }
    EXPECT_GE(checked, 2) << "the program loaded neither libdecor nor its plugin:\n" << log;
}

}  // namespace
