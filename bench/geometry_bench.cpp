// DrawTree's own cost: the form's real DrawTree with its GL calls going to the null sink, against
// the same tree computed the old way (extended-precision cosine and sine for every branch) into
// the same sink. Before timing, it checks that DrawTree's vertex stream is bit for bit the old one.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Unit1.h"
#include "gl_null_sink.h"
#include "median_reporter.h"
#include "tree_reference.h"

namespace {

const long Segments = 32767;

// The tree as DrawTree drew it before its cosines and sines were kept, into the same GL calls.
void OldDrawTree() {
    reference::Parameters parameters{MinLen, AngleDiv1, AngleDiv2};
    reference::DirectTrig trig;
    auto emit = [](float x0, float y0, float x1, float y1) {
        glBegin(GL_LINE_STRIP);
        glVertex2f(x0, y0);
        glVertex2f(x1, y1);
        glEnd();
    };
    reference::Tree(parameters, trig, emit, 0, 200, 200, reference::Pi / 2);
}

// Paints once into a recorder and compares every vertex with the old computation.
bool VertexStreamIsUnchanged() {
    null_gl::Recorder painted;
    null_gl::Attach(&painted);
    Form1->FormPaint(Form1);
    null_gl::Recorder old;
    null_gl::Attach(&old);
    OldDrawTree();
    null_gl::Attach(nullptr);

    const std::vector<float> expected = reference::TreeVertices<reference::DirectTrig>();
    const bool same = painted.vertices.size() == expected.size() &&
                      std::memcmp(painted.vertices.data(), expected.data(), expected.size() * sizeof(float)) == 0 &&
                      old.vertices == expected;
    std::fprintf(stderr, "geometry check: %ld segments, %ld begin/%ld end, %s, vertex hash %016" PRIx64 " (old %016" PRIx64 "): %s\n",
                 static_cast<long>(painted.vertices.size() / 4), painted.beginCount, painted.endCount,
                 painted.wellFormed ? "one GL_LINE_STRIP of two vertices each" : "MALFORMED primitives",
                 null_gl::HashOf(painted.vertices), null_gl::HashOf(expected),
                 same ? "bit-identical to the old computation" : "DIFFERENT from the old computation");
    return same && painted.wellFormed && painted.beginCount == Segments && painted.endCount == Segments;
}

void geometry_drawtree(benchmark::State& state) {
    for (auto _ : state) DrawTree(0, 200, 200, reference::Pi / 2);
    state.SetItemsProcessed(state.iterations() * Segments);
}
BENCHMARK(geometry_drawtree)->Unit(benchmark::kMicrosecond);

void geometry_old_drawtree(benchmark::State& state) {
    for (auto _ : state) OldDrawTree();
    state.SetItemsProcessed(state.iterations() * Segments);
}
BENCHMARK(geometry_old_drawtree)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    Application->Initialize();
    Application->CreateForm(Form1);
    if (!VertexStreamIsUnchanged()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.Failed() ? 1 : 0;
}
