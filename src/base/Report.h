// The program's one way of telling the user that something failed, on every platform and for the
// command line: one line, prefixed with the application's title, naming the call, the reason and
// the underlying error; on stderr, or on Windows in a message box when the process has no
// standard error. Every control character in a line shows escaped (\n, \x1b, \u009b), and every
// byte that is not valid UTF-8 (\xff), wherever the text came from. And the one way the process
// ends before its main form closes.
#pragma once

#include <string>
#include <string_view>

// "Title: call failed: reason (detail)" for a failed call. detail may be null or empty.
// NOTE: once for each call: the first failure of a call is the one worth reading, and later ones
// follow from it.
void ReportFailure(const char* call, const char* reason, const char* detail = nullptr);

// Whether a failure has been told: a call that fails only because an earlier one did (SetPixelFormat
// given the 0 of a ChoosePixelFormat that failed) says nothing, the cause being told already.
bool FailureReported();

// "Title: text", for an event that is not a failed call (the window destroyed by another client).
void ReportLine(const std::string& text);

// Tells the line and ends the process with status 1 (a window that cannot be made, a lost server).
[[noreturn]] void ReportFatal(const std::string& text);

// A value from outside the program (an environment variable, an argument) as a line shows it: in
// double quotes, every byte below 0x20, 0x7F, the quote and the backslash escaped (\n, \x1b, \",
// \\), and a value over MaximumQuotedBytes cut there (before a UTF-8 sequence that would not fit
// whole), with the number of bytes it had. The line it goes in escapes C1 and invalid UTF-8.
std::string Quoted(std::string_view value);
constexpr std::size_t MaximumQuotedBytes = 200;

// Ends the process with the status, once what it wrote to stdout and stderr is out; a write to
// stdout that failed (a full disk, a closed pipe) is told and makes the status 1.
// NOTE: no exit handlers run (_exit): after a lost connection the libraries' handlers could talk
// to it again. The end of the main form's life is the one other way out: main returns.
[[noreturn]] void EndProcess(int status);

// Where a report line goes, one definition per platform (report_stderr.cpp, report_win32.cpp):
// stderr, or a message box where there is none. fatal says the program ends after it.
void WriteReportLine(const std::string& line, bool fatal);
