// The benchmarks' entry point. Besides the usual table it prints, for every
// benchmark run at several sizes, how much each step in size multiplied the
// time (and the peak heap, where the benchmark reports one), so that a growth
// target reads as one number: a doubling of the dossier should stay near 2.
// With --benchmark_repetitions, the fastest repetition of each size counts,
// which is the least disturbed by other work on the machine; when only the
// aggregates reach the reporter (--benchmark_report_aggregates_only or
// --benchmark_display_aggregates_only), their median counts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      Point p;
      p.args = run.run_name.args;
      p.seconds = run.GetAdjustedRealTime();
      p.median = median;
      if (const auto it = run.counters.find("peak_MiB"); it != run.counters.end()) p.peak_mib = it->second.value;
      auto& family = families_[run.run_name.function_name];
      if (family.empty()) order_.push_back(run.run_name.function_name);
      const auto same = std::find_if(family.begin(), family.end(), [&](const Point& q) { return q.args == p.args; });
      if (same == family.end()) {
        family.push_back(std::move(p));
      } else if (same->median && !p.median) {
        *same = std::move(p);
      } else if (same->median == p.median && p.seconds < same->seconds) {
        same->seconds = p.seconds;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    bool header = false;
    for (const auto& name : order_) {
      const auto& points = families_[name];
      if (points.size() < 2) continue;
      if (!header) {
        std::printf("\nGrowth from one size to the next (time; peak heap where measured):\n");
        header = true;
      }
      std::printf("  %s:", name.c_str());
      for (std::size_t i = 1; i < points.size(); ++i) {
        const Point& a = points[i - 1];
        const Point& b = points[i];
        std::printf("  %s->%s x%.2f", a.args.c_str(), b.args.c_str(), a.seconds > 0 ? b.seconds / a.seconds : 0.0);
        if (a.peak_mib > 0 && b.peak_mib > 0) std::printf(" (heap x%.2f)", b.peak_mib / a.peak_mib);
      }
      std::printf("\n");
    }
    std::fflush(stdout);
  }

 private:
  struct Point {
    std::string args;
    double seconds = 0;
    double peak_mib = 0;
    // Taken from the median of the repetitions, when only aggregates are
    // reported; a repetition of its own replaces it.
    bool median = false;
  };
  std::vector<std::string> order_;
  std::map<std::string, std::vector<Point>> families_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
