// The dashboard overview: rows and their labels, the five lists, the
// taken-over sentence, the rounded mean and the JSON form.

#include <gtest/gtest.h>

#include <random>

#include "lumeth/core/demo.hpp"
#include "lumeth/core/overview.hpp"

namespace lumeth::core {
namespace {

// Fixed instant handed to build_overview_at through Dossier::overview. Tests date proofs backwards
// from it in multiples of kDay, so whether a proof is still fresh does not depend on the day the
// tests run.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86'400;

// The true flag makes the leaf a required one. UnverifiedCritical builds a leaf with false beside
// it to show that such a dependency stays off the list of critical ones.
DependencyExpr req(const Id& id) { return DependencyExpr::leaf(id, true); }

// An ordinary dossier built by hand; ids are fixed_id(n) with n ≥ 100.
struct Dossier {
  // Left open to the tests, which edit it directly between calls, for example to point a contract
  // at an id that does not exist.
  Bundle b;
  // Each call to id() takes the next number, so records built here get distinct ids in creation
  // order. Number 99 is the organization's, and tests that need an id of their own choosing start
  // at 700 or above to stay clear of this sequence.
  std::uint64_t next = 100;

  Dossier() {
    b.organization.id = to_organization_id(fixed_id(99));
    b.organization.name = "Atelier Test";
  }
  Id id() { return fixed_id(next++); }
  // Appends a copy and returns its id, without touching the indexes: call index() after the last
  // mission and before the first overview. DependencyExpr::all({}) gives a mission that asks for
  // nothing and is maintained, while any({}) gives one that is blocked.
  Id mission(std::string name, DependencyExpr dep, bool selected = true) {
    Capability c;
    c.id = id();
    c.name = std::move(name);
    c.expected_result = "résultat";
    c.quality_level = "qualité";
    c.dependency = std::move(dep);
    c.selected_for_dashboard = selected;
    b.capabilities.push_back(c);
    return c.id;
  }
  Id dependency(std::string name, bool critical, Availability av = Availability::Available) {
    TechnicalDependency t;
    t.id = id();
    t.name = std::move(name);
    t.critical = critical;
    t.availability = av;
    b.technical_dependencies.push_back(t);
    return t.id;
  }
  // The access ids are leaves reached through the role: a mission that requires the role also
  // depends on them, which is how dependency F gets listed in UnverifiedCritical.
  Id role(std::string name, std::vector<Id> access = {}) {
    Role r;
    r.id = id();
    r.display_name = std::move(name);
    r.required_access = std::move(access);
    b.roles.push_back(r);
    return r.id;
  }
  Id source(std::string name, Availability av = Availability::Available) {
    Source s;
    s.id = id();
    s.name = std::move(name);
    s.availability = av;
    b.sources.push_back(s);
    return s.id;
  }
  // Returns a reference into the vector so that the caller can add a source, an exercise or a
  // hash. Use it at once: the next proof() call may reallocate the vector and leave the reference
  // dangling. With no content_hash set, the proof ages by its date alone.
  Proof& proof(const Id& subject, ProofStatus status, std::int64_t at = kNow) {
    Proof p;
    p.id = id();
    p.status = status;
    p.subject_id = subject;
    p.observed_at = at;
    b.proofs.push_back(p);
    return b.proofs.back();
  }
  Id contract(const Id& mission) {
    ExerciseContract c;
    c.id = id();
    c.capability_id = mission;
    b.contracts.push_back(c);
    return c.id;
  }
  // The outcome exists only when with_outcome is true, otherwise succeeded is ignored. Its
  // run_state repeats the state of the run, so the two agree here. The returned reference points
  // into b.runs and lasts only until the next run() call.
  ExerciseRun& run(const Id& contract, ExerciseRunState state, bool with_outcome = false, bool succeeded = false) {
    ExerciseRun r;
    r.id = id();
    r.contract_id = contract;
    r.state = state;
    if (with_outcome) {
      ExerciseOutcome o;
      o.exercise_id = r.id;
      o.run_state = state;
      o.succeeded_mission = succeeded;
      r.outcome = o;
    }
    b.runs.push_back(r);
    return b.runs.back();
  }
  // A demonstrated takeover of the mission (call after index()).
  void take_over(const Id& mission) {
    // The id is copied out of the returned reference. The chain goes from contract to completed
    // and succeeded run to proof; without the exercise_id set below, a Tested proof gives the
    // label "preuve Tested sans reprise humaine complète" instead of a takeover.
    const Id run_id = run(contract(mission), ExerciseRunState::Completed, true, true).id;
    Proof& p = proof(mission, ProofStatus::Tested);
    p.exercise_id = run_id;
    // The hash is taken from the bundle as it stands now. A later edit that changes the mission's
    // hash turns this proof into one of an older version.
    p.content_hash = current_content_hash(b, mission);
  }
  void index() { rebuild_bundle_indexes(b); }
  // Rebuilds the whole overview on each call, so a test can change the bundle and compare the
  // result before and after.
  Overview overview(std::int64_t now = kNow) const { return build_overview_at(b, now); }
};

// One label per row, in row order, so a single comparison checks both the texts and the order of
// the missions.
std::vector<std::string> labels(const Overview& ov) {
  std::vector<std::string> out;
  for (const auto& r : ov.capabilities) out.push_back(r.reprise_label);
  return out;
}

// ---------------------------------------------------------------------------
// The demo

TEST(Overview, DemoDossier) {
  const Overview ov = build_overview_at(build_demo_dossier(), kDemoT0);
  EXPECT_EQ(ov.organization_name, "Atelier Corlis");
  EXPECT_EQ(ov.taken_over_n, 1u);
  EXPECT_EQ(ov.taken_over_m, 6u);
  EXPECT_EQ(ov.taken_over_label, "1 mission sur 6 reprise avec succès");
  EXPECT_EQ(labels(ov), (std::vector<std::string>{
                            "reprise non démontrée",
                            "exercice réussi, résultat encore actuel",
                            "bloqué sur un accès",
                            "déclaré seulement, source non scannée",
                            "observé dans RELEASE.md, non éprouvé",
                            "non testé",
                        }));
  std::vector<std::uint32_t> scores;
  for (const auto& r : ov.capabilities) scores.push_back(r.reprise_score);
  EXPECT_EQ(scores, (std::vector<std::uint32_t>{360, 960, 310, 220, 470, 440}));
  // The division is exact here; the rounding cases are in MeanAndTakenOverSentence.
  EXPECT_EQ(ov.reprise_score, 460u);  // 2760 / 6
  EXPECT_EQ(ov.reprise_score_max, 1000u);
  const auto& best = ov.capabilities;
  // A mission without any qualifying proof has no best proof at all, which the JSON below writes
  // as null. It still scores 360, because axes such as the dossier one (200 of 200) do not need a
  // proof.
  EXPECT_EQ(best[0].best_proof, std::nullopt);
  EXPECT_EQ(best[1].best_proof, ProofStatus::Tested);
  EXPECT_EQ(best[3].best_proof, ProofStatus::Declared);
  EXPECT_EQ(best[4].best_proof, ProofStatus::Observed);
  EXPECT_EQ(best[3].outcome, CapabilityOutcome::Indeterminate);

  ASSERT_EQ(ov.unverified_critical.size(), 1u);
  EXPECT_EQ(ov.unverified_critical[0],
            (EntityRef{fixed_id(4), "compte GitHub personnel", "feuille requise encore au statut Declared seulement"}));
  EXPECT_TRUE(ov.to_renew.empty());
  // Only mission 22 is listed, although mission 20 has the same false alternative. Once the
  // dossier is no longer the demo, DemoLabelsOnlyInTheDemo gets both.
  ASSERT_EQ(ov.open_blocks.size(), 1u);
  EXPECT_EQ(ov.open_blocks[0].entity_id, fixed_id(22));
  EXPECT_EQ(ov.open_blocks[0].detail,
            "Fausse alternative : toutes les branches exigent « compte GitHub personnel » (deux rôles peuvent "
            "dépendre du même compte personnel).");
  EXPECT_EQ(ov.in_progress, std::nullopt);
  EXPECT_TRUE(ov.corrective_actions.empty());

  const std::string json = write_overview_json(ov);
  // The JSON is compared as text, at its start, on two rows and at its end, so the order of the
  // keys is fixed as well as their values. A failure prints the whole document.
  EXPECT_TRUE(json.starts_with(
      R"({"organization_name":"Atelier Corlis","taken_over_n":1,"taken_over_m":6,"taken_over_label":"1 mission sur 6 reprise avec succès","unverified_critical":[{"entity_id":"01J7PX8M000000000000000004","name":"compte GitHub personnel","detail":"feuille requise encore au statut Declared seulement"}],"to_renew":[],"open_blocks":[{"entity_id":"01J7PX8M00000000000000000P",)"))
      << json;
  EXPECT_NE(json.find(R"("capabilities":[{"id":"01J7PX8M00000000000000000M","name":"Publier une version de corlis-cli","selected":true,"outcome":"maintained","best_proof":null,"reprise_label":"reprise non démontrée","taken_over":false,"reprise_score":360,"reprise_axes":[{"key":"dossier","name":"Dossier","points":200,"max":200,"why":)"),
            std::string::npos);
  EXPECT_NE(json.find(R"({"id":"01J7PX8M00000000000000000N","name":"Restaurer la documentation","selected":true,"outcome":"maintained","best_proof":"tested","reprise_label":"exercice réussi, résultat encore actuel","taken_over":true,"reprise_score":960,"reprise_axes":[)"),
            std::string::npos);
  EXPECT_TRUE(json.ends_with(R"("in_progress":null,"corrective_actions":[],"reprise_score":460,"reprise_score_max":1000})"))
      << json;
}

// The demo edited: a renamed role makes the tested proof of "Restaurer la
// documentation" belong to an older version.
TEST(Overview, DemoWithRenamedRole) {
  Bundle b = build_demo_dossier();
  // The name takes part in the hash of the mission, so the hash stored in the proof no longer
  // matches, although the proof's date and exercise are unchanged.
  b.roles[1].display_name = "Nalie (relais) renommée";
  rebuild_bundle_indexes(b);
  const Overview ov = build_overview_at(b, kDemoT0);
  const CapabilitySummary& row = ov.capabilities[1];
  EXPECT_FALSE(row.taken_over);
  EXPECT_EQ(row.reprise_label, "exercice réussi, à refaire : version changée");
  // A Tested proof of an older version stops counting, and the best proof falls back to the next
  // one that still qualifies, here Declared.
  EXPECT_EQ(row.best_proof, ProofStatus::Declared);
  EXPECT_EQ(row.reprise_axes[2].points, 120u);
  EXPECT_EQ(row.reprise_axes[3].points, 50u);
  EXPECT_EQ(row.reprise_axes[3].why,
            "Preuve Déclarée seulement. Déclaré n'est pas vérifié. Une preuve testé existe pour une version "
            "précédente : elle ne qualifie plus l'état courant.");
  EXPECT_EQ(row.reprise_axes[4].points, 80u);
  // The sum is 610, where the unedited demo gives 960 for the same mission.
  EXPECT_EQ(row.reprise_score, 200u + 160 + 120 + 50 + 80);
  EXPECT_EQ(ov.taken_over_n, 0u);
  EXPECT_EQ(ov.taken_over_label, "0 mission sur 6 reprise avec succès");
  ASSERT_EQ(ov.to_renew.size(), 1u);
  // The mission leaves the taken-over count and enters the list of things to renew, with a detail
  // that gives the changed version and not the age as the reason.
  EXPECT_EQ(ov.to_renew[0], (EntityRef{fixed_id(21), "Restaurer la documentation",
                                       "épreuve Tested d'une version précédente : la mission a changé, à refaire"}));
  // Proof 31 of "Exécuter corlis check" does not name the role: still current.
  EXPECT_EQ(ov.capabilities[4].best_proof, ProofStatus::Observed);
}

// The demo edited: proofs without a version hash, seen long ago.
TEST(Overview, DemoWithOldProofs) {
  Bundle b = build_demo_dossier();
  // With the hashes gone, only the dates can make a proof lapse, so the version-changed texts
  // cannot appear here.
  for (auto& p : b.proofs) p.content_hash.reset();
  // One second past the limit of 180 days. A proof aged exactly 180 days still qualifies, as the
  // last check of this test shows with later - 1.
  const std::int64_t later = kDemoT2 + 180 * kDay + 1;
  const Overview ov = build_overview_at(b, later);
  EXPECT_EQ(ov.capabilities[1].reprise_label, "exercice réussi, à refaire : preuve trop ancienne");
  EXPECT_EQ(ov.capabilities[1].reprise_axes[2].points, 120u);
  EXPECT_EQ(ov.capabilities[1].reprise_axes[3].why,
            "Preuve Déclarée seulement. Déclaré n'est pas vérifié. Une preuve testé de plus de 180 jours ne qualifie "
            "plus l'état courant.");
  ASSERT_EQ(ov.to_renew.size(), 1u);
  EXPECT_EQ(ov.to_renew[0].detail, "épreuve Tested trop ancienne pour qualifier la situation courante");
  // The observed proof has gone stale too: "Exécuter corlis check" falls to declared.
  EXPECT_EQ(ov.capabilities[4].best_proof, ProofStatus::Declared);
  EXPECT_EQ(ov.capabilities[4].reprise_label, "non testé");
  // One second earlier both are still fresh.
  EXPECT_EQ(build_overview_at(b, later - 1).capabilities[1].reprise_label, "exercice réussi, résultat encore actuel");
}

// The demo-only texts depend on the dossier being the demo.
TEST(Overview, DemoLabelsOnlyInTheDemo) {
  Bundle b = build_demo_dossier();
  b.organization.is_demo = false;
  EXPECT_EQ(labels(build_overview_at(b, kDemoT0))[0], "reprise non démontrée");  // still the demo's fixed id
  // Both marks of the demo are now gone: the flag and the fixed organization id. Either one is
  // enough to keep the demo texts.
  b.organization.id = to_organization_id(fixed_id(3000));
  rebuild_bundle_indexes(b);
  const Overview ov = build_overview_at(b, kDemoT0);
  // Three rows differ from the demo: the first and third lose their fixed texts and become "non
  // testé", and the fifth quotes the full name of its source.
  EXPECT_EQ(labels(ov), (std::vector<std::string>{
                            "non testé",
                            "exercice réussi, résultat encore actuel",
                            "non testé",
                            "déclaré seulement, source non scannée",
                            "observé dans « RELEASE.md (fichier) », non éprouvé",
                            "non testé",
                        }));
  // Both missions with the false alternative are open blocks outside the demo.
  ASSERT_EQ(ov.open_blocks.size(), 2u);
  EXPECT_EQ(ov.open_blocks[0].entity_id, fixed_id(20));
  EXPECT_EQ(ov.open_blocks[1].entity_id, fixed_id(22));
}

// ---------------------------------------------------------------------------
// Rows and labels

TEST(Overview, EmptyDashboard) {
  Dossier d;
  // The dossier has a mission, but it is not selected, so it counts neither as a row nor in the
  // total of the taken-over sentence.
  d.mission("Non sélectionnée", DependencyExpr::all({}), false);
  d.index();
  const Overview ov = d.overview();
  EXPECT_TRUE(ov.capabilities.empty());
  EXPECT_EQ(ov.taken_over_n, 0u);
  EXPECT_EQ(ov.taken_over_m, 0u);
  EXPECT_EQ(ov.taken_over_label, "0 mission sur 0 reprise avec succès");
  // The mean of no missions is 0, so an empty dashboard does not lead to a division by zero.
  EXPECT_EQ(ov.reprise_score, 0u);
  EXPECT_EQ(write_overview_json(ov),
            R"({"organization_name":"Atelier Test","taken_over_n":0,"taken_over_m":0,"taken_over_label":"0 mission sur 0 reprise avec succès","unverified_critical":[],"to_renew":[],"open_blocks":[],"capabilities":[],"in_progress":null,"corrective_actions":[],"reprise_score":0,"reprise_score_max":1000})");
}

TEST(Overview, MeanAndTakenOverSentence) {
  // Fills in nothing but the total of each row, then goes through summarize_mission_scores, which
  // supplies the maximum of 1000, before taking the mean.
  auto mean = [](std::vector<std::uint32_t> totals) {
    std::vector<CapabilitySummary> rows;
    for (auto t : totals) {
      CapabilitySummary r;
      r.reprise_score = t;
      rows.push_back(r);
    }
    const auto scores = summarize_mission_scores(rows);
    for (const auto& s : scores) EXPECT_EQ(s.max, 1000u);
    return mean_reprise_score(scores);
  };
  // Halves round up: 1001 / 2 is 500.5 and gives 501. Below, 1 / 3 gives 0, 2 / 3 gives 1, and
  // 2999 / 3, about 999.67, gives 1000.
  EXPECT_EQ(mean({500, 501}), 501u);
  EXPECT_EQ(mean({0, 0, 1}), 0u);
  EXPECT_EQ(mean({0, 1, 1}), 1u);
  EXPECT_EQ(mean({}), 0u);
  EXPECT_EQ(mean({1000, 1000, 999}), 1000u);

  // Both the noun and the participle follow the first number: 0 and 1 take the singular and the
  // plural starts at 2, whatever the total is.
  EXPECT_EQ(format_taken_over_label(0, 3), "0 mission sur 3 reprise avec succès");
  EXPECT_EQ(format_taken_over_label(1, 3), "1 mission sur 3 reprise avec succès");
  EXPECT_EQ(format_taken_over_label(2, 3), "2 missions sur 3 reprises avec succès");
  EXPECT_EQ(format_taken_over_label(12, 40), "12 missions sur 40 reprises avec succès");
}

TEST(Overview, BlockedLabelsAndOpenBlocks) {
  Dossier d;
  const Id down = d.dependency("serveur", false, Availability::Unavailable);
  d.mission("Vide", DependencyExpr::any({}));  // blocked with no step
  d.mission("Serveur", DependencyExpr::all({req(down)}));
  const Id taken = d.mission("Prise", DependencyExpr::all({req(down)}));
  d.index();
  // Comes after index(), as take_over requires. The mission depends on the same unavailable server
  // as the one before it, so the two rows differ only by the takeover.
  d.take_over(taken);
  Overview ov = d.overview();
  EXPECT_EQ(labels(ov), (std::vector<std::string>{"bloqué", "bloqué sur « serveur »",
                                                  "exercice réussi, résultat encore actuel"}));
  // The evaluation still says blocked, but a demonstrated takeover decides the label and keeps the
  // mission out of the open blocks.
  EXPECT_EQ(ov.capabilities[2].outcome, CapabilityOutcome::Blocked);
  ASSERT_EQ(ov.open_blocks.size(), 2u);
  // An empty any() is blocked without a step that names a cause, so the entry gets the general
  // detail, while the next one names the server.
  EXPECT_EQ(ov.open_blocks[0], (EntityRef{d.b.capabilities[0].id, "Vide", "blocage ouvert"}));
  EXPECT_EQ(ov.open_blocks[1].detail, "« serveur » est requis et indisponible");
  EXPECT_EQ(ov.taken_over_label, "1 mission sur 3 reprise avec succès");

  // The same missions in a demo dossier.
  d.b.organization.is_demo = true;
  ov = d.overview();
  // The demo text replaces both forms of the blocked label, with or without a named cause. The row
  // that was taken over keeps its own label.
  EXPECT_EQ(labels(ov), (std::vector<std::string>{"bloqué sur un accès", "bloqué sur un accès",
                                                  "exercice réussi, résultat encore actuel"}));
}

TEST(Overview, LabelsByBestProof) {
  Dossier d;
  const Id unknown = d.source("dépôt", Availability::Unknown);
  const Id src = d.source("journal");
  // The elements of a braced list are evaluated from left to right, so the missions are appended
  // in the order in which m numbers them.
  const std::vector<Id> m{
      d.mission("Inconnue", req(unknown)),  d.mission("Testée", DependencyExpr::all({})),
      d.mission("Relue", DependencyExpr::all({})), d.mission("Observée", DependencyExpr::all({})),
      d.mission("Observée sans source", DependencyExpr::all({})), d.mission("Publier", DependencyExpr::all({})),
  };
  d.index();
  d.proof(m[0], ProofStatus::Tested);  // unknown leaves come first
  // Tested, but with no exercise behind it, so the label cannot claim a successful exercise.
  d.proof(m[1], ProofStatus::Tested);
  d.proof(m[2], ProofStatus::Reviewed);
  d.proof(m[3], ProofStatus::Observed, kNow - 200 * kDay).source_id = fixed_id(900);  // stale: skipped
  d.proof(m[3], ProofStatus::Observed);  // no source: skipped
  // This third proof of the mission names the label: the first is too old and the second has no
  // source, so the search passes over both.
  d.proof(m[3], ProofStatus::Observed).source_id = src;
  // The only observed proof has no source, so the label leaves out the name instead of falling
  // back to "non testé".
  d.proof(m[4], ProofStatus::Observed);
  d.proof(m[5], ProofStatus::Declared);
  const Overview ov = d.overview();
  EXPECT_EQ(labels(ov), (std::vector<std::string>{
                            "déclaré seulement, source non scannée",
                            "preuve Tested sans reprise humaine complète",
                            "relu, non éprouvé en reprise",
                            "observé dans « journal », non éprouvé",
                            "observé, non éprouvé",
                            "non testé",  // "Publier…" is a demo-only label
                        }));
}

TEST(Overview, StaleExerciseProofObservedLastDecides) {
  {
    // A stale tested proof that no exercise left behind takes no part, even
    // when observed last.
    Dossier d;
    const Id m = d.mission("M", DependencyExpr::all({}));
    d.index();
    // The reference is used for the hash and the exercise before the next proof() call, which may
    // move the vector.
    Proof& changed = d.proof(m, ProofStatus::Tested, kNow - 300 * kDay);
    changed.exercise_id = fixed_id(903);
    changed.content_hash = "sha256:autre";
    d.proof(m, ProofStatus::Tested, kNow - 200 * kDay);
    EXPECT_EQ(d.overview().capabilities[0].reprise_label, "exercice réussi, à refaire : version changée");
    // Now neither stale proof comes from an exercise, so there is nothing to redo and the label is
    // the one for an untested mission.
    d.b.proofs[0].exercise_id.reset();
    EXPECT_EQ(d.overview().capabilities[0].reprise_label, "non testé");
  }
  Dossier d;
  const Id m = d.mission("M", DependencyExpr::all({}));
  d.index();
  // This proof is only 10 seconds old and lapses through its hash, while the one below has no hash
  // and lapses through its age of 200 days. The more recent observation chooses between the two
  // reasons.
  Proof& changed = d.proof(m, ProofStatus::Tested, kNow - 10);
  changed.exercise_id = fixed_id(901);
  changed.content_hash = "sha256:autre";
  d.proof(m, ProofStatus::Tested, kNow - 200 * kDay).exercise_id = fixed_id(902);
  EXPECT_EQ(d.overview().capabilities[0].reprise_label, "exercice réussi, à refaire : version changée");
  // On a tie of observed_at, the later in proof order.
  d.b.proofs[1].observed_at = kNow - 10;
  d.b.proofs[1].content_hash.reset();
  // The clock moves forward 200 days so that the second proof, now only 10 seconds older than
  // kNow, is again past the limit of 180 days. Both proofs then carry the same date, and the
  // second one decides.
  EXPECT_EQ(d.overview(kNow + 200 * kDay).capabilities[0].reprise_label,
            "exercice réussi, à refaire : preuve trop ancienne");
}

// ---------------------------------------------------------------------------
// Lists

TEST(Overview, UnverifiedCritical) {
  Dossier d;
  const Id a = d.dependency("A", true);
  const Id b = d.dependency("B", true);
  const Id c = d.dependency("C", false);
  const Id e = d.dependency("E", true);
  const Id f = d.dependency("F", true);
  const Id access = d.role("Rôle", {f});
  // Covers the reasons for being left out: B has a proof beyond declared, C is not critical, and E
  // is a leaf that is not required. That leaves A.
  d.mission("Un", DependencyExpr::all({req(b), req(a), req(c), DependencyExpr::leaf(e, false)}));
  d.mission("Deux", DependencyExpr::all({req(a), req(access)}));
  // Requires E outright, but is not selected for the dashboard, so it does not bring E into the
  // list.
  d.mission("Hors tableau", req(e), false);
  d.index();
  d.proof(b, ProofStatus::Observed, kNow - 400 * kDay);  // stale, but beyond declared
  d.proof(a, ProofStatus::Declared);
  const Overview ov = d.overview();
  ASSERT_EQ(ov.unverified_critical.size(), 2u);
  // A is required by both selected missions and appears once. F follows it without any proof at
  // all, so a missing proof counts as unverified just as a declared one does.
  EXPECT_EQ(ov.unverified_critical[0], (EntityRef{a, "A", "feuille requise encore au statut Declared seulement"}));
  EXPECT_EQ(ov.unverified_critical[1].entity_id, f);  // through the role's access
}

TEST(Overview, ToRenew) {
  Dossier d;
  const Id dep = d.dependency("dépendance", false);
  const Id fresh = d.mission("Fraîche", DependencyExpr::all({}), false);
  d.index();
  d.proof(dep, ProofStatus::Tested, kNow - 300 * kDay);
  d.proof(fresh, ProofStatus::Tested, kNow - 300 * kDay);
  // Two stale Tested proofs of the same dependency give one entry. The hash plays no part for a
  // dependency, so the detail speaks of age even though a hash is set.
  d.proof(dep, ProofStatus::Tested, kNow - 200 * kDay).content_hash = "sha256:x";  // aged: no hash for a dependency
  // One fresh Tested proof is enough to keep the mission off the list, despite the stale one above
  // and the newer declared one below.
  d.proof(fresh, ProofStatus::Tested, kNow - kDay);
  d.proof(fresh, ProofStatus::Declared);
  const Overview ov = d.overview();
  ASSERT_EQ(ov.to_renew.size(), 1u);
  EXPECT_EQ(ov.to_renew[0], (EntityRef{dep, "dépendance", "épreuve Tested trop ancienne pour qualifier la situation courante"}));
}

TEST(Overview, ToRenewDetailFromTheProofObservedLast) {
  const std::string version = "épreuve Tested d'une version précédente : la mission a changé, à refaire";
  const std::string old = "épreuve Tested trop ancienne pour qualifier la situation courante";
  Dossier d;
  // Missions off the dashboard: a proof with another hash is of an older
  // version, one without a hash is aged by its date.
  const Id later_first = d.mission("Plus récente d'abord", DependencyExpr::all({}), false);
  const Id later_last = d.mission("Plus récente ensuite", DependencyExpr::all({}), false);
  const Id tie = d.mission("Même date", DependencyExpr::all({}), false);
  d.index();
  d.proof(later_first, ProofStatus::Tested, kNow - 200 * kDay).content_hash = "sha256:autre";
  d.proof(later_last, ProofStatus::Tested, kNow - 300 * kDay).content_hash = "sha256:autre";
  d.proof(later_first, ProofStatus::Tested, kNow - 250 * kDay);
  d.proof(later_last, ProofStatus::Tested, kNow - 250 * kDay);
  d.proof(tie, ProofStatus::Tested, kNow - 250 * kDay);
  d.proof(tie, ProofStatus::Tested, kNow - 250 * kDay).content_hash = "sha256:autre";
  const Overview ov = d.overview();
  // The first mission's hashed proof is 200 days old against 250, so the version text wins. For
  // the second it is 300 against 250, so the age text wins. At equal dates the later proof in the
  // dossier decides, which is the hashed one.
  EXPECT_EQ(ov.to_renew, (std::vector<EntityRef>{{later_first, "Plus récente d'abord", version},
                                                 {later_last, "Plus récente ensuite", old},
                                                 {tie, "Même date", version}}));
}

TEST(Overview, InProgressTakesTheFirstRunInProgress) {
  Dossier d;
  const Id m = d.mission("M", DependencyExpr::all({}));
  const Id k = d.contract(m);
  d.run(k, ExerciseRunState::Completed);
  const Id first = d.run(k, ExerciseRunState::InProgress).id;
  d.run(k, ExerciseRunState::InProgress);
  d.index();
  // The completed run before it is passed over, and the second run in progress is not reported.
  EXPECT_EQ(d.overview().in_progress, (RunRef{first, m, "M"}));
  EXPECT_EQ(write_json(*d.overview().in_progress),
            R"({"run_id":")" + first.str() + R"(","capability_id":")" + m.str() + R"(","capability_name":"M"})");

  // A contract on a mission that no longer exists.
  d.b.contracts[0].capability_id = fixed_id(950);
  // The run is still reported, with the unknown mission id as it stands and the general name
  // "Mission".
  EXPECT_EQ(d.overview().in_progress, (RunRef{first, fixed_id(950), "Mission"}));

  // The first run in progress has no contract: null, whatever comes later.
  d.b.runs[1].contract_id = fixed_id(951);
  // The third run is also in progress and its contract still exists, so a search that went on past
  // the first would have returned it.
  EXPECT_EQ(d.overview().in_progress, std::nullopt);
}

TEST(Overview, CorrectiveActionsFromTheLastRun) {
  Dossier d;
  const Id m1 = d.mission("Un", DependencyExpr::all({}));
  const Id m2 = d.mission("Deux", DependencyExpr::all({}), false);
  // Takes a new id for each action, so the two actions with the text "c" are different records.
  auto act = [&](const char* text, const char* origin) { return CorrectiveAction{d.id(), text, origin}; };
  ExerciseRun& r1 = d.run(d.contract(m1), ExerciseRunState::Completed, true);
  // Filled in before the next run() call, since r1 points into the vector of runs.
  r1.outcome->corrective_actions = {act("a", "verifier"), act("b", "participant")};
  // No contract has this id, so the run leads to no mission and its action is missing from the
  // expected list.
  ExerciseRun& orphan = d.run(fixed_id(960), ExerciseRunState::Completed, true);
  orphan.outcome->corrective_actions = {act("orphelin", "verifier")};
  // Neither the interrupted state nor a mission off the dashboard keeps the actions of this run
  // out.
  ExerciseRun& r2 = d.run(d.contract(m2), ExerciseRunState::Interrupted, true);
  r2.outcome->corrective_actions = {act("c", "creator"), act("c", "creator")};
  d.index();
  const Overview ov = d.overview();
  std::vector<std::string> got;
  for (const auto& a : ov.corrective_actions) {
    got.push_back(a.title + "|" + a.body + "|" + a.treatment + "|" + a.subject_id.str());
  }
  // Runs are read from last to first, while the actions of one run keep their order and equal
  // texts are not merged. Origins verifier and creator give the treatment "blockage", participant
  // gives "unknown".
  EXPECT_EQ(got, (std::vector<std::string>{
                     "c|Né de l'exercice (creator)|blockage|" + m2.str(),
                     "c|Né de l'exercice (creator)|blockage|" + m2.str(),
                     "a|Né de l'exercice (verifier)|blockage|" + m1.str(),
                     "b|Né de l'exercice (participant)|unknown|" + m1.str(),
                 }));
  const OverviewAction& first = ov.corrective_actions[0];
  // The second piece needs the delimiter x because its text contains a closing parenthesis
  // followed by a quote, which would end a plain raw string too early.
  const std::string expected = std::string(R"({"id":")") + first.id.str() +
                               R"x(","title":"c","body":"Né de l'exercice (creator)","treatment":"blockage","subject_id":")x" +
                               m2.str() + R"("})";
  EXPECT_EQ(write_json(first), expected);
}

