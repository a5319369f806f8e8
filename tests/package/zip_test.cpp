// The Windows zip as a user gets it: what it holds, the version resource and manifest of the
// program in it (read by icoutils' wrestool), the zipped program under Wine on a private Xvfb
// (its first frame and its command line), and a fatal error reaching the user: one line on
// stderr where there is one, a message box where there is none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>

#include "command.h"
#include "program_session.h"
#include "program_under_test.h"
#include "utf8.h"
#include "wine_prefix.h"
#include "x11_harness.h"

using harness::Milliseconds;
using package::RunCommand;

namespace {

const std::string kFolder = "Project1-" PROJECT1_VERSION "-win64";
const Milliseconds kExitTimeout{60000};

using Bytes = std::vector<std::uint8_t>;

// What a VS_VERSIONINFO resource says: its fixed file version and its strings, as UTF-8.
struct VersionInfo {
    std::uint32_t fileVersionMS = 0, fileVersionLS = 0;
    std::map<std::string, std::string> strings;
    std::vector<std::uint16_t> translation;
};

unsigned Word(const Bytes& b, size_t at) { return at + 2 <= b.size() ? b[at] | (b[at + 1] << 8) : 0; }
std::uint32_t Dword(const Bytes& b, size_t at) { return Word(b, at) | (static_cast<std::uint32_t>(Word(b, at + 2)) << 16); }

// The UTF-8 form of count UTF-16 units at an offset, up to a terminating zero.
std::string Utf8At(const Bytes& b, size_t at, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        std::uint32_t c = Word(b, at + 2 * i);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) c = 0x10000 + ((c - 0xD800) << 10) + (Word(b, at + 2 * ++i) - 0xDC00);
        harness::AppendUtf8(text, c);
    }
    return text;
}

// Reads one node of the version resource (length, value length, type, UTF-16 key, value,
// children, each aligned to 4 bytes) and its children into info.
void ReadVersionNode(const Bytes& b, size_t at, size_t end, VersionInfo& info) {
    const size_t length = Word(b, at), valueLength = Word(b, at + 2), type = Word(b, at + 4);
    if (length < 6 || at + length > end) return;
    size_t keyEnd = at + 6;
    while (keyEnd + 2 <= at + length && Word(b, keyEnd) != 0) keyEnd += 2;
    const std::string key = Utf8At(b, at + 6, (keyEnd - at - 6) / 2);
    size_t value = (keyEnd + 2 + 3) & ~size_t(3);
    if (key == "VS_VERSION_INFO" && valueLength >= 52 && Dword(b, value) == 0xFEEF04BD) {
        info.fileVersionMS = Dword(b, value + 8);
        info.fileVersionLS = Dword(b, value + 12);
    } else if (key == "Translation") {
        for (size_t i = 0; i + 1 < valueLength; i += 2) info.translation.push_back(static_cast<std::uint16_t>(Word(b, value + i)));
    } else if (type == 1 && valueLength > 0) {
        info.strings[key] = Utf8At(b, value, valueLength);
    }
    // NOTE: a text value's length counts UTF-16 units, a binary one's bytes.
    size_t child = (value + (type == 1 ? 2 * valueLength : valueLength) + 3) & ~size_t(3);
    while (child + 6 <= at + length) {
        const size_t childLength = Word(b, child);
        if (childLength == 0) break;
        ReadVersionNode(b, child, at + length, info);
        child = (child + childLength + 3) & ~size_t(3);
    }
}

