/*
 * Builds the dashboard summary of a dossier: a scored and labelled row for each selected mission,
 * then lists of blocks, unproven critical elements, proofs to renew and actions born of exercises.
 * build_overview_at does the work for a given time, and the helpers above it read the bundle
 * through one shared ScoreLookup. Its mission loop has to run before the closing steps, because
 * the counts and the mean score are taken from the finished rows, and to_renew reuses the
 * assessments the loop has kept.
 */
#include "lumeth/core/overview.hpp"

#include <algorithm>

#include "element_table.hpp"

namespace lumeth::core {

namespace {

// Matched by exact name. In a demo bundle, a false alternative counts as a block for this mission
// even when its outcome is not Blocked, both in reprise_label and in the open blocks, so renaming
// the mission in the demo data changes both results.
constexpr std::string_view kMaintenanceMission = "Faire reprendre la maintenance";

// Among the Tested assessments born of an exercise that no longer qualify
// the mission, the one observed last (on a tie, the later in proof order).
const ProofAssessment* latest_stale_exercise_proof(const std::vector<ProofAssessment>& assessments) {
  // The result points into the caller's vector, so it lasts only as long as that vector stays
  // unchanged. It stays null when no assessment matches.
  const ProofAssessment* latest = nullptr;
  for (const auto& a : assessments) {
    if (a.status != ProofStatus::Tested || !a.from_exercise || a.stale == 0) continue;
    if (!latest || a.observed_at >= latest->observed_at) latest = &a;
  }
  return latest;
}

// The tests run in order of precedence and the first match gives the label. A mission already
// taken over therefore reads as a success even if its evaluation is Blocked, and a blockage hides
// whatever the best proof would have said.
std::string reprise_label(const ScoreLookup& lookup, bool demo, const Capability& mission,
                          const CapabilityEvaluation& evaluation, const MissionProofs& proofs) {
  const Bundle& bundle = lookup.bundle();
  if (proofs.taken) return "exercice réussi, résultat encore actuel";
  if (const ProofAssessment* stale = latest_stale_exercise_proof(proofs.assessments)) {
    // A stale value of 1 stands for a changed version, and other nonzero values fall through to
    // the text about age. Zero cannot occur here, since latest_stale_exercise_proof skips it.
    if (stale->stale == 1) return "exercice réussi, à refaire : version changée";
    return "exercice réussi, à refaire : preuve trop ancienne";
  }
  const bool blocked = evaluation.outcome == CapabilityOutcome::Blocked;
  if (demo && (blocked || (mission.name == kMaintenanceMission && !evaluation.false_alternatives.empty()))) {
    return "bloqué sur un accès";
  }
  if (!demo && blocked) {
    // Names the first blocked step in path order. The plain text below serves when the path is
    // empty or holds no blocked step.
    for (const auto& step : evaluation.explaining_path) {
      if (step.outcome == CapabilityOutcome::Blocked) return "bloqué sur « " + step.name + " »";
    }
    return "bloqué";
  }
  // Unknown leaves come before the proof levels, so one unscanned source keeps this label even
  // when the best proof is Tested.
  if (!evaluation.unknown_leaves.empty()) return "déclaré seulement, source non scannée";
  // Reached only when proofs.taken is false and no stale exercise proof exists, so the Tested
  // proof did not earn either of the exercise labels above.
  if (proofs.best == ProofStatus::Tested) return "preuve Tested sans reprise humaine complète";
  if (proofs.best == ProofStatus::Reviewed) return "relu, non éprouvé en reprise";
  if (proofs.best == ProofStatus::Observed) {
    if (demo) return "observé dans RELEASE.md, non éprouvé";
    // Looks for the first current Observed assessment whose proof record can be found and has a
    // source. Both are tested before the source is dereferenced, and the generic label follows if
    // none qualifies.
    for (const auto& a : proofs.assessments) {
      if (a.status != ProofStatus::Observed || a.stale != 0) continue;
      const Proof* proof = lookup.proof(a.proof_id);
      if (proof && proof->source_id) return "observé dans « " + label_of(bundle, *proof->source_id) + " », non éprouvé";
    }
    return "observé, non éprouvé";
  }
  if (demo && mission.name.starts_with("Publier")) return "reprise non démontrée";
  return "non testé";
}

// Lists the critical technical dependencies that the missions require and that have no proof above
// Declared. One with no proof at all is listed too, because any_of is false on an empty range. A
// dependency shared by several missions appears once, at its first occurrence.
std::vector<EntityRef> unverified_critical(const ScoreLookup& lookup, const std::vector<const Capability*>& missions) {
  std::vector<EntityRef> out;
  detail::ElementTable& table = lookup.missions().table();
  // Only an id that can enter the list needs to be remembered as seen: the
  // others are passed over however often they come. Ids are told apart by
  // their slots.
  std::vector<char> seen;
  // Declared outside the loop because required may point to it. It is overwritten for each mission
  // that has no position in the table, while the others use the list the table already holds.
  std::vector<std::uint32_t> own;
  for (const Capability* mission : missions) {
    const std::vector<std::uint32_t>* required = nullptr;
    if (const auto p = lookup.missions().position_of(*mission)) {
      required = &table.required(*p);
    } else {
      own = table.required_below(table.normalise(mission->dependency));
      required = &own;
    }
    for (const std::uint32_t slot : *required) {
      const TechnicalDependency* dep = table.element(slot).technical_dependency;
      if (!dep || !dep->critical) continue;
      const Id& id = table.id(slot);
      const auto& proofs = lookup.subject_proofs(id);
      const bool beyond_declared = std::any_of(proofs.begin(), proofs.end(), [](const Proof* p) {
        return p->status != ProofStatus::Declared;
      });
      if (beyond_declared) continue;
      // The marks grow only when a slot lies beyond them. Taking slot + 1 as a minimum keeps the
      // next access in range: slot 7 needs at least 8 entries.
      if (slot >= seen.size()) seen.resize(std::max<std::size_t>(table.size(), std::size_t{slot} + 1), 0);
      if (seen[slot]) continue;
      seen[slot] = 1;
      out.push_back({id, dep->name, "feuille requise encore au statut Declared seulement"});
    }
  }
  return out;
}

// Reports each subject that has a Tested proof in the bundle but no Tested assessment that is
// still current. Subjects come in the order of their first Tested proof, and one current test is
// enough to leave a subject out however many old ones it has.
std::vector<EntityRef> to_renew(const ScoreLookup& lookup, std::int64_t now,
                                const IdMap<std::vector<ProofAssessment>>& known) {
  const Bundle& bundle = lookup.bundle();
  std::vector<EntityRef> out;
  IdSet seen;
  for (const auto& proof : bundle.proofs) {
    if (proof.status != ProofStatus::Tested) continue;
    if (!seen.insert(proof.subject_id.str())) continue;
    std::vector<ProofAssessment> own;
    const std::vector<ProofAssessment>* assessments = nullptr;
    // Missions on the dashboard were already assessed at the same time value, so their lists are
    // reused. Other subjects are assessed here, and own keeps that result alive while assessments
    // points to it.
    if (const auto* found = known.find(proof.subject_id.str())) {
      assessments = found;
    } else {
      own = lookup.assess(proof.subject_id, now);
      assessments = &own;
    }
    const bool fresh = std::any_of(assessments->begin(), assessments->end(), [](const ProofAssessment& a) {
      return a.status == ProofStatus::Tested && a.stale == 0;
    });
    if (fresh) continue;
    // The most recent test decides the wording, with ties going to the later one. With tests
    // observed at 100 (stale 2) and 200 (stale 1), the second wins and the detail speaks of a
    // changed version.
    const ProofAssessment* latest = nullptr;
    for (const auto& a : *assessments) {
      if (a.status != ProofStatus::Tested) continue;
      if (!latest || a.observed_at >= latest->observed_at) latest = &a;
    }
    if (!latest) continue;  // cannot happen: the proof itself is a Tested assessment
    std::string detail = latest->stale == 1
                             ? "épreuve Tested d'une version précédente : la mission a changé, à refaire"
                             : "épreuve Tested trop ancienne pour qualifier la situation courante";
    out.push_back({proof.subject_id, label_of(bundle, proof.subject_id), std::move(detail)});
  }
  return out;
}

// Only the first run in progress is considered, and the result is empty if its contract cannot be
// found. A missing capability still gives a reference, under the generic name.
std::optional<RunRef> run_in_progress(const ScoreLookup& lookup) {
  const Bundle& bundle = lookup.bundle();
  auto run = std::find_if(bundle.runs.begin(), bundle.runs.end(),
                          [](const ExerciseRun& r) { return r.state == ExerciseRunState::InProgress; });
  if (run == bundle.runs.end()) return std::nullopt;
  const ExerciseContract* contract = lookup.contract(run->contract_id);
  if (!contract) return std::nullopt;
  const Capability* mission = lookup.capability(contract->capability_id);
  return RunRef{run->id, contract->capability_id, mission ? mission->name : std::string("Mission")};
}

std::vector<OverviewAction> corrective_actions(const ScoreLookup& lookup) {
  const Bundle& bundle = lookup.bundle();
  std::vector<OverviewAction> out;
  // Walks the runs backwards, so actions of runs stored later come first, while the actions within
  // one run keep their order. Runs without an outcome or a known contract contribute nothing.
  for (auto run = bundle.runs.rbegin(); run != bundle.runs.rend(); ++run) {
    if (!run->outcome) continue;
    const ExerciseContract* contract = lookup.contract(run->contract_id);
    if (!contract) continue;
    for (const auto& action : run->outcome->corrective_actions) {
      const bool blockage = action.origin == "verifier" || action.origin == "creator";
      out.push_back({action.id, action.description, "Né de l'exercice (" + action.origin + ")",
                     blockage ? "blockage" : "unknown", contract->capability_id});
    }
  }
  return out;
}

}  // namespace

// The pointers refer to elements of the given vector, which must outlive them and must not be
// resized meanwhile. Its order becomes the order of the rows.
std::vector<const Capability*> select_dashboard_missions(const std::vector<Capability>& capabilities) {
  std::vector<const Capability*> out;
  for (const auto& c : capabilities) {
    if (c.selected_for_dashboard) out.push_back(&c);
  }
  return out;
}

std::vector<std::pair<Id, CapabilityEvaluation>> evaluate_selected_mission(
    const std::vector<const Capability*>& missions, const Bundle& bundle, const Scenario& scenario) {
  return evaluate_with_scenario(bundle, missions, scenario);
}

std::map<Id, CapabilityEvaluation> evaluate_missions(const std::vector<const Capability*>& missions,
                                                     const Bundle& bundle, const Scenario& scenario) {
  std::map<Id, CapabilityEvaluation> out;
  // The returned vector lives until the loop ends, so its evaluations can be moved out. If an id
  // comes twice, the later evaluation replaces the earlier one.
  for (auto& [id, evaluation] : evaluate_selected_mission(missions, bundle, scenario)) {
    out.insert_or_assign(id, std::move(evaluation));
  }
  return out;
}

// The clock is read once, so all proofs of one overview are judged against the same moment.
Overview build_overview(const Bundle& bundle) { return build_overview_at(bundle, now_secs()); }

// Each mission is evaluated, scored and labelled in turn, and only what the
// open blocks need of its evaluation is kept: a dossier whose explanations
// are long holds one of them at a time.
Overview build_overview_at(const Bundle& bundle, std::int64_t now) {
  const ScoreLookup lookup(bundle);
  const bool demo = is_demo_bundle(bundle);
  const std::vector<const Capability*> missions = select_dashboard_missions(bundle.capabilities);
  const Scenario scenario = build_scenario(bundle, ScenarioKind::Current);
  ScenarioEvaluator evaluator(lookup.missions(), scenario);
  // The evaluations are found by mission id, so two selected missions that
  // share an id both show the evaluation of the later one.
  IdMap<const Capability*> evaluated;
  evaluated.reserve(missions.size());
  // Every selected mission is entered here, which is why the main loop can dereference the result
  // of find without testing it.
  for (const Capability* mission : missions) evaluated.insert_or_assign(mission->id.str(), mission);

  Overview ov;
  ov.organization_name = bundle.organization.name;
  // The assessments of each mission, kept for the proofs to renew.
  IdMap<std::vector<ProofAssessment>> assessed;
  assessed.reserve(missions.size());
  ov.capabilities.reserve(missions.size());
  for (const Capability* mission : missions) {
    // A row reads of its evaluation only the outcome and the heads of its
    // lists (whether each is empty, the first false alternative, the first
    // step and the first blocked step of the path).
    const CapabilityEvaluation evaluation = evaluator.evaluate_outline(**evaluated.find(mission->id.str()));
    MissionProofs proofs = assess_mission_proofs(lookup, mission->id, now);
    MissionScore score = score_mission(lookup, *mission, evaluation, proofs);
    CapabilitySummary row;
    row.id = mission->id;
    row.name = mission->name;
    row.selected = true;
    row.outcome = evaluation.outcome;
    row.best_proof = proofs.best;
    row.reprise_label = reprise_label(lookup, demo, *mission, evaluation, proofs);
    row.taken_over = proofs.taken;
    row.reprise_score = score.total;
    row.reprise_axes = std::move(score.components);

    // A mission taken over never opens a block. For the others, the first false alternative takes
    // precedence over the blocked path. In a demo bundle, a mission that has false alternatives
    // but is neither Blocked nor the maintenance mission adds no entry.
    if (!row.taken_over) {
      const bool blocked = evaluation.outcome == CapabilityOutcome::Blocked;
      if (!evaluation.false_alternatives.empty()) {
        if (!demo || blocked || row.name == kMaintenanceMission) {
          ov.open_blocks.push_back({row.id, row.name, evaluation.false_alternatives.front().message});
        }
      } else if (blocked) {
        std::string detail = evaluation.explaining_path.empty() ? std::string("blocage ouvert")
                                                                : evaluation.explaining_path.front().note;
        ov.open_blocks.push_back({row.id, row.name, std::move(detail)});
      }
    }
    ov.capabilities.push_back(std::move(row));
    // Moved only now because scoring and labelling read the assessments first. For a repeated id
    // the first list stays, which was assessed from the same id and time.
    assessed.try_emplace(mission->id.str(), std::move(proofs.assessments));
  }

  // Both figures count rows, so two selected missions sharing an id count twice, and the first
  // figure can never exceed the second.
  ov.taken_over_m = static_cast<std::uint32_t>(ov.capabilities.size());
  ov.taken_over_n = static_cast<std::uint32_t>(
      std::count_if(ov.capabilities.begin(), ov.capabilities.end(), [](const CapabilitySummary& r) { return r.taken_over; }));
  ov.taken_over_label = format_taken_over_label(ov.taken_over_n, ov.taken_over_m);
  ov.unverified_critical = unverified_critical(lookup, missions);
  ov.to_renew = to_renew(lookup, now, assessed);
  ov.in_progress = run_in_progress(lookup);
  ov.corrective_actions = corrective_actions(lookup);
  // Only the totals count for the mean: the axes are not copied for it.
  std::vector<MissionScore> totals;
  totals.reserve(ov.capabilities.size());
  for (const auto& row : ov.capabilities) totals.push_back(MissionScore{{}, row.reprise_score, kScoreMax});
  ov.reprise_score = mean_reprise_score(totals);
  ov.reprise_score_max = kScoreMax;
  return ov;
}

}  // namespace lumeth::core