TEST(Overview, HelpersKeepDossierOrder) {
  Dossier d;
  const Id a = d.mission("A", DependencyExpr::all({}));
  d.mission("B", DependencyExpr::all({}), false);
  const Id c = d.mission("C", DependencyExpr::any({}));
  d.index();
  // Returns pointers to the records in the bundle, so the list of capabilities must not change
  // while they are in use.
  const auto selected = select_dashboard_missions(d.b.capabilities);
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0]->id, a);
  EXPECT_EQ(selected[1]->id, c);
  const auto evaluations = evaluate_missions(selected, d.b, build_scenario(d.b, ScenarioKind::Current));
  ASSERT_EQ(evaluations.size(), 2u);
  EXPECT_EQ(evaluations.at(a).outcome, CapabilityOutcome::Maintained);
  EXPECT_EQ(evaluations.at(c).outcome, CapabilityOutcome::Blocked);
}

// The dashboard scores with indexed lookups; its rows must be what the
// literal functions give, mission by mission.
TEST(Overview, RowsMatchTheLiteralFunctions) {
  // A fixed seed, so that a failing round can be run again with the same build; SCOPED_TRACE adds
  // the number of the round to each failure.
  std::mt19937 rng(11);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    Dossier d;
    std::vector<Id> means;
    for (int i = 0; i < 4; ++i) {
      means.push_back(d.dependency("dep" + std::to_string(i), rng() % 2 == 0,
                                   static_cast<Availability>(rng() % 3)));
    }
    means.push_back(d.role("Relais"));
    means.push_back(d.role("Créateur", {means[0]}));
    // The second role has the first as its relay and needs access to the first dependency, so
    // missions that depend on roles take part too.
    d.b.roles[1].identified_relay = means[4];
    std::vector<Id> missions;
    // The ids are chosen before the missions exist, so that an expression can point to a later
    // mission, or to the mission itself.
    for (int i = 0; i < 6; ++i) missions.push_back(fixed_id(700 + static_cast<std::uint64_t>(i)));
    for (int i = 0; i < 6; ++i) {
      std::vector<DependencyExpr> items;
      const int n = 1 + static_cast<int>(rng() % 4);
      for (int j = 0; j < n; ++j) {
        const Id& target = rng() % 4 == 0 ? missions[rng() % 6] : means[rng() % means.size()];
        items.push_back(DependencyExpr::leaf(target, rng() % 3 != 0));
      }
      DependencyExpr e = rng() % 2 ? DependencyExpr::all(items) : DependencyExpr::any(items);
      d.mission("mission " + std::to_string(i), e, rng() % 5 != 0);
      // Replaces the id given by mission() with the one the expressions refer to. This must come
      // before index().
      d.b.capabilities.back().id = missions[i];
    }
    d.index();
    for (int i = 0; i < 6; ++i) {
      const Id k = d.contract(missions[rng() % 6]);
      ExerciseRun& r = d.run(k, static_cast<ExerciseRunState>(rng() % 6), rng() % 2 == 0, rng() % 2 == 0);
      if (r.outcome && rng() % 3 == 0) r.outcome->participant_signals.push_back({0, SignalKind::MustAskCreator, ""});
      if (r.outcome && r.state == ExerciseRunState::Completed && rng() % 2 == 0) {
        // Ages run from 0 to 399 days, on both sides of the limit of 180, so the rounds contain
        // fresh and stale proofs.
        Proof& p = d.proof(missions[rng() % 6], ProofStatus::Tested, kNow - static_cast<std::int64_t>(rng() % 400) * kDay);
        p.exercise_id = r.id;
        // About half of these proofs get the current hash; the others have none and are judged by
        // their date.
        if (rng() % 2) p.content_hash = current_content_hash(d.b, p.subject_id);
      }
    }
    for (int i = 0; i < 5; ++i) {
      const Id& subject = rng() % 2 ? missions[rng() % 6] : means[rng() % means.size()];
      d.proof(subject, static_cast<ProofStatus>(rng() % 4), kNow - static_cast<std::int64_t>(rng() % 400) * kDay);
    }
    const Overview ov = d.overview();
    // Each value of the row is computed again for its mission alone, at the same kNow, straight
    // from the bundle.
    for (const auto& row : ov.capabilities) {
      const Capability* c = find_capability(d.b, row.id);
      ASSERT_NE(c, nullptr);
      const auto evaluation = evaluate_capability_in_scenario(d.b, *c, ScenarioKind::Current);
      const MissionScore s = score_capability(d.b, *c, evaluation, kNow);
      EXPECT_EQ(row.reprise_axes, s.components);
      EXPECT_EQ(row.reprise_score, s.total);
      EXPECT_EQ(row.best_proof, best_proof_class(d.b, row.id, kNow));
      EXPECT_EQ(row.taken_over, has_demonstrated_takeover(d.b, row.id, kNow));
      EXPECT_EQ(row.outcome, evaluation.outcome);
    }
  }
}

