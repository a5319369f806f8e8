// The platform's extended precision against the x87's: the software emulations' arithmetic
// (SoftwareExtended's pair of doubles and the integer words of IntegerExtended, its exact path)
// against the hardware's on random operands (where the processor has an x87) and against results
// worked out by hand at and next to rounding ties, and every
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

TEST(ExtendedTest, PairExtendedKeepsTheX87BuildsDoublesAndFloats) {
    ExpectTheX87BuildsNumbers<PairExtended>("PairExtended");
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

TEST(ExtendedTest, IntegerExtendedKeepsTheX87BuildsDoublesAndFloats) {
    ExpectTheX87BuildsNumbers<IntegerExtended>("IntegerExtended");
}

// The x87 register's fields of a value that is exactly an extended one, as the emulations give theirs.
std::tuple<bool, int, std::uint64_t> Fields(long double value) {
    const IntegerExtended exact(value);
    return {exact.Negative(), exact.BiasedExponent(), exact.Significand()};
}

// One operation whose exact result lies at or next to a tie between two extended values, with the
// result rounded to nearest even worked out by hand. NOTE: "next to" means closer than the pair of
// doubles SoftwareExtended first forms the result in can tell, so that only its exact path rounds
// it right; "halfway" rows are ties to even.
struct RoundingCase {
    const char* name;
    char operation;  // + - * /
    long double a, b, expected;
};

const RoundingCase RoundingCases[] = {
    {"product halfway, to the even below", '*', 0x1.0000000000000006p0L, 1.5L, 0x1.8000000000000008p0L},
    {"product halfway, to the even above", '*', 0x1.0000000000000002p0L, 1.5L, 0x1.8000000000000004p0L},
    {"product 2^-126 above halfway", '*', 0x1.0000000000000002p0L, 0x1.8000000000000002p0L, 0x1.8000000000000006p0L},
    {"product 3 * 2^-126 below halfway", '*', 0x1.0000000000000006p0L, 0x1.7FFFFFFFFFFFFFFEp0L, 0x1.8000000000000006p0L},
    {"sum halfway above a power of two, to the power", '+', 1.0L, 0x1p-64L, 1.0L},
    {"sum halfway, to the even below", '+', 1.5L, 0x1p-64L, 1.5L},
    {"sum halfway, to the even above", '+', 0x1.8000000000000002p0L, 0x1p-64L, 0x1.8000000000000004p0L},
    {"sum 2^-128 below halfway", '+', 0x1.8000000000000002p0L, 0x1.FFFFFFFFFFFFFFFEp-65L, 0x1.8000000000000002p0L},
    {"sum 2^-127 above halfway", '+', 0x1.8000000000000004p0L, 0x1.0000000000000002p-64L, 0x1.8000000000000006p0L},
    {"negative sum 2^-127 above halfway in magnitude", '+', -0x1.8000000000000004p0L, -0x1.0000000000000002p-64L,
     -0x1.8000000000000006p0L},
    {"difference cancelling all but two bits", '-', 0x1.0000000000000006p0L, 1.0L, 0x3p-63L},
    {"difference halfway below a power of two, to the power", '-', 2.0L, 0x1p-64L, 2.0L},
    {"quotient 2^-128 above halfway", '/', 0xEAAAAAAAAAAAAAB0p-63L, 0x8000000000000003p-63L, 0xEAAAAAAAAAAAAAABp-63L},
    {"quotient 2^-128 below halfway", '/', 0x9555555555555559p-63L, 0x8000000000000003p-63L, 0x9555555555555555p-63L},
    {"quotient exact", '/', 4.5L, 1.5L, 3.0L},
};

template <class Real>
Real Operation(char operation, Real a, Real b) {
    switch (operation) {
        case '+': return a + b;
        case '-': return a - b;
        case '*': return a * b;
        default: return a / b;
    }
}

template <class Real>
void ExpectTiesRoundedAsWorkedOut() {
    for (const RoundingCase& row : RoundingCases) {
        SCOPED_TRACE(row.name);
        const Real result = Operation<Real>(row.operation, Real(row.a), Real(row.b));
        EXPECT_EQ(Fields(static_cast<long double>(result)), Fields(row.expected));
        EXPECT_EQ(static_cast<double>(result), static_cast<double>(row.expected));
        EXPECT_EQ(static_cast<float>(result), static_cast<float>(row.expected));
#if LDBL_MANT_DIG == 64
        EXPECT_EQ(Fields(Operation<long double>(row.operation, row.a, row.b)), Fields(row.expected)) << "the x87";
#endif
    }
}

TEST(ExtendedRoundingTest, SoftwareExtendedRoundsAtAndNextToTiesAsWorkedOut) { ExpectTiesRoundedAsWorkedOut<SoftwareExtended>(); }

TEST(ExtendedRoundingTest, PairExtendedRoundsAtAndNextToTiesAsWorkedOut) { ExpectTiesRoundedAsWorkedOut<PairExtended>(); }

TEST(ExtendedRoundingTest, IntegerExtendedRoundsAtAndNextToTiesAsWorkedOut) { ExpectTiesRoundedAsWorkedOut<IntegerExtended>(); }

// An extended value at or next to halfway between two floats or two doubles, and the float and
// the double it rounds to, worked out by hand.
struct ConversionCase {
    const char* name;
    long double value;
    float nearestFloat;
    double nearestDouble;
};

const ConversionCase ConversionCases[] = {
    {"float halfway, to the even below", 0x1.000001p0L, 1.0f, 0x1.000001p0},
    {"2^-63 above float halfway", 0x1.0000010000000002p0L, 0x1.000002p0f, 0x1.000001p0},
    {"2^-63 below float halfway", 0x1.000000FFFFFFFFFEp0L, 1.0f, 0x1.000001p0},
    {"float halfway, to the even above", 0x1.000003p0L, 0x1.000004p0f, 0x1.000003p0},
    {"2^-63 below float halfway, to the odd below", 0x1.000002FFFFFFFFFEp0L, 0x1.000002p0f, 0x1.000003p0},
    {"negative, 2^-63 above float halfway in magnitude", -0x1.0000010000000002p0L, -0x1.000002p0f, -0x1.000001p0},
    {"double halfway, to the even below", 0x1.00000000000008p0L, 1.0f, 1.0},
    {"2^-63 above double halfway", 0x1.0000000000000802p0L, 1.0f, 0x1.0000000000001p0},
    {"double halfway, to the even above", 0x1.00000000000018p0L, 1.0f, 0x1.0000000000002p0},
};

template <class Real>
void ExpectConversionsAsWorkedOut() {
    for (const ConversionCase& row : ConversionCases) {
        SCOPED_TRACE(row.name);
        // Held as it was loaded, and as the result of an operation.
        for (const Real& value : {Real(row.value), Real(row.value) * Real(1.0)}) {
            EXPECT_EQ(static_cast<float>(value), row.nearestFloat);
            EXPECT_EQ(static_cast<double>(value), row.nearestDouble);
        }
        EXPECT_EQ(static_cast<float>(row.value), row.nearestFloat) << "the platform's long double";
        EXPECT_EQ(static_cast<double>(row.value), row.nearestDouble) << "the platform's long double";
    }
}

TEST(ExtendedRoundingTest, SoftwareExtendedConvertsNextToHalfwayAsWorkedOut) { ExpectConversionsAsWorkedOut<SoftwareExtended>(); }

TEST(ExtendedRoundingTest, PairExtendedConvertsNextToHalfwayAsWorkedOut) { ExpectConversionsAsWorkedOut<PairExtended>(); }

TEST(ExtendedRoundingTest, IntegerExtendedConvertsNextToHalfwayAsWorkedOut) { ExpectConversionsAsWorkedOut<IntegerExtended>(); }

// The shapes of the tree's arithmetic, each rounded to 64 bits at every operation as the x87 does
// and then converted, at and next to halfway between two doubles or two floats: len * Shrink and
// x + cos * len to double, a coordinate (a value or such a sum) over the scale to float. The
// results are worked out by hand; "rounded onto" rows are those where the 64-bit rounding moves
// the value onto the halfway point, so that one rounding of the exact value would differ.
struct ExpressionCase {
    const char* name;
    enum { ProductToDouble, SumOfProductToDouble, QuotientToFloat, QuotientOfSumToFloat } shape;
    long double a, p1, p2, divisor;
    double nearestDouble;
    float nearestFloat;
};

const ExpressionCase ExpressionCases[] = {
    {"product halfway between doubles, to the even below", ExpressionCase::ProductToDouble, 0, 0x1.0000004p0L,
     0x1.0000002p0L, 1, 0x1.0000006p0, 0},
    {"product rounded onto halfway between doubles, to the even above", ExpressionCase::ProductToDouble, 0,
     0x8000028480000000p-63L, 0xFFFFFAF700197250p-64L, 1, 0x1.0000000000002p0, 0},
    {"product 2^-63 below halfway between doubles", ExpressionCase::ProductToDouble, 0, 0x1.00000000000017FEp0L, 1, 1,
     0x1.0000000000001p0, 0},
    {"sum rounded onto halfway between doubles, to the even above", ExpressionCase::SumOfProductToDouble, 1,
     0x5FFFp-66L, 1, 1, 0x1.0000000000002p0, 0},
    {"negative sum rounded onto halfway between doubles", ExpressionCase::SumOfProductToDouble, -1, -0x5FFFp-66L, 1, 1,
     -0x1.0000000000002p0, 0},
    {"sum halfway between doubles, to the even below", ExpressionCase::SumOfProductToDouble, 1, 0x1p-53L, 1, 1, 1, 0},
    {"zero plus a product rounded onto halfway", ExpressionCase::SumOfProductToDouble, 0, 0x8000028480000000p-63L,
     0xFFFFFAF700197250p-64L, 1, 0x1.0000000000002p0, 0},
    {"sum of a value's low part and a product past halfway between doubles", ExpressionCase::SumOfProductToDouble,
     0x1.80000000000007FEp0L, 0x1p-62L, 1, 1, 0x1.8000000000001p0, 0},
    {"sum cancelling to 2^-63, the product's rounding deciding it", ExpressionCase::SumOfProductToDouble,
     -0x1.FFFFFFFFFFFFFFFCp-1L, 0x1.000000008p0L, 0x1.FFFFFFFFp-1L, 1, 0x1p-63, 0},
    {"quotient of a sum cancelling to 2^-63, the product's rounding deciding it", ExpressionCase::QuotientOfSumToFloat,
     -0x1.FFFFFFFFFFFFFFFCp-1L, 0x1.000000008p0L, 0x1.FFFFFFFFp-1L, 1, 0, 0x1p-63f},
    {"quotient of a sum cancelling to 255 * 2^-60, a's low part deciding it", ExpressionCase::QuotientOfSumToFloat,
     -0x1.000000000000101p0L, 0x1.0000000000002p0L, 1, 1, 0, 0x1.FEp-53f},
    {"quotient halfway between floats, to the even below", ExpressionCase::QuotientToFloat, 0x1.8000018p0L, 0, 0,
     1.5L, 0, 1.0f},
    {"quotient 2^-62 above halfway between floats", ExpressionCase::QuotientToFloat, 0x1.8000018000000006p0L, 0, 0,
     1.5L, 0, 0x1.000002p0f},
    {"quotient 2^-62 below halfway between floats", ExpressionCase::QuotientToFloat, 0x1.8000017FFFFFFFFAp0L, 0, 0,
     1.5L, 0, 1.0f},
    {"quotient of a sum rounded past halfway between floats", ExpressionCase::QuotientOfSumToFloat, 1.5L, 0x1.8p-24L,
     0x1.0000000001p0L, 1.5L, 0, 0x1.000002p0f},
    {"quotient of a sum halfway between floats, to the even below", ExpressionCase::QuotientOfSumToFloat, 1.5L,
     0x1.8p-24L, 1, 1.5L, 0, 1.0f},
};

template <class Real>
void ExpectExpressionsConvertedAsWorkedOut() {
    for (const ExpressionCase& row : ExpressionCases) {
        SCOPED_TRACE(row.name);
        const Real a(row.a), p1(row.p1), p2(row.p2), divisor(row.divisor);
        switch (row.shape) {
            case ExpressionCase::ProductToDouble: EXPECT_EQ(static_cast<double>(p1 * p2), row.nearestDouble); break;
            case ExpressionCase::SumOfProductToDouble: EXPECT_EQ(static_cast<double>(a + p1 * p2), row.nearestDouble); break;
            case ExpressionCase::QuotientToFloat: EXPECT_EQ(static_cast<float>(a / divisor), row.nearestFloat); break;
            case ExpressionCase::QuotientOfSumToFloat:
                EXPECT_EQ(static_cast<float>((a + p1 * p2) / divisor), row.nearestFloat);
                EXPECT_EQ(static_cast<float>((-a - p1 * p2) / divisor), -row.nearestFloat) << "negated";
                break;
        }
    }
}

TEST(ExtendedRoundingTest, SoftwareExtendedConvertsTheTreesExpressionsAsWorkedOut) {
    ExpectExpressionsConvertedAsWorkedOut<SoftwareExtended>();
}

TEST(ExtendedRoundingTest, PairExtendedConvertsTheTreesExpressionsAsWorkedOut) {
    ExpectExpressionsConvertedAsWorkedOut<PairExtended>();
}

TEST(ExtendedRoundingTest, IntegerExtendedConvertsTheTreesExpressionsAsWorkedOut) {
    ExpectExpressionsConvertedAsWorkedOut<IntegerExtended>();
}

#if LDBL_MANT_DIG == 64
TEST(ExtendedRoundingTest, TheX87ConvertsTheTreesExpressionsAsWorkedOut) { ExpectExpressionsConvertedAsWorkedOut<long double>(); }
#endif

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

template <class Soft>
void ExpectTheX87sArithmeticOnRandomOperands() {
    std::mt19937_64 random(27);
    long mismatches = 0;
    for (int i = 0; i < 200000; ++i) {
        const long double a = RandomExtended(random), b = RandomExtended(random);
        // Operands of close magnitude too, where a subtraction cancels.
        const long double c = i % 3 == 0 ? a * (1 + std::ldexp(static_cast<long double>(random() % 1024), -60)) : b;
        const Soft softA(a), softC(c);
        const auto check = [&](const char* what, Soft soft, long double hard) {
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
        // The tree's expressions, converted as they are used: each operation rounded to 64 bits.
        const long double product = a * c, sumOfProduct = narrow + product;
        const auto convert = [&](const char* what, auto soft, auto hard) {
            if (soft != hard && ++mismatches <= 5)
                ADD_FAILURE() << what << " of " << static_cast<double>(a) << " and " << static_cast<double>(c);
        };
        convert("product to double", static_cast<double>(softA * softC), static_cast<double>(product));
        convert("sum of a product to double", static_cast<double>(narrow + softA * softC), static_cast<double>(sumOfProduct));
        convert("quotient by a double to float", static_cast<float>(softA / narrow), static_cast<float>(a / narrow));
        convert("quotient of a sum to float", static_cast<float>((narrow + softA * softC) / narrow),
                static_cast<float>(sumOfProduct / narrow));
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(SoftwareExtendedTest, ArithmeticAndConversionsMatchTheX87OnRandomOperands) {
    ExpectTheX87sArithmeticOnRandomOperands<SoftwareExtended>();
}

TEST(PairExtendedTest, ArithmeticAndConversionsMatchTheX87OnRandomOperands) {
    ExpectTheX87sArithmeticOnRandomOperands<PairExtended>();
}

TEST(IntegerExtendedTest, ArithmeticAndConversionsMatchTheX87OnRandomOperands) {
    ExpectTheX87sArithmeticOnRandomOperands<IntegerExtended>();
}
#endif

}  // namespace
