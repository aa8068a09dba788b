// The evaluation of missions that share nested missions. A walk that visited
// a shared nested mission once per path would multiply its cost at every
// diamond, and an explanation copied once per path would grow the same way;
// these must instead grow about linearly.
//
// - Diamond chains of 4 and 8 levels and wide diamonds (8 branches a level)
//   of 4 and 8 levels: both stay within the depth limit, so the sharing of
//   nested results is what keeps them linear (8 levels about twice 4).
// - The mission web (each mission needs the three before it) at 28, 56, 112
//   and 224 missions, dashboard whole: past the depth limit every path stays
//   indeterminate, so only the bound on the explanation keeps time and peak
//   heap about linear. A nested mission is walked once for each depth at
//   which the others reach it, up to the limit's sixteen levels of missions;
//   below about fifty missions not all of them are reached at every depth
//   yet, so the first doubling costs more than twice.
// - Every mission of a layered dossier of 1,000 and 2,000 missions.

#include <benchmark/benchmark.h>

#include "bench_dossiers.hpp"
#include "bench_heap.hpp"
#include "lumeth/core/eval.hpp"
#include "lumeth/core/overview.hpp"

namespace {

using namespace lumeth;

constexpr double kMiB = 1024.0 * 1024.0;

void BM_EvaluateDiamondChain(benchmark::State& state) {
  const core::Bundle b = bench::diamond_chain_dossier(static_cast<std::size_t>(state.range(0)));
  const core::Id top = b.capabilities.front().id;
  for (auto _ : state) {
    auto e = core::evaluate_capability_by_id(b, top, core::ScenarioKind::Current);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_EvaluateDiamondChain)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_EvaluateWideDiamonds(benchmark::State& state) {
  const core::Bundle b = bench::wide_diamond_dossier(static_cast<std::size_t>(state.range(0)), 8);
  const core::Id top = b.capabilities.front().id;
  for (auto _ : state) {
    auto e = core::evaluate_capability_by_id(b, top, core::ScenarioKind::Current);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_EvaluateWideDiamonds)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_FingerprintDiamondChain(benchmark::State& state) {
  const core::Bundle b = bench::diamond_chain_dossier(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto f = core::capability_fingerprint(b, b.capabilities.front());
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_FingerprintDiamondChain)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_MissionWebDashboard(benchmark::State& state) {
  const core::Bundle b = bench::mission_web_dossier(static_cast<std::size_t>(state.range(0)));
  const std::size_t before = bench::heap_in_use();
  bench::heap_reset_peak();
  for (auto _ : state) {
    core::Overview ov = core::build_overview_at(b, 1'790'000'000);
    benchmark::DoNotOptimize(ov);
  }
  state.counters["peak_MiB"] = static_cast<double>(bench::heap_peak() - before) / kMiB;
}
BENCHMARK(BM_MissionWebDashboard)->Arg(28)->Arg(56)->Arg(112)->Arg(224)->Unit(benchmark::kMillisecond);

void BM_EvaluateEveryMission(benchmark::State& state) {
  const core::Bundle b = bench::layered_dossier(static_cast<std::size_t>(state.range(0)), 10'000);
  const core::Scenario scenario = core::build_scenario(b, core::ScenarioKind::Current);
  for (auto _ : state) {
    auto all = core::evaluate_with_scenario(b, b.capabilities, scenario);
    benchmark::DoNotOptimize(all);
  }
}
BENCHMARK(BM_EvaluateEveryMission)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
