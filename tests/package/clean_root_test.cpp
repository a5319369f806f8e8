// The build from source on a clean Debian 12 and a clean Debian 13: a minimal bookworm or trixie
// root made with mmdebstrap (its "apt" variant: the essential packages and apt, nothing else), the
// source tree copied in, and in
// it the README's build-from-source commands with exactly the README's list of packages; or
// `scripts/run`, which installs what it needs with `scripts/deps run`, configures the `linux`
// preset, builds and shows the first frame on a private Xvfb; or the .deb built here installed with
// apt as a user would, run and purged (on Debian 13 too: a .deb built on Debian 12 must install
// and run there). Slow (one to a minute and a half each); everything lives in a
// temporary directory removed at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>

#include "command.h"
#include "png_image.h"
#include "x11_harness.h"

using package::RunCommand;

namespace {

namespace fs = std::filesystem;

// The README's build-from-source block: its shell lines with continuations joined.
std::vector<std::string> ReadmeBuildCommands() {
    const std::string readme = package::ReadText(PROJECT1_SOURCE_DIR "/README.md").value_or("");
    const size_t section = readme.find("\n## Build and install from source");
    if (section == std::string::npos) return {};
    const size_t start = readme.find("```sh\n", section);
    const size_t end = readme.find("```\n", start + 6);
    if (start == std::string::npos || end == std::string::npos) return {};
    const std::string block = std::regex_replace(readme.substr(start + 6, end - start - 6), std::regex("\\\\\n *"), "");
    std::vector<std::string> commands;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) commands.push_back(line);
    return commands;
}

// The packages the README's `apt install` line names.
std::vector<std::string> ReadmeBuildPackages(const std::vector<std::string>& commands) {
    std::vector<std::string> packages;
    for (const std::string& command : commands) {
        if (command.rfind("sudo apt install ", 0) != 0) continue;
        std::istringstream words(command.substr(17));
        for (std::string word; words >> word && word[0] != '#';) packages.push_back(word);
    }
    return packages;
}

// The source tree as a tar archive, without build directories and version control.
std::string ArchiveSources(const std::string& directory) {
    const std::string archive = directory + "/sources.tar";
    const std::vector<std::string> argv = {"tar", "-C", PROJECT1_SOURCE_DIR, "--exclude=./build", "--exclude=./.git",
                                           "-cf", archive, "."};
    const package::CommandResult result = RunCommand(argv);
    return result.status == 0 ? archive : "";
}

// One way of building on the clean root: the packages mmdebstrap installs in it, the commands
// run in the copied tree, and the file the test takes out of the root afterwards, if any.
struct CleanRootCase {
    std::string suite;  // the Debian release the root is made of
    std::string name;
    bool readmePackages;  // the README's list, else none
    std::vector<std::string> commands;  // empty: the README's build-from-source block
    std::string copyOut;  // relative to the tree
};
void PrintTo(const CleanRootCase& c, std::ostream* out) { *out << c.suite << " " << c.name; }

class CleanRootTest : public ::testing::TestWithParam<CleanRootCase> {};

// The supported Debian releases, oldest first.
const std::vector<std::string> kSuites = {"bookworm", "trixie"};

// Where the named release is in kSuites, or -1.
int SuiteIndex(const std::string& suite) {
    for (std::size_t i = 0; i < kSuites.size(); ++i)
        if (kSuites[i] == suite) return static_cast<int>(i);
    return -1;
}
// Where this machine's release (VERSION_CODENAME) is in kSuites, or -1.
int HostSuiteIndex() {
    const std::string release = package::ReadText("/etc/os-release").value_or("");
    std::smatch codename;
    if (!std::regex_search(release, codename, std::regex("(^|\n)VERSION_CODENAME=([a-z]+)"))) return -1;
    return SuiteIndex(codename[2]);
}

