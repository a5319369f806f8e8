// One paint on the real OpenGL (Mesa under the X server named by DISPLAY), per frame: the form's
// FormPaint against the floor of the same GL calls replayed from vertices computed beforehand
// (the same clear, colour, one GL_LINE_STRIP of two vertices a segment, swap), and, for
// comparison only, the same segments as one glDrawArrays(GL_LINES). Every frame ends with the
// server having taken the swap (XSync), so no variant leaves work queued for the next. The
// process's heap is the program's own: Application->Initialize sets it up as the program does.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Unit1.h"
#include "median_reporter.h"
#include "tree_reference.h"

namespace {

const std::vector<float> Vertices = tree_reference::TreeVertices();

// NOTE: the form's context is current on its window from FormCreate on, so GLX names the program's
// own connection.
Display* FormDisplay() { return glXGetCurrentDisplay(); }

// The form's X window: the top-level window with the form's caption. (GLX's current drawable is
// the GLX window the subset makes over it, which X requests do not take.)
Window FormWindow() {
    static Window found = 0;
    if (found != 0) return found;
    Display* display = FormDisplay();
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XTextProperty name{};
        if (XGetWMName(display, children[i], &name) && name.value != nullptr &&
            std::string(reinterpret_cast<const char*>(name.value), name.nitems) == Form1->Settings().Caption)
            found = children[i];
        if (name.value != nullptr) XFree(name.value);
    }
    if (children != nullptr) XFree(children);
    return found;
}

void EndFrame() { XSync(FormDisplay(), False); }

// FormPaint's frame set-up, shared by the replays.
void BeginFrame() {
    glViewport(0, 0, Form1->ClientWidth(), Form1->ClientHeight());
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glLineWidth(1.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
}

void PaintForm() {
    Form1->FormPaint(Form1);
    EndFrame();
}

void PaintReplay() {
    BeginFrame();
    const float* v = Vertices.data();
    for (size_t i = 0; i < Vertices.size(); i += 4) {
        glBegin(GL_LINE_STRIP);
        glVertex2f(v[i], v[i + 1]);
        glVertex2f(v[i + 2], v[i + 3]);
        glEnd();
    }
    SwapBuffers(DC);
    EndFrame();
}

void PaintDrawArrays() {
    BeginFrame();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, Vertices.data());
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(Vertices.size() / 2));
    glDisableClientState(GL_VERTEX_ARRAY);
    SwapBuffers(DC);
    EndFrame();
}

// The window's pixels after a paint, as the server shows them.
std::vector<unsigned long> FrameOf(void (*paint)()) {
    paint();
    XImage* image = XGetImage(FormDisplay(), FormWindow(), 0, 0, Form1->ClientWidth(),
                              Form1->ClientHeight(), AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    if (image == nullptr) return pixels;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

void paint_formpaint(benchmark::State& state) {
    for (auto _ : state) PaintForm();
}
BENCHMARK(paint_formpaint)->Unit(benchmark::kMillisecond);

void paint_replay_floor(benchmark::State& state) {
    for (auto _ : state) PaintReplay();
}
BENCHMARK(paint_replay_floor)->Unit(benchmark::kMillisecond);

void paint_drawarrays(benchmark::State& state) {
    for (auto _ : state) PaintDrawArrays();
}
BENCHMARK(paint_drawarrays)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    Application->Initialize();
    Application->CreateForm(Form1);
    Form1->Show();
    for (XEvent event;;) {
        XWindowEvent(FormDisplay(), FormWindow(), StructureNotifyMask, &event);
        if (event.type == MapNotify) break;
    }
    // The three ways of drawing must give the same picture, or the comparison means nothing.
    const auto painted = FrameOf(PaintForm);
    const auto replayed = FrameOf(PaintReplay);
    const auto arrays = FrameOf(PaintDrawArrays);
    long red = 0;
    for (unsigned long pixel : painted) red += (pixel & 0xFFFFFF) == 0xFF0000;
    std::fprintf(stderr, "paint check: %ld red pixels; replay %s, glDrawArrays %s\n", red,
                 replayed == painted ? "identical" : "DIFFERENT", arrays == painted ? "identical" : "differs");
    if (replayed != painted || red == 0) return 1;

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Failed() ? 1 : 0;
}
