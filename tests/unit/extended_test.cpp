// The platform's extended precision against the x87's: SoftwareExtended's arithmetic against the
// hardware's on random and rounding-edge operands (where the processor has an x87), and every
// number a tree keeps (each branch's shrunken length, its tip and its children's angles, all
// doubles, and its vertices, floats) computed with Extended against the x87 build's, for the
// form's tree and the other trees the geometry benchmark checks, on whatever platform this runs
// (natively, under Wine, under node as WebAssembly).
#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <random>
#include <tuple>

#include "Extended.h"

namespace {

// FNV-1a over the bits of the values it is given.
struct BitsHash {
    std::uint64_t value = 0xcbf29ce484222325ull;
    long count = 0;
    template <class T>
    void Add(T number) {
        unsigned char bytes[sizeof number];
        std::memcpy(bytes, &number, sizeof number);
        for (const unsigned char byte : bytes) value = (value ^ byte) * 0x100000001b3ull;
        ++count;
    }
};

// A tree's drawing parameters and start, as the geometry benchmark's cases have them.
struct TreeCase {
    const char* name;
    int minLen;
    double angleDiv1, angleDiv2;
    double x, y, len, angle;
    std::uint64_t keptDoubles;  // the x87 build's hashes (x86-64, GCC's long double, glibc's cosl and sinl)
    std::uint64_t vertexFloats;
};

// The hashes of what the tree keeps, computed in Real: the recursion and the roundings of DrawTree.
template <class Real>
struct TreeWalk {
    explicit TreeWalk(const TreeCase& walked) : tree(walked) {}

    const Real shrink = 0.7L;
    const float scale = 300.0f;
    const Real pi = 3.141592653589793238462643383279502884L;
    const TreeCase& tree;
    BitsHash kept, vertices;

