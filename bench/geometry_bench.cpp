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
    tree_reference::Parameters parameters{MinLen, AngleDiv1, AngleDiv2};
    tree_reference::EveryBranch trig;
    auto emit = [](float x0, float y0, float x1, float y1) {
        glBegin(GL_LINE_STRIP);
        glVertex2f(x0, y0);
        glVertex2f(x1, y1);
        glEnd();
    };
    tree_reference::Tree(parameters, trig, emit, 0, 200, 200, tree_reference::Pi / 2);
}

// Draws trees with other drawing parameters and from other starts into a recorder and compares
// each with the old computation: other angles meet tens of thousands of directions where the
// form's meet 213, other MinLen values stop at other levels (down to the trunk alone, or nothing),
// and going back to the form's angles after others must find its directions again.
bool OtherTreesAreUnchanged() {
    struct Case {
        const char* name;
        tree_reference::Parameters parameters;
        tree_reference::Start start;
    };
    const tree_reference::Start form;
    const Case cases[] = {
        {"angles pi/3 and pi/5", {1, 3.0, 5.0}, form},
        {"angles pi/2.7 and pi/7.9", {1, 2.7, 7.9}, form},
        {"the form's angles again", {1, 2.0, 8.0}, form},
        {"MinLen 5", {5, 2.0, 8.0}, form},
        {"MinLen 139 (two levels)", {139, 2.0, 8.0}, form},
        {"MinLen 140 (the trunk alone)", {140, 2.0, 8.0}, form},
        {"MinLen 200 (nothing)", {200, 2.0, 8.0}, form},
        {"start (-50.5, 10.25), len 150, angle 0.3", {1, 2.0, 8.0}, {-50.5, 10.25, 150, 0.3}},
        {"start angle -7.5 pi, angles pi/3 and pi/5", {1, 3.0, 5.0}, {0, 200, 200, static_cast<double>(-7.5L * tree_reference::Pi)}},
    };
    const int savedMinLen = MinLen;
    const double saved1 = AngleDiv1, saved2 = AngleDiv2;
    bool same = true;
    for (const Case& c : cases) {
        MinLen = c.parameters.MinLen;
        AngleDiv1 = c.parameters.AngleDiv1;
        AngleDiv2 = c.parameters.AngleDiv2;
        null_gl::Recorder drawn;
        null_gl::Attach(&drawn);
        DrawTree(c.start.x, c.start.y, c.start.len, c.start.angle);
        null_gl::Attach(nullptr);
        const auto expected = tree_reference::TreeVertices<tree_reference::EveryBranch>(c.parameters, c.start);
        const bool equal = drawn.vertices == expected && drawn.wellFormed &&
                           drawn.beginCount == static_cast<long>(expected.size() / 4);
        std::fprintf(stderr, "geometry check: %s: %ld segments, %s\n", c.name, static_cast<long>(expected.size() / 4),
                     equal ? "bit-identical to the old computation" : "DIFFERENT from the old computation");
        same = same && equal;
    }
    MinLen = savedMinLen;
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

    const std::vector<float> expected = tree_reference::TreeVertices<tree_reference::EveryBranch>();
    const bool same = painted.vertices.size() == expected.size() &&
                      std::memcmp(painted.vertices.data(), expected.data(), expected.size() * sizeof(float)) == 0 &&
                      old.vertices == expected;
    std::fprintf(stderr, "geometry check: %ld segments, %ld begin/%ld end, %s, vertex hash %016" PRIx64 " (old %016" PRIx64 "): %s\n",
                 static_cast<long>(painted.vertices.size() / 4), painted.beginCount, painted.endCount,
                 painted.wellFormed ? "one GL_LINE_STRIP of two vertices each" : "MALFORMED primitives",
                 tree_reference::VertexHash(painted.vertices), tree_reference::VertexHash(expected),
                 same ? "bit-identical to the old computation" : "DIFFERENT from the old computation");
    return same && painted.wellFormed && painted.beginCount == Segments && painted.endCount == Segments;
}

void geometry_drawtree(benchmark::State& state) {
    for (auto _ : state) DrawTree(0, 200, 200, tree_reference::Pi / 2);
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
    // The first paint makes DrawTree's directions, the later ones find them.
    if (!VertexStreamIsUnchanged() || !VertexStreamIsUnchanged()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Other trees last, since they fill DrawTree's table with directions the form's never takes.
    if (!OtherTreesAreUnchanged()) return 1;
    return reporter.Failed() ? 1 : 0;
}