// The zip extracted into a temporary directory, and a Wine prefix, for each test (each runs in a
// process of its own).
class ExtractedZip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        directory_ = std::make_unique<package::TemporaryDirectory>("project1-zip");
        extracted_ = RunCommand({"cmake", "-E", "tar", "xf", PROJECT1_ZIP}, {}, std::chrono::minutes(1), directory_->path());
        prefix_ = std::make_unique<harness::WinePrefix>();
        prefixMade_ = prefix_->Create(prefixProblem_);
    }
    static void TearDownTestSuite() {
        prefix_.reset();
        directory_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(PROJECT1_ZIP))
            << PROJECT1_ZIP << " is missing: build it with `cmake --build build/windows --target package`";
        ASSERT_EQ(extracted_.status, 0) << extracted_.Describe({"cmake", "-E", "tar", "xf", PROJECT1_ZIP});
        ASSERT_TRUE(prefixMade_) << prefixProblem_;
    }
    // Every Wine process of the prefix ends after each test, so the next starts afresh.
    void TearDown() override { prefix_->Stop(); }

    // A quiet Wine process in the binary's prefix on the display.
    static harness::Environment Wine(const std::string& display) { return prefix_->ForProcess(display); }

    static std::string Extracted(const std::string& name) { return directory_->path() + "/" + kFolder + "/" + name; }
    static std::string Exe() { return Extracted("Project1.exe"); }

    // The raw data of the program's resource of a type (wrestool's numbers: 16 version, 24 manifest).
    static Bytes Resource(int type) {
        const std::vector<std::string> argv = {"wrestool", "-x", "--raw", "--type=" + std::to_string(type), Exe()};
        const package::CommandResult result = RunCommand(argv);
        EXPECT_EQ(result.status, 0) << result.Describe(argv);
        return Bytes(result.out.begin(), result.out.end());
    }

    static inline std::unique_ptr<package::TemporaryDirectory> directory_;
    static inline package::CommandResult extracted_;
    static inline std::unique_ptr<harness::WinePrefix> prefix_;
    static inline bool prefixMade_ = false;
    static inline std::string prefixProblem_;
};

