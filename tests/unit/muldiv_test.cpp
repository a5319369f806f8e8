// MulDiv as the system gives it, which the form's dpi scaling is built on: rounded to the nearest,
// halves away from zero, -1 for a zero divisor or a result out of range.
#include <gtest/gtest.h>
#include <windows.h>

namespace {

struct MulDivCase {
    int a, b, c, expected;
};

TEST(MulDiv, RoundsHalvesAwayFromZeroAndGivesMinusOneWithoutAResult) {
    const MulDivCase cases[] = {
        {614, 16, 13, 756},       // 755.69: the client width at 120 dpi
        {13, 144, 96, 20},        // 19.5 rounds up
        {-13, 144, 96, -20},      // -19.5 rounds away from zero
        {13, -144, -96, 20},      // both signs negative
        {1, 1, 2, 1},             // 0.5
        {-1, 1, 2, -1},           // -0.5
        {7, 3, 0, -1},            // no divisor
        {0, 5, 0, -1},            // no divisor, even for zero
        {2147483647, 2, 1, -1},   // out of range
        {2147483647, 2, 2, 2147483647},  // the product may exceed int; the result does not
    };
    for (const MulDivCase& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

}  // namespace
