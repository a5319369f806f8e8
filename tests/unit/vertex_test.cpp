// Every vertex of the tree, bit for bit: against a reference worked out here from the tree's
// arithmetic, and against a pinned hash of the whole stream, so that any change to how DrawTree
// computes its branches that moves a single bit of a single vertex shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tree_calls.h"

namespace {

// The tree by the rules of its arithmetic, with an explicit stack in place of recursion: a branch
// with incoming length len > 1 is drawn with len' = double(len * 0.7L); its ends are computed in
// x87 extended precision and rounded once to float after the division by 300; its tip is rounded
// to double; the children turn by +pi/2 then -pi/8, computed in extended, rounded to double.
std::vector<float> ReferenceVertices() {
    const long double pi = 3.14159265358979323846264338327950288L;
    struct Branch {
        double x, y, len, angle;
    };
    std::vector<Branch> pending = {{0.0, 200.0, 200.0, static_cast<double>(pi / 2)}};
    std::vector<float> vertices;
    vertices.reserve(4 * kSegments);
    while (!pending.empty()) {
        const Branch b = pending.back();
        pending.pop_back();
        if (!(b.len > 1.0)) continue;
        const double len = static_cast<double>(b.len * 0.7L);
        const long double tipX = b.x + cosl(b.angle) * len;
        const long double tipY = b.y - sinl(b.angle) * len;
        vertices.push_back(static_cast<float>(b.x / 300.0L));
        vertices.push_back(static_cast<float>(b.y / 300.0L));
        vertices.push_back(static_cast<float>(tipX / 300.0L));
        vertices.push_back(static_cast<float>(tipY / 300.0L));
        const double x = static_cast<double>(tipX), y = static_cast<double>(tipY);
        pending.push_back({x, y, len, static_cast<double>(b.angle - pi / 8.0L)});  // drawn second
        pending.push_back({x, y, len, static_cast<double>(b.angle + pi / 2.0L)});  // drawn first
    }
    return vertices;
}

// FNV-1a, 64 bits, over the floats' bit patterns, low byte first.
std::uint64_t Fnv1a(const std::vector<float>& floats) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (float f : floats) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (bits >> shift) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

// The vertex stream of one paint of the tree as the program has drawn it since it was written,
// for each C library's extended-precision cosine and sine.
// NOTE: MinGW-w64's cosl of the double nearest pi/2 differs from glibc's in its last bits, which
// moves the trunk's tip x (about 2.9e-17) by 9.5e-22: 3 of the 131,068 floats, the trunk's tip
// and the two branches that start there. The reference above follows whichever library it runs on.
// NOTE: long double is x87's 64-bit-mantissa extended type on x86-64 and IEEE binary128 on aarch64
// Linux and on wasm; every value the tree stores is rounded to double or float, and the two give
// the same stream, so one value holds for glibc on both architectures and for the web page's build.
#ifdef _WIN32
constexpr std::uint64_t kPinnedVertexHash = 0x5adadd56a37ba08full;  // MinGW-w64, run under Wine
#else
constexpr std::uint64_t kPinnedVertexHash = 0x4c438521dfe9f296ull;  // glibc (x87 and binary128), wasm
#endif

TEST_F(CreatedForm, EveryVertexMatchesTheReferenceBitForBit) {
    form_.Paint();
    const std::vector<float> recorded = RecordedVertexFloats();
    const std::vector<float> reference = ReferenceVertices();
    ASSERT_EQ(reference.size(), 4u * kSegments);
    ASSERT_EQ(recorded.size(), reference.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(recorded[i]) == std::bit_cast<std::uint32_t>(reference[i])) continue;
        if (mismatches++ < 5)
            ADD_FAILURE() << "segment " << i / 4 << " vertex " << (i / 2) % 2 << (i % 2 ? " y" : " x") << ": drew "
                          << std::hexfloat << recorded[i] << ", expected " << reference[i];
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(CreatedForm, VertexStreamHashIsPinned) {
    form_.Paint();
    EXPECT_EQ(Fnv1a(RecordedVertexFloats()), kPinnedVertexHash) << std::hex << "0x" << Fnv1a(RecordedVertexFloats());
}

}  // namespace