// The evaluations are found by mission id: two selected records that share
// an id both show the evaluation of the later one, each beside its own name.
TEST(Overview, MissionsSharingAnIdShowTheLaterEvaluation) {
  Dossier d;
  const Id down = d.dependency("serveur", false, Availability::Unavailable);
  const Id up = d.dependency("poste", false);
  const Id shared = d.mission("Bloquée", DependencyExpr::all({req(down)}));
  d.mission("Tenue", DependencyExpr::all({req(up)}));
  // Gives the second mission the id of the first, before the indexes are built.
  d.b.capabilities.back().id = shared;
  d.index();
  const Overview ov = d.overview();
  ASSERT_EQ(ov.capabilities.size(), 2u);
  EXPECT_EQ(ov.capabilities[0].name, "Bloquée");
  // Taken alone, this mission would be blocked by the unavailable server. It shows the result of
  // the second record, and for the same reason there is no open block.
  EXPECT_EQ(ov.capabilities[0].outcome, CapabilityOutcome::Maintained);
  EXPECT_EQ(ov.capabilities[1].outcome, CapabilityOutcome::Maintained);
  EXPECT_TRUE(ov.open_blocks.empty());
}

TEST(Overview, ReadsTheClock) {
  const Bundle b = build_demo_dossier();
  const std::int64_t before = now_secs();
  const Overview ov = build_overview(b);
  const std::int64_t after = now_secs();
  // The clock read inside build_overview lies between the two readings. Accepting either result
  // keeps the test from failing if a proof lapses between them.
  EXPECT_TRUE(ov == build_overview_at(b, before) || ov == build_overview_at(b, after));
}

}  // namespace
}  // namespace lumeth::core
