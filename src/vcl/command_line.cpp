// The command line, the same on every platform: the text of --version and --help, the line for
// anything else, and the end of the process after either.
#include "CommandLine.h"

#include <cstdio>

#include "Identity.h"
#include "Report.h"

namespace {

// What the command line asks of the program: to go on, or to end with a status after printing.
struct TCommandLineAnswer {
    bool Ends = false;
    int ExitStatus = 0;
    std::string Output;  // for stdout
    std::string Error;   // for the reporter, one line without the program's name
};

// The usage text: what the program shows, that it takes no input, and what only this platform
// has.
std::string HelpText() {
    const std::string title = ApplicationIdentity.Title;
    return "Usage: " + title + " [--help | --version]\n" +
           "\n" + title + " " + ApplicationIdentity.Version + ". " + ApplicationIdentity.Summary + ".\n" +
           "It opens one window and takes no input (no files, no keys, no mouse); closing the window\n"
           "ends it.\n"
           "\n"
           "Options:\n"
           "  --help      show this help and exit\n"
           "  --version   show the version and exit\n"
           "\n" +
           PlatformHelpText();
}

// Nothing to answer for no arguments; the version or the usage for --version or --help alone;
// status 2 and one line naming the first argument that is neither, or the pair, otherwise.
TCommandLineAnswer AnswerCommandLine(const std::vector<std::string>& Arguments) {
    if (Arguments.empty()) return {};
    const std::string title = ApplicationIdentity.Title;
    const std::string& first = Arguments.front();
    if (Arguments.size() == 1 && first == "--version")
        return {true, 0, title + " " + ApplicationIdentity.Version + "\n", ""};
    if (Arguments.size() == 1 && first == "--help") return {true, 0, HelpText(), ""};
    for (const std::string& argument : Arguments) {
        if (argument == "--version" || argument == "--help") continue;
        const std::string what = argument.size() > 1 && argument[0] == '-' ? "unknown option" : "unexpected argument";
        return {true, 2, "", what + " " + Quoted(argument) + " (the program takes none; try --help)"};
    }
    return {true, 2, "", "--help and --version go alone (try --help)"};
}

}  // namespace

// Prints the command line's answer, if it has one, and ends the process with its status.
void HandleCommandLine() {
    const TCommandLineAnswer answer = AnswerCommandLine(ProgramArguments());
    if (!answer.Ends) return;
    PrepareAnswerStreams();
    if (!answer.Output.empty()) WriteAnswer(answer.Output);
    if (!answer.Error.empty()) ReportLine(answer.Error);
    EndProcess(answer.ExitStatus);
}
