// The process's arguments in a web page: a page has no command line, so the program sees none.
#include "vcl/CommandLine.h"

// No arguments: the page starts the program as a user opens it.
std::vector<std::string> ProgramArguments() { return {}; }
