// The OpenGL 1.1 calls the program makes, over WebGL, which has no fixed-function pipeline and no
// immediate mode. The vertices of a paint's line strips are gathered in one buffer and drawn with
// one call, as the same segments, at the next state change, clear or swap.
//
// Implemented: glViewport, glClearColor, glClear, glLineWidth, glColor3f, and glBegin/glVertex2f/
// glEnd for GL_LINE_STRIP and GL_LINES; with no current context every call does nothing, as a
// call without a context does in OpenGL.
// Not implemented: other primitives (glBegin reports them once and their vertices are dropped),
// colours that change between glBegin and glEnd (a strip takes the colour it began with), the
// matrix stacks (vertices are normalized device coordinates, as with identity matrices), and
// every other OpenGL call.
#include <GL/gl.h>

#include <vector>

#include "Report.h"
#include "wgl_webgl.h"

// emscripten's WebGL calls under the names it gives them besides the OpenGL ES ones, which the
// calls of this file take for themselves.
extern "C" {
void emscripten_glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void emscripten_glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void emscripten_glClear(GLbitfield mask);
void emscripten_glLineWidth(GLfloat width);
GLuint emscripten_glCreateShader(GLenum type);
void emscripten_glShaderSource(GLuint shader, GLsizei count, const char* const* strings, const GLint* lengths);
void emscripten_glCompileShader(GLuint shader);
void emscripten_glGetShaderiv(GLuint shader, GLenum name, GLint* value);
GLuint emscripten_glCreateProgram();
void emscripten_glAttachShader(GLuint program, GLuint shader);
void emscripten_glBindAttribLocation(GLuint program, GLuint index, const char* name);
void emscripten_glLinkProgram(GLuint program);
void emscripten_glGetProgramiv(GLuint program, GLenum name, GLint* value);
GLint emscripten_glGetUniformLocation(GLuint program, const char* name);
void emscripten_glUseProgram(GLuint program);
void emscripten_glGenBuffers(GLsizei count, GLuint* buffers);
void emscripten_glBindBuffer(GLenum target, GLuint buffer);
void emscripten_glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
void emscripten_glEnableVertexAttribArray(GLuint index);
void emscripten_glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                      const void* pointer);
void emscripten_glUniform4f(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
void emscripten_glDrawArrays(GLenum mode, GLint first, GLsizei count);
}

namespace {

constexpr GLenum ArrayBuffer = 0x8892;       // GL_ARRAY_BUFFER
constexpr GLenum StreamDraw = 0x88E0;        // GL_STREAM_DRAW
constexpr GLenum VertexShader = 0x8B31;      // GL_VERTEX_SHADER
constexpr GLenum FragmentShader = 0x8B30;    // GL_FRAGMENT_SHADER
constexpr GLenum CompileStatus = 0x8B81;     // GL_COMPILE_STATUS
constexpr GLenum LinkStatus = 0x8B82;        // GL_LINK_STATUS
constexpr GLuint PositionAttribute = 0;

// Vertices in normalized device coordinates, a colour for all of them.
const char* const VertexShaderText =
    "attribute vec2 position;\n"
    "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
const char* const FragmentShaderText =
    "precision mediump float;\n"
    "uniform vec4 colour;\n"
    "void main() { gl_FragColor = colour; }\n";

// What the layer keeps between calls: the shader and buffer of the context they were made for,
// the current colour, the strip being given and the segments not yet drawn.
struct ImmediateModeState {
    HGLRC context = nullptr;
    GLuint program = 0;
    GLuint buffer = 0;
    GLint colourUniform = -1;

