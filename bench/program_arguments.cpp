// The paint benchmark's options are Google Benchmark's: the class library it starts is given none.
// NOTE: defined here, this takes the place of the library's own ProgramArguments (the process's
// command line), which the linker then leaves out of the static library.
#include "CommandLine.h"

// No arguments for the class library.
std::vector<std::string> ProgramArguments() { return {}; }
