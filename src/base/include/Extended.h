// Extended: the x87's 80-bit extended precision as a platform type, for arithmetic that must give
// the same numbers on every platform as on the x87. Where long double is the x87's format (x86
// and x86-64 with GCC, Clang and MinGW) it is HardwareExtended, the hardware's long double behind
// a class; elsewhere (WebAssembly, arm64, where long double is IEEE binary128 in software) it is
// SoftwareExtended, an exact emulation of x87 arithmetic at full precision: a 64-bit significand,
// +, -, * and / each rounded once to nearest, ties to even, as the x87 rounds with its precision
// control at 64 bits. SoftwareExtended holds the value as a pair of doubles and computes in double
// arithmetic where that is proven to give the rounding; IntegerExtended, the same emulation on
// 64-bit integer words, is its exact path for the rest.
//
// Implemented: + - * / (also with a double, a float or an int on either side), comparisons,
// conversions from and to double, float, int and long double (rounded to nearest even), cos and
// sin.
// Not implemented in the emulations: infinities, NaNs and denormals (an operation whose result
// would be one gives nonsense, not the x87's), magnitudes outside 2^-900 .. 2^900 in
// SoftwareExtended, exceptions and flags, and the other rounding modes; the program's numbers lie
// between 1e-30 and 1e4.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The C library's long double cosine and sine, each a call of its own, for the emulations.
// NOTE: Debian 13's emscripten (clang 19) crashes in its constant folder on a binary128 cosine or
// sine whose argument inlining has made a constant (`static long double f(long double x) { return
// std::cos(x); }` called as f(1.0L), at -O1 and above), as a cos or sin of an Extended made from a
// constant double is once its callers are inlined; behind a call that is never inlined the
// argument stays a parameter, and the value is the C library's, at run time.
[[gnu::noinline]] inline long double LongDoubleCosine(long double x) { return std::cos(x); }
[[gnu::noinline]] inline long double LongDoubleSine(long double x) { return std::sin(x); }

// The x87's extended precision in software, on integer words: sign, exponent and a 64-bit
// significand. SoftwareExtended's exact path, for the operations its fast path leaves undecided.
class IntegerExtended {
public:
    constexpr IntegerExtended() = default;
    IntegerExtended(double value) { *this = FromDouble(value); }                         // exact
    IntegerExtended(float value) : IntegerExtended(static_cast<double>(value)) {}       // exact
    IntegerExtended(int value) : IntegerExtended(static_cast<double>(value)) {}         // exact
    IntegerExtended(long double value) { *this = FromLongDouble(value); }                // rounded

    // Rounded to nearest even, once.
    operator double() const { return ToBinary<double, 53>(); }  // NOTE: in the normal range
    explicit operator float() const { return ToBinary<float, 24>(); }
    explicit operator long double() const { return ToLongDouble(); }

