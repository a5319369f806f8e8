// The reporter's part that is the same on every platform: the line's form, once per failure, the
// quoting of outside values, and the end of the process.
#include "Report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "Identity.h"

namespace {

// The calls whose failure has been told.
std::set<std::string> ReportedCalls;

// Two hexadecimal digits of a byte.
std::string HexByte(unsigned char byte) {
    const char digits[] = "0123456789abcdef";
    return {digits[byte >> 4], digits[byte & 0xF]};
}

// The length of value cut to at most limit bytes without splitting a UTF-8 sequence.
std::size_t CutLength(std::string_view value, std::size_t limit) {
    if (value.size() <= limit) return value.size();
    std::size_t length = limit;
    // NOTE: a continuation byte (10xxxxxx) belongs to the sequence before it.
    while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80) --length;
    return length;
}

// Appends the byte, or its escape when it is a control character (\n, \x1b).
void AppendEscaped(std::string& text, char byte) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x20 && value != 0x7F) {
        text += byte;
        return;
    }
    switch (byte) {
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            text += "\\x" + HexByte(value);
    }
}

// The line as a terminal should get it: with every control character escaped, whatever a system
// or a compositor put in the text it gave.
std::string Printable(const std::string& line) {
    std::string printable;
    printable.reserve(line.size());
    for (const char byte : line) AppendEscaped(printable, byte);
    return printable;
}

// Writes one line of the program's, prefixed with its name.
void WriteLine(const std::string& text, bool fatal) {
    WriteReportLine(Printable(std::string(ApplicationIdentity.Title) + ": " + text), fatal);
}

}  // namespace

void ReportFailure(const char* call, const char* reason, const char* detail) {
    if (!ReportedCalls.insert(call).second) return;
    std::string text = std::string(call) + " failed: " + reason;
    if (detail != nullptr && detail[0] != '\0') text += std::string(" (") + detail + ")";
    WriteLine(text, false);
}

bool FailureReported() { return !ReportedCalls.empty(); }

void ReportLine(const std::string& text) { WriteLine(text, false); }

void ReportFatal(const std::string& text) {
    WriteLine(text, true);
    EndProcess(1);
}

std::string Quoted(std::string_view value) {
    const std::size_t kept = CutLength(value, MaximumQuotedBytes);
    std::string quoted = "\"";
    for (std::size_t i = 0; i < kept; ++i) {
        if (value[i] == '"' || value[i] == '\\') quoted += '\\';
        AppendEscaped(quoted, value[i]);
    }
    quoted += "\"";
    if (kept < value.size()) quoted += "... (" + std::to_string(value.size()) + " bytes)";
    return quoted;
}

void EndProcess(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        WriteLine(std::string("cannot write to the standard output: ") + std::strerror(error), true);
        status = 1;
    }
    std::fflush(stderr);
    _exit(status);
}
