// A Google Benchmark reporter that prints, once every benchmark has run, one line a benchmark:
// its name and the median of its repetitions' real time per iteration in nanoseconds (the one
// run's time when there was one repetition). scripts/bench builds its table from these lines.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class MedianReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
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