TEST_F(ExtractedZip, HoldsTheStrippedProgramItsLicenceAndAReadme) {
    for (const char* name : {"Project1.exe", "LICENSE.txt", "README.txt"})
        EXPECT_TRUE(std::filesystem::is_regular_file(Extracted(name))) << kFolder << "/" << name;
    const std::vector<std::string> argv = {"x86_64-w64-mingw32-objdump", "--section-headers", "--syms", Exe()};
    const package::CommandResult result = RunCommand(argv);
    ASSERT_EQ(result.status, 0) << result.Describe(argv);
    EXPECT_EQ(result.out.find(".debug_"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("no symbols"), std::string::npos) << result.out;
    EXPECT_NE(package::ReadText(Extracted("LICENSE.txt")).value_or("").find("MIT License"), std::string::npos);
    // The zipped program is the one the tests run, byte for byte: nothing strips it again.
    const auto zipped = package::ReadText(Exe()), built = package::ReadText(PROJECT1_EXE);
    ASSERT_TRUE(built.has_value()) << PROJECT1_EXE;
    EXPECT_TRUE(zipped == built) << "the zipped Project1.exe is not " << PROJECT1_EXE;
}

// The README opens right in every Windows viewer: UTF-8 with a byte-order mark (without one,
// Notepad before Windows 10 1903 and many other viewers take it for the ANSI code page and show
// the caption as mojibake), the caption first, and Windows line ends throughout.
TEST_F(ExtractedZip, ReadmeIsUtf8WithAByteOrderMarkAndWindowsLineEnds) {
    const std::string readme = package::ReadText(Extracted("README.txt")).value_or("");
    ASSERT_GE(readme.size(), 3u);
    EXPECT_EQ(readme.substr(0, 3), "\xEF\xBB\xBF") << "no UTF-8 byte-order mark";
    EXPECT_EQ(readme.substr(3, harness::kCaption.size()), harness::kCaption);
    for (size_t at = readme.find('\n'); at != std::string::npos; at = readme.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && readme[at - 1] == '\r') << "a line without CR before byte " << at;
}

// The version resource: the project's version in the fixed part and the strings, the caption's
// Cyrillic intact, in Russian and UTF-16.
TEST_F(ExtractedZip, ProgramCarriesTheVersionResource) {
    const Bytes resource = Resource(16);
    ASSERT_FALSE(resource.empty()) << "no version resource";
    VersionInfo info;
    ReadVersionNode(resource, 0, resource.size(), info);
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(PROJECT1_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(info.fileVersionMS, (major << 16) | minor);
    EXPECT_EQ(info.fileVersionLS, patch << 16);
    EXPECT_EQ(info.strings["FileDescription"], harness::kCaption);
    EXPECT_EQ(info.strings["ProductName"], harness::kCaption);
    EXPECT_EQ(info.strings["FileVersion"], PROJECT1_VERSION);
    EXPECT_EQ(info.strings["ProductVersion"], PROJECT1_VERSION);
    EXPECT_EQ(info.strings["OriginalFilename"], "Project1.exe");
    EXPECT_EQ(info.strings["CompanyName"], PROJECT1_PUBLISHER);
    EXPECT_NE(info.strings["LegalCopyright"].find("Copyright (c) 2026 the Project1 authors"), std::string::npos);
    EXPECT_NE(info.strings["LegalCopyright"].find("MIT"), std::string::npos);
    EXPECT_EQ(info.translation, (std::vector<std::uint16_t>{0x0419, 1200}));
}

// The manifest: the project's version as the assembly's, Windows 10 and 11 supported, per-monitor
// dpi-aware.
TEST_F(ExtractedZip, ManifestNamesTheVersionAndWindows10) {
    const Bytes resource = Resource(24);
    const std::string manifest(resource.begin(), resource.end());
    EXPECT_NE(manifest.find("name=\"Project1\" version=\"" PROJECT1_VERSION ".0\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
}

TEST_F(ExtractedZip, ZippedProgramShowsTheTreeUnderWine) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    harness::ChildProcess program({"wine", Exe()}, Wine(server.display()));
    const Window window = client.FindWindowByName(harness::kCaption, harness::kTimeout, true);
    ASSERT_NE(window, 0u) << "no window captioned " << harness::kCaption << "; stderr: " << program.Stderr();
    const Window clientArea =
        session::MakeProgramUnderTest(session::Port::Wine)->WaitClientArea(client, window, harness::kTimeout);
    ASSERT_NE(clientArea, 0u) << "the window shows no client area";
    EXPECT_TRUE(session::SettlesOnTree(client, clientArea, 614, 445, harness::kTimeout, "zip-first-frame"));
    client.SendDeleteWindow(window);
    EXPECT_EQ(program.WaitExit(kExitTimeout), 0) << program.Stderr();
}

struct WineCommandLineCase {
    std::string name;
    bool inConsole;  // typed in Wine's cmd, whose console the program answers in
    std::string argument;
    int status;
    std::string out;
    std::string errHas;
};
void PrintTo(const WineCommandLineCase& c, std::ostream* out) { *out << c.name; }

class WineCommandLineTest : public ExtractedZip, public ::testing::WithParamInterface<WineCommandLineCase> {};

// The Windows program reads its command line as the Linux one does, from Windows' own; its C
// runtime writes text with Windows' line ends. Typed in cmd, the answer comes in cmd's console.
TEST_P(WineCommandLineTest, AnswersOnTheStandardStreams) {
    const WineCommandLineCase& c = GetParam();
    std::string windowsPath = "Z:" + Exe();
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    const std::vector<std::string> argv = c.inConsole ? std::vector<std::string>{"wine", "cmd", "/c", windowsPath, c.argument}
                                                      : std::vector<std::string>{"wine", Exe(), c.argument};
    const package::CommandResult result = RunCommand(argv, Wine(""), kExitTimeout);
    ASSERT_EQ(result.status, c.status) << result.Describe(argv);
    if (c.argument == "--help") {
        EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << result.out;
        // Windows' help names nothing of Linux's.
        EXPECT_EQ(result.out.find("DISPLAY"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("desktop"), std::string::npos) << result.out;
    } else {
        EXPECT_EQ(result.out, c.out);
    }
    if (c.errHas.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WineCommandLineTest,
    ::testing::Values(WineCommandLineCase{"Version", false, "--version", 0, "Project1 " PROJECT1_VERSION "\r\n", ""},
                      WineCommandLineCase{"Help", false, "--help", 0, "Usage: Project1 [--help | --version]\r\n", ""},
                      WineCommandLineCase{"UnknownOption", false, "/fullscreen", 2, "", "Project1: unexpected argument \"/fullscreen\""},
                      WineCommandLineCase{"EmptyArgument", false, "", 2, "", "Project1: unexpected argument \"\""},
                      WineCommandLineCase{"VersionInCmd", true, "--version", 0, "Project1 " PROJECT1_VERSION "\r\n", ""},
                      WineCommandLineCase{"HelpInCmd", true, "--help", 0, "Usage: Project1 [--help | --version]\r\n", ""}),
    [](const auto& info) { return info.param.name; });

// The window of the program's form cannot be made (the probe refuses it): with a standard error,
// the program ends with one line there and status 1, and no message box holds it up.
TEST_F(ExtractedZip, FatalErrorIsOneLineOnStderrWhenThereIsOne) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const std::vector<std::string> argv = {"wine", FATAL_ERROR_PROBE};
    const package::CommandResult result = RunCommand(argv, Wine(server.display()), kExitTimeout);
    ASSERT_TRUE(result.status.has_value())
        << "the probe did not end within " << kExitTimeout.count() << " ms: a message box is waiting for a click";
    EXPECT_EQ(result.status, 1) << result.Describe(argv);
    EXPECT_EQ(result.err.rfind("Project1: CreateWindowExW failed: the system refused it (error ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// Started with no standard handles, as Explorer starts a GUI program, the same failure shows a
// message box captioned with the program's caption; closing it ends the program with status 1.
TEST_F(ExtractedZip, FatalErrorIsAMessageBoxWhenThereIsNoStandardError) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    auto environment = Wine(server.display());
    environment.emplace_back("PROJECT1_PROBE_DETACHED", "1");
    harness::ChildProcess probe({"wine", FATAL_ERROR_PROBE}, environment);
    const Window box = client.FindWindowByName(harness::kCaption, kExitTimeout);
    ASSERT_NE(box, 0u) << "no message box captioned " << harness::kCaption << "; stderr: " << probe.Stderr();
    ASSERT_TRUE(client.WaitViewable(box, harness::kTimeout));
    EXPECT_TRUE(probe.Running()) << "the probe ended with the box still up";
    client.SendDeleteWindow(box);
    EXPECT_EQ(probe.WaitExit(kExitTimeout), 1) << probe.Stderr();
    EXPECT_EQ(probe.Stderr(), "");
}

// The text of the message box captioned with the program's caption that comes next on the
// display (read by the probe, which then presses its OK); "(no box)" when none comes.
std::string ReadBox(const harness::Environment& wine) {
    auto environment = wine;
    environment.emplace_back("PROJECT1_PROBE_READ_BOX", "1");
    harness::ChildProcess reader({"wine", FATAL_ERROR_PROBE}, environment);
    return reader.WaitExit(kExitTimeout) == 0 ? reader.Stderr() : "(no box)";
}

// Started with no standard handles on a display without OpenGL (no GLX), the program shows its one
// failure line in a message box captioned with its caption, with the failed call's own error
// code, and once the box is closed, its window; closing that ends the program with status 0.
TEST_F(ExtractedZip, OpenGlMissingIsAMessageBoxWhenThereIsNoStandardError) {
    harness::XvfbServer server({"-extension", "GLX"});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    harness::XClient client(server.display());
    ASSERT_NE(client.display(), nullptr);
    std::string windowsPath = "Z:" + Exe();
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    auto environment = Wine(server.display());
    environment.emplace_back("PROJECT1_PROBE_DETACHED", windowsPath);
    harness::ChildProcess program({"wine", FATAL_ERROR_PROBE}, environment);

    const std::string boxText = ReadBox(Wine(server.display()));
    EXPECT_EQ(boxText.rfind("Project1: ChoosePixelFormat failed: the display offers no OpenGL pixel format", 0), 0u)
        << boxText;
    // Not the code an earlier call left behind (1400, "Invalid window handle").
    EXPECT_EQ(boxText.find("error 1400"), std::string::npos) << boxText;
    EXPECT_EQ(std::count(boxText.begin(), boxText.end(), '\n'), 0) << boxText;

    const Window window = client.FindWindowByName(harness::kCaption, kExitTimeout, true);
    ASSERT_NE(window, 0u) << "no window after the box";
    client.SendDeleteWindow(window);
    EXPECT_EQ(program.WaitExit(kExitTimeout), 0) << program.Stderr();
    EXPECT_EQ(program.Stderr(), "");
}

// With no standard error, a fatal line after a first line that was not fatal gets a box of its
// own (the first box is not the last word), and closing it ends the program with status 1.
TEST_F(ExtractedZip, FatalLineAfterAFirstBoxGetsABoxOfItsOwn) {
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    auto environment = Wine(server.display());
    environment.emplace_back("PROJECT1_PROBE_DETACHED", "1");
    environment.emplace_back("PROJECT1_PROBE_TWO_LINES", "1");
    harness::ChildProcess probe({"wine", FATAL_ERROR_PROBE}, environment);
    const std::string first = ReadBox(Wine(server.display()));
    EXPECT_EQ(first, "Project1: FirstCall failed: a failure the program goes on after");
    // NOTE: the first box may still be on its way out when the reader looks again.
    std::string second = first;
    for (int attempt = 0; attempt < 5 && second == first; ++attempt) second = ReadBox(Wine(server.display()));
    EXPECT_EQ(second, "Project1: SecondCall failed: a failure that ends the program");
    EXPECT_EQ(probe.WaitExit(kExitTimeout), 1) << probe.Stderr();
}

struct WithoutConsoleCase {
    std::string name;
    std::string arguments;
    int status;
    std::string boxStartsWith;
};
void PrintTo(const WithoutConsoleCase& c, std::ostream* out) { *out << c.name; }

class WithoutConsoleTest : public ExtractedZip, public ::testing::WithParamInterface<WithoutConsoleCase> {};

// Started with no console and no standard handles (from Win+R or a shortcut), the answer to
// --version and --help is a message box captioned with the program's caption, and the program
// ends with status 0 once it is closed; a wrong argument is the reporter's box and status 2.
TEST_P(WithoutConsoleTest, AnswersInAMessageBox) {
    const WithoutConsoleCase& c = GetParam();
    harness::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    std::string windowsPath = "Z:" + Exe();
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    auto environment = Wine(server.display());
    environment.emplace_back("PROJECT1_PROBE_DETACHED", windowsPath);
    environment.emplace_back("PROJECT1_PROBE_ARGUMENTS", c.arguments);
    harness::ChildProcess program({"wine", FATAL_ERROR_PROBE}, environment);
    const std::string boxText = ReadBox(Wine(server.display()));
    EXPECT_EQ(boxText.rfind(c.boxStartsWith, 0), 0u) << boxText;
    EXPECT_EQ(program.WaitExit(kExitTimeout), c.status) << program.Stderr();
    EXPECT_EQ(program.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WithoutConsoleTest,
    ::testing::Values(WithoutConsoleCase{"Version", "--version", 0, "Project1 " PROJECT1_VERSION},
                      WithoutConsoleCase{"Help", "--help", 0, "Usage: Project1 [--help | --version]"},
                      WithoutConsoleCase{"UnknownOption", "/fullscreen", 2, "Project1: unexpected argument \"/fullscreen\""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
