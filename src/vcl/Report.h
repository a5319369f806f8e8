// The program's one way of telling the user that something failed: one line on stderr, prefixed
// with the application's title, naming the call, the reason and the underlying error.
#pragma once

// "Title: call failed: reason (detail)", once for each call: the first failure of a call is the
// one worth reading, and later ones follow from it. detail may be null or empty.
void ReportFailure(const char* call, const char* reason, const char* detail = nullptr);

// "Title: text", for an event that is not a failed call (the window destroyed by another client).
void ReportLine(const char* text);

// Reports and ends the process with status 1 (for a window that cannot be made, a lost server).
// NOTE: with no exit handlers run: they could talk to a dead connection again.
[[noreturn]] void ReportFatal(const char* text);
