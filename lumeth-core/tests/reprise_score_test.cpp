// The takeover score: the five axes, their points, clamps and reasons, and the
// indexed lookups the dashboard scores with.

#include <gtest/gtest.h>

#include <random>

#include "lumeth/core/demo.hpp"
#include "lumeth/core/eval.hpp"
#include "lumeth/core/reprise_score.hpp"

namespace lumeth::core {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

DependencyExpr req(const Id& id) { return DependencyExpr::leaf(id, true); }
DependencyExpr opt(const Id& id) { return DependencyExpr::leaf(id, false); }

// A small ordinary dossier built by hand; ids are fixed_id(n) with n ≥ 100.
struct Dossier {
  Bundle b;
  std::uint64_t next = 100;

  Dossier() {
    b.organization.id = to_organization_id(fixed_id(99));
    b.organization.name = "Atelier Test";
  }
  Id id() { return fixed_id(next++); }

  Capability& mission(std::string name, DependencyExpr dep, std::string expected = "résultat",
                      std::string quality = "qualité") {
    Capability c;
    c.id = id();
    c.organization_id = b.organization.id;
    c.name = std::move(name);
    c.expected_result = std::move(expected);
    c.quality_level = std::move(quality);
    c.dependency = std::move(dep);
    c.selected_for_dashboard = true;
    b.capabilities.push_back(std::move(c));
    return b.capabilities.back();
  }
  Id role(std::string name, std::vector<Id> access = {}, std::optional<Id> relay = std::nullopt) {
    Role r;
    r.id = id();
    r.display_name = std::move(name);
    r.required_access = std::move(access);
    r.identified_relay = relay;
    b.roles.push_back(r);
    return r.id;
  }
  Id document(std::string name) {
    Document d;
    d.id = id();
    d.name = std::move(name);
    d.content_hash = content_hash_str(d.name);
    b.documents.push_back(d);
    return d.id;
  }
  Id know_how(std::string name) {
    KnowHow k;
    k.id = id();
    k.name = std::move(name);
    b.know_hows.push_back(k);
    return k.id;
  }
  Id asset(std::string name, std::string version = "1.0") {
    DigitalAsset a;
    a.id = id();
    a.name = std::move(name);
    a.version = std::move(version);
    b.digital_assets.push_back(a);
    return a.id;
  }
  Id dependency(std::string name, bool critical = false, Availability av = Availability::Available) {
    TechnicalDependency t;
    t.id = id();
    t.name = std::move(name);
    t.critical = critical;
    t.availability = av;
    b.technical_dependencies.push_back(t);
    return t.id;
  }
  Id source(std::string name, std::optional<std::string> hash = std::nullopt) {
    Source s;
    s.id = id();
    s.name = std::move(name);
    s.last_seen_hash = std::move(hash);
    b.sources.push_back(s);
    return s.id;
  }
  Proof& proof(const Id& subject, ProofStatus status, std::int64_t at = kNow) {
    Proof p;
    p.id = id();
    p.status = status;
    p.subject_id = subject;
    p.observed_at = at;
    b.proofs.push_back(p);
    return b.proofs.back();
  }
  // A proof of a successful exercise, tied to the mission's current fingerprint
  // (call after index()).
  Proof& exercise_proof(const Id& mission, const Id& run) {
    Proof& p = proof(mission, ProofStatus::Tested);
    p.exercise_id = run;
    p.content_hash = current_content_hash(b, mission);
    return p;
  }
  Id contract(const Id& mission, ExerciseKind kind = ExerciseKind::HumanTakeover) {
    ExerciseContract c;
    c.id = id();
    c.capability_id = mission;
    c.kind = kind;
    b.contracts.push_back(c);
    return c.id;
  }
  ExerciseRun& run(const Id& contract, ExerciseRunState state) {
    ExerciseRun r;
    r.id = id();
    r.contract_id = contract;
    r.state = state;
    b.runs.push_back(r);
    return b.runs.back();
  }
  // A completed run whose outcome says whether the mission succeeded.
  ExerciseRun& finished(const Id& contract, bool succeeded) {
    ExerciseRun& r = run(contract, ExerciseRunState::Completed);
    ExerciseOutcome o;
    o.exercise_id = r.id;
    o.run_state = ExerciseRunState::Completed;
    o.succeeded_mission = succeeded;
    r.outcome = o;
    return r;
  }
  void index() { rebuild_bundle_indexes(b); }