    friend IntegerExtended operator+(IntegerExtended a, IntegerExtended b) { return Add(a, b, false); }
    friend IntegerExtended operator-(IntegerExtended a, IntegerExtended b) { return Add(a, b, true); }
    friend IntegerExtended operator*(IntegerExtended a, IntegerExtended b) { return Multiply(a, b); }
    friend IntegerExtended operator/(IntegerExtended a, IntegerExtended b) { return Divide(a, b); }
    IntegerExtended operator-() const {
        IntegerExtended negated = *this;
        negated.negative_ = !negated.negative_;
        return negated;
    }
    // NOTE: with another arithmetic type on either side the other operand is made extended first,
    // exactly, as the x87 loads it; these overloads keep the built-in double operators out.
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend IntegerExtended operator+(IntegerExtended a, T b) { return a + IntegerExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend IntegerExtended operator+(T a, IntegerExtended b) { return IntegerExtended(a) + b; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend IntegerExtended operator-(IntegerExtended a, T b) { return a - IntegerExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend IntegerExtended operator-(T a, IntegerExtended b) { return IntegerExtended(a) - b; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend IntegerExtended operator*(IntegerExtended a, T b) { return a * IntegerExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend IntegerExtended operator*(T a, IntegerExtended b) { return IntegerExtended(a) * b; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend IntegerExtended operator/(IntegerExtended a, T b) { return a / IntegerExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend IntegerExtended operator/(T a, IntegerExtended b) { return IntegerExtended(a) / b; }
    IntegerExtended& operator+=(IntegerExtended b) { return *this = *this + b; }
    IntegerExtended& operator-=(IntegerExtended b) { return *this = *this - b; }
    IntegerExtended& operator*=(IntegerExtended b) { return *this = *this * b; }
    IntegerExtended& operator/=(IntegerExtended b) { return *this = *this / b; }

    friend bool operator==(IntegerExtended a, IntegerExtended b) { return Compare(a, b) == 0; }
    friend bool operator!=(IntegerExtended a, IntegerExtended b) { return Compare(a, b) != 0; }
    friend bool operator<(IntegerExtended a, IntegerExtended b) { return Compare(a, b) < 0; }
    friend bool operator<=(IntegerExtended a, IntegerExtended b) { return Compare(a, b) <= 0; }
    friend bool operator>(IntegerExtended a, IntegerExtended b) { return Compare(a, b) > 0; }
    friend bool operator>=(IntegerExtended a, IntegerExtended b) { return Compare(a, b) >= 0; }

    // The cosine and sine: the platform's long double function, rounded to 64 bits (as SoftwareExtended's).
    friend IntegerExtended cos(IntegerExtended x) { return IntegerExtended(LongDoubleCosine(x.ToLongDouble())); }
    friend IntegerExtended sin(IntegerExtended x) { return IntegerExtended(LongDoubleSine(x.ToLongDouble())); }

    // The x87 register's fields: sign, biased exponent (16383 for [1, 2)), significand.
    bool Negative() const { return negative_; }
    int BiasedExponent() const { return significand_ == 0 ? 0 : exponent_ + 16383; }
    std::uint64_t Significand() const { return significand_; }

private:
    using Wide = unsigned __int128;

    // Whether kept, with rest the bits below it (the first of them the half) and sticky for any
    // nonzero bit below those, rounds up to nearest, ties to even.
    static bool RoundedUp(std::uint64_t kept, std::uint64_t rest, bool sticky) {
        const std::uint64_t half = std::uint64_t{1} << 63;
        return rest > half || (rest == half && (sticky || (kept & 1) != 0));
    }

    // kept + 1, which carried out of 64 bits to 2^64 when kept was all ones (exponent one up).
    static std::uint64_t IncrementedSignificand(std::uint64_t kept, int& exponent) {
        if (++kept != 0) return kept;
        ++exponent;
        return std::uint64_t{1} << 63;
    }

    // The value m * 2^scale, rounded to 64 bits, nearest even; sticky: nonzero bits lay below m.
    // NOTE: shifts by a variable count are done on m's 64-bit halves: WebAssembly has no 128-bit
    // shift, and the compiler calls a library routine for each.
    static IntegerExtended Rounded(bool negative, Wide m, int scale, bool sticky) {
        IntegerExtended result;
        if (m == 0) return result;
        const std::uint64_t high = static_cast<std::uint64_t>(m >> 64), low = static_cast<std::uint64_t>(m);
        const int length = 128 - CountLeadingZeros(m);
        if (length > 64) {
            const int shift = length - 64;  // 1 to 64
            std::uint64_t kept, rest, half;
            if (shift == 64) {
                kept = high;
                rest = low;
                half = std::uint64_t{1} << 63;
            } else {
                kept = (high << (64 - shift)) | (low >> shift);
                rest = low & ((std::uint64_t{1} << shift) - 1);
                half = std::uint64_t{1} << (shift - 1);
            }
            if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) {
                ++kept;
                if (kept == 0) {  // carried out: 2^64
                    kept = std::uint64_t{1} << 63;
                    ++scale;
                }
            }
            result.significand_ = kept;
            result.exponent_ = scale + shift + 63;
        } else {
            result.significand_ = low << (64 - length);
            result.exponent_ = scale - (64 - length) + 63;
        }
        result.negative_ = negative;
        return result;
    }

    // m shifted right by count (0 to 127), and whether a nonzero bit fell off.
    static Wide ShiftedRight(Wide m, int count, bool& lost) {
        const std::uint64_t high = static_cast<std::uint64_t>(m >> 64), low = static_cast<std::uint64_t>(m);
        std::uint64_t newHigh, newLow;
        if (count == 0) {
            lost = false;
            return m;
        }
        if (count < 64) {
            lost = (low << (64 - count)) != 0;
            newLow = (low >> count) | (high << (64 - count));
            newHigh = high >> count;
        } else if (count == 64) {
            lost = low != 0;
            newLow = high;
            newHigh = 0;
        } else {
            lost = low != 0 || (high << (128 - count)) != 0;
            newLow = high >> (count - 64);
            newHigh = 0;
        }
        return (Wide{newHigh} << 64) | newLow;
    }

    static int CountLeadingZeros(Wide m) {
        const std::uint64_t high = static_cast<std::uint64_t>(m >> 64);
        return high != 0 ? __builtin_clzll(high) : 64 + __builtin_clzll(static_cast<std::uint64_t>(m));
    }

    // a + b, or a - b when subtract.
    static IntegerExtended Add(IntegerExtended a, IntegerExtended b, bool subtract) {
        if (subtract) b.negative_ = !b.negative_;
        if (b.significand_ == 0) return a.significand_ == 0 ? SignedZeroSum(a, b) : a;
        if (a.significand_ == 0) return b;
        // a the larger in magnitude.
        if (a.exponent_ < b.exponent_ || (a.exponent_ == b.exponent_ && a.significand_ < b.significand_)) {
            const IntegerExtended t = a;
            a = b;
            b = t;
        }
        if (a.negative_ == b.negative_) return SameSignSum(a, b);
        // NOTE: both significands at bit 126 of 128 (a carry has room), b shifted to a's scale;
        // what falls off b leaves a sticky bit, which a subtraction takes as just under one unit.
        const Wide wideA = Wide{a.significand_} << 63;
        const int difference = a.exponent_ - b.exponent_;
        Wide wideB = 0;
        bool sticky = false;
        if (difference >= 127) {
            sticky = true;
        } else {
            wideB = ShiftedRight(Wide{b.significand_} << 63, difference, sticky);
        }
        const int scale = a.exponent_ - 126;
        const Wide difference128 = wideA - wideB - (sticky ? 1 : 0);
        if (difference128 == 0 && !sticky) return IntegerExtended();  // x - x is +0 when rounding to nearest
        return Rounded(a.negative_, difference128, scale, sticky);
    }

    // a + b of the same sign, a the larger in magnitude: b's significand shifted to a's scale in
    // two 64-bit words below a's, the sum rounded where a carry out of a's word puts it.
    static IntegerExtended SameSignSum(IntegerExtended a, IntegerExtended b) {
        const int difference = a.exponent_ - b.exponent_;
        std::uint64_t shiftedHigh = 0, shiftedLow = 0;
        bool sticky = false;
        if (difference == 0) {
            shiftedHigh = b.significand_;
        } else if (difference < 64) {
            shiftedHigh = b.significand_ >> difference;
            shiftedLow = b.significand_ << (64 - difference);
        } else if (difference == 64) {
            shiftedLow = b.significand_;
        } else if (difference < 128) {
            shiftedLow = b.significand_ >> (difference - 64);
            sticky = (b.significand_ << (128 - difference)) != 0;
        } else {
            sticky = true;
        }
        std::uint64_t kept = a.significand_ + shiftedHigh, rest = shiftedLow;
        IntegerExtended result;
        result.negative_ = a.negative_;
        result.exponent_ = a.exponent_;
        if (kept < a.significand_) {  // carried out: one bit to the right
            sticky = sticky || (rest & 1) != 0;
            rest = (kept << 63) | (rest >> 1);
            kept = (std::uint64_t{1} << 63) | (kept >> 1);
            ++result.exponent_;
        }
        result.significand_ = RoundedUp(kept, rest, sticky) ? IncrementedSignificand(kept, result.exponent_) : kept;
        return result;
    }

    // The sum of two zeros: -0 only when both are -0.
    static IntegerExtended SignedZeroSum(IntegerExtended a, IntegerExtended b) {
        IntegerExtended zero;
        zero.negative_ = a.negative_ && b.negative_;
        return zero;
    }

    // NOTE: the 128-bit product from four 32 x 32-bit ones, and the quotient from 64-bit divisions
    // (Hacker's Delight's divlu): where there is no 128-bit arithmetic (WebAssembly) these are
    // what the compiler would otherwise call library routines for, many times slower.
    static Wide Product(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32, bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
        const std::uint64_t low = aLow * bLow, middle1 = aHigh * bLow, middle2 = aLow * bHigh, high = aHigh * bHigh;
        const std::uint64_t middle = (low >> 32) + (middle1 & 0xFFFFFFFFu) + (middle2 & 0xFFFFFFFFu);
        const std::uint64_t productHigh = high + (middle1 >> 32) + (middle2 >> 32) + (middle >> 32);
        const std::uint64_t productLow = (middle << 32) | (low & 0xFFFFFFFFu);
        return (Wide{productHigh} << 64) | productLow;
    }

    // (high * 2^64 + low) / divisor, with high < divisor and the divisor's leading bit set; the
    // remainder in remainder.
    static std::uint64_t Quotient(std::uint64_t high, std::uint64_t low, std::uint64_t divisor, std::uint64_t& remainder) {
        const std::uint64_t base = std::uint64_t{1} << 32;
        const std::uint64_t divisorHigh = divisor >> 32, divisorLow = divisor & 0xFFFFFFFFu;
        const std::uint64_t lowHigh = low >> 32, lowLow = low & 0xFFFFFFFFu;
        std::uint64_t q1 = high / divisorHigh, rest = high - q1 * divisorHigh;
        while (q1 >= base || q1 * divisorLow > base * rest + lowHigh) {
            --q1;
            rest += divisorHigh;
            if (rest >= base) break;
        }
        const std::uint64_t middle = high * base + lowHigh - q1 * divisor;  // modulo 2^64, as it must be
        std::uint64_t q0 = middle / divisorHigh;
        rest = middle - q0 * divisorHigh;
        while (q0 >= base || q0 * divisorLow > base * rest + lowLow) {
            --q0;
            rest += divisorHigh;
            if (rest >= base) break;
        }
        remainder = middle * base + lowLow - q0 * divisor;
        return q1 * base + q0;
    }

    // (high * 2^64 + low) / divisor and its remainder, as Quotient gives them, from the divisor's
    // reciprocal: the quotient (2^128 - 1) / divisor less 2^64.
    static std::uint64_t QuotientByReciprocal(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                                              std::uint64_t reciprocal, std::uint64_t& remainder) {
        const Wide estimate = Product(reciprocal, high) + ((Wide{high} << 64) | low);
        std::uint64_t quotient = static_cast<std::uint64_t>(estimate >> 64) + 1;
        std::uint64_t rest = low - quotient * divisor;
        if (rest > static_cast<std::uint64_t>(estimate)) {
            --quotient;
            rest += divisor;
        }
        if (rest >= divisor) {
            ++quotient;
            rest -= divisor;
        }
        remainder = rest;
        return quotient;
    }

    static IntegerExtended Multiply(IntegerExtended a, IntegerExtended b) {
        const bool negative = a.negative_ != b.negative_;
        if (a.significand_ == 0 || b.significand_ == 0) {
            IntegerExtended zero;
            zero.negative_ = negative;
            return zero;
        }
        // NOTE: the product of two significands with their leading bits set has its own at bit 127
        // or 126, so it is rounded at a known place rather than by Rounded's general count.
        const Wide product = Product(a.significand_, b.significand_);
        std::uint64_t high = static_cast<std::uint64_t>(product >> 64), low = static_cast<std::uint64_t>(product);
        int exponent = a.exponent_ + b.exponent_;
        if ((high >> 63) != 0) {
            ++exponent;
        } else {
            high = (high << 1) | (low >> 63);
            low <<= 1;
        }
        IntegerExtended result;
        result.negative_ = negative;
        result.exponent_ = exponent;
        result.significand_ = RoundedUp(high, low, false) ? IncrementedSignificand(high, result.exponent_) : high;
        return result;
    }

    // NOTE: the significands' quotient lies in (1/2, 2): its 65 or 64 leading bits, with the
    // remainder against the divisor (or half of it) as the bits below, round it exactly. The
    // quotient comes from the divisor's reciprocal (Möller and Granlund's division by an invariant
    // integer: a product where Quotient takes two 64-bit divisions), made once for each new
    // divisor: the tree divides by one number, its scale, four times a branch, and those divisions
    // were half of its time under node.
    static IntegerExtended Divide(IntegerExtended a, IntegerExtended b) {
        const bool negative = a.negative_ != b.negative_;
        if (a.significand_ == 0) {
            IntegerExtended zero;
            zero.negative_ = negative;
            return zero;
        }
        const std::uint64_t divisor = b.significand_;
        static thread_local std::uint64_t lastDivisor = 0, lastReciprocal = 0;
        if (divisor != lastDivisor) {
            std::uint64_t unused;
            lastReciprocal = Quotient(~divisor, ~std::uint64_t{0}, divisor, unused);
            lastDivisor = divisor;
        }
        // The quotient's bit 64: the significands' quotient is at least 1.
        std::uint64_t high = a.significand_;
        const bool top = high >= divisor;
        if (top) high -= divisor;
        std::uint64_t remainder = 0;
        const std::uint64_t middle = QuotientByReciprocal(high, 0, divisor, lastReciprocal, remainder);
        IntegerExtended result;
        result.negative_ = negative;
        std::uint64_t kept;
        bool up;
        if (top) {  // 65 bits: the top one and middle; middle's last bit is the half
            kept = (std::uint64_t{1} << 63) | (middle >> 1);
            up = (middle & 1) != 0 && (remainder != 0 || (kept & 1) != 0);
            result.exponent_ = a.exponent_ - b.exponent_;
        } else {  // middle, its leading bit set; the remainder against half the divisor is the rest
            kept = middle;
            const bool aboveHalf = (remainder >> 63) != 0 || (remainder << 1) > divisor;
            up = aboveHalf || ((remainder << 1) == divisor && (kept & 1) != 0);
            result.exponent_ = a.exponent_ - b.exponent_ - 1;
        }
        result.significand_ = up ? IncrementedSignificand(kept, result.exponent_) : kept;
        return result;
    }

    static int Compare(IntegerExtended a, IntegerExtended b) {
        const bool zeroA = a.significand_ == 0, zeroB = b.significand_ == 0;
        if (zeroA && zeroB) return 0;
        if (a.negative_ != b.negative_ || zeroA || zeroB) {
            const int signA = zeroA ? 0 : (a.negative_ ? -1 : 1), signB = zeroB ? 0 : (b.negative_ ? -1 : 1);
            return signA < signB ? -1 : (signA > signB ? 1 : 0);
        }
        int magnitude = 0;
        if (a.exponent_ != b.exponent_) magnitude = a.exponent_ < b.exponent_ ? -1 : 1;
        else if (a.significand_ != b.significand_) magnitude = a.significand_ < b.significand_ ? -1 : 1;
        return a.negative_ ? -magnitude : magnitude;
    }

    static IntegerExtended FromDouble(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const bool negative = (bits >> 63) != 0;
        const int field = static_cast<int>((bits >> 52) & 0x7FF);
        const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
        if (field == 0) return Rounded(negative, fraction, -1074, false);  // zero or subnormal: exact
        IntegerExtended result;
        result.negative_ = negative;
        result.exponent_ = field - 1023;
        result.significand_ = (fraction | (std::uint64_t{1} << 52)) << 11;
        return result;
    }

    // Rounds to a binary format of that many significand bits, nearest even, once.
    // NOTE: the result lies in the format's normal range; its bits are put together directly.
    template <class Binary, int Bits>
    Binary ToBinary() const {
        using Field = std::conditional_t<sizeof(Binary) == 8, std::uint64_t, std::uint32_t>;
        constexpr int ExponentBias = sizeof(Binary) == 8 ? 1023 : 127;
        Field bits = Field{negative_} << (sizeof(Binary) * 8 - 1);
        if (significand_ != 0) {
            const int shift = 64 - Bits;
            std::uint64_t kept = significand_ >> shift;
            const std::uint64_t rest = significand_ & ((std::uint64_t{1} << shift) - 1);
            const std::uint64_t half = std::uint64_t{1} << (shift - 1);
            int exponent = exponent_;
            if (rest > half || (rest == half && (kept & 1) != 0)) {
                ++kept;
                if (kept >> Bits != 0) {  // carried out: 2^Bits
                    kept >>= 1;
                    ++exponent;
                }
            }
            bits |= (Field(exponent + ExponentBias) << (Bits - 1)) | (Field(kept) & ((Field{1} << (Bits - 1)) - 1));
        }
        Binary result;
        std::memcpy(&result, &bits, sizeof result);
        return result;
    }

    // NOTE: long double is either the x87's format, taken as it is, or binary128 (113 bits),
    // rounded to 64.
    static IntegerExtended FromLongDouble(long double value) {
        static_assert(LDBL_MANT_DIG == 64 || LDBL_MANT_DIG == 113, "long double is the x87's or binary128");
        if constexpr (LDBL_MANT_DIG == 113) {
            std::uint64_t half[2];
            std::memcpy(half, &value, sizeof half);  // little-endian: low 64 bits first
            const bool negative = (half[1] >> 63) != 0;
            const int field = static_cast<int>((half[1] >> 48) & 0x7FFF);
            const Wide fraction = (Wide{half[1] & ((std::uint64_t{1} << 48) - 1)} << 64) | half[0];
            if (field == 0 && fraction == 0) return Rounded(negative, 0, 0, false);
            return Rounded(negative, fraction | (Wide{1} << 112), field - 16383 - 112, false);
        } else if constexpr (LDBL_MANT_DIG == 64) {
            const int exponent = std::ilogb(value);
            if (value == 0) return Rounded(std::signbit(value), 0, 0, false);
            const long double scaled = std::ldexp(std::fabs(value), 63 - exponent);
            return Rounded(std::signbit(value), static_cast<std::uint64_t>(scaled), exponent - 63, false);
        }
    }

    long double ToLongDouble() const {
        static_assert(LDBL_MANT_DIG >= 64, "long double holds the 64-bit significand exactly");
        const long double magnitude =
            significand_ == 0 ? 0.0L : std::ldexp(static_cast<long double>(significand_), exponent_ - 63);
        return negative_ ? -magnitude : magnitude;
    }

    bool negative_ = false;
    int exponent_ = 0;               // the value is significand_ * 2^(exponent_ - 63)
    std::uint64_t significand_ = 0;  // leading bit set, or 0 for zero
};

// NOTE: the emulations' fast paths are forced inline: out of line, their operands and results
// pass through memory, and a loop of the tree's operations under node took 1.1 times as long.
#define EXTENDED_INLINE [[gnu::always_inline]]

// The x87's extended precision in software, as a pair of doubles (SoftwareExtended's value once
// it is rounded to 64 bits): the value is high + low exactly,
// high the double nearest it (ties to even) and low the rest (at most 11 bits). A conversion to
// double is then high itself, one to float nearly so. Each operation forms the exact result to
// within a proven error bound in double arithmetic (Dekker's product, Knuth's sum: WebAssembly has
// no fused multiply-add) and rounds it to 64 bits where that bound cannot change the rounding;
// where it might (within about 2^-38 of a last place from a tie, a power of two, a zero, a
// cancellation of most bits), IntegerExtended computes it exactly.
class PairExtended {
public:
    constexpr PairExtended() = default;
    constexpr PairExtended(double value) : high_(value) {}                            // exact
    constexpr PairExtended(float value) : high_(value) {}                             // exact
    constexpr PairExtended(int value) : high_(value) {}                               // exact
    PairExtended(long double value) : PairExtended(IntegerExtended(value)) {}     // rounded
    // NOTE: exact only for a value this type holds: between 2^-900 and 2^900 in magnitude, or zero.
    explicit PairExtended(IntegerExtended value) {
        high_ = static_cast<double>(value);
        low_ = static_cast<double>(value - IntegerExtended(high_));
    }

    // Rounded to nearest even, once.
    constexpr operator double() const { return high_; }
    // NOTE: high rounds to the float that the value does unless it lies exactly halfway between
    // two floats (its 29 bits below a float's 24 are 1 and then zeros) and low breaks that tie:
    // then the double next to high on low's side rounds as the value does (in the normal range).
    EXTENDED_INLINE explicit operator float() const {
        std::uint64_t bits = Bits(high_);
        if ((bits & HalfwayMask) == HalfwayBits && low_ != 0) {
            bits = (low_ > 0) == (high_ > 0) ? bits + 1 : bits - 1;
            return static_cast<float>(FromBits(bits));
        }
        return static_cast<float>(high_);
    }
    explicit operator long double() const { return ToLongDouble(); }
    // The same value on integer words, exactly.
    // NOTE: a named conversion, not a conversion operator: with the implicit one to double beside
    // it, IntegerExtended(pair) may take the double instead (GCC 14 does), and the low part is lost.
    IntegerExtended Integer() const { return IntegerExtended(high_) + IntegerExtended(low_); }

    EXTENDED_INLINE friend PairExtended operator+(PairExtended a, PairExtended b) { return Sum(a, b); }
    EXTENDED_INLINE friend PairExtended operator-(PairExtended a, PairExtended b) { return Sum(a, -b); }
    EXTENDED_INLINE friend PairExtended operator*(PairExtended a, PairExtended b) { return Product(a, b); }
    EXTENDED_INLINE friend PairExtended operator/(PairExtended a, PairExtended b) { return Quotient(a, b); }
    EXTENDED_INLINE PairExtended operator-() const {
        PairExtended negated;
        negated.high_ = -high_;
        negated.low_ = -low_;
        return negated;
    }
    // NOTE: with another arithmetic type on either side the other operand is made extended first,
    // exactly, as the x87 loads it; these overloads keep the built-in double operators out.
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend PairExtended operator+(PairExtended a, T b) { return a + PairExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend PairExtended operator+(T a, PairExtended b) { return PairExtended(a) + b; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend PairExtended operator-(PairExtended a, T b) { return a - PairExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend PairExtended operator-(T a, PairExtended b) { return PairExtended(a) - b; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend PairExtended operator*(PairExtended a, T b) { return a * PairExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend PairExtended operator*(T a, PairExtended b) { return PairExtended(a) * b; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend PairExtended operator/(PairExtended a, T b) { return a / PairExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend PairExtended operator/(T a, PairExtended b) { return PairExtended(a) / b; }
    PairExtended& operator+=(PairExtended b) { return *this = *this + b; }
    PairExtended& operator-=(PairExtended b) { return *this = *this - b; }
    PairExtended& operator*=(PairExtended b) { return *this = *this * b; }
    PairExtended& operator/=(PairExtended b) { return *this = *this / b; }

    // NOTE: rounding to the nearest double keeps order, so high decides unless the highs are equal.
    friend bool operator==(PairExtended a, PairExtended b) { return a.high_ == b.high_ && a.low_ == b.low_; }
    friend bool operator!=(PairExtended a, PairExtended b) { return !(a == b); }
    friend bool operator<(PairExtended a, PairExtended b) {
        return a.high_ < b.high_ || (a.high_ == b.high_ && a.low_ < b.low_);
    }
    friend bool operator<=(PairExtended a, PairExtended b) { return !(b < a); }
    friend bool operator>(PairExtended a, PairExtended b) { return b < a; }
    friend bool operator>=(PairExtended a, PairExtended b) { return !(a < b); }

    // The cosine and sine: the platform's long double function, rounded to 64 bits.
    // NOTE: where long double is the x87's this is the x87 build's own cosl and sinl, bit for bit.
    // Where it is binary128, its result rounded once to 64 bits differs by one ulp (2^-64 of the
    // value) from glibc's 80-bit cosl or sinl, which are not correctly rounded, in some directions:
    // 3 of the form's tree's 213, 29 of 374 with pi/2.7 and pi/7.9, 15 of 194 from angle 0.3. A
    // double or float kept from it changes only where the extended value lies within that ulp of
    // the narrower format's rounding boundary; in the seven trees tests/unit/extended_test.cpp
    // checks, none does. Porting glibc's ldbl-96 algorithm onto this type would make it exact.
    friend PairExtended cos(PairExtended x) { return PairExtended(LongDoubleCosine(x.ToLongDouble())); }
    friend PairExtended sin(PairExtended x) { return PairExtended(LongDoubleSine(x.ToLongDouble())); }

    // The two doubles: the value's nearest and the rest; and the value of two such doubles.
    constexpr double High() const { return high_; }
    constexpr double Low() const { return low_; }
    static constexpr PairExtended FromParts(double high, double low) {
        PairExtended value;
        value.high_ = high;
        value.low_ = low;
        return value;
    }

    // The x87 register's fields: sign, biased exponent (16383 for [1, 2)), significand.
    bool Negative() const { return Integer().Negative(); }
    int BiasedExponent() const { return Integer().BiasedExponent(); }
    std::uint64_t Significand() const { return Integer().Significand(); }

    // The double arithmetic both emulations use.
    static std::uint64_t Bits(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    static double FromBits(std::uint64_t bits) {
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // The rounding error of sum = a + b: a + b - sum exactly (Knuth's TwoSum).
    EXTENDED_INLINE static double SumError(double a, double b, double sum) {
        const double bPart = sum - a, aPart = sum - bPart;
        return (a - aPart) + (b - bPart);
    }

    // The rounding error of product = a * b: a * b - product exactly (Dekker's, on halves split
    // at 2^27 + 1), for |a| and |b| below 2^995 and a product's error in the normal range.
    EXTENDED_INLINE static double ProductError(double a, double b, double product) {
        const double aScaled = 134217729.0 * a, bScaled = 134217729.0 * b;
        const double aHigh = aScaled - (aScaled - a), bHigh = bScaled - (bScaled - b);
        const double aLow = a - aHigh, bLow = b - bHigh;
        return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
    }

    static constexpr std::uint64_t FractionMask = (std::uint64_t{1} << 52) - 1;
    static constexpr std::uint64_t HalfwayMask = (std::uint64_t{1} << 29) - 1;
    static constexpr std::uint64_t HalfwayBits = std::uint64_t{1} << 28;

private:

    // The value lead + tail rounded to 64 bits, nearest even, into result, given that the exact
    // value lies within bound of lead + tail, strictly unless bound is 0 (lead + tail is then
    // exact); false where that is not certain to give the rounding, or where the value is zero, a
    // power of two or outside 2^-900 .. 2^900.
    // NOTE: h + t is lead + tail exactly, h the double nearest it, |t| at most half h's last
    // place, so the value's 64-bit last place (unit) is h's binade's, 2^-11 of h's last place,
    // as long as h is no power of two (below one the binade changes). h is a multiple of 2^11
    // units, so the 64-bit result is h plus t rounded to whole units, ties to even in the count
    // of units; adding and taking away 1.5 * 2^52 units does exactly that (t + shifter lies in
    // the binade whose last place is one unit, and the shifter is an even count of units). The
    // exact value is that result too when t lies bound or more from halfway between units.
    EXTENDED_INLINE static bool Rounded(double lead, double tail, double bound, PairExtended& result) {
        const double h = lead + tail;
        const double t = SumError(lead, tail, h);
        const std::uint64_t bits = Bits(h);
        const std::uint64_t field = (bits >> 52) & 0x7FF;
        if ((bits & FractionMask) == 0 || field < 1023 - 900 || field > 1023 + 900) return false;
        const double unit = FromBits((field - 63) << 52);
        const double shifter = FromBits(((field - 11) << 52) | (std::uint64_t{1} << 51));
        const double units = (t + shifter) - shifter;
        const double dropped = t - units;  // exact: t and units are within half a unit
        if (0.5 * unit - std::fabs(dropped) < bound) return false;
        result.high_ = h + units;
        result.low_ = units - (result.high_ - h);  // exact: |units| is at most half h's last place
        return true;
    }

    // NOTE: the error bounds below are proven with u = 2^-53, the rounding error's bound relative
    // to a rounded result, and |low| <= u |high| for each operand; each bound taken is twice or
    // more what the proof gives. No operation is out of line unless it takes the exact path.

    // a + b: high + high exactly as s + e (TwoSum), then e + (low + low), each of the two sums'
    // rounding errors taken exactly (TwoSum): the exact sum is s + tail + those errors, the bound
    // twice their magnitudes (zero when both sums are exact, as when the operands' bits all fit:
    // a tie of operands of different binades is then rounded to even on the fast path).
    EXTENDED_INLINE static PairExtended Sum(PairExtended a, PairExtended b) {
        const double s = a.high_ + b.high_;
        const double sError = SumError(a.high_, b.high_, s);
        const double lows = a.low_ + b.low_;
        const double tail = sError + lows;
        const double bound = 2 * (std::fabs(SumError(a.low_, b.low_, lows)) + std::fabs(SumError(sError, lows, tail)));
        PairExtended result;
        if (Rounded(s, tail, bound, result)) return result;
        return ExactSum(a.high_, a.low_, b.high_, b.low_);
    }

    // a * b: ah bh exactly as p + e (Dekker), ah bl and al bh rounded and summed (errors u^2,
    // u^2 and 2 u^2 of |ah bh|), al bl left out (at most u^2 |ah bh|), e + that rounded (3 u^2):
    // under 8 u^2 = 2^-103 of |ah bh|, which is |p| to within u; bound 2^-101 |p|.
    EXTENDED_INLINE static PairExtended Product(PairExtended a, PairExtended b) {
        const double p = a.high_ * b.high_;
        const double cross = a.high_ * b.low_ + a.low_ * b.high_;
        const double tail = ProductError(a.high_, b.high_, p) + cross;
        PairExtended result;
        if (Rounded(p, tail, std::fabs(p) * 0x1p-101, result)) return result;
        return ExactProduct(a.high_, a.low_, b.high_, b.low_);
    }

    // a / b: q = ah / bh, the remainder r = a - q b to within 7 u^2 |ah| (ah - q bh exactly as
    // (ah - p) - e, p + e = q bh, with ah - p exact as p lies within 2u of ah; then e, al and
    // q bl, three roundings of sums under 3u |ah| and one of a product), the correction r / bh
    // (under 3u |q|) taken as r times the reciprocal of bh, two roundings (6 u^2 |q|; a divisor
    // known to the compiler has its reciprocal worked out once), and off r / b by u of itself
    // (3 u^2 |q|): under 16 u^2 of |a / b|, which is |q| to within 2u; bound 2^-100 |q|.
    EXTENDED_INLINE static PairExtended Quotient(PairExtended a, PairExtended b) {
        const double q = a.high_ / b.high_;
        const double p = q * b.high_;
        const double r = (((a.high_ - p) - ProductError(q, b.high_, p)) + a.low_) - q * b.low_;
        PairExtended result;
        if (Rounded(q, r * (1 / b.high_), std::fabs(q) * 0x1p-100, result)) return result;
        return ExactQuotient(a.high_, a.low_, b.high_, b.low_);
    }

    // The exact path, given the operands' doubles one by one: as PairExtended values their
    // addresses would keep the operands in memory wherever an operation is inlined.
    [[gnu::noinline]] static PairExtended ExactSum(double aHigh, double aLow, double bHigh, double bLow) {
        return PairExtended(FromParts(aHigh, aLow).Integer() + FromParts(bHigh, bLow).Integer());
    }
    [[gnu::noinline]] static PairExtended ExactProduct(double aHigh, double aLow, double bHigh, double bLow) {
        return PairExtended(FromParts(aHigh, aLow).Integer() * FromParts(bHigh, bLow).Integer());
    }
    [[gnu::noinline]] static PairExtended ExactQuotient(double aHigh, double aLow, double bHigh, double bLow) {
        return PairExtended(FromParts(aHigh, aLow).Integer() / FromParts(bHigh, bLow).Integer());
    }

    // NOTE: exact where long double holds 64 bits or more (the x87's format, binary128).
    long double ToLongDouble() const { return static_cast<long double>(high_) + static_cast<long double>(low_); }

    double high_ = 0.0;
    double low_ = 0.0;
};

// The x87's extended precision in software, as the program computes with it: a PairExtended, or
// one of the short expressions the tree's arithmetic is made of (a product; a sum of a value and
// a product; a quotient of a value or of such a sum), kept with its operands until it is used.
// Each operation rounds to 64 bits as the x87 does; what the expression saves is the work of
// rounding where the result is only converted: to double (a product, a sum of a product) or to
// float (a quotient), where the nearest double or float follows from double arithmetic but for
// results within a proven margin of a halfway point, which are worked out exactly.
// NOTE: the tree's branch computes len * Shrink and x + cos * len as doubles and each coordinate
// over the scale as a float: this keeps a paint under node from rounding four quotients and
// three products and two sums to 64 bits at every branch.
class SoftwareExtended {
public:
    constexpr SoftwareExtended() = default;
    constexpr SoftwareExtended(double value) : a_(value) {}                                // exact
    constexpr SoftwareExtended(float value) : a_(value) {}                                 // exact
    constexpr SoftwareExtended(int value) : a_(value) {}                                   // exact
    SoftwareExtended(long double value) : a_(value) {}                                     // rounded
    constexpr SoftwareExtended(PairExtended value) : a_(value) {}                          // exact
    explicit SoftwareExtended(IntegerExtended value) : a_(value) {}  // exact, as PairExtended's

    // Rounded to nearest even, once.
    // NOTE: where the double is not certain from the approximation, the product's is that of the
    // product rounded to 64 bits: of the form's tree's 15 lengths, 2 are exactly halfway between
    // two doubles once rounded to 64 bits (the x87 build rounds them to even, as PairExtended does).
    EXTENDED_INLINE operator double() const {
        double nearest;
        if (shape_ == Shape::Value) return a_.High();
        if (shape_ == Shape::Product) {
            if (NearestDouble(ProductApproximation(p1_, p2_), nearest)) return nearest;
            return (p1_ * p2_).High();
        }
        if (shape_ == Shape::SumOfProduct && NearestDouble(SumOfProductApproximation(a_, p1_, p2_), nearest))
            return nearest;
        return Value().High();
    }
    EXTENDED_INLINE explicit operator float() const {
        float nearest;
        if (shape_ == Shape::Value) return static_cast<float>(a_);
        if (shape_ == Shape::Quotient && NearestFloat(a_.High() / divisor_, 4, nearest)) return nearest;
        if (shape_ == Shape::QuotientOfSum && NearestFloatOfQuotientOfSum(nearest)) return nearest;
        return static_cast<float>(Value());
    }
    explicit operator long double() const { return static_cast<long double>(Value()); }
    // The value rounded to 64 bits.
    // NOTE: the fields go to the exact path one by one, not as *this, which would keep the value
    // in memory wherever it is made (under node, a third of the time of a coordinate's float).
    EXTENDED_INLINE PairExtended Value() const {
        if (shape_ == Shape::Value) return a_;
        return Evaluated(shape_, a_.High(), a_.Low(), p1_.High(), p1_.Low(), p2_.High(), p2_.Low(), divisor_);
    }

    EXTENDED_INLINE friend SoftwareExtended operator+(const SoftwareExtended& a, const SoftwareExtended& b) {
        if (b.shape_ == Shape::Product) return {Shape::SumOfProduct, a.Value(), b.p1_, b.p2_, 0.0};
        if (a.shape_ == Shape::Product) return {Shape::SumOfProduct, b.Value(), a.p1_, a.p2_, 0.0};
        return a.Value() + b.Value();
    }
    EXTENDED_INLINE friend SoftwareExtended operator-(const SoftwareExtended& a, const SoftwareExtended& b) { return a + -b; }
    EXTENDED_INLINE friend SoftwareExtended operator*(const SoftwareExtended& a, const SoftwareExtended& b) {
        return {Shape::Product, {}, a.Value(), b.Value(), 0.0};
    }
    // NOTE: only a quotient by a double is kept as an expression.
    EXTENDED_INLINE friend SoftwareExtended operator/(const SoftwareExtended& a, const SoftwareExtended& b) {
        const PairExtended divisor = b.Value();
        if (divisor.Low() != 0) return a.Value() / divisor;
        if (a.shape_ == Shape::SumOfProduct) return {Shape::QuotientOfSum, a.a_, a.p1_, a.p2_, divisor.High()};
        return {Shape::Quotient, a.Value(), {}, {}, divisor.High()};
    }
    // NOTE: the x87 rounds symmetrically, so negating an expression negates its operands.
    EXTENDED_INLINE SoftwareExtended operator-() const { return {shape_, -a_, -p1_, p2_, divisor_}; }
    // NOTE: with another arithmetic type on either side the other operand is made extended first,
    // exactly, as the x87 loads it; these overloads keep the built-in double operators out.
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend SoftwareExtended operator+(const SoftwareExtended& a, T b) { return a + SoftwareExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend SoftwareExtended operator+(T a, const SoftwareExtended& b) { return SoftwareExtended(a) + b; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend SoftwareExtended operator-(const SoftwareExtended& a, T b) { return a - SoftwareExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend SoftwareExtended operator-(T a, const SoftwareExtended& b) { return SoftwareExtended(a) - b; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend SoftwareExtended operator*(const SoftwareExtended& a, T b) { return a * SoftwareExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend SoftwareExtended operator*(T a, const SoftwareExtended& b) { return SoftwareExtended(a) * b; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend SoftwareExtended operator/(const SoftwareExtended& a, T b) { return a / SoftwareExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    EXTENDED_INLINE friend SoftwareExtended operator/(T a, const SoftwareExtended& b) { return SoftwareExtended(a) / b; }
    SoftwareExtended& operator+=(SoftwareExtended b) { return *this = *this + b; }
    SoftwareExtended& operator-=(SoftwareExtended b) { return *this = *this - b; }
    SoftwareExtended& operator*=(SoftwareExtended b) { return *this = *this * b; }
    SoftwareExtended& operator/=(SoftwareExtended b) { return *this = *this / b; }

    friend bool operator==(SoftwareExtended a, SoftwareExtended b) { return a.Value() == b.Value(); }
    friend bool operator!=(SoftwareExtended a, SoftwareExtended b) { return a.Value() != b.Value(); }
    friend bool operator<(SoftwareExtended a, SoftwareExtended b) { return a.Value() < b.Value(); }
    friend bool operator<=(SoftwareExtended a, SoftwareExtended b) { return a.Value() <= b.Value(); }
    friend bool operator>(SoftwareExtended a, SoftwareExtended b) { return a.Value() > b.Value(); }
    friend bool operator>=(SoftwareExtended a, SoftwareExtended b) { return a.Value() >= b.Value(); }

    // The cosine and sine, as PairExtended's.
    friend SoftwareExtended cos(SoftwareExtended x) { return cos(x.Value()); }
    friend SoftwareExtended sin(SoftwareExtended x) { return sin(x.Value()); }

    // The x87 register's fields: sign, biased exponent (16383 for [1, 2)), significand.
    bool Negative() const { return Value().Negative(); }
    int BiasedExponent() const { return Value().BiasedExponent(); }
    std::uint64_t Significand() const { return Value().Significand(); }

private:
    // What the value is: a_ itself, p1_ * p2_, a_ + p1_ * p2_, a_ / divisor_, or (a_ + p1_ * p2_) / divisor_.
    enum class Shape : unsigned char { Value, Product, SumOfProduct, Quotient, QuotientOfSum };

    // A result's approximation: h + t, |t| at most half h's last place, within bound of what the
    // last operation rounds to 64 bits (its exact result from operands rounded to 64 bits).
    struct Approximation {
        double h, t, bound;
    };

    constexpr SoftwareExtended(Shape shape, PairExtended a, PairExtended p1, PairExtended p2, double divisor)
        : shape_(shape), a_(a), p1_(p1), p2_(p2), divisor_(divisor) {}

    // NOTE: the bounds below are proven with u = 2^-53 as in PairExtended, and each is twice or
    // more what the proof gives.

    // p1 p2 as PairExtended's product forms it, within 2^-103 |p|: bound 2^-100 |p|.
    EXTENDED_INLINE static Approximation ProductApproximation(PairExtended p1, PairExtended p2) {
        const double p = p1.High() * p2.High();
        const double tail = PairExtended::ProductError(p1.High(), p2.High(), p) + (p1.High() * p2.Low() + p1.Low() * p2.High());
        const double h = p + tail;
        return {h, PairExtended::SumError(p, tail, h), std::fabs(p) * 0x1p-100};
    }

    // a + p1 p2: the product p + e as above (within 2^-103 |p|), ah + p exactly as s + e' (TwoSum),
    // then e' + (al + e) rounded twice (under u^2 (2 |ah| + 3 |p|)), and the product's rounding
    // to 64 bits (at most 2^-64 |p| (1 + 2u)): bound 2^-64 (1 + 2^-16) |p| + 2^-100 (|ah| + |p|).
    EXTENDED_INLINE static Approximation SumOfProductApproximation(PairExtended a, PairExtended p1, PairExtended p2) {
        const double p = p1.High() * p2.High();
        const double productTail = PairExtended::ProductError(p1.High(), p2.High(), p) + (p1.High() * p2.Low() + p1.Low() * p2.High());
        const double s = a.High() + p;
        const double tail = PairExtended::SumError(a.High(), p, s) + (a.Low() + productTail);
        const double h = s + tail;
        return {h, PairExtended::SumError(s, tail, h),
                std::fabs(p) * 0x1.0001p-64 + (std::fabs(a.High()) + std::fabs(p)) * 0x1p-100};
    }

    // The double nearest every value within bound of x.h + x.t once rounded to 64 bits, into
    // nearest; false where they might round to different doubles, or x.h is zero, a power of two
    // or outside 2^-900 .. 2^900.
    // NOTE: such a value lies within |x.t| + bound of x.h, and its rounding to 64 bits within
    // half a 64-bit place more (2^-11 of half x.h's place: x.h being no power of two, the value
    // lies in x.h's binade): less than half x.h's place when the test passes, so that x.h is the
    // nearest double, the doubles on either side being a place away.
    EXTENDED_INLINE static bool NearestDouble(Approximation x, double& nearest) {
        const std::uint64_t bits = PairExtended::Bits(x.h);
        const std::uint64_t field = (bits >> 52) & 0x7FF;
        if ((bits & PairExtended::FractionMask) == 0 || field < 1023 - 900 || field > 1023 + 900) return false;
        const double halfPlace = PairExtended::FromBits((field - 53) << 52);
        if (halfPlace - std::fabs(x.t) <= halfPlace * 0x1p-11 + x.bound) return false;
        nearest = x.h;
        return true;
    }

    // The float nearest every value within margin of q's last places of q, into nearest; false
    // where they might round to different floats or q is outside 2^-120 .. 2^120.
    // NOTE: q's 29 bits below a float's 24 count its last places from the float below; halfway
    // to the next is 2^28 of them, and values more than margin places from it round as q does.
    // The quotient of a value held (above) lies within u |q| (its low part), half a place and the
    // 64-bit rounding's 2^-11 of a place of q = high / divisor: under 2 places; margin 4.
    EXTENDED_INLINE static bool NearestFloat(double q, std::int64_t margin, float& nearest) {
        const std::uint64_t bits = PairExtended::Bits(q);
        const std::uint64_t field = (bits >> 52) & 0x7FF;
        const std::int64_t fromHalfway = static_cast<std::int64_t>(bits & PairExtended::HalfwayMask) - (std::int64_t{1} << 28);
        if (field < 1023 - 120 || field > 1023 + 120 || (fromHalfway <= margin && -fromHalfway <= margin)) return false;
        nearest = static_cast<float>(q);
        return true;
    }

    // The float nearest (a + p1 p2) / divisor, each operation rounded to 64 bits, into nearest,
    // from the doubles alone: s = ah + p1h p2h in double arithmetic, q = s / divisor; false where
    // NearestFloat is, or where the sum cancels (|p| > 2 |s| or |ah| > 3 |s|).
    // NOTE: s is off the rounded sum by the product's low parts and rounding (3u |p|), a's low
    // part (u |ah|), the sum's rounding (u |s|) and the two 64-bit roundings (2^-63 of |p| + |s|):
    // under 10.1 u |s| when it does not cancel, so under 10.1 of s's last places, which divided
    // by the divisor are under 21 of q's; with q's own rounding, 22; margin 32.
    EXTENDED_INLINE bool NearestFloatOfQuotientOfSum(float& nearest) const {
        const double p = p1_.High() * p2_.High();
        const double sum = a_.High() + p;
        if (std::fabs(p) > 2 * std::fabs(sum) || std::fabs(a_.High()) > 3 * std::fabs(sum)) return false;
        return NearestFloat(sum / divisor_, 32, nearest);
    }

    // The value of an expression, each operation rounded to 64 bits.
    [[gnu::noinline]] static PairExtended Evaluated(Shape shape, double aHigh, double aLow, double p1High, double p1Low,
                                                    double p2High, double p2Low, double divisor) {
        const PairExtended a = PairExtended::FromParts(aHigh, aLow), p1 = PairExtended::FromParts(p1High, p1Low),
                           p2 = PairExtended::FromParts(p2High, p2Low);
        switch (shape) {
            case Shape::Product: return p1 * p2;
            case Shape::SumOfProduct: return a + p1 * p2;
            case Shape::Quotient: return a / PairExtended(divisor);
            case Shape::QuotientOfSum: return (a + p1 * p2) / PairExtended(divisor);
            default: return a;
        }
    }

    // NOTE: 64 bytes, which the compiler copies without a call to memcpy (a third of a paint's
    // time under node when the divisor was a PairExtended too).
    Shape shape_ = Shape::Value;
    PairExtended a_, p1_, p2_;
    double divisor_ = 0.0;
};

#undef EXTENDED_INLINE

// The x87's extended precision as the hardware computes it: long double where it is the x87's
// format, with the C library's cosl and sinl, behind the same interface as SoftwareExtended.
class HardwareExtended {
public:
    constexpr HardwareExtended() = default;
    constexpr HardwareExtended(long double value) : value_(value) {}
    constexpr HardwareExtended(double value) : value_(value) {}
    constexpr HardwareExtended(float value) : value_(value) {}
    constexpr HardwareExtended(int value) : value_(value) {}

    constexpr operator double() const { return static_cast<double>(value_); }
    explicit constexpr operator float() const { return static_cast<float>(value_); }
    explicit constexpr operator long double() const { return value_; }

    friend HardwareExtended operator+(HardwareExtended a, HardwareExtended b) { return a.value_ + b.value_; }
    friend HardwareExtended operator-(HardwareExtended a, HardwareExtended b) { return a.value_ - b.value_; }
    friend HardwareExtended operator*(HardwareExtended a, HardwareExtended b) { return a.value_ * b.value_; }
    friend HardwareExtended operator/(HardwareExtended a, HardwareExtended b) { return a.value_ / b.value_; }
    HardwareExtended operator-() const { return -value_; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend HardwareExtended operator+(HardwareExtended a, T b) { return a.value_ + static_cast<long double>(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend HardwareExtended operator+(T a, HardwareExtended b) { return static_cast<long double>(a) + b.value_; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend HardwareExtended operator-(HardwareExtended a, T b) { return a.value_ - static_cast<long double>(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend HardwareExtended operator-(T a, HardwareExtended b) { return static_cast<long double>(a) - b.value_; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend HardwareExtended operator*(HardwareExtended a, T b) { return a.value_ * static_cast<long double>(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend HardwareExtended operator*(T a, HardwareExtended b) { return static_cast<long double>(a) * b.value_; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend HardwareExtended operator/(HardwareExtended a, T b) { return a.value_ / static_cast<long double>(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend HardwareExtended operator/(T a, HardwareExtended b) { return static_cast<long double>(a) / b.value_; }
    HardwareExtended& operator+=(HardwareExtended b) { return *this = *this + b; }
    HardwareExtended& operator-=(HardwareExtended b) { return *this = *this - b; }
    HardwareExtended& operator*=(HardwareExtended b) { return *this = *this * b; }
    HardwareExtended& operator/=(HardwareExtended b) { return *this = *this / b; }

    friend bool operator==(HardwareExtended a, HardwareExtended b) { return a.value_ == b.value_; }
    friend bool operator!=(HardwareExtended a, HardwareExtended b) { return a.value_ != b.value_; }
    friend bool operator<(HardwareExtended a, HardwareExtended b) { return a.value_ < b.value_; }
    friend bool operator<=(HardwareExtended a, HardwareExtended b) { return a.value_ <= b.value_; }
    friend bool operator>(HardwareExtended a, HardwareExtended b) { return a.value_ > b.value_; }
    friend bool operator>=(HardwareExtended a, HardwareExtended b) { return a.value_ >= b.value_; }

    friend HardwareExtended cos(HardwareExtended x) { return std::cos(x.value_); }
    friend HardwareExtended sin(HardwareExtended x) { return std::sin(x.value_); }

private:
    long double value_ = 0.0L;
};

// The platform's extended precision: the x87's where the processor has it, else its emulation.
// NOTE: the program calls cos and sin on it unqualified, so that the type's own are found.
#if LDBL_MANT_DIG == 64
using Extended = HardwareExtended;
#else
using Extended = SoftwareExtended;
#endif
