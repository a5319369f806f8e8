// The program's command line, which the application object reads at Initialize, before it
// connects to any window system: --version and --help answer on stdout and end the program;
// anything else is one line on stderr and status 2. The program itself takes no input.
#pragma once

#include <string>
#include <vector>

// The process's arguments after the program's name, as UTF-8; one definition per platform.
std::vector<std::string> ProgramArguments();

// What the command line asks of the program: to go on, or to end with a status after printing.
struct TCommandLineAnswer {
    bool Ends = false;
    int ExitStatus = 0;
    std::string Output;  // for stdout
    std::string Error;   // for stderr, one line
};

// The answer to a command line, from the application's identity.
TCommandLineAnswer AnswerCommandLine(const std::vector<std::string>& Arguments);

// Reads the process's command line and, when it asks for an answer, prints it and ends the process.
void HandleCommandLine();
