// The dashboard of generated dossiers of 500, 1,000 and 2,000 selected
// missions: ten means each, and on a third of them a finished takeover
// exercise with its tested proof. Doubling the dossier should about double
// the time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumeth/core/overview.hpp"
#include "lumeth/core/reprise_score.hpp"

namespace {

using namespace lumeth::core;

Bundle overview_bench_dossier(std::size_t missions) {
  Bundle b;
  std::uint64_t next = 1000;
  auto id = [&] { return fixed_id(next++); };
  b.organization.id = to_organization_id(id());
  b.organization.name = "Atelier généré";
  std::vector<Id> tested;
  for (std::size_t m = 0; m < missions; ++m) {
    const std::string n = std::to_string(m);
    std::vector<DependencyExpr> leaves;
    // Ten means: two roles (one of them needing an account), two technical
    // dependencies, two documents, two know-hows, two digital assets.
    TechnicalDependency account{id(), b.organization.id, "compte " + n, "service", std::nullopt, std::nullopt, true,
                                Availability::Available};
    TechnicalDependency machine{id(), b.organization.id, "machine " + n, "poste", std::nullopt, std::nullopt, false,
                                m % 7 == 0 ? Availability::Unavailable : Availability::Available};
    Role relay{id(), b.organization.id, "relais " + n, "", {account.id}, std::nullopt, std::nullopt,
               Availability::Available};
    Role creator{id(), b.organization.id, "créateur " + n, "", {account.id}, relay.id, std::nullopt,
                 Availability::Available};
    leaves.push_back(DependencyExpr::any({DependencyExpr::leaf(creator.id, true), DependencyExpr::leaf(relay.id, true)}));
    leaves.push_back(DependencyExpr::leaf(machine.id, true));
    b.technical_dependencies.push_back(account);
    b.technical_dependencies.push_back(machine);
    b.roles.push_back(creator);
    b.roles.push_back(relay);
    for (int i = 0; i < 2; ++i) {
      Document d{id(), b.organization.id, "document " + n + "." + std::to_string(i), "docs/" + n, std::nullopt,
                 Availability::Available};
      d.content_hash = content_hash_str(d.locator + std::to_string(i));
      leaves.push_back(DependencyExpr::leaf(d.id, i == 0));
      b.documents.push_back(d);
      KnowHow k{id(), b.organization.id, "savoir-faire " + n + "." + std::to_string(i), "", "", "", "", "",
                i == 1 && m % 5 == 0 ? Availability::Unknown : Availability::Available};
      leaves.push_back(DependencyExpr::leaf(k.id, true));
      b.know_hows.push_back(k);
      DigitalAsset a{id(), b.organization.id, "actif " + n + "." + std::to_string(i), "logiciel", "dépôt", "1." + n,
                     Availability::Available};
      leaves.push_back(DependencyExpr::leaf(a.id, i == 0));
      b.digital_assets.push_back(a);
    }
    Capability c;
    c.id = id();
    c.organization_id = b.organization.id;
    c.name = "mission " + n;
    c.expected_result = "résultat " + n;
    c.quality_level = "qualité";
    c.dependency = DependencyExpr::all(std::move(leaves));
    c.selected_for_dashboard = true;
    b.capabilities.push_back(c);
    if (m % 3 == 0) {
      ExerciseContract k;
      k.id = id();
      k.organization_id = b.organization.id;
      k.capability_id = c.id;
      k.kind = ExerciseKind::HumanTakeover;
      b.contracts.push_back(k);
      ExerciseRun r;
      r.id = id();
      r.contract_id = k.id;
      r.organization_id = b.organization.id;
      r.state = ExerciseRunState::Completed;
      ExerciseOutcome o;
      o.exercise_id = r.id;
      o.run_state = ExerciseRunState::Completed;
      o.succeeded_mission = m % 2 == 0;
      o.corrective_actions.push_back({id(), "corriger " + n, "verifier"});
      r.outcome = o;
      r.ended_at = 1'790'000'000;
      b.runs.push_back(r);
      Proof p;
      p.id = id();
      p.organization_id = b.organization.id;
      p.status = ProofStatus::Tested;
      p.subject_id = c.id;
      p.exercise_id = r.id;
      p.observed_at = 1'790'000'000;
      b.proofs.push_back(p);
      tested.push_back(p.id);
      Proof o2 = p;
      o2.id = id();
      o2.status = ProofStatus::Observed;
      o2.subject_id = account.id;
      o2.exercise_id.reset();
      b.proofs.push_back(o2);
    }
  }
  rebuild_bundle_indexes(b);
  // Tie each tested proof to its mission's fingerprint; a few are left on an
  // older version.
  const ScoreLookup lookup(b);
  for (std::size_t i = 0; i < b.proofs.size(); ++i) {
    Proof& p = b.proofs[i];
    if (p.status != ProofStatus::Tested) continue;
    p.content_hash = i % 4 == 0 ? std::optional<std::string>("sha256:ancienne") : lookup.content_hash(p.subject_id);
  }
  return b;
}

void BM_Overview(benchmark::State& state) {
  const Bundle b = overview_bench_dossier(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Overview ov = build_overview_at(b, 1'790'000'000);
    benchmark::DoNotOptimize(ov);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Overview)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
