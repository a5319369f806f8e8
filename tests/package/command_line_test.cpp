// The program's command line, with no display and no compositor to reach: --version and --help
// answer on stdout with status 0, anything else is one line on stderr and status 2; values from
// the command line and the environment shown quoted; a failed write of the answer told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "command.h"

namespace {

// The text n times over.
std::string Repeated(const std::string& text, int n) {
    std::string repeated;
    for (int i = 0; i < n; ++i) repeated += text;
    return repeated;
}

// Nothing on stderr when expected is empty; else exactly one line of the program's that holds it.
void ExpectStderrLine(const std::string& err, const std::string& expected) {
    if (expected.empty()) {
        EXPECT_EQ(err, "");
        return;
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("Project1: ", 0), 0u) << err;
    EXPECT_NE(err.find(expected), std::string::npos) << err;
}

struct CommandLineCase {
    std::string name;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> stdoutHas;  // empty: nothing on stdout; one, with exact: all of stdout
    std::string stderrHas;               // empty: nothing on stderr; else one line that has it
    bool exact = false;
};
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, AnswersWithoutAWindowSystem) {
    const CommandLineCase& c = GetParam();
    std::vector<std::string> argv = {PROJECT1_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const package::CommandResult result =
        package::RunCommand(argv, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"PROJECT1_BACKEND", ""}},
                            std::chrono::seconds(30));
    ASSERT_EQ(result.status, c.status) << result.Describe(argv);
    if (c.stdoutHas.empty()) {
        EXPECT_EQ(result.out, "");
    }
    if (c.exact) {
        EXPECT_EQ(result.out, c.stdoutHas.front());
    }
    for (const std::string& text : c.stdoutHas)
        EXPECT_NE(result.out.find(text), std::string::npos) << "no \"" << text << "\" on stdout:\n" << result.out;
    ExpectStderrLine(result.err, c.stderrHas);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Version", {"--version"}, 0, {"Project1 " PROJECT1_VERSION "\n"}, "", true},
        CommandLineCase{"Help",
                        {"--help"},
                        0,
                        {"Usage: Project1 [--help | --version]\n", "takes no", "DISPLAY", "WAYLAND_DISPLAY",
                         "PROJECT1_BACKEND=x11|wayland"},
                        ""},
        CommandLineCase{"UnknownOption", {"--fullscreen"}, 2, {}, "\"--fullscreen\""},
        CommandLineCase{"SingleDashOption", {"-v"}, 2, {}, "\"-v\""},
        CommandLineCase{"FileArgument", {"tree.txt"}, 2, {}, "\"tree.txt\""},
        CommandLineCase{"VersionWithMore", {"--version", "extra"}, 2, {}, "\"extra\""},
        CommandLineCase{"VersionAndHelp", {"--version", "--help"}, 2, {}, "--help"},
        CommandLineCase{"EmptyArgument", {""}, 2, {}, "unexpected argument \"\""},
        CommandLineCase{"VersionThenEmpty", {"--version", ""}, 2, {}, "unexpected argument \"\""},
        // Control characters show escaped, and a long value is cut with its length told.
        CommandLineCase{"ControlCharacters", {"a\nb\x1b[2J\x7f"}, 2, {}, "\"a\\nb\\x1b[2J\\x7f\""},
        CommandLineCase{"LongArgument", {std::string(5000, 'x')}, 2, {}, "\"... (5000 bytes)"},
        // A lone dash names no option (it is what many programs take for standard input).
        CommandLineCase{"LoneDash", {"-"}, 2, {}, "unexpected argument \"-\""},
        // C1 controls (U+009B is the terminal's CSI) and bytes that are not UTF-8 show escaped.
        CommandLineCase{"C1ControlAndInvalidUtf8", {"\xc2\x9b" "2J\xff\xfe"}, 2, {}, "\"\\u009b2J\\xff\\xfe\""}),
    [](const auto& info) { return info.param.name; });

// The code point of the UTF-8 sequence at text[at] and its length, or a length of 0 where the
// bytes there are not UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF).
std::size_t DecodeUtf8(const std::string& text, std::size_t at, std::uint32_t& code) {
    const auto value = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = value(at);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((value(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (value(at + i) & 0x3F);
    }
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Every line the program writes is text for a terminal: valid UTF-8 with no control character
// (C0, DEL or C1) but its line break, and no line over a few hundred bytes, whatever the
// environment or the command line holds.
::testing::AssertionResult PlainShortLines(const std::string& text) {
    std::size_t lineLength = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = DecodeUtf8(text, at, code);
        if (length == 0) return ::testing::AssertionFailure() << "not UTF-8 at byte " << at << " of: " << text;
        at += length;
        if (code == '\n') {
            lineLength = 0;
            continue;
        }
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            return ::testing::AssertionFailure() << "a raw control character U+" << std::hex << code << " in: " << text;
        lineLength += length;
        if (lineLength > 400) return ::testing::AssertionFailure() << "a line over 400 bytes: " << text.substr(0, 500);
    }
    return ::testing::AssertionSuccess();
}

TEST_P(CommandLineTest, WritesPlainShortLines) {
    std::vector<std::string> argv = {PROJECT1_PATH};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const package::CommandResult result =
        package::RunCommand(argv, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"PROJECT1_BACKEND", ""}},
                            std::chrono::seconds(30));
    EXPECT_TRUE(PlainShortLines(result.err));
}

