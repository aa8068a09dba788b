/*
 * Times four pieces of work on generated takeover dossiers of 1,000 to 8,000 missions: building a
 * score lookup, rebuilding the bundle's indexes, fingerprinting the missions, and reading their
 * required ids through a mission index. The dossier is built before the timed loop, so generating
 * it stays out of the measure.
 */
#include <benchmark/benchmark.h>
#include <unordered_map>
#include "bench_dossiers.hpp"
#include "lumeth/core/reprise_score.hpp"
namespace {
using namespace lumeth::core;
void BM_ProbeLookup(benchmark::State& state) {
  const Bundle b = lumeth::bench::takeover_dossier(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) { ScoreLookup l(b); benchmark::DoNotOptimize(&l); }
}
BENCHMARK(BM_ProbeLookup)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
void BM_ProbeIndexes(benchmark::State& state) {
  Bundle b = lumeth::bench::takeover_dossier(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) { rebuild_bundle_indexes(b); benchmark::DoNotOptimize(&b); }
}
BENCHMARK(BM_ProbeIndexes)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
void BM_ProbeFingerprints(benchmark::State& state) {
  const Bundle b = lumeth::bench::takeover_dossier(static_cast<std::size_t>(state.range(0)));
  // The index and the hashes are made anew on each iteration, so building them is part of the time
  // and nothing they keep carries over to the next.
  for (auto _ : state) { MissionIndex m(b); ContentHashes h(m); std::size_t n = 0; for (auto& c : b.capabilities) n += h.fingerprint(c).size(); benchmark::DoNotOptimize(n); }
}
BENCHMARK(BM_ProbeFingerprints)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
void BM_ProbeNormalise(benchmark::State& state) {
  const Bundle b = lumeth::bench::takeover_dossier(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) { MissionIndex m(b); std::size_t n = 0; for (std::uint32_t i = 0; i < m.size(); ++i) n += m.required_ids(i).size(); benchmark::DoNotOptimize(n); }
}
BENCHMARK(BM_ProbeNormalise)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
}
