// The program's command line, which the application object reads at Initialize, before it
// connects to any window system: --version and --help answer on stdout and end the program;
// anything else is one line on stderr and status 2. The program itself takes no input.
#pragma once

#include <string>
#include <vector>

// The process's arguments after the program's name, as UTF-8; one definition per platform.
std::vector<std::string> ProgramArguments();

// The part of the usage text that only this platform has (where the window goes, what the
// program reads from its environment); one definition per platform.
std::string PlatformHelpText();

// Makes the standard streams lead where the user typed the command, before the answer is
// printed; one definition per platform.
void PrepareAnswerStreams();

// Prints the answer to --version or --help where the user typed the command; on Windows, started
// with no console and no redirect (Win+R, a shortcut), in a message box. One definition per platform.
void WriteAnswer(const std::string& answer);

// Reads the process's command line and, when it asks for an answer, prints it and ends the process.
void HandleCommandLine();
