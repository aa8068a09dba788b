// The per-mission callers of the analysis on dossiers with exercises and
// nested missions: each must cost time about linear in the dossier, so that
// a doubling of the dossier at most about doubles the time (2.2x at most).
//
// - The dashboard at 500, 1,000 and 2,000 missions.
// - The score of every mission (evaluations computed beforehand, one index of
//   the dossier for the pass), at 1,000, 2,000 and 4,000 missions.
// - The transmission preview at 1,000, 2,000 and 4,000 missions.
// - The dashboard of 1,000 and 10,000 missions against the bare parse of the
//   same dossier (each record's JSON read back with the record readers): the
//   counters give both times and their ratio, which should stay within 1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_dossiers.hpp"
#include "lumeth/core/overview.hpp"
#include "lumeth/core/pack.hpp"
#include "lumeth/core/reprise_score.hpp"

namespace {

using namespace lumeth::core;
using lumeth::bench::takeover_dossier;

constexpr std::int64_t kNow = 1'790'000'000;

void BM_Overview(benchmark::State& state) {
  const Bundle b = takeover_dossier(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Overview ov = build_overview_at(b, kNow);
    benchmark::DoNotOptimize(ov);
  }
}
BENCHMARK(BM_Overview)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ScoreEveryMission(benchmark::State& state) {
  const Bundle b = takeover_dossier(static_cast<std::size_t>(state.range(0)));
  const auto evaluations = evaluate_with_scenario(b, b.capabilities, build_scenario(b, ScenarioKind::Current));
  for (auto _ : state) {
    // One index of the dossier for the whole pass, as every caller that
    // scores many missions does.
    const ScoreLookup lookup(b);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < b.capabilities.size(); ++i) {
      sum += score_capability(lookup, b.capabilities[i], evaluations[i].second, kNow).total;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ScoreEveryMission)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_TransmissionPreview(benchmark::State& state) {
  const Bundle b = takeover_dossier(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    TransmissionPreview p = build_transmission_preview_at(b, {}, {}, kNow);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_TransmissionPreview)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The payloads of a dossier as storage keeps them: one JSON text per record.
struct Payloads {
  std::vector<std::string> capabilities, roles, know_hows, digital_assets, technical_dependencies, documents, sources,
      proofs, contracts, outcomes;
};

template <class T>
void write_all(const std::vector<T>& records, std::vector<std::string>& out) {
  for (const auto& r : records) out.push_back(write_json(r));
}

Payloads payloads_of(const Bundle& b) {
  Payloads p;
  write_all(b.capabilities, p.capabilities);
  write_all(b.roles, p.roles);
  write_all(b.know_hows, p.know_hows);
  write_all(b.digital_assets, p.digital_assets);
  write_all(b.technical_dependencies, p.technical_dependencies);
  write_all(b.documents, p.documents);
  write_all(b.sources, p.sources);
  write_all(b.proofs, p.proofs);
  write_all(b.contracts, p.contracts);
  for (const auto& run : b.runs) {
    if (run.outcome) p.outcomes.push_back(write_json(*run.outcome));
  }
  return p;
}

template <class T>
bool read_all(const std::vector<std::string>& texts, std::vector<T>& out) {
  out.reserve(texts.size());
  for (const auto& t : texts) {
    auto r = read_json<T>(t);
    if (!r) return false;
    out.push_back(std::move(*r));
  }
  return true;
}

bool parse_payloads(const Payloads& p, Bundle& b, std::vector<ExerciseOutcome>& outcomes) {
  return read_all(p.capabilities, b.capabilities) && read_all(p.roles, b.roles) && read_all(p.know_hows, b.know_hows) &&
         read_all(p.digital_assets, b.digital_assets) &&
         read_all(p.technical_dependencies, b.technical_dependencies) && read_all(p.documents, b.documents) &&
         read_all(p.sources, b.sources) && read_all(p.proofs, b.proofs) && read_all(p.contracts, b.contracts) &&
         read_all(p.outcomes, outcomes);
}

void BM_DashboardAgainstParse(benchmark::State& state) {
  const Bundle b = takeover_dossier(static_cast<std::size_t>(state.range(0)));
  const Payloads payloads = payloads_of(b);
  using Clock = std::chrono::steady_clock;
  double parse_s = 0;
  double dashboard_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Bundle parsed;
    std::vector<ExerciseOutcome> outcomes;
    if (!parse_payloads(payloads, parsed, outcomes)) {
      state.SkipWithError("a payload does not read back");
      return;
    }
    benchmark::DoNotOptimize(parsed);
    const auto t1 = Clock::now();
    Overview ov = build_overview_at(b, kNow);
    benchmark::DoNotOptimize(ov);
    const auto t2 = Clock::now();
    parse_s += std::chrono::duration<double>(t1 - t0).count();
    dashboard_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = parse_s * 1000 / n;
  state.counters["dashboard_ms"] = dashboard_s * 1000 / n;
  state.counters["dashboard_per_parse"] = parse_s > 0 ? dashboard_s / parse_s : 0;
}
BENCHMARK(BM_DashboardAgainstParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The parse alone, the floor under every command that loads a dossier.
void BM_ParseDossier(benchmark::State& state) {
  const Payloads payloads = payloads_of(takeover_dossier(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    Bundle parsed;
    std::vector<ExerciseOutcome> outcomes;
    const bool ok = parse_payloads(payloads, parsed, outcomes);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseDossier)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
