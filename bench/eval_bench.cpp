// The evaluation of missions that share nested missions. A walk that visited
// a shared nested mission once per path would double its cost at every
// diamond; these must instead grow about linearly: 30 levels about twice 15
// at most, and a dossier twice as big about twice as long.

#include <benchmark/benchmark.h>

#include "bench_dossiers.hpp"
#include "lumeth/core/eval.hpp"

namespace {

using namespace lumeth;

void BM_EvaluateDiamondChain(benchmark::State& state) {
  const core::Bundle b = bench::diamond_chain_dossier(static_cast<std::size_t>(state.range(0)));
  const core::Id top = b.capabilities.front().id;
  for (auto _ : state) {
    auto e = core::evaluate_capability_by_id(b, top, core::ScenarioKind::Current);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_EvaluateDiamondChain)->Arg(15)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_FingerprintDiamondChain(benchmark::State& state) {
  const core::Bundle b = bench::diamond_chain_dossier(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto f = core::capability_fingerprint(b, b.capabilities.front());
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_FingerprintDiamondChain)->Arg(15)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_EvaluateEveryMission(benchmark::State& state) {
  const core::Bundle b = bench::layered_dossier(static_cast<std::size_t>(state.range(0)), 10'000);
  const core::Scenario scenario = core::build_scenario(b, core::ScenarioKind::Current);
  for (auto _ : state) {
    auto all = core::evaluate_with_scenario(b, b.capabilities, scenario);
    benchmark::DoNotOptimize(all);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_EvaluateEveryMission)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
