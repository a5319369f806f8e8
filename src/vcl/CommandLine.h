// The program's command line, which the application object reads at Initialize, before it
// connects to any window system: --version and --help answer on stdout and end the program;
// anything else is one line on stderr and status 2. The program itself takes no input.
#pragma once

#include <string>
#include <vector>

// The process's arguments after the program's name, as UTF-8; one definition per platform.
std::vector<std::string> ProgramArguments();

// Reads the process's command line and, when it asks for an answer, prints it and ends the process.
void HandleCommandLine();
