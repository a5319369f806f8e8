// The recording OpenGL seam, linked in place of libGL: each entry point the program may call
// appends itself to the call log and draws nothing.
#include <GL/gl.h>

#include <iomanip>

#include "recording.h"

namespace {
// Shared by the GL entry points here and the fake Win32 calls, so the order across both is kept;
// it grows until a test clears it.
std::vector<RecordedCall> calls;
}

std::function<void(const RecordedCall&)> AfterEachCall;

std::vector<RecordedCall>& CallLog() { return calls; }

void Record(RecordedCall call) {
    calls.push_back(std::move(call));
    // The hook is empty unless a test sets it, and calling an empty std::function would throw. It
    // runs after the append, so it already finds the call in the log.
    if (AfterEachCall) AfterEachCall(calls.back());
}

void PrintTo(const RecordedCall& call, std::ostream* out) {
    *out << call.name << "(" << std::hex;
    // The first argument gets no comma, and a call without arguments prints as glEnd().
    for (std::size_t i = 0; i < call.args.size(); ++i) *out << (i ? ", 0x" : "0x") << call.args[i];
    if (!call.bytes.empty()) {
        *out << "; bytes";
        // The cast prints a number, not a character; setw lasts for one output only, so it is
        // repeated for each byte.
        for (std::uint8_t byte : call.bytes) *out << " " << std::setw(2) << std::setfill('0') << int(byte);
    }
    *out << std::dec << ")";
}

extern "C" {

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    Record({"glViewport", {Arg(x), Arg(y), Arg(width), Arg(height)}});
}
void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    Record({"glClearColor", {Arg(red), Arg(green), Arg(blue), Arg(alpha)}});
}
void glClear(GLbitfield mask) { Record({"glClear", {Arg(mask)}}); }
void glLineWidth(GLfloat width) { Record({"glLineWidth", {Arg(width)}}); }
void glColor3f(GLfloat red, GLfloat green, GLfloat blue) {
    Record({"glColor3f", {Arg(red), Arg(green), Arg(blue)}});
}
// Recorded so that the paint test can check that it is absent.
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    Record({"glRotatef", {Arg(angle), Arg(x), Arg(y), Arg(z)}});
}
void glBegin(GLenum mode) { Record({"glBegin", {Arg(mode)}}); }
void glVertex2f(GLfloat x, GLfloat y) { Record({"glVertex2f", {Arg(x), Arg(y)}}); }
void glEnd(void) { Record({"glEnd"}); }
void glFlush(void) { Record({"glFlush"}); }

}  // extern "C"
