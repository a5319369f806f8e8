// The tree worked out from its arithmetic alone, apart from the program, for the unit tests, the
// frame comparisons and the benchmarks to hold the program's vertices against: a plain recursion
// with the extended-precision cosine and sine of every branch's angle.
//
// A branch with incoming length len > MinLen is drawn with len' = double(len * 0.7L); its ends
// (x / 300, y / 300) and ((x + cos(angle) len') / 300, (y - sin(angle) len') / 300) are computed in
// long double and rounded once to float; its tip is rounded to double; its first child turns by
// +pi/AngleDiv1, its second by -pi/AngleDiv2, each angle worked out in long double and rounded to
// double. The children are visited depth first, the first child's subtree before the second's.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tree_reference {

const long double Shrink = 0.7L;
const long double Scale = 300.0L;
const long double Pi = 3.141592653589793238462643383279502884L;

// The drawing parameters, as the form sets them unless told otherwise.
struct Parameters {
    int MinLen = 1;
    double AngleDiv1 = 2.0;
    double AngleDiv2 = 8.0;
};

// Where a tree starts: the form's trunk unless told otherwise.
struct Start {
    double x = 0;
    double y = 200;
    double len = 200;
    double angle = static_cast<double>(Pi / 2);
};

// The extended-precision cosine and sine of an angle, computed afresh each time.
struct EveryBranch {
    std::pair<long double, long double> operator()(double angle) const {
        return {std::cos(static_cast<long double>(angle)), std::sin(static_cast<long double>(angle))};
    }
};

// The same cosine and sine, each computed once per distinct angle (by its bits), for the
// benchmarks' minimal programs, which must not start slower than the program for want of it.
struct OncePerAngle {
    std::map<std::uint64_t, std::pair<long double, long double>> known;
    std::pair<long double, long double> operator()(double angle) {
        const auto [entry, made] = known.try_emplace(std::bit_cast<std::uint64_t>(angle));
        if (made) entry->second = EveryBranch{}(angle);
        return entry->second;
    }
};

// Walks the tree from (x, y) depth first and hands each segment's ends to
// emit(x0, y0, x1, y1), in normalized device coordinates.
template <class Trig, class Emit>
void Tree(const Parameters& p, Trig& trig, Emit& emit, double x, double y, double len, double angle) {
    if (p.MinLen >= len) return;
    len = len * Shrink;
    const auto [cosine, sine] = trig(angle);
    emit(static_cast<float>(x / Scale), static_cast<float>(y / Scale), static_cast<float>((x + cosine * len) / Scale),
         static_cast<float>((y - sine * len) / Scale));
    const double tipX = x + cosine * len;
    const double tipY = y - sine * len;
    Tree(p, trig, emit, tipX, tipY, len, angle + Pi / p.AngleDiv1);
    Tree(p, trig, emit, tipX, tipY, len, angle - Pi / p.AngleDiv2);
}

// The whole tree's vertices in drawing order, two (four floats) a segment.
template <class Trig = EveryBranch>
std::vector<float> TreeVertices(const Parameters& p = {}, const Start& start = {}) {
    std::vector<float> vertices;
    Trig trig;
    auto emit = [&](float x0, float y0, float x1, float y1) {
        for (const float coordinate : {x0, y0, x1, y1}) vertices.push_back(coordinate);
    };
    Tree(p, trig, emit, start.x, start.y, start.len, start.angle);
    return vertices;
}

// The 64-bit FNV-1a hash of the vertices' bits, each float low byte first.
inline std::uint64_t VertexHash(const std::vector<float>& vertices) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const float vertex : vertices) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(vertex);
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (bits >> shift) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

}  // namespace tree_reference
