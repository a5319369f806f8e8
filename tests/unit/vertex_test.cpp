// Every vertex of the tree, bit for bit: against the tree worked out from its arithmetic
// (tree_reference.h), and against a pinned hash of the whole stream, so that any change to how
// DrawTree computes its branches that moves a single bit of a single vertex shows.
#include <gtest/gtest.h>

#include "tree_calls.h"
#include "tree_reference.h"

namespace {

// The vertex stream of one paint of the tree as the program has drawn it since it was written,
// for each C library's extended-precision cosine and sine.
// NOTE: MinGW-w64's cosl of the double nearest pi/2 differs from glibc's in its last bits, which
// moves the trunk's tip x (about 2.9e-17) by 9.5e-22: 3 of the 131,068 floats, the trunk's tip
// and the two branches that start there. The reference follows whichever library it runs on.
// NOTE: the tree's extended precision is Extended: the x87's long double on x86-64, its emulation
// where long double is IEEE binary128 (aarch64 Linux, wasm), so one value holds for glibc on both
// architectures and for the web page's build.
#ifdef _WIN32
constexpr std::uint64_t kPinnedVertexHash = 0x5adadd56a37ba08full;  // MinGW-w64, run under Wine
#else
constexpr std::uint64_t kPinnedVertexHash = 0x4c438521dfe9f296ull;  // glibc (x86-64 and aarch64), and wasm under node
#endif

TEST_F(CreatedForm, EveryVertexMatchesTheReferenceBitForBit) {
    form_.Paint();
    const std::vector<float> recorded = RecordedVertexFloats();
    const std::vector<float> reference = tree_reference::TreeVertices();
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
    const std::uint64_t hash = tree_reference::VertexHash(RecordedVertexFloats());
    EXPECT_EQ(hash, kPinnedVertexHash) << std::hex << "0x" << hash;
}

}  // namespace