    void Branch(double x, double y, double len, double angle) {
        if (tree.minLen >= len) return;
        len = len * shrink;
        const Real cosine = cos(Real(angle)), sine = sin(Real(angle));
        vertices.Add(static_cast<float>(Real(x) / Real(scale)));
        vertices.Add(static_cast<float>(Real(y) / Real(scale)));
        vertices.Add(static_cast<float>((x + cosine * len) / scale));
        vertices.Add(static_cast<float>((y - sine * len) / scale));
        const double tipX = x + cosine * len;
        const double tipY = y - sine * len;
        const double firstAngle = angle + pi / tree.angleDiv1;
        const double secondAngle = angle - pi / tree.angleDiv2;
        for (const double number : {len, tipX, tipY, firstAngle, secondAngle}) kept.Add(number);
        Branch(tipX, tipY, len, firstAngle);
        Branch(tipX, tipY, len, secondAngle);
    }
};

const double FormAngle = static_cast<double>(Extended(3.141592653589793238462643383279502884L) / 2);

const TreeCase Trees[] = {
    {"the form's", 1, 2.0, 8.0, 0, 200, 200, FormAngle, 0x25e523b461242548ull, 0x4c438521dfe9f296ull},
    {"angles pi/3 and pi/5", 1, 3.0, 5.0, 0, 200, 200, FormAngle, 0x70e23ed5e6d584d1ull, 0x501e652e950c15f8ull},
    {"angles pi/2.7 and pi/7.9", 1, 2.7, 7.9, 0, 200, 200, FormAngle, 0xa952d405e5febec8ull, 0x5f45224f1bf388d0ull},
    {"MinLen 5", 5, 2.0, 8.0, 0, 200, 200, FormAngle, 0xaa77c11f6fd3301bull, 0xaa37e65dce620f48ull},
    {"MinLen 139", 139, 2.0, 8.0, 0, 200, 200, FormAngle, 0x5e6d83ed8ba0d282ull, 0xa3663d61a4b7ba67ull},
    {"start (-50.5, 10.25), len 150, angle 0.3", 1, 2.0, 8.0, -50.5, 10.25, 150, 0.3, 0x5c68159886913faaull, 0xd52b5b1fd1bc13c9ull},
    {"start angle -7.5 pi, angles pi/3 and pi/5", 1, 3.0, 5.0, 0, 200, 200,
     static_cast<double>(-7.5L * Extended(3.141592653589793238462643383279502884L)), 0xfaa12e47add749baull, 0xb5de7eddcb82ff49ull},
};

template <class Real>
void ExpectTheX87BuildsNumbers(const char* type) {
#ifdef _WIN32
    // NOTE: MinGW's cosl and sinl are not glibc's (its vertex stream has a hash of its own, in
    // vertex_test.cpp): the numbers here are the Linux x87 build's.
    GTEST_SKIP() << "the pinned numbers are those of the x87 build with glibc's cosl and sinl";
#endif
    for (const TreeCase& tree : Trees) {
        SCOPED_TRACE(tree.name);
        TreeWalk<Real> walk(tree);
        walk.Branch(tree.x, tree.y, tree.len, tree.angle);
        std::printf("%s, %s: %ld doubles %016" PRIx64 ", %ld floats %016" PRIx64 "\n", type, tree.name, walk.kept.count,
                    walk.kept.value, walk.vertices.count, walk.vertices.value);
        EXPECT_EQ(walk.kept.value, tree.keptDoubles);
        EXPECT_EQ(walk.vertices.value, tree.vertexFloats);
    }
}

TEST(ExtendedTest, TreesKeepTheX87BuildsDoublesAndFloats) { ExpectTheX87BuildsNumbers<Extended>("Extended"); }

TEST(ExtendedTest, SoftwareExtendedKeepsTheX87BuildsDoublesAndFloats) {
    ExpectTheX87BuildsNumbers<SoftwareExtended>("SoftwareExtended");
}

// The cosine and the sine of angle in SoftwareExtended, each rounded to a double.
double CosineOf(double angle) {
    const SoftwareExtended extended = angle;
    return cos(extended);
}
double SineOf(double angle) {
    const SoftwareExtended extended = angle;
    return sin(extended);
}

// NOTE: inlined, the first call of each has a constant argument, as the form's start angle is one
// in DrawTree: Debian 13's emscripten (clang 19) crashed compiling that, in its constant folder.
TEST(SoftwareExtendedTest, CosineAndSineOfAConstantAngleAreThoseOfTheAngleReadAtRunTime) {
    volatile double readAtRunTime = 1.5;
    EXPECT_EQ(CosineOf(1.5), CosineOf(readAtRunTime));
    EXPECT_EQ(SineOf(1.5), SineOf(readAtRunTime));
}

#if LDBL_MANT_DIG == 64
// A random extended value: a random 64-bit significand (its leading bit set) at an exponent
// within 2^-40 .. 2^40, either sign; one in four has a significand ending in a long run of ones or
// zeros, the neighbourhood of rounding ties.
long double RandomExtended(std::mt19937_64& random) {
    std::uint64_t significand = random() | (std::uint64_t{1} << 63);
    if (random() % 4 == 0) significand = random() % 2 == 0 ? significand | 0x7FFull : significand & ~0xFFFull;
    const int exponent = static_cast<int>(random() % 81) - 40;
    const long double value = std::ldexp(static_cast<long double>(significand), exponent - 63);
    return random() % 2 == 0 ? value : -value;
}

// The x87 register's fields of a hardware value, as SoftwareExtended gives its own.
std::tuple<bool, int, std::uint64_t> Fields(long double value) {
    const SoftwareExtended exact(value);  // exact: the x87's long double
    return {exact.Negative(), exact.BiasedExponent(), exact.Significand()};
}

TEST(SoftwareExtendedTest, ArithmeticAndConversionsMatchTheX87OnRandomOperands) {
    std::mt19937_64 random(27);
    long mismatches = 0;
    for (int i = 0; i < 200000; ++i) {
        const long double a = RandomExtended(random), b = RandomExtended(random);
        // Operands of close magnitude too, where a subtraction cancels.
        const long double c = i % 3 == 0 ? a * (1 + std::ldexp(static_cast<long double>(random() % 1024), -60)) : b;
        const SoftwareExtended softA(a), softC(c);
        const auto check = [&](const char* what, SoftwareExtended soft, long double hard) {
            const bool same = Fields(static_cast<long double>(soft)) == Fields(hard);
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << what << " of " << static_cast<double>(a) << " and " << static_cast<double>(c);
        };
        check("sum", softA + softC, a + c);
        check("difference", softA - softC, a - c);
        check("product", softA * softC, a * c);
        check("quotient", softA / softC, a / c);
        const double narrow = static_cast<double>(b);
        check("sum with a double", softA + narrow, a + static_cast<long double>(narrow));
        EXPECT_EQ(static_cast<double>(softA), static_cast<double>(a));
        EXPECT_EQ(static_cast<float>(softA), static_cast<float>(a));
    }
    EXPECT_EQ(mismatches, 0);
}
#endif

}  // namespace
