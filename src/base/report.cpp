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

}  // namespace

void ReportFailure(const char* call, const char* reason, const char* detail) {
    if (!ReportedCalls.insert(call).second) return;
    std::string line = std::string(ApplicationIdentity.Title) + ": " + call + " failed: " + reason;
    if (detail != nullptr && detail[0] != '\0') line += std::string(" (") + detail + ")";
    WriteReportLine(line, false);
}

bool FailureReported() { return !ReportedCalls.empty(); }

void ReportLine(const std::string& text) { WriteReportLine(std::string(ApplicationIdentity.Title) + ": " + text, false); }

void ReportFatal(const std::string& text) {
    WriteReportLine(std::string(ApplicationIdentity.Title) + ": " + text, true);
    EndProcess(1);
}

std::string Quoted(std::string_view value) {
    const std::size_t kept = CutLength(value, MaximumQuotedBytes);
    std::string quoted = "\"";
    for (std::size_t i = 0; i < kept; ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        switch (byte) {
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            default:
                if (byte < 0x20 || byte == 0x7F)
                    quoted += "\\x" + HexByte(byte);
                else
                    quoted += static_cast<char>(byte);
        }
    }
    quoted += "\"";
    if (kept < value.size()) quoted += "... (" + std::to_string(value.size()) + " bytes)";
    return quoted;
}

void EndProcess(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        WriteReportLine(std::string(ApplicationIdentity.Title) + ": cannot write to the standard output: " +
                            std::strerror(error),
                        true);
        status = 1;
    }
    std::fflush(stderr);
    _exit(status);
}
