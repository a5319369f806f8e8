// The program's command line, with no display and no compositor to reach: --version and --help
// answer on stdout with status 0, anything else is one line on stderr and status 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "command.h"

namespace {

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
    if (c.stderrHas.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.rfind("Project1: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.stderrHas), std::string::npos) << result.err;
    }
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
        CommandLineCase{"VersionAndHelp", {"--version", "--help"}, 2, {}, "--help"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
