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

// The length of the valid UTF-8 sequence at text[at] and its code point, or 0 where the bytes there
// are no such sequence (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF,
// cut short).
std::size_t Utf8Sequence(std::string_view text, std::size_t at, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The sequence's length, the lead byte's bits and the smallest code point of that length.
    struct Form {
        std::size_t length;
        unsigned char bits;
        char32_t smallest;
    };
    const Form form = lead >= 0xC2 && lead <= 0xDF   ? Form{2, 0x1F, 0x80}
                      : lead >= 0xE0 && lead <= 0xEF ? Form{3, 0x0F, 0x800}
                      : lead >= 0xF0 && lead <= 0xF4 ? Form{4, 0x07, 0x10000}
                                                     : Form{0, 0, 0};
    if (form.length == 0) return 0;
    const std::size_t length = form.length;
    const char32_t smallest = form.smallest;
    code = lead & form.bits;
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// The line as a terminal should get it: every control character escaped, C0 and DEL as bytes
// (\n, \x1b), C1 as code points (\u009b), and every byte that is not valid UTF-8 as a byte (\xff),
// whatever a system or a compositor put in the text it gave; valid UTF-8 (Cyrillic too) as it is.
std::string Printable(const std::string& line) {
    std::string printable;
    printable.reserve(line.size());
    for (std::size_t at = 0; at < line.size();) {
        const auto value = static_cast<unsigned char>(line[at]);
        if (value < 0x80) {
            AppendEscaped(printable, line[at]);
            ++at;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(line, at, code);
        if (length == 0) {
            printable += "\\x" + HexByte(value);
            ++at;
        } else if (code <= 0x9F) {
            printable += "\\u00" + HexByte(static_cast<unsigned char>(code));
            at += length;
        } else {
            printable.append(line, at, length);
            at += length;
        }
    }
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
