#pragma once

// Big generated dossiers for the benchmarks. Ids are fixed (fixed_id of a
// counter), so every call gives the same dossier; indexes are built.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/core/reprise_score.hpp"

namespace lumeth::bench {

// A chain of `levels` diamonds: the top mission D0 needs B0 and C0, both of
// which need D1 (and a means of their own), and so on down to D{levels}, which
// needs one means. Every means is available. The top mission is the first of
// the list.
inline core::Bundle diamond_chain_dossier(std::size_t levels) {
  using namespace core;
  Bundle b;
  std::uint64_t next = 1000;
  const auto id = [&] { return fixed_id(next++); };
  b.organization.id = to_organization_id(id());
  b.organization.name = "Chaîne en losanges";
  const auto mean = [&](const std::string& name) {
    KnowHow k;
    k.id = id();
    k.organization_id = b.organization.id;
    k.name = name;
    b.know_hows.push_back(k);
    return k.id;
  };
  std::vector<Id> d(levels + 1), left(levels), right(levels);
  for (auto& x : d) x = id();
  for (std::size_t i = 0; i < levels; ++i) {
    left[i] = id();
    right[i] = id();
  }
  const auto mission = [&](const Id& mid, const std::string& name, DependencyExpr dep) {
    Capability c;
    c.id = mid;
    c.organization_id = b.organization.id;
    c.name = name;
    c.dependency = std::move(dep);
    b.capabilities.push_back(std::move(c));
  };
  for (std::size_t i = 0; i < levels; ++i) {
    const std::string n = std::to_string(i);
    mission(d[i], "D" + n, DependencyExpr::all({DependencyExpr::leaf(left[i], true), DependencyExpr::leaf(right[i], true)}));
    mission(left[i], "B" + n,
            DependencyExpr::all({DependencyExpr::leaf(d[i + 1], true), DependencyExpr::leaf(mean("b" + n), true)}));
    mission(right[i], "C" + n,
            DependencyExpr::all({DependencyExpr::leaf(d[i + 1], true), DependencyExpr::leaf(mean("c" + n), false)}));
  }
  mission(d[levels], "D" + std::to_string(levels), DependencyExpr::leaf(mean("fond"), true));
  rebuild_bundle_indexes(b);
  return b;
}

// `missions` missions over `means` means (know-hows, documents, technical
// dependencies, and one role in ten needing two accesses). The missions form
// layers of four: a mission of the first three layers needs two missions of
// the next layer close by (shared, so diamonds are everywhere), beside six
// means and an Or of two roles; the bottom layer needs means only. About one
// means in thirty is unavailable and one in fifty unknown.
inline core::Bundle layered_dossier(std::size_t missions, std::size_t means) {
  using namespace core;
  Bundle b;
  std::uint64_t next = 1000;
  const auto id = [&] { return fixed_id(next++); };
  b.organization.id = to_organization_id(id());
  b.organization.name = "Dossier généré";
  std::vector<Id> mean_ids;
  std::vector<Id> role_ids;
  for (std::size_t i = 0; i < means; ++i) {
    const Availability a = i % 30 == 7 ? Availability::Unavailable
                           : i % 50 == 3 ? Availability::Unknown
                                         : Availability::Available;
    const std::string n = std::to_string(i);
    switch (i % 10) {
      case 0: {
        Role r;
        r.id = id();
        r.organization_id = b.organization.id;
        r.display_name = "rôle " + n;
        r.availability = a;
        b.roles.push_back(r);
        role_ids.push_back(r.id);
        mean_ids.push_back(r.id);
        break;
      }
      case 1:
      case 2:
      case 3: {
        Document d;
        d.id = id();
        d.organization_id = b.organization.id;
        d.name = "document " + n;
        d.content_hash = content_hash_str(d.name);
        d.availability = a;
        b.documents.push_back(d);
        mean_ids.push_back(d.id);
        break;
      }
      case 4:
      case 5: {
        TechnicalDependency t;
        t.id = id();
        t.organization_id = b.organization.id;
        t.name = "dépendance " + n;
        t.availability = a;
        b.technical_dependencies.push_back(t);
        mean_ids.push_back(t.id);
        break;
      }
      default: {
        KnowHow k;
        k.id = id();
        k.organization_id = b.organization.id;
        k.name = "savoir-faire " + n;
        k.availability = a;
        b.know_hows.push_back(k);
        mean_ids.push_back(k.id);
      }
    }
  }
  // Roles need two accesses; neighbouring roles share one (false alternatives).
  for (std::size_t r = 0; r < b.roles.size(); ++r) {
    b.roles[r].required_access = {mean_ids[(r * 10 + 1) % means], mean_ids[((r / 2) * 20 + 4) % means]};
  }
  std::vector<Id> mission_ids(missions);
  for (auto& m : mission_ids) m = id();
  for (std::size_t i = 0; i < missions; ++i) {
    std::vector<DependencyExpr> items;
    for (std::size_t k = 0; k < 6; ++k) {
      items.push_back(DependencyExpr::leaf(mean_ids[(i * 7 + k * 13) % means], k % 3 != 2));
    }
    if (!role_ids.empty()) {
      items.push_back(DependencyExpr::any({DependencyExpr::leaf(role_ids[i % role_ids.size()], true),
                                           DependencyExpr::leaf(role_ids[(i + 1) % role_ids.size()], true)}));
    }
    if (i % 4 != 3) {
      for (std::size_t r = 0; r < 2; ++r) {
        const std::size_t j = i + 1 + 4 * ((i / 4 + r) % 3);
        if (j < missions) items.push_back(DependencyExpr::leaf(mission_ids[j], r == 0));
      }
    }
    Capability c;
    c.id = mission_ids[i];
    c.organization_id = b.organization.id;
    c.name = "mission " + std::to_string(i);
    c.dependency = DependencyExpr::all(std::move(items));
    c.selected_for_dashboard = true;
    b.capabilities.push_back(std::move(c));
  }
  rebuild_bundle_indexes(b);
  return b;
}

// The mission web: mission i requires the three missions before it (i - 1,
// i - 2, i - 3, those that exist) and one means of its own; every means is
// available and every mission is on the dashboard. The paths from the last
// mission down multiply at each level, so an explanation kept once per path
// grows exponentially with the number of missions.
inline core::Bundle mission_web_dossier(std::size_t missions) {
  using namespace core;
  Bundle b;
  std::uint64_t next = 1000;
  const auto id = [&] { return fixed_id(next++); };
  b.organization.id = to_organization_id(id());
  b.organization.name = "Toile de missions";
  std::vector<Id> ids;
  for (std::size_t i = 0; i < missions; ++i) {
    KnowHow k;
    k.id = id();
    k.organization_id = b.organization.id;
    k.name = "savoir-faire " + std::to_string(i);
    b.know_hows.push_back(k);
    std::vector<DependencyExpr> items{DependencyExpr::leaf(k.id, true)};
    for (std::size_t back = 1; back <= 3 && back <= i; ++back) items.push_back(DependencyExpr::leaf(ids[i - back], true));
    Capability c;
    c.id = id();
    c.organization_id = b.organization.id;
    c.name = "mission " + std::to_string(i);
    c.dependency = DependencyExpr::all(std::move(items));
    c.selected_for_dashboard = true;
    ids.push_back(c.id);
    b.capabilities.push_back(std::move(c));
  }
  rebuild_bundle_indexes(b);
  return b;
}

// Wide diamonds: the top mission D0 needs `branches` missions B0.j, each of
// which needs D1 and a means of its own, and so on down to D{levels}, which
// needs one means. Every means is available. The top mission is the first of
// the list.
inline core::Bundle wide_diamond_dossier(std::size_t levels, std::size_t branches) {
  using namespace core;
  Bundle b;
  std::uint64_t next = 1000;
  const auto id = [&] { return fixed_id(next++); };
  b.organization.id = to_organization_id(id());
  b.organization.name = "Losanges larges";
  const auto mean = [&](const std::string& name) {
    KnowHow k;
    k.id = id();
    k.organization_id = b.organization.id;
    k.name = name;
    b.know_hows.push_back(k);
    return k.id;
  };
  const auto mission = [&](const Id& mid, const std::string& name, DependencyExpr dep) {
    Capability c;
    c.id = mid;
    c.organization_id = b.organization.id;
    c.name = name;
    c.dependency = std::move(dep);
    b.capabilities.push_back(std::move(c));
  };
  std::vector<Id> d(levels + 1);
  for (auto& x : d) x = id();
  for (std::size_t i = 0; i < levels; ++i) {
    const std::string n = std::to_string(i);
    std::vector<DependencyExpr> top;
    std::vector<std::pair<Id, std::string>> branch_ids;
    for (std::size_t j = 0; j < branches; ++j) {
      branch_ids.emplace_back(id(), "B" + n + "." + std::to_string(j));
      top.push_back(DependencyExpr::leaf(branch_ids.back().first, true));
    }
    mission(d[i], "D" + n, DependencyExpr::all(std::move(top)));
    for (const auto& [bid, name] : branch_ids) {
      mission(bid, name, DependencyExpr::all({DependencyExpr::leaf(d[i + 1], true), DependencyExpr::leaf(mean(name), true)}));
    }
  }
  mission(d[levels], "D" + std::to_string(levels), DependencyExpr::leaf(mean("fond"), true));
  rebuild_bundle_indexes(b);
  return b;
}

// A finished takeover exercise on mission `c`: its contract, its completed
// run with the outcome (a success or not, one corrective action), the tested
// proof born of it and an observed proof of the means `observed_means`.
template <class NewId>
void add_finished_takeover(core::Bundle& b, const core::Capability& c, const core::Id& observed_means, bool succeeded,
                           std::optional<std::int64_t> started_at, std::int64_t ended_at, const std::string& n,
                           NewId& id) {
  using namespace core;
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
  r.started_at = started_at;
  r.ended_at = ended_at;
  ExerciseOutcome o;
  o.exercise_id = r.id;
  o.run_state = ExerciseRunState::Completed;
  o.succeeded_mission = succeeded;
  o.corrective_actions.push_back({id(), "corriger " + n, "verifier"});
  r.outcome = o;
  b.runs.push_back(r);
  Proof tested;
  tested.id = id();
  tested.organization_id = b.organization.id;
  tested.status = ProofStatus::Tested;
  tested.subject_id = c.id;
  tested.exercise_id = r.id;
  tested.observed_at = ended_at;
  b.proofs.push_back(tested);
  Proof observed = tested;
  observed.id = id();
  observed.status = ProofStatus::Observed;
  observed.subject_id = observed_means;
  observed.exercise_id.reset();
  b.proofs.push_back(observed);
}

// Ties each tested proof to its mission's fingerprint, one in four to an
// older version; the indexes must be built.
inline void tie_tested_proofs(core::Bundle& b) {
  const core::ScoreLookup lookup(b);
  std::size_t tested = 0;
  for (auto& p : b.proofs) {
    if (p.status != core::ProofStatus::Tested) continue;
    p.content_hash = tested++ % 4 == 0 ? std::optional<std::string>("sha256:ancienne") : lookup.content_hash(p.subject_id);
  }
}

// A dossier with exercises: `missions` missions on the dashboard, ten means
// each, and on a third of them a finished takeover exercise with its tested
// proof (a few tied to an older version) and an observed proof of a means.
// Missions come in groups of four: the first three of a group need the next
// one, and the first also the third (a diamond within the group). About one
// means in seven is unavailable and one in ten unknown.
inline core::Bundle takeover_dossier(std::size_t missions) {
  using namespace core;
  Bundle b;
  std::uint64_t next = 1000;
  auto id = [&] { return fixed_id(next++); };
  b.organization.id = to_organization_id(id());
  b.organization.name = "Atelier généré";
  std::vector<Id> mission_ids(missions);
  for (auto& m : mission_ids) m = id();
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
                i == 1 && m % 10 == 0 ? Availability::Unknown : Availability::Available};
      leaves.push_back(DependencyExpr::leaf(k.id, true));
      b.know_hows.push_back(k);
      DigitalAsset a{id(), b.organization.id, "actif " + n + "." + std::to_string(i), "logiciel", "dépôt", "1." + n,
                     Availability::Available};
      leaves.push_back(DependencyExpr::leaf(a.id, i == 0));
      b.digital_assets.push_back(a);
    }
    if (m % 4 != 3 && m + 1 < missions) leaves.push_back(DependencyExpr::leaf(mission_ids[m + 1], true));
    if (m % 4 == 0 && m + 2 < missions) leaves.push_back(DependencyExpr::leaf(mission_ids[m + 2], false));
    Capability c;
    c.id = mission_ids[m];
    c.organization_id = b.organization.id;
    c.name = "mission " + n;
    c.expected_result = "résultat " + n;
    c.quality_level = "qualité";
    c.dependency = DependencyExpr::all(std::move(leaves));
    c.selected_for_dashboard = true;
    b.capabilities.push_back(c);
    if (m % 3 == 0) {
      add_finished_takeover(b, c, account.id, m % 2 == 0, std::nullopt, 1'790'000'000, n, id);
    }
  }
  rebuild_bundle_indexes(b);
  tie_tested_proofs(b);
  return b;
}

