// A fatal error told to the user of a Windows program, who may have no console to read it on.
#pragma once

#include <string>

// Writes the line (without its line break) on stderr when the process has a standard error (a
// console, a redirect, a test); shows it in a message box when it has none, as when the program
// is started from Explorer.
void ReportFatalError(const std::string& line);
