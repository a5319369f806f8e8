// DrawTree's own cost: the form's real DrawTree with its GL calls going to the null sink, against
// the same tree computed the old way (extended-precision cosine and sine for every branch) into
// the same sink. Before timing, it checks that DrawTree's vertex stream is bit for bit the old one.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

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

// Draws the tree with other angles into a recorder and compares it with the old computation;
// together with the form's own they meet more directions than DrawTree keeps, so the directions
// it computes every time are checked as well.
bool OtherAnglesAreUnchanged() {
    const double saved1 = AngleDiv1, saved2 = AngleDiv2;
    bool same = true;
    for (const auto& [div1, div2] : {std::pair{3.0, 5.0}, std::pair{2.7, 7.9}}) {
        AngleDiv1 = div1;
        AngleDiv2 = div2;
        null_gl::Recorder drawn;
        null_gl::Attach(&drawn);
        DrawTree(0, 200, 200, reference::Pi / 2);
        null_gl::Attach(nullptr);
        const bool equal = drawn.vertices == reference::TreeVertices<reference::DirectTrig>({MinLen, div1, div2});
        std::fprintf(stderr, "geometry check: angles pi/%g and pi/%g: %s\n", div1, div2,
                     equal ? "bit-identical to the old computation" : "DIFFERENT from the old computation");
        same = same && equal;
    }
    AngleDiv1 = saved1;
    AngleDiv2 = saved2;
    return same;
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
    // The first paint fills DrawTree's table of directions, the later ones read it.
    if (!VertexStreamIsUnchanged() || !VertexStreamIsUnchanged()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Other angles last, since they fill the table with directions the form's tree never takes.
    if (!OtherAnglesAreUnchanged()) return 1;
    return reporter.Failed() ? 1 : 0;
}
