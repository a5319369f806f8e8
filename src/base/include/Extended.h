// Extended: the x87's 80-bit extended precision as a platform type, for arithmetic that must give
// the same numbers on every platform as on the x87. Where long double is the x87's format (x86
// and x86-64 with GCC, Clang and MinGW) it is HardwareExtended, the hardware's long double behind
// a class; elsewhere (WebAssembly,
// arm64, where long double is IEEE binary128 in software) it is SoftwareExtended, an exact
// emulation of x87 arithmetic at full precision: a 64-bit significand with its leading bit
// explicit, +, -, * and / each rounded once to nearest, ties to even, as the x87 rounds with its
// precision control at 64 bits.
//
// Implemented: + - * / (also with a double, a float or an int on either side), comparisons,
// conversions from and to double, float, int and long double (rounded to nearest even), cos and
// sin.
// Not implemented in SoftwareExtended: infinities, NaNs and denormals (an operation whose result
// would be one gives nonsense, not the x87's), exceptions and flags, and the other rounding modes;
// the program's numbers lie between 1e-30 and 1e4.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The x87's extended precision in software: sign, exponent and a 64-bit significand.
class SoftwareExtended {
public:
    constexpr SoftwareExtended() = default;
    SoftwareExtended(double value) { *this = FromDouble(value); }                         // exact
    SoftwareExtended(float value) : SoftwareExtended(static_cast<double>(value)) {}       // exact
    SoftwareExtended(int value) : SoftwareExtended(static_cast<double>(value)) {}         // exact
    SoftwareExtended(long double value) { *this = FromLongDouble(value); }                // rounded

    // Rounded to nearest even, once.
    operator double() const { return ToBinary<double, 53>(); }  // NOTE: in the normal range
    explicit operator float() const { return ToBinary<float, 24>(); }
    explicit operator long double() const { return ToLongDouble(); }

