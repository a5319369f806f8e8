// The command line in a web page: a page has none, so the program sees no arguments and never
// answers; the usage text's platform part and the streams are there for the shared code.
#include "CommandLine.h"

#include <cstdio>

// No arguments: the page starts the program as a user opens it.
std::vector<std::string> ProgramArguments() { return {}; }

// Where the window goes in the browser.
std::string PlatformHelpText() { return "In a web page the window is the page's canvas.\n"; }

// The standard streams are the browser's console already.
void PrepareAnswerStreams() {}

// On stdout, the browser's console.
void WriteAnswer(const std::string& answer) { std::fputs(answer.c_str(), stdout); }