    float colour[3] = {1.0f, 1.0f, 1.0f};
    float pendingColour[3] = {1.0f, 1.0f, 1.0f};
    bool insideBegin = false;
    GLenum mode = 0;
    int stripVertices = 0;  // vertices given since glBegin
    float lastX = 0.0f, lastY = 0.0f;
    std::vector<float> segments;  // x0, y0, x1, y1 of each segment not yet drawn
};

ImmediateModeState State;

// NOTE: the program has one GUI thread, so the context current in the WGL subset is the one
// emscripten's calls draw with.
bool HasCurrentContext() { return wglGetCurrentContext() != nullptr; }

// A compiled shader, or 0 with one line when the browser refuses it.
GLuint CompiledShader(GLenum type, const char* text) {
    const GLuint shader = emscripten_glCreateShader(type);
    emscripten_glShaderSource(shader, 1, &text, nullptr);
    emscripten_glCompileShader(shader);
    GLint compiled = 0;
    emscripten_glGetShaderiv(shader, CompileStatus, &compiled);
    if (!compiled) ReportFailure("glCompileShader", "WebGL refused the line shader");
    return compiled ? shader : 0;
}

// Makes the shader and the vertex buffer for the current context, once per context.
bool ReadyForCurrentContext() {
    const HGLRC context = wglGetCurrentContext();
    if (State.context == context && State.program != 0) return true;
    State.context = context;
    State.program = 0;
    const GLuint vertex = CompiledShader(VertexShader, VertexShaderText);
    const GLuint fragment = CompiledShader(FragmentShader, FragmentShaderText);
    if (vertex == 0 || fragment == 0) return false;
    const GLuint program = emscripten_glCreateProgram();
    emscripten_glAttachShader(program, vertex);
    emscripten_glAttachShader(program, fragment);
    emscripten_glBindAttribLocation(program, PositionAttribute, "position");
    emscripten_glLinkProgram(program);
    GLint linked = 0;
    emscripten_glGetProgramiv(program, LinkStatus, &linked);
    if (!linked) {
        ReportFailure("glLinkProgram", "WebGL refused the line shaders");
        return false;
    }
    State.program = program;
    State.colourUniform = emscripten_glGetUniformLocation(program, "colour");
    emscripten_glGenBuffers(1, &State.buffer);
    return true;
}

}  // namespace

void FlushImmediateMode() {
    if (State.segments.empty()) return;
    if (!HasCurrentContext() || !ReadyForCurrentContext()) {
        State.segments.clear();
        return;
    }
    emscripten_glUseProgram(State.program);
    emscripten_glBindBuffer(ArrayBuffer, State.buffer);
    emscripten_glBufferData(ArrayBuffer, static_cast<GLsizeiptr>(State.segments.size() * sizeof(float)),
                            State.segments.data(), StreamDraw);
    emscripten_glEnableVertexAttribArray(PositionAttribute);
    emscripten_glVertexAttribPointer(PositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    emscripten_glUniform4f(State.colourUniform, State.pendingColour[0], State.pendingColour[1],
                           State.pendingColour[2], 1.0f);
    // NOTE: a two-vertex line strip is one segment, and a longer strip's segments meet where
    // one ends and the next begins: drawn as separate lines they light the same pixels.
    emscripten_glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(State.segments.size() / 2));
    State.segments.clear();
}

void GLAPIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (!HasCurrentContext()) return;
    FlushImmediateMode();
    emscripten_glViewport(x, y, width, height);
}

void GLAPIENTRY glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    if (!HasCurrentContext()) return;
    emscripten_glClearColor(red, green, blue, alpha);
}

void GLAPIENTRY glClear(GLbitfield mask) {
    if (!HasCurrentContext()) return;
    FlushImmediateMode();
    emscripten_glClear(mask);
}

void GLAPIENTRY glLineWidth(GLfloat width) {
    if (!HasCurrentContext()) return;
    FlushImmediateMode();
    emscripten_glLineWidth(width);
}

void GLAPIENTRY glColor3f(GLfloat red, GLfloat green, GLfloat blue) {
    if (!HasCurrentContext()) return;
    State.colour[0] = red;
    State.colour[1] = green;
    State.colour[2] = blue;
}

void GLAPIENTRY glBegin(GLenum mode) {
    if (!HasCurrentContext()) return;
    if (mode != GL_LINE_STRIP && mode != GL_LINES)
        ReportFailure("glBegin", "only GL_LINE_STRIP and GL_LINES are drawn in the browser");
    const bool colourChanged = State.colour[0] != State.pendingColour[0] || State.colour[1] != State.pendingColour[1] ||
                               State.colour[2] != State.pendingColour[2];
    if (colourChanged) {
        FlushImmediateMode();
        for (int channel = 0; channel < 3; ++channel) State.pendingColour[channel] = State.colour[channel];
    }
    State.insideBegin = true;
    State.mode = mode;
    State.stripVertices = 0;
}

void GLAPIENTRY glVertex2f(GLfloat x, GLfloat y) {
    if (!HasCurrentContext() || !State.insideBegin) return;
    const bool closesSegment =
        (State.mode == GL_LINE_STRIP && State.stripVertices > 0) || (State.mode == GL_LINES && State.stripVertices % 2 == 1);
    if (closesSegment) State.segments.insert(State.segments.end(), {State.lastX, State.lastY, x, y});
    State.lastX = x;
    State.lastY = y;
    ++State.stripVertices;
}

void GLAPIENTRY glEnd() {
    if (!HasCurrentContext()) return;
    State.insideBegin = false;
}