struct EnvironmentCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string stderrHas;
};
void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class EnvironmentValueTest : public ::testing::TestWithParam<EnvironmentCase> {};

// A value the program cannot use is named in its one line, quoted so that the terminal shows it
// and does not obey it; the program ends with status 1.
TEST_P(EnvironmentValueTest, NamedInOneQuotedLine) {
    const EnvironmentCase& c = GetParam();
    std::vector<std::pair<std::string, std::string>> environment = {
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"PROJECT1_BACKEND", ""}};
    for (const auto& variable : c.variables) environment.push_back(variable);
    const std::vector<std::string> argv = {PROJECT1_PATH};
    const package::CommandResult result = package::RunCommand(argv, environment, std::chrono::seconds(30));
    ASSERT_EQ(result.status, 1) << result.Describe(argv);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.stderrHas), std::string::npos) << result.err;
    EXPECT_TRUE(PlainShortLines(result.err));
}

INSTANTIATE_TEST_SUITE_P(
    Values, EnvironmentValueTest,
    ::testing::Values(
        EnvironmentCase{"DisplayWithLineBreak", {{"DISPLAY", "a\nb"}}, "\"a\\nb\""},
        EnvironmentCase{"DisplayWithEscapes", {{"DISPLAY", "\x1b[2J\x1b[31m"}}, "\"\\x1b[2J\\x1b[31m\""},
        EnvironmentCase{"BackendWithEscapes", {{"PROJECT1_BACKEND", "\x1b[2J"}}, "PROJECT1_BACKEND is \"\\x1b[2J\""},
        EnvironmentCase{"LongDisplay", {{"DISPLAY", std::string(5000, 'd')}}, "... (5000 bytes)"},
        // Cut at 200 bytes, a value of two-byte letters after one ASCII byte would end inside a
        // letter: the cut comes before it, and the line stays UTF-8 (PlainShortLines checks).
        EnvironmentCase{"LongCyrillicDisplayCutBetweenLetters",
                        {{"DISPLAY", "a" + Repeated("д", 150)}},
                        "\"a" + Repeated("д", 99) + "\"... (301 bytes)"},
        EnvironmentCase{"CyrillicShownAsItIs", {{"DISPLAY", "дисплей:0"}}, "\"дисплей:0\""},
        EnvironmentCase{"DisplayWithC1Control", {{"DISPLAY", "\xc2\x9b" "31m:0"}}, "\"\\u009b31m:0\""},
        EnvironmentCase{"DisplayNotUtf8", {{"DISPLAY", "\xff\xfe:0\xe2\x82"}}, "\"\\xff\\xfe:0\\xe2\\x82\""},
        // The quote and the backslash are escaped, so that the quoted value reads one way only.
        EnvironmentCase{"DisplayWithQuoteAndBackslash", {{"DISPLAY", "x1\\\"1"}}, "\"x1\\\\\\\"1\""},
        EnvironmentCase{"WaylandSocketWithEscapes",
                        {{"PROJECT1_BACKEND", "wayland"}, {"WAYLAND_DISPLAY", "/nonexistent/\x1b[2J"}},
                        "\"/nonexistent/\\x1b[2J\""}),
    [](const auto& info) { return info.param.name; });

// PROJECT1_BACKEND set to nothing forces nothing: the program chooses as without it, and with no
// compositor and no X server says why of both; it does not call the empty value a wrong backend.
TEST(EmptyBackendTest, ChoosesAsWhenUnset) {
    const std::vector<std::string> argv = {"/usr/bin/env", "PROJECT1_BACKEND=", PROJECT1_PATH};
    const package::CommandResult result = package::RunCommand(
        argv, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", ""}, {"XDG_RUNTIME_DIR", ""}},
        std::chrono::seconds(30));
    ASSERT_EQ(result.status, 1) << result.Describe(argv);
    EXPECT_EQ(result.err,
              "Project1: no Wayland compositor at \"wayland-0\" (XDG_RUNTIME_DIR, which holds its socket, is not set) "
              "and cannot open the X display \"\"\n");
}

struct OutputCase {
    std::string name;
    std::string shellRedirect;  // how the shell starts the program: its standard output
    int status;
    std::string stderrHas;  // empty: nothing on stderr
};
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class OutputTest : public ::testing::TestWithParam<OutputCase> {};

// --version answers on stdout; when that write fails the program says so and ends with status 1,
// as the system's own tools do.
TEST_P(OutputTest, FailedWriteIsToldWithStatusOne) {
    const OutputCase& c = GetParam();
    const std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" --version " + c.shellRedirect, PROJECT1_PATH};
    const package::CommandResult result = package::RunCommand(argv, {{"DISPLAY", ""}}, std::chrono::seconds(30));
    ASSERT_EQ(result.status, c.status) << result.Describe(argv);
    ExpectStderrLine(result.err, c.stderrHas);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, OutputTest,
    ::testing::Values(OutputCase{"DevNull", ">/dev/null", 0, ""},
                      OutputCase{"FullDevice", ">/dev/full", 1, "cannot write to the standard output: No space left on device"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