  const Capability& cap(std::size_t i) const { return b.capabilities[i]; }
  CapabilityEvaluation eval(std::size_t i) const {
    return evaluate_capability_in_scenario(b, b.capabilities[i], ScenarioKind::Current);
  }
  MissionScore score(std::size_t i, std::int64_t now = kNow) const {
    return score_capability(b, cap(i), eval(i), now);
  }
};

ScoreComponent axis(const MissionScore& s, std::string_view key) {
  for (const auto& c : s.components) {
    if (c.key == key) return c;
  }
  ADD_FAILURE() << "no axis " << key;
  return {};
}

// ---------------------------------------------------------------------------

TEST(RepriseScore, FiveAxesInOrderWithNamesAndMaximum) {
  Dossier d;
  d.mission("M", DependencyExpr::all({}));
  d.index();
  const MissionScore s = d.score(0);
  ASSERT_EQ(s.components.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"dossier", "Dossier"}, {"carte", "Carte"}, {"epreuve", "Épreuve"}, {"preuve", "Preuve"}, {"relais", "Relais"}};
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s.components[i].key, expected[i].first);
    EXPECT_EQ(s.components[i].name, expected[i].second);
    EXPECT_EQ(s.components[i].max, 200u);
    sum += s.components[i].points;
  }
  EXPECT_EQ(s.total, sum);
  EXPECT_EQ(s.max, 1000u);
}

