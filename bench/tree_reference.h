// The tree's segments computed the way the program has always computed them, written out again
// here so that the benchmarks can check DrawTree against it and replay its vertices: the same
// recursion and the same extended-precision arithmetic, with the cosine and sine either computed
// for every branch or looked up per distinct angle.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace reference {

const long double Shrink = 0.7L;
const float Scale = 300.0f;
const long double Pi = 3.141592653589793238462643383279502884L;

// The program's drawing parameters as FormCreate sets them.
struct Parameters {
    int MinLen = 1;
    double AngleDiv1 = 2.0;
    double AngleDiv2 = 8.0;
};

// Cosine and sine computed afresh for every branch.
struct DirectTrig {
    std::pair<long double, long double> operator()(double angle) const {
        return {std::cos(static_cast<long double>(angle)), std::sin(static_cast<long double>(angle))};
    }
};

// Cosine and sine computed once per distinct angle, keyed by the angle's bits.
struct MemoTrig {
    std::unordered_map<std::uint64_t, std::pair<long double, long double>> known;
    std::pair<long double, long double> operator()(double angle) {
        std::uint64_t bits;
        std::memcpy(&bits, &angle, sizeof bits);
        auto found = known.find(bits);
        if (found != known.end()) return found->second;
        return known[bits] = DirectTrig{}(angle);
    }
};

// Walks the tree depth first and hands each segment's two vertices to emit(x0, y0, x1, y1).
template <class Trig, class Emit>
void Tree(const Parameters& p, Trig& trig, Emit& emit, double x, double y, double len, double angle) {
    if (p.MinLen >= len) return;
    len = len * Shrink;
    const auto [cosine, sine] = trig(angle);
    emit(static_cast<float>(x / static_cast<long double>(Scale)), static_cast<float>(y / static_cast<long double>(Scale)),
         static_cast<float>((x + cosine * len) / Scale), static_cast<float>((y - sine * len) / Scale));
    const double tipX = x + cosine * len;
    const double tipY = y - sine * len;
    Tree(p, trig, emit, tipX, tipY, len, angle + Pi / p.AngleDiv1);
    Tree(p, trig, emit, tipX, tipY, len, angle - Pi / p.AngleDiv2);
}

// Where DrawTree starts a tree: FormPaint's trunk unless told otherwise.
struct Start {
    double x = 0;
    double y = 200;
    double len = 200;
    double angle = static_cast<double>(Pi / 2);
};

// The whole tree as FormPaint draws it (or from another start), two vertices (four floats) a segment.
template <class Trig = MemoTrig>
std::vector<float> TreeVertices(const Parameters& p = {}, const Start& start = {}) {
    std::vector<float> vertices;
    vertices.reserve(4 * 32767);
    Trig trig;
    auto emit = [&](float x0, float y0, float x1, float y1) { vertices.insert(vertices.end(), {x0, y0, x1, y1}); };
    Tree(p, trig, emit, start.x, start.y, start.len, start.angle);
    return vertices;
}

}  // namespace reference
