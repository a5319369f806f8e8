// The subset's arithmetic call on Linux, as the system's kernel32 gives it.
#include "windows.h"

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long product = static_cast<long long>(a) * b;
    const long long half = (c > 0 ? c : -c) / 2;
    const long long rounded = ((product < 0) != (c < 0)) ? product - half : product + half;
    const long long quotient = rounded / c;
    // NOTE: as the system's, a result outside the int range is -1 too.
    if (quotient > 2147483647LL || quotient < -2147483648LL) return -1;
    return static_cast<int>(quotient);
}