TEST_P(CleanRootTest, BuildsAndRunsOnAMinimalDebianRoot) {
    const CleanRootCase& c = GetParam();
    // NOTE: a .deb asks for the libraries of the release it was built on or newer; one built on
    // Debian 13 is not for Debian 12.
    if (c.name == "DebInstallsRunsAndPurges" && SuiteIndex(c.suite) < HostSuiteIndex())
        GTEST_SKIP() << "the .deb built here is for this release and newer, not for " << c.suite;
    const std::vector<std::string> readme = ReadmeBuildCommands();
    ASSERT_FALSE(readme.empty()) << "no build-from-source block in README.md";
    const std::vector<std::string> packages = ReadmeBuildPackages(readme);
    ASSERT_FALSE(packages.empty()) << "no `sudo apt install` line in the README's build block";

    package::TemporaryDirectory work("project1-clean-root");
    // NOTE: apt downloads into the root as the unprivileged user _apt, which must reach it.
    fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    const std::string archive = ArchiveSources(work.path());
    ASSERT_FALSE(archive.empty());
    // NOTE: the README's block runs as it stands: the root has no sudo (the hook runs as root),
    // and its apt install finds every package already there, from --include.
    std::string script = "set -e\nsudo() { \"$@\"; }\ncd /root/project1\n";
    for (const std::string& command : c.commands.empty() ? readme : c.commands) script += command + "\n";
    std::ofstream(work.path() + "/build.sh") << script;

    std::vector<std::string> argv = {"mmdebstrap", "--variant=apt", "--mode=root", "--quiet"};
    if (c.readmePackages) {
        std::string include = "--include=";
        for (const std::string& name : packages) include += (include.back() == '=' ? "" : ",") + name;
        argv.push_back(include);
    }
    argv.push_back("--customize-hook=mkdir -p \"$1/root/project1\"");
    argv.push_back("--customize-hook=tar-in " + archive + " /root/project1");
    argv.push_back("--customize-hook=copy-in " + work.path() + "/build.sh /root");
    argv.push_back("--customize-hook=copy-in " PROJECT1_DEB " /root/project1");
    // NOTE: OMP_NUM_THREADS=4 makes the commands' $(nproc) say four (coreutils' nproc honours it),
    // so that they build with four jobs on a shared machine, on whichever processors are free. The
    // root's own Xvfb runs on a display of the tests' range well above the numbers this machine's
    // other tests take first (X's abstract sockets are shared with the host).
    const char* firstDisplay = std::getenv("PROJECT1_TEST_FIRST_DISPLAY");
    const std::string display = std::to_string((firstDisplay != nullptr ? std::atoi(firstDisplay) : 600) + 90);
    argv.push_back("--customize-hook=chroot \"$1\" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "
                   "LANG=C.UTF-8 OMP_NUM_THREADS=4 PROJECT1_TEST_FIRST_DISPLAY=" + display + " bash /root/build.sh");
    if (!c.copyOut.empty()) argv.push_back("--customize-hook=copy-out /root/project1/" + c.copyOut + " " + work.path());
    argv.push_back(c.suite);
    argv.push_back("/dev/null");
    const package::CommandResult result =
        RunCommand(argv, {{"TMPDIR", work.path()}}, std::chrono::minutes(20), work.path());
    ASSERT_EQ(result.status, 0) << result.Describe(argv);

    if (!c.copyOut.empty()) {
        const std::string shot = work.path() + "/" + fs::path(c.copyOut).filename().string();
        const auto frame = package::ReadPng(shot);
        ASSERT_TRUE(frame.has_value()) << "cannot read " << shot;
        EXPECT_EQ(harness::TreeMismatch(*frame, 614, 445, "clean-root-" + c.name), "");
    }
}

// The three ways on each release.
std::vector<CleanRootCase> CleanRootRows() {
    std::vector<CleanRootCase> rows;
    for (const std::string& suite : kSuites) {
        rows.push_back({suite, "ReadmeBuildFromSource", true, {}, ""});
        rows.push_back({suite, "ScriptsRun", false, {"bash scripts/run"}, "build/linux/first-frame.png"});
        // Installed with its Depends and Recommends, it answers; purged, it leaves nothing of its
        // own behind.
        // NOTE: mmdebstrap's root turns Recommends off (00mmdebstrap), which a user's apt
        // installs; dpkg-query -W alone also answers for a package that is only known ("un"), so
        // the plugin's status is read.
        rows.push_back({suite,
                        "DebInstallsRunsAndPurges",
                        false,
                        {"apt-get install -y --install-recommends ./" +
                             std::filesystem::path(PROJECT1_DEB).filename().string(),
                         "test \"$(Project1 --version)\" = \"Project1 " PROJECT1_VERSION "\"",
                         "test \"$(dpkg-query -W -f='${db:Status-Status}' "
                         "libdecor-0-plugin-1-cairo:\"$(dpkg --print-architecture)\")\" = installed",
                         "apt-get purge -y project1",
                         "if dpkg-query -W project1:\"$(dpkg --print-architecture)\" 2>/dev/null; then exit 1; fi",
                         "test ! -e /usr/bin/Project1",
                         "test ! -e /usr/share/doc/project1"},
                        ""});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Debian, CleanRootTest, ::testing::ValuesIn(CleanRootRows()), [](const auto& info) {
    return info.param.suite + "_" + info.param.name;
});

}  // namespace