    friend SoftwareExtended operator+(SoftwareExtended a, SoftwareExtended b) { return Add(a, b, false); }
    friend SoftwareExtended operator-(SoftwareExtended a, SoftwareExtended b) { return Add(a, b, true); }
    friend SoftwareExtended operator*(SoftwareExtended a, SoftwareExtended b) { return Multiply(a, b); }
    friend SoftwareExtended operator/(SoftwareExtended a, SoftwareExtended b) { return Divide(a, b); }
    SoftwareExtended operator-() const {
        SoftwareExtended negated = *this;
        negated.negative_ = !negated.negative_;
        return negated;
    }
    // NOTE: with another arithmetic type on either side the other operand is made extended first,
    // exactly, as the x87 loads it; these overloads keep the built-in double operators out.
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend SoftwareExtended operator+(SoftwareExtended a, T b) { return a + SoftwareExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend SoftwareExtended operator+(T a, SoftwareExtended b) { return SoftwareExtended(a) + b; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend SoftwareExtended operator-(SoftwareExtended a, T b) { return a - SoftwareExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend SoftwareExtended operator-(T a, SoftwareExtended b) { return SoftwareExtended(a) - b; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend SoftwareExtended operator*(SoftwareExtended a, T b) { return a * SoftwareExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend SoftwareExtended operator*(T a, SoftwareExtended b) { return SoftwareExtended(a) * b; }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend SoftwareExtended operator/(SoftwareExtended a, T b) { return a / SoftwareExtended(b); }
    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    friend SoftwareExtended operator/(T a, SoftwareExtended b) { return SoftwareExtended(a) / b; }
    SoftwareExtended& operator+=(SoftwareExtended b) { return *this = *this + b; }
    SoftwareExtended& operator-=(SoftwareExtended b) { return *this = *this - b; }
    SoftwareExtended& operator*=(SoftwareExtended b) { return *this = *this * b; }
    SoftwareExtended& operator/=(SoftwareExtended b) { return *this = *this / b; }

    friend bool operator==(SoftwareExtended a, SoftwareExtended b) { return Compare(a, b) == 0; }
    friend bool operator!=(SoftwareExtended a, SoftwareExtended b) { return Compare(a, b) != 0; }
    friend bool operator<(SoftwareExtended a, SoftwareExtended b) { return Compare(a, b) < 0; }
    friend bool operator<=(SoftwareExtended a, SoftwareExtended b) { return Compare(a, b) <= 0; }
    friend bool operator>(SoftwareExtended a, SoftwareExtended b) { return Compare(a, b) > 0; }
    friend bool operator>=(SoftwareExtended a, SoftwareExtended b) { return Compare(a, b) >= 0; }

    // The cosine and sine: the platform's long double function, rounded to 64 bits.
    // NOTE: where long double is the x87's this is the x87 build's own cosl and sinl, bit for bit.
    // Where it is binary128, its result rounded once to 64 bits differs by one ulp (2^-64 of the
    // value) from glibc's 80-bit cosl or sinl, which are not correctly rounded, in some directions:
    // 3 of the form's tree's 213, 29 of 374 with pi/2.7 and pi/7.9, 15 of 194 from angle 0.3. A
    // double or float kept from it changes only where the extended value lies within that ulp of
    // the narrower format's rounding boundary; in the seven trees tests/unit/extended_test.cpp
    // checks, none does. Porting glibc's ldbl-96 algorithm onto this type would make it exact.
    friend SoftwareExtended cos(SoftwareExtended x) { return SoftwareExtended(LongDoubleCosine(x.ToLongDouble())); }
    friend SoftwareExtended sin(SoftwareExtended x) { return SoftwareExtended(LongDoubleSine(x.ToLongDouble())); }

    // The x87 register's fields: sign, biased exponent (16383 for [1, 2)), significand.
    bool Negative() const { return negative_; }
    int BiasedExponent() const { return significand_ == 0 ? 0 : exponent_ + 16383; }
    std::uint64_t Significand() const { return significand_; }

private:
    using Wide = unsigned __int128;

    // The C library's long double cosine and sine, each a call of its own.
    // NOTE: Debian 13's emscripten (clang 19) crashes in its constant folder on a binary128 cosine
    // or sine whose argument inlining has made a constant (`static long double f(long double x)
    // { return std::cos(x); }` called as f(1.0L), at -O1 and above), as a cos or sin of an Extended
    // made from a constant double is once its callers are inlined; behind a call that is never
    // inlined the argument stays a parameter, and the value is the C library's, at run time.
    [[gnu::noinline]] static long double LongDoubleCosine(long double x) { return std::cos(x); }
    [[gnu::noinline]] static long double LongDoubleSine(long double x) { return std::sin(x); }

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
    static SoftwareExtended Rounded(bool negative, Wide m, int scale, bool sticky) {
        SoftwareExtended result;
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
    static SoftwareExtended Add(SoftwareExtended a, SoftwareExtended b, bool subtract) {
        if (subtract) b.negative_ = !b.negative_;
        if (b.significand_ == 0) return a.significand_ == 0 ? SignedZeroSum(a, b) : a;
        if (a.significand_ == 0) return b;
        // a the larger in magnitude.
        if (a.exponent_ < b.exponent_ || (a.exponent_ == b.exponent_ && a.significand_ < b.significand_)) {
            const SoftwareExtended t = a;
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
        if (difference128 == 0 && !sticky) return SoftwareExtended();  // x - x is +0 when rounding to nearest
        return Rounded(a.negative_, difference128, scale, sticky);
    }

    // a + b of the same sign, a the larger in magnitude: b's significand shifted to a's scale in
    // two 64-bit words below a's, the sum rounded where a carry out of a's word puts it.
    static SoftwareExtended SameSignSum(SoftwareExtended a, SoftwareExtended b) {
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
        SoftwareExtended result;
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
    static SoftwareExtended SignedZeroSum(SoftwareExtended a, SoftwareExtended b) {
        SoftwareExtended zero;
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

    static SoftwareExtended Multiply(SoftwareExtended a, SoftwareExtended b) {
        const bool negative = a.negative_ != b.negative_;
        if (a.significand_ == 0 || b.significand_ == 0) {
            SoftwareExtended zero;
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
        SoftwareExtended result;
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
    static SoftwareExtended Divide(SoftwareExtended a, SoftwareExtended b) {
        const bool negative = a.negative_ != b.negative_;
        if (a.significand_ == 0) {
            SoftwareExtended zero;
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
        SoftwareExtended result;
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

    static int Compare(SoftwareExtended a, SoftwareExtended b) {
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

    static SoftwareExtended FromDouble(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const bool negative = (bits >> 63) != 0;
        const int field = static_cast<int>((bits >> 52) & 0x7FF);
        const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
        if (field == 0) return Rounded(negative, fraction, -1074, false);  // zero or subnormal: exact
        SoftwareExtended result;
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
    static SoftwareExtended FromLongDouble(long double value) {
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
