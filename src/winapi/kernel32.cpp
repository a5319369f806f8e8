// The subset's arithmetic call on Linux, as the system's kernel32 gives it.
#include "windows.h"

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    long long product = static_cast<long long>(a) * b;
    long long divisor = c;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    const long long quotient = (product >= 0 ? product + divisor / 2 : product - divisor / 2) / divisor;
    // NOTE: as the system's, a result outside (-2^31, 2^31) is -1 too.
    if (quotient > 2147483647LL || quotient < -2147483647LL) return -1;
    return static_cast<int>(quotient);
}
