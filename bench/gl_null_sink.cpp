// The null OpenGL: the entry points the form calls, defined here so that nothing reaches a driver.
#include "gl_null_sink.h"

#include <GL/gl.h>

namespace null_gl {
namespace {
// Every entry point below turns its call into bookkeeping on the attached recorder and returns at
// once when there is none. A primitive is judged in pieces: glBegin checks the mode and nesting,
// glVertex2f that one is open, glEnd the count of two. These checks only ever clear wellFormed, so
// one bad primitive marks the whole recording.
Recorder* Current = nullptr;
}

// Just the pointer is kept, so a recorder has to be detached or replaced before it is destroyed.
void Attach(Recorder* recorder) { Current = recorder; }

}  // namespace null_gl

using null_gl::Current;

extern "C" {

void GLAPIENTRY glBegin(GLenum mode) {
    if (Current == nullptr) return;
    ++Current->beginCount;
    if (mode != GL_LINE_STRIP || Current->inPrimitive) Current->wellFormed = false;
    Current->inPrimitive = true;
    Current->verticesInPrimitive = 0;
}

void GLAPIENTRY glVertex2f(GLfloat x, GLfloat y) {
    if (Current == nullptr) return;
    if (!Current->inPrimitive) Current->wellFormed = false;
    ++Current->verticesInPrimitive;
    Current->vertices.push_back(x);
    Current->vertices.push_back(y);
}

void GLAPIENTRY glEnd() {
    if (Current == nullptr) return;
    ++Current->endCount;
    if (!Current->inPrimitive || Current->verticesInPrimitive != 2) Current->wellFormed = false;
    Current->inPrimitive = false;
}

void GLAPIENTRY glViewport(GLint, GLint, GLsizei, GLsizei) {
    if (Current != nullptr) ++Current->otherCalls;
}
void GLAPIENTRY glClearColor(GLclampf, GLclampf, GLclampf, GLclampf) {
    if (Current != nullptr) ++Current->otherCalls;
}
void GLAPIENTRY glClear(GLbitfield) {
    if (Current != nullptr) ++Current->otherCalls;
}
void GLAPIENTRY glLineWidth(GLfloat) {
    if (Current != nullptr) ++Current->otherCalls;
}
void GLAPIENTRY glColor3f(GLfloat, GLfloat, GLfloat) {
    if (Current != nullptr) ++Current->otherCalls;
}

}  // extern "C"