// `missions` missions over four means each, one link per mission, and an
// exercise (contract, run, three journal events) on one mission in ten: the
// shape the stored-dossier benchmarks write into a file.
inline core::Bundle exercised_dossier(std::size_t missions) {
  using namespace core;
  Bundle b = layered_dossier(missions, missions * 4);
  b.organization.created_at = 1'700'000'000;
  std::uint64_t next = 10'000'000;
  const auto id = [&] { return fixed_id(next++); };
  for (std::size_t i = 0; i < b.capabilities.size(); ++i) {
    Capability& c = b.capabilities[i];
    c.created_at = c.updated_at = 1'700'000'000 + static_cast<std::int64_t>(i);
    Link l;
    l.id = id();
    l.organization_id = b.organization.id;
    l.src_id = c.id;
    l.dst_id = b.documents[i % b.documents.size()].id;
    l.rel_type = "documents";
    l.status = LinkStatus::Established;
    l.note = "lien " + std::to_string(i);
    l.created_at = 1'700'000'000;
    b.links.push_back(l);
    if (i % 10 != 0) continue;
    auto session = draft_exercise_for_capability(b.organization.id, c, {});
    if (!session) std::abort();
    session->run.state = ExerciseRunState::Completed;
    session->run.started_at = 1'700'000'100 + static_cast<std::int64_t>(i);
    session->run.ended_at = 1'700'000'200 + static_cast<std::int64_t>(i);
    for (int e = 0; e < 3; ++e) append_exercise_event(*session, EventLane::Verifier, JsonValue{{"note", "constat"}});
    b.contracts.push_back(session->contract);
    b.runs.push_back(session->run);
    for (auto& e : session->events) b.events.push_back(std::move(e));
  }
  rebuild_bundle_indexes(b);
  return b;
}

// exercised_dossier with, on a third of its missions, a finished takeover
// exercise (contract and completed run with its outcome, a success on every
// other one) and its tested proof, tied to the mission's fingerprint (one in
// four to an older version), and an observed proof of one of the mission's
// documents: the shape the commands benchmark reads.
inline core::Bundle exercised_dossier_with_takeovers(std::size_t missions) {
  using namespace core;
  Bundle b = exercised_dossier(missions);
  std::uint64_t next = 20'000'000;
  const auto id = [&] { return fixed_id(next++); };
  for (std::size_t i = 0; i < b.capabilities.size(); i += 3) {
    const Capability& c = b.capabilities[i];
    const std::string n = std::to_string(i);
    add_finished_takeover(b, c, b.documents[i % b.documents.size()].id, i % 2 == 0,
                          1'700'000'300 + static_cast<std::int64_t>(i), 1'700'000'400 + static_cast<std::int64_t>(i), n, id);
  }
  rebuild_bundle_indexes(b);
  tie_tested_proofs(b);
  return b;
}

}  // namespace lumeth::bench