TEST(RepriseScore, DossierAxis) {
  struct Case {
    const char* label;
    std::string expected_result;
    std::string quality;
    int deps;  // 0 empty, 1 document twice, 2 know-how, 3 dependency only, 4 optional document only
    std::uint32_t points;
    std::string why;
  };
  const std::vector<Case> cases{
      {"blank", " \t\u00A0", "\u2003\n", 0, 0, "Le dossier de cette mission est encore vide."},
      {"document listed twice", "r", "q", 1, 200,
       "objectif écrit · qualité nommée · des moyens sont liés à la mission · un document ou un savoir-faire est "
       "dans le graphe"},
      {"know-how", "", "q", 2, 130,
       "qualité nommée · des moyens sont liés à la mission · un document ou un savoir-faire est dans le graphe"},
      {"means without document", "r", "", 3, 110, "objectif écrit · des moyens sont liés à la mission"},
      {"optional document only", "r", "q", 4, 110, "objectif écrit · qualité nommée"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Dossier d;
    const Id doc = d.document("doc");
    const Id kh = d.know_how("kh");
    const Id dep = d.dependency("dep");
    DependencyExpr e = DependencyExpr::all({});
    if (c.deps == 1) e = DependencyExpr::all({req(doc), req(dep), req(doc)});
    if (c.deps == 2) e = DependencyExpr::all({req(dep), req(kh)});
    if (c.deps == 3) e = req(dep);
    if (c.deps == 4) e = opt(doc);
    d.mission("M", e, c.expected_result, c.quality);
    d.index();
    const ScoreComponent a = axis(d.score(0), "dossier");
    EXPECT_EQ(a.points, c.points);
    EXPECT_EQ(a.why, c.why);
  }
}

TEST(RepriseScore, DossierAxisIgnoresRoleAccess) {
  // The role's access to the document is not one of the mission's own leaves.
  Dossier d;
  const Id doc = d.document("doc");
  const Id r = d.role("r", {doc});
  d.mission("M", req(r));
  d.index();
  EXPECT_EQ(axis(d.score(0), "dossier").points, 150u);
}

TEST(RepriseScore, CarteAxisTable) {
  struct Case {
    CapabilityOutcome outcome;
    bool false_alternative;
    bool unknown;
    std::uint32_t points;
    std::string why;
  };
  const std::string fa = " · fausse alternative : les branches dépendent du même moyen";
  const std::string unk = " · des feuilles requises restent inconnues";
  const std::vector<Case> cases{
      {CapabilityOutcome::Maintained, false, false, 160, "lecture actuelle : mission maintenue"},
      {CapabilityOutcome::Degraded, false, false, 110, "lecture actuelle : mission dégradée"},
      {CapabilityOutcome::Blocked, false, false, 40, "lecture actuelle : mission bloquée"},
      {CapabilityOutcome::Indeterminate, false, false, 70, "lecture actuelle : mission indéterminée"},
      {CapabilityOutcome::Maintained, true, true, 30, "lecture actuelle : mission maintenue" + fa + unk},
      {CapabilityOutcome::Degraded, true, false, 80, "lecture actuelle : mission dégradée" + fa},
      {CapabilityOutcome::Blocked, true, false, 40, "lecture actuelle : mission bloquée" + fa},
      {CapabilityOutcome::Blocked, false, true, 0, "lecture actuelle : mission bloquée" + unk},
      {CapabilityOutcome::Indeterminate, false, true, 20, "lecture actuelle : mission indéterminée" + unk},
  };
  Dossier d;
  d.mission("M", DependencyExpr::all({}));
  d.index();
  for (const auto& c : cases) {
    CapabilityEvaluation e;
    e.capability_id = d.cap(0).id;
    e.outcome = c.outcome;
    if (c.false_alternative) e.false_alternatives.push_back({"or", fixed_id(1), "m"});
    if (c.unknown) e.unknown_leaves.push_back(fixed_id(2));
    const ScoreComponent a = axis(score_capability(d.b, d.cap(0), e, kNow), "carte");
    EXPECT_EQ(a.points, c.points) << c.why;
    EXPECT_EQ(a.why, c.why);
  }
}

TEST(RepriseScore, EpreuveAxisFirstRuleDecides) {
  enum Setup {
    None,
    OrphanRun,
    OtherMission,
    InProgressAndFailed,
    Failed,
    Interrupted,
    CompletedNoOutcome,
    Draft,
    AgedExerciseProof,
    AgedProofWithoutExercise,
  };
  struct Case {
    Setup setup;
    std::uint32_t points;
    std::string why;
  };
  const std::vector<Case> cases{
      {None, 0, "Personne n'a encore essayé de reprendre cette mission."},
      {OrphanRun, 0, "Personne n'a encore essayé de reprendre cette mission."},
      {OtherMission, 0, "Personne n'a encore essayé de reprendre cette mission."},
      {InProgressAndFailed, 40, "Un exercice est en cours — ce n'est pas encore un constat."},
      {Failed, 100, "Un exercice s'est terminé sans aboutir : on sait où ça coince."},
      {Interrupted, 60, "Un exercice a été interrompu — ce n'est pas un succès."},
      {CompletedNoOutcome, 30, "Des exercices existent, sans constat de reprise."},
      {Draft, 30, "Des exercices existent, sans constat de reprise."},
      // A tested proof of an exercise gone stale by age counts as much as one of
      // an older version, even before a run in progress.
      {AgedExerciseProof, 120, "Une reprise humaine a abouti, mais la mission a changé depuis : à refaire."},
      {AgedProofWithoutExercise, 40, "Un exercice est en cours — ce n'est pas encore un constat."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Dossier d;
    d.mission("M", DependencyExpr::all({}));
    d.mission("Autre", DependencyExpr::all({}));
    const Id k = d.contract(d.cap(0).id);
    switch (c.setup) {
      case None: break;
      case OrphanRun: d.run(fixed_id(999), ExerciseRunState::InProgress); break;
      case OtherMission: d.run(d.contract(d.cap(1).id), ExerciseRunState::InProgress); break;
      case InProgressAndFailed:
        d.finished(k, false);
        d.run(k, ExerciseRunState::InProgress);
        break;
      case Failed:
        d.run(k, ExerciseRunState::Interrupted);
        d.finished(k, false);
        break;
      case Interrupted: d.run(k, ExerciseRunState::Interrupted); break;
      case CompletedNoOutcome: d.run(k, ExerciseRunState::Completed); break;
      case Draft: d.run(k, ExerciseRunState::Draft); break;
      case AgedExerciseProof:
      case AgedProofWithoutExercise: {
        const Id run = d.run(k, ExerciseRunState::InProgress).id;
        Proof& p = d.proof(d.cap(0).id, ProofStatus::Tested, kNow - 15'552'001);
        if (c.setup == AgedExerciseProof) p.exercise_id = run;
        break;
      }
    }
    d.index();
    const ScoreComponent a = axis(d.score(0), "epreuve");
    EXPECT_EQ(a.points, c.points);
    EXPECT_EQ(a.why, c.why);
  }
}

TEST(RepriseScore, DemonstratedTakeoverAndItsStaleProof) {
  Dossier d;
  const Id doc = d.document("doc");
  const Id relay = d.role("Relais");
  const Id creator = d.role("Créatrice", {}, relay);
  d.mission("M", DependencyExpr::all({req(doc), req(creator)}));
  const Id k = d.contract(d.cap(0).id);
  d.run(k, ExerciseRunState::InProgress);  // rule 2 comes before rule 4
  const Id run = d.finished(k, true).id;
  d.index();
  d.exercise_proof(d.cap(0).id, run);

  MissionScore s = d.score(0);
  EXPECT_EQ(axis(s, "epreuve").points, 200u);
  EXPECT_EQ(axis(s, "epreuve").why, "Une reprise humaine a abouti, avec une preuve Tested encore valable.");
  EXPECT_EQ(axis(s, "preuve").points, 200u);
  EXPECT_EQ(axis(s, "preuve").why, "Preuve Tested : éprouvée dans un contexte nommé, encore valable.");
  EXPECT_EQ(axis(s, "relais").points, 200u);
  EXPECT_EQ(axis(s, "relais").why,
            "un relais est identifié pour un rôle de cette mission · reprise aboutie sans demander au créateur");

  // Renaming a required element changes the fingerprint: the proof now
  // qualifies an older version.
  d.b.documents[0].name = "doc renommé";
  d.index();
  s = d.score(0);
  EXPECT_EQ(axis(s, "epreuve").points, 120u);
  EXPECT_EQ(axis(s, "epreuve").why, "Une reprise humaine a abouti, mais la mission a changé depuis : à refaire.");
  EXPECT_EQ(axis(s, "preuve").points, 50u);
  EXPECT_EQ(axis(s, "preuve").why,
            "Preuve Déclarée seulement. Déclaré n'est pas vérifié. Une preuve testé existe pour une version "
            "précédente : elle ne qualifie plus l'état courant.");
  EXPECT_EQ(axis(s, "relais").points, 80u);
  EXPECT_EQ(axis(s, "relais").why, "un relais est identifié pour un rôle de cette mission");
}

TEST(RepriseScore, NoDemonstrationForOtherKindsOrInterruptions) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    Dossier d;
    d.mission("M", DependencyExpr::all({}));
    const Id k = d.contract(d.cap(0).id, variant == 0 ? ExerciseKind::Substitution : ExerciseKind::HumanTakeover);
    ExerciseRun& r = d.finished(k, true);
    if (variant == 1) r.outcome->interruptions = 1;
    if (variant == 2) r.outcome->run_state = ExerciseRunState::Interrupted;
    const Id run = r.id;
    d.index();
    d.exercise_proof(d.cap(0).id, run);
    const MissionScore s = d.score(0);
    // A fresh tested proof, but no demonstrated takeover: rule 7.
    EXPECT_EQ(axis(s, "epreuve").points, 30u);
    EXPECT_EQ(axis(s, "preuve").points, 200u);
  }
}

