// The benchmarks' clock and their one statistic.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace benchclock {

// CLOCK_MONOTONIC now, in nanoseconds: also the clock the tests' weston module stamps commits with.
inline double NowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The median of the runs; 0 for none.
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace benchclock
