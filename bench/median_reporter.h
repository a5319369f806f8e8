// A Google Benchmark reporter that prints, once every benchmark has run, one line a benchmark:
// its name and the median of its repetitions' real time per iteration in nanoseconds (the one
// run's time when there was one repetition). scripts/bench builds its table from these lines.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace median_reporter_detail {
// Why a run has no time, if it has none: Google Benchmark 1.8 and later say so in skipped and
// skip_message.
// NOTE: chosen by what Run has, so that one header builds against 1.7 and 1.8+; skipped is an
// enum whose 0 is "not skipped".
template <typename R>
auto NotTimedBecause(const R& run, int) -> decltype(run.skipped, run.skip_message, std::optional<std::string>()) {
    if (static_cast<int>(run.skipped) == 0) return std::nullopt;
    return run.skip_message;
}
// Google Benchmark 1.7: error_occurred and error_message.
template <typename R>
auto NotTimedBecause(const R& run, long) -> decltype(run.error_occurred, run.error_message, std::optional<std::string>()) {
    if (!run.error_occurred) return std::nullopt;
    return run.error_message;
}
}  // namespace median_reporter_detail

class MedianReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (const auto reason = median_reporter_detail::NotTimedBecause(run, 0)) {
                std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(), reason->c_str());
                failed_ = true;
                continue;
            }
            const std::string name = run.run_name.function_name;
            const double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = ns;
            } else {
                singles_[name] = ns;
            }
        }
    }

    void Finalize() override {
        for (const auto& [name, ns] : singles_) {
            const auto median = medians_.find(name);
            std::printf("%s %.1f\n", name.c_str(), median != medians_.end() ? median->second : ns);
        }
        std::fflush(stdout);
    }

    bool Failed() const { return failed_; }

private:
    std::map<std::string, double> medians_;
    std::map<std::string, double> singles_;
    bool failed_ = false;
};