TEST(RepriseScore, PreuveAxisByBestClassWithStalenessNote) {
  struct Case {
    std::vector<std::pair<ProofStatus, std::int64_t>> proofs;  // status, age in seconds
    std::uint32_t points;
    std::string why;
  };
  const std::string old_note = " Une preuve %s de plus de 180 jours ne qualifie plus l'état courant.";
  auto note = [&](const char* s) {
    std::string n = old_note;
    n.replace(n.find("%s"), 2, s);
    return n;
  };
  const std::vector<Case> cases{
      {{}, 0, "Aucune preuve enregistrée pour cette mission."},
      {{{ProofStatus::Declared, 999'999'999}}, 50, "Preuve Déclarée seulement. Déclaré n'est pas vérifié."},
      {{{ProofStatus::Observed, 0}}, 110, "Preuve Observée : vue dans une source, pas encore éprouvée."},
      {{{ProofStatus::Reviewed, 15'552'000}}, 90, "Preuve Relue : un rôle humain a relu, ce n'est pas une épreuve."},
      {{{ProofStatus::Tested, 10}}, 200, "Preuve Tested : éprouvée dans un contexte nommé, encore valable."},
      // Reviewed ranks below observed.
      {{{ProofStatus::Reviewed, 0}, {ProofStatus::Observed, 0}}, 110,
       "Preuve Observée : vue dans une source, pas encore éprouvée."},
      // Every proof stale: declared, with the note of the first stale one.
      {{{ProofStatus::Tested, 15'552'001}}, 50, "Preuve Déclarée seulement. Déclaré n'est pas vérifié." + note("testé")},
      {{{ProofStatus::Observed, 0}, {ProofStatus::Reviewed, 20'000'000}, {ProofStatus::Tested, 20'000'000}}, 110,
       "Preuve Observée : vue dans une source, pas encore éprouvée." + note("relu")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Dossier d;
    d.mission("M", DependencyExpr::all({}));
    for (const auto& [status, age] : c.proofs) d.proof(d.cap(0).id, status, kNow - age);
    d.index();
    const ScoreComponent a = axis(d.score(0), "preuve");
    EXPECT_EQ(a.points, c.points);
    EXPECT_EQ(a.why, c.why);
  }
}

TEST(RepriseScore, RelaisAxisRelayDetection) {
  enum Relay { NoRelay, OwnRelay, NamedByAnother, EstablishedLink, ProposedLink, OtherRelType, ViaAccess };
  struct Case {
    Relay relay;
    std::uint32_t points;
  };
  for (const Case c : std::vector<Case>{{NoRelay, 20},
                                       {OwnRelay, 80},
                                       {NamedByAnother, 80},
                                       {EstablishedLink, 80},
                                       {ProposedLink, 20},
                                       {OtherRelType, 20},
                                       {ViaAccess, 80}}) {
    SCOPED_TRACE(static_cast<int>(c.relay));
    Dossier d;
    const Id outsider = d.role("Hors mission");
    const Id r = d.role("Rôle", {}, c.relay == OwnRelay ? std::optional<Id>(outsider) : std::nullopt);
    if (c.relay == NamedByAnother) d.b.roles[0].identified_relay = r;
    if (c.relay == EstablishedLink || c.relay == ProposedLink || c.relay == OtherRelType) {
      Link l;
      l.id = d.id();
      l.src_id = outsider;
      l.dst_id = r;
      l.rel_type = c.relay == OtherRelType ? "requires_access" : "identified_relay";
      l.status = c.relay == ProposedLink ? LinkStatus::Proposal : LinkStatus::Established;
      d.b.links.push_back(l);
    }
    Id leaf = r;
    if (c.relay == ViaAccess) {
      // The role is reached only through the access of a leaf role.
      leaf = d.role("Porteur", {r});
      d.b.roles[1].identified_relay = outsider;  // r has a relay, the leaf role has none
    }
    d.mission("M", opt(leaf));  // non-required role leaves count too
    d.index();
    const ScoreComponent a = axis(d.score(0), "relais");
    EXPECT_EQ(a.points, c.points);
    EXPECT_EQ(a.why, c.points == 80 ? "un relais est identifié pour un rôle de cette mission"
                                    : "aucun relais identifié pour les rôles de cette mission");
  }
}

TEST(RepriseScore, RelaisAxisWithoutRoleKeepsTheMaximum) {
  Dossier d;
  const Id dep = d.dependency("dep");
  d.mission("M", DependencyExpr::all({req(dep), req(fixed_id(555))}));
  d.index();
  const MissionScore s = d.score(0);
  EXPECT_EQ(axis(s, "relais").points, 0u);
  EXPECT_EQ(axis(s, "relais").why,
            "Aucun rôle dans cette mission : l'axe Relais est sans objet (le total reste sur 1000).");
  EXPECT_EQ(s.max, 1000u);
}

TEST(RepriseScore, RelaisAxisCreatorAskedAndSharedMeans) {
  struct Case {
    bool demonstrated;
    int signals;        // must_ask_creator signals, in a second run
    int interventions;  // in the successful run
    bool false_alternative;
    std::uint32_t points;
    std::string why;
    bool identified = true;  // the creator names the other role as its relay
  };
  const std::string relay = "un relais est identifié pour un rôle de cette mission";
  const std::string none = "aucun relais identifié pour les rôles de cette mission";
  const std::string asked = " · le relais a dû demander au créateur";
  const std::string alone = " · reprise aboutie sans demander au créateur";
  const std::string shared = " · le relais et le créateur partagent encore un même moyen";
  const std::vector<Case> cases{
      {true, 1, 0, false, 70, relay + asked},
      {true, 0, 2, false, 70, relay + asked},
      {true, 0, 0, true, 80, relay + alone + shared},
      {true, 0, 0, false, 200, relay + alone},
      {false, 1, 0, false, 70, relay + asked},
      {false, 0, 0, true, 80, relay + shared},
      // Without a relay: a clean takeover still gives 200, a creator asked
      // keeps the 20.
      {true, 0, 0, false, 200, none + alone, false},
      {false, 1, 0, false, 20, none + asked, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Dossier d;
    const Id account = d.dependency("compte");
    const Id relay_role = d.role("Relais", {account});
    const Id creator =
        d.role("Créateur", {account}, c.identified ? std::optional<Id>(relay_role) : std::nullopt);
    const DependencyExpr dep = c.false_alternative ? DependencyExpr::any({req(creator), req(relay_role)})
                                                   : DependencyExpr::all({req(creator), req(relay_role)});
    d.mission("M", dep);
    const Id k = d.contract(d.cap(0).id);
    ExerciseRun& ok = d.finished(k, c.demonstrated);
    for (int i = 0; i < c.interventions; ++i) ok.outcome->creator_interventions.push_back({0, creator, "aide"});
    const Id ok_id = ok.id;
    ExerciseRun& other = d.finished(k, false);
    for (int i = 0; i < c.signals; ++i) {
      other.outcome->participant_signals.push_back({0, SignalKind::MustAskCreator, "?"});
      other.outcome->participant_signals.push_back({0, SignalKind::CannotFindInfo, "?"});
    }
    d.index();
    if (c.demonstrated) d.exercise_proof(d.cap(0).id, ok_id);
    const ScoreComponent a = axis(d.score(0), "relais");
    EXPECT_EQ(a.points, c.points);
    EXPECT_EQ(a.why, c.why);
  }
}

TEST(RepriseScore, OtherSignalsDoNotCount) {
  Dossier d;
  const Id r = d.role("Rôle");
  d.mission("M", req(r));
  ExerciseRun& run = d.finished(d.contract(d.cap(0).id), false);
  run.outcome->participant_signals.push_back({0, SignalKind::ProcedureMismatch, "?"});
  d.index();
  EXPECT_EQ(axis(d.score(0), "relais").points, 20u);
}

TEST(RepriseScore, Helpers) {
  Dossier d;
  const Id r1 = d.role("A");
  const Id r2 = d.role("B");
  d.b.roles.push_back(d.b.roles[0]);  // a second role with the id of A
  d.b.roles.back().display_name = "A bis";
  d.mission("M", DependencyExpr::all({}));
  d.index();
  const auto roles = resolve_role_records({{r2, true}, {fixed_id(7), true}, {r1, false}, {r2, false}}, d.b);
  ASSERT_EQ(roles.size(), 3u);
  EXPECT_EQ(roles[0]->display_name, "B");
  EXPECT_EQ(roles[1]->display_name, "A");
  EXPECT_EQ(roles[2]->display_name, "B");

  // The first contract with the run's id decides.
  const Id k = d.contract(d.cap(0).id);
  ExerciseContract dup = d.b.contracts[0];
  dup.capability_id = fixed_id(8);
  d.b.contracts.insert(d.b.contracts.begin(), dup);
  d.run(k, ExerciseRunState::Draft);
  EXPECT_TRUE(select_mission_exercises(d.b, d.cap(0)).empty());
  d.b.contracts.erase(d.b.contracts.begin());
  EXPECT_EQ(select_mission_exercises(d.b, d.cap(0)).size(), 1u);

  const ScoreComponent c = make_score_component("carte", "Carte", 12, "pourquoi");
  EXPECT_EQ(c.max, 200u);
  EXPECT_EQ(write_json(c), R"({"key":"carte","name":"Carte","points":12,"max":200,"why":"pourquoi"})");
}

// The demo's scores on every axis.
TEST(RepriseScore, DemoDossier) {
  const Bundle b = build_demo_dossier();
  struct Row {
    const char* name;
    std::array<std::uint32_t, 5> points;
    std::uint32_t total;
  };
  const std::vector<Row> rows{
      {"Publier une version de corlis-cli", {200, 80, 0, 0, 80}, 360},
      {"Restaurer la documentation", {200, 160, 200, 200, 200}, 960},
      {"Faire reprendre la maintenance", {150, 80, 0, 0, 80}, 310},
      {"Construire corlis-cli en local", {150, 20, 0, 50, 0}, 220},
      {"Exécuter corlis check", {200, 160, 0, 110, 0}, 470},
      {"Transmettre le dossier à un mainteneur", {200, 160, 0, 0, 80}, 440},
  };
  ASSERT_EQ(b.capabilities.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const Capability& c = b.capabilities[i];
    EXPECT_EQ(c.name, rows[i].name);
    const MissionScore s =
        score_capability(b, c, evaluate_capability_in_scenario(b, c, ScenarioKind::Current), kDemoT0);
    for (std::size_t a = 0; a < 5; ++a) EXPECT_EQ(s.components[a].points, rows[i].points[a]) << a;
    EXPECT_EQ(s.total, rows[i].total);
  }
  const Capability& maintenance = b.capabilities[2];
  const MissionScore s = score_capability(
      b, maintenance, evaluate_capability_in_scenario(b, maintenance, ScenarioKind::Current), kDemoT0);
  EXPECT_EQ(axis(s, "dossier").why, "objectif écrit · qualité nommée · des moyens sont liés à la mission");
  EXPECT_EQ(axis(s, "carte").why,
            "lecture actuelle : mission maintenue · fausse alternative : les branches dépendent du même moyen");
  EXPECT_EQ(axis(s, "relais").why,
            "un relais est identifié pour un rôle de cette mission · le relais et le créateur partagent encore un "
            "même moyen");
}

// The indexed content hashes agree with current_content_hash on dossiers
// with shared, chained, self-naming and mutually naming missions.
TEST(RepriseScore, IndexedContentHashMatchesTheLiteralOne) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    Dossier d;
    std::vector<Id> means;
    for (int i = 0; i < 4; ++i) means.push_back(d.document("doc" + std::to_string(i)));
    for (int i = 0; i < 3; ++i) means.push_back(d.asset("asset" + std::to_string(i), std::to_string(i)));
    means.push_back(d.source("src", content_hash_str("s")));
    means.push_back(d.source("src sans hash"));
    means.push_back(d.role("rôle", {means[0]}));
    means.push_back(fixed_id(777));  // names nothing
    const int n = 8;
    std::vector<Id> missions;
    for (int i = 0; i < n; ++i) missions.push_back(fixed_id(500 + static_cast<std::uint64_t>(i)));
    for (int i = 0; i < n; ++i) {
      std::vector<DependencyExpr> items;
      const int leaves = static_cast<int>(rng() % 5);
      for (int j = 0; j < leaves; ++j) {
        const bool mission = rng() % 3 == 0;
        // Mostly later missions (chains), sometimes any (cycles).
        Id target = mission ? missions[(rng() % 4 == 0) ? rng() % n : std::min<std::size_t>(n - 1, i + 1 + rng() % 3)]
                            : means[rng() % means.size()];
        items.push_back(DependencyExpr::leaf(target, rng() % 4 != 0));
      }
      d.mission("mission " + std::to_string(i), DependencyExpr::all(items));
      d.b.capabilities.back().id = missions[i];
    }
    d.index();
    const ScoreLookup lookup(d.b);
    for (const auto& c : d.b.capabilities) EXPECT_EQ(lookup.content_hash(c.id), current_content_hash(d.b, c.id));
    for (const auto& m : means) EXPECT_EQ(lookup.content_hash(m), current_content_hash(d.b, m));
  }
}

}  // namespace
}  // namespace lumeth::core
