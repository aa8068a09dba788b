/*
 * Scores how well a mission could be taken over by someone else, on five axes whose points add up
 * to one total. A ScoreLookup indexes the dossier once; assess_mission_proofs then rates the
 * mission's proofs at a given time and decides whether a human takeover counts, and score_mission
 * passes that result, with the caller's evaluation, to the axis functions. Each axis returns
 * points and a French text that explains them. The lookup stores pointers into the bundle, so the
 * bundle must outlive it and keep its lists unchanged meanwhile.
 */
#include "lumeth/core/reprise_score.hpp"

#include <algorithm>
#include <array>

#include "element_table.hpp"
#include "lumeth/core/text.hpp"

namespace lumeth::core {

namespace {

// mission_runs and subject_proofs return references, so an id without an entry needs an empty list
// that outlives the call; these two serve that case.
const std::vector<const ExerciseRun*> kNoRuns;
const std::vector<const Proof*> kNoProofs;

template <class T>
const T* find_or_null(const IdMap<const T*>& map, const Id& id) {
  // The map's value is itself a pointer, so a hit is a pointer to a pointer and has to be followed
  // once.
  const auto* p = map.find(id.str());
  return p ? *p : nullptr;
}

// The reasons of one axis (at most four), kept without allocating: every
// mission of a dashboard gets five axes.
class Reasons {
 public:
  Reasons() = default;
  explicit Reasons(std::string_view first) { push_back(first); }
  // Nothing checks the limit of four: the dossier axis can reach it, the carte and relais axes
  // stop at three. Only views are kept, so each text must stay alive until join_reasons has copied
  // it.
  void push_back(std::string_view reason) { items_[size_++] = reason; }
  bool empty() const { return size_ == 0; }
  const std::string_view* begin() const { return items_.data(); }
  const std::string_view* end() const { return items_.data() + size_; }

 private:
  std::array<std::string_view, 4> items_{};
  std::size_t size_ = 0;
};

// The reasons joined by " · ", in one allocation.
std::string join_reasons(const Reasons& reasons) {
  constexpr std::string_view kSeparator = " · ";
  // Counts one separator per reason, one more than is written, so the reserve is enough: reasons
  // of 10 and 20 bytes reserve 38 (the separator takes 4 bytes in UTF-8) and use 34.
  std::size_t size = 0;
  for (const auto r : reasons) size += r.size() + kSeparator.size();
  std::string out;
  out.reserve(size);
  bool first = true;
  for (const auto r : reasons) {
    if (!first) out += kSeparator;
    first = false;
    out += r;
  }
  return out;
}

// Points stay signed until here because a deduction can take them below zero: -10 becomes 0, where
// a plain cast to unsigned would give 4294967286.
std::uint32_t clamp_points(std::int64_t points) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(points, 0, kScoreAxisMax));
}

bool is_filled(std::string_view text) { return !is_blank(text); }

// --- Axis "dossier": the mission is written down.
ScoreComponent dossier_axis(const ScoreLookup& lookup, const Capability& capability) {
  // The four parts add up to 200. A mission with a written result, no quality level and one
  // required document gets 70 + 40 + 50 = 160.
  std::int64_t points = 0;
  Reasons reasons;
  if (is_filled(capability.expected_result)) {
    reasons.push_back("objectif écrit");
    points += 70;
  }
  if (is_filled(capability.quality_level)) {
    reasons.push_back("qualité nommée");
    points += 40;
  }
  // The required leaves of the mission's own expression, roles not expanded
  // (the leaves its normal form does not owe to a role's accesses); whether
  // one is listed twice makes no difference here.
  const detail::ElementTable& table = lookup.missions().table();
  bool required = false;
  bool written = false;
  table.for_each_leaf(lookup.missions().flat_root(capability), [&](const detail::Node& leaf) {
    // An optional leaf or an access earns nothing, so written can become true only when required
    // does.
    if (!leaf.required || leaf.access) return;
    required = true;
    const detail::Element& e = table.element(leaf.slot);
    written = written || e.document() || e.know_how();
  });
  if (required) {
    reasons.push_back("des moyens sont liés à la mission");
    points += 40;
    if (written) {
      reasons.push_back("un document ou un savoir-faire est dans le graphe");
      points += 50;
    }
  }
  std::string why = reasons.empty() ? std::string("Le dossier de cette mission est encore vide.") : join_reasons(reasons);
  return make_score_component("dossier", "Dossier", clamp_points(points), std::move(why));
}

// --- Axis "carte": what the evaluation says now.
ScoreComponent carte_axis(const CapabilityEvaluation& evaluation) {
  // The outcome sets the base, and the cap for a false alternative comes before the deduction for
  // unknown leaves, so that both count. Maintained with both goes from 160 to 80 to 30; Blocked
  // with unknown leaves gives 40 - 50 = -10, which the clamp turns into 0.
  std::int64_t points = 0;
  switch (evaluation.outcome) {
    case CapabilityOutcome::Maintained: points = 160; break;
    case CapabilityOutcome::Degraded: points = 110; break;
    case CapabilityOutcome::Blocked: points = 40; break;
    case CapabilityOutcome::Indeterminate: points = 70; break;
  }
  // Must stay alive until join_reasons has run, because Reasons keeps only a view of it.
  std::string first = "lecture actuelle : mission ";
  first += capability_outcome_french(evaluation.outcome);
  Reasons reasons(first);
  if (!evaluation.false_alternatives.empty()) {
    points = std::min<std::int64_t>(points, 80);
    reasons.push_back("fausse alternative : les branches dépendent du même moyen");
  }
  if (!evaluation.unknown_leaves.empty()) {
    points -= 50;
    reasons.push_back("des feuilles requises restent inconnues");
  }
  return make_score_component("carte", "Carte", clamp_points(points), join_reasons(reasons));
}

// --- Axis "epreuve": what the exercises showed. The first rule that holds decides.
ScoreComponent epreuve_axis(const ScoreLookup& lookup, const Capability& capability, const MissionProofs& proofs) {
  // The order of the tests decides, not the size of the points: with one run in progress and
  // another completed without success, the mission gets 40 and not 100. The default of 30 remains
  // when no rule holds, for example when a completed run succeeded but the mission has no proof.
  const auto& runs = lookup.mission_runs(capability.id);
  auto any_run = [&](auto pred) { return std::any_of(runs.begin(), runs.end(), [&](const ExerciseRun* r) { return pred(*r); }); };
  std::uint32_t points = 30;
  std::string_view why = "Des exercices existent, sans constat de reprise.";
  if (runs.empty()) {
    points = 0;
    why = "Personne n'a encore essayé de reprendre cette mission.";
  } else if (proofs.taken) {
    points = 200;
    why = "Une reprise humaine a abouti, avec une preuve Tested encore valable.";
  } else if (std::any_of(proofs.assessments.begin(), proofs.assessments.end(), [](const ProofAssessment& a) {
               return a.status == ProofStatus::Tested && a.from_exercise && a.stale != 0;
             })) {
    points = 120;
    why = "Une reprise humaine a abouti, mais la mission a changé depuis : à refaire.";
  } else if (any_run([](const ExerciseRun& r) { return r.state == ExerciseRunState::InProgress; })) {
    points = 40;
    why = "Un exercice est en cours — ce n'est pas encore un constat.";
  } else if (any_run([](const ExerciseRun& r) {
               return r.state == ExerciseRunState::Completed && r.outcome && !r.outcome->succeeded_mission;
             })) {
    points = 100;
    why = "Un exercice s'est terminé sans aboutir : on sait où ça coince.";
  } else if (any_run([](const ExerciseRun& r) { return r.state == ExerciseRunState::Interrupted; })) {
    points = 60;
    why = "Un exercice a été interrompu — ce n'est pas un succès.";
  }
  return make_score_component("epreuve", "Épreuve", points, std::string(why));
}

// --- Axis "preuve": the strongest proof, and whether an older one no longer counts.
ScoreComponent preuve_axis(const MissionProofs& proofs) {
  std::string note;
  // Only the first proof that no longer counts is mentioned, in the order of the assessments. A
  // stale value of 0 means that the proof still counts, 1 that it belongs to an earlier version;
  // what remains is a proof that is too old. The note starts with a space because it is appended
  // to the sentence.
  for (const auto& a : proofs.assessments) {
    if (a.stale == 0) continue;
    const std::string_view statut = proof_status_french(a.status);
    if (a.stale == 1) {
      note = " Une preuve " + std::string(statut) +
             " existe pour une version précédente : elle ne qualifie plus l'état courant.";
    } else {
      note = " Une preuve " + std::string(statut) + " de plus de 180 jours ne qualifie plus l'état courant.";
    }
    break;
  }
  std::uint32_t points = 0;
  std::string_view sentence = "Aucune preuve enregistrée pour cette mission.";
  // best is empty only when the mission has no proof at all. A lone stale Tested proof makes it
  // Declared, which gives 50 points and the Declared sentence followed by the note.
  if (proofs.best) {
    switch (*proofs.best) {
      case ProofStatus::Declared:
        points = 50;
        sentence = "Preuve Déclarée seulement. Déclaré n'est pas vérifié.";
        break;
      case ProofStatus::Observed:
        points = 110;
        sentence = "Preuve Observée : vue dans une source, pas encore éprouvée.";
        break;
      case ProofStatus::Tested:
        points = 200;
        sentence = "Preuve Tested : éprouvée dans un contexte nommé, encore valable.";
        break;
      case ProofStatus::Reviewed:
        points = 90;
        sentence = "Preuve Relue : un rôle humain a relu, ce n'est pas une épreuve.";
        break;
    }
  }
  return make_score_component("preuve", "Preuve", points, std::string(sentence) + note);
}

// Whether the leaves of the normalised expression name a role, and whether
// one of those roles has a relay (its own, as some role's identified relay,
// or through an established relay link).
struct MissionRoles {
  bool any = false;
  bool relay = false;
};

// Optional leaves count here too, and one role with a relay is enough for the whole mission.
MissionRoles mission_roles(const ScoreLookup& lookup, const Capability& capability) {
  const detail::ElementTable& table = lookup.missions().table();
  MissionRoles out;
  table.for_each_leaf(lookup.missions().flat_root(capability), [&](const detail::Node& leaf) {
    const Role* r = table.element(leaf.slot).role;
    if (!r) return;
    out.any = true;
    out.relay = out.relay || r->identified_relay.has_value() || lookup.is_identified_relay_of_a_role(r->id) ||
                lookup.has_relay_link(r->id);
  });
  return out;
}

// --- Axis "relais": someone other than the creator can carry the mission.
ScoreComponent relais_axis(const ScoreLookup& lookup, const Capability& capability,
                           const CapabilityEvaluation& evaluation, const MissionProofs& proofs) {
  const MissionRoles roles = mission_roles(lookup, capability);
  // Without a role the axis gives 0 and the total keeps its scale, so the other four axes leave
  // such a mission at 760 at most (200 + 160 + 200 + 200).
  if (!roles.any) {
    return make_score_component(
        "relais", "Relais", 0,
        "Aucun rôle dans cette mission : l'axe Relais est sans objet (le total reste sur 1000).");
  }
  std::int64_t points = 0;
  Reasons reasons;
  const bool relay = roles.relay;
  if (relay) {
    points = 80;
    reasons.push_back("un relais est identifié pour un rôle de cette mission");
  } else {
    points = 20;
    reasons.push_back("aucun relais identifié pour les rôles de cette mission");
  }
  std::size_t must_ask = 0;
  std::size_t interventions = 0;
  // Requests to the creator are counted over all runs with an outcome, whatever their state, so a
  // single one in an old run rules out the 200 points even after a later takeover without help.
  for (const ExerciseRun* run : lookup.mission_runs(capability.id)) {
    if (!run->outcome) continue;
    for (const auto& s : run->outcome->participant_signals) {
      if (s.kind == SignalKind::MustAskCreator) ++must_ask;
    }
    interventions += run->outcome->creator_interventions.size();
  }
  if (proofs.taken && must_ask == 0 && interventions == 0) {
    points = 200;
    reasons.push_back("reprise aboutie sans demander au créateur");
  } else if (must_ask != 0 || interventions != 0) {
    // Both caps only lower: an identified relay drops from 80 to 70 here, while a mission without
    // one keeps its 20. The cap for false alternatives comes last so that it also limits a
    // successful takeover, from 200 to 80.
    points = std::min<std::int64_t>(points, 70);
    reasons.push_back("le relais a dû demander au créateur");
  }
  if (!evaluation.false_alternatives.empty()) {
    points = std::min<std::int64_t>(points, 80);
    reasons.push_back("le relais et le créateur partagent encore un même moyen");
  }
  return make_score_component("relais", "Relais", clamp_points(points), join_reasons(reasons));
}

}  // namespace

// ---------------------------------------------------------------------------
// ScoreLookup

ScoreLookup::ScoreLookup(const Bundle& bundle) : bundle_(bundle), missions_(bundle) {
  contracts_.reserve(bundle.contracts.size());
  proofs_.reserve(bundle.proofs.size());
  subject_proofs_.reserve(bundle.proofs.size());
  mission_runs_.reserve(bundle.runs.size());
  relay_link_ends_.reserve(bundle.links.size() * 2);
  relay_targets_.reserve(bundle.roles.size());
  // try_emplace keeps the first element under an id, as a scan would find it.
  for (const auto& c : bundle.contracts) contracts_.try_emplace(c.id.str(), &c);
  for (const auto& r : bundle.roles) {
    if (r.identified_relay) relay_targets_.insert(r.identified_relay->str());
  }
  for (const auto& p : bundle.proofs) {
    proofs_.try_emplace(p.id.str(), &p);
    // Holds every proof of the subject in the dossier's order, even one whose repeated id proofs_
    // leaves out.
    subject_proofs_[p.subject_id.str()].push_back(&p);
  }
  for (const auto& run : bundle.runs) {
    // Relies on contracts_ being filled above. A run whose contract is not in the dossier enters
    // no list, and assess_mission_proofs counts on that.
    if (const ExerciseContract* c = contract(run.contract_id)) mission_runs_[c->capability_id.str()].push_back(&run);
  }
  for (const auto& l : bundle.links) {
    if (l.rel_type == "identified_relay" && l.status == LinkStatus::Established) {
      // Both ends are stored, so the direction of the link makes no difference.
      relay_link_ends_.insert(l.src_id.str());
      relay_link_ends_.insert(l.dst_id.str());
    }
  }
}

ScoreLookup::~ScoreLookup() = default;

// An id unknown to the element table gives null, which role and technical_dependency pass on and
// which is_document and is_know_how turn into false.
const detail::Element* ScoreLookup::element(const Id& id) const {
  const detail::ElementTable& table = missions_.table();
  const std::uint32_t slot = table.find(id.str());
  return slot == detail::kNone ? nullptr : &table.element(slot);
}

const ExerciseContract* ScoreLookup::contract(const Id& id) const { return find_or_null(contracts_, id); }
const Capability* ScoreLookup::capability(const Id& id) const {
  const auto p = missions_.first_with_id(id);
  return p ? &bundle_.capabilities[*p] : nullptr;
}
const Role* ScoreLookup::role(const Id& id) const {
  const detail::Element* e = element(id);
  return e ? e->role : nullptr;
}
const TechnicalDependency* ScoreLookup::technical_dependency(const Id& id) const {
  const detail::Element* e = element(id);
  return e ? e->technical_dependency : nullptr;
}
bool ScoreLookup::is_document(const Id& id) const {
  const detail::Element* e = element(id);
  return e && e->document();
}
bool ScoreLookup::is_know_how(const Id& id) const {
  const detail::Element* e = element(id);
  return e && e->know_how();
}
const Proof* ScoreLookup::proof(const Id& id) const { return find_or_null(proofs_, id); }

const std::vector<const ExerciseRun*>& ScoreLookup::mission_runs(const Id& capability_id) const {
  const auto* runs = mission_runs_.find(capability_id.str());
  return runs ? *runs : kNoRuns;
}

const std::vector<const Proof*>& ScoreLookup::subject_proofs(const Id& subject_id) const {
  const auto* proofs = subject_proofs_.find(subject_id.str());
  return proofs ? *proofs : kNoProofs;
}

std::vector<ProofAssessment> ScoreLookup::assess(const Id& subject_id, std::int64_t now) const {
  const auto& proofs = subject_proofs(subject_id);
  std::vector<ProofAssessment> out;
  out.reserve(proofs.size());
  // The subject's hash only matters to a proof that is not declared and
  // carries a hash of its own; it is computed once, when first needed.
  std::optional<std::optional<std::string>> hash;
  for (const Proof* p : proofs) {
    // The outer optional says whether the hash has been computed, the inner one whether there is a
    // hash. With a Declared proof followed by two Tested ones that carry hashes, the first is
    // assessed without a hash, the second triggers the computation and the third reuses its
    // result, even an empty one.
    if (!hash && p->status != ProofStatus::Declared && p->content_hash) hash = content_hash(subject_id);
    out.push_back(assess_proof(*p, hash ? *hash : std::nullopt, now));
  }
  return out;
}

std::optional<std::string> ScoreLookup::content_hash(const Id& id) const {
  // Built on first use and kept for later calls, so a lookup that needs no hash does not pay for
  // it. The method is const, yet it changes hashes_ here.
  if (!hashes_) hashes_ = std::make_unique<ContentHashes>(missions_);
  return hashes_->of(id);
}

// ---------------------------------------------------------------------------

std::optional<ProofStatus> best_proof_class_of(const std::vector<ProofAssessment>& assessments) {
  // Having no proof differs from having none that still counts: the first gives an empty result,
  // the second gives Declared at the end.
  if (assessments.empty()) return std::nullopt;
  std::optional<ProofStatus> best;
  for (const auto& a : assessments) {
    if (a.stale != 0) continue;
    if (!best || proof_class_rank(a.status) > proof_class_rank(*best)) best = a.status;
  }
  return best ? best : std::optional<ProofStatus>(ProofStatus::Declared);
}

// A mission is taken only if two things hold together: a Tested proof from an exercise that still
// counts, and a completed, successful, uninterrupted human takeover run. Once the proof is stale,
// taken is false again although the run is still in the dossier.
MissionProofs assess_mission_proofs(const ScoreLookup& lookup, const Id& capability_id, std::int64_t now) {
  MissionProofs out;
  out.assessments = lookup.assess(capability_id, now);
  out.best = best_proof_class_of(out.assessments);
  const bool fresh_tested = std::any_of(out.assessments.begin(), out.assessments.end(), [](const ProofAssessment& a) {
    return a.status == ProofStatus::Tested && a.from_exercise && a.stale == 0;
  });
  if (fresh_tested) {
    for (const ExerciseRun* run : lookup.mission_runs(capability_id)) {
      // Never null: mission_runs lists only runs whose contract this same lookup found.
      const ExerciseContract* c = lookup.contract(run->contract_id);
      if (run->state != ExerciseRunState::Completed || !run->outcome) continue;
      const ExerciseOutcome& o = *run->outcome;
      if (o.succeeded_mission && o.run_state != ExerciseRunState::Interrupted && o.interruptions == 0 &&
          c->kind == ExerciseKind::HumanTakeover) {
        out.taken = true;
        break;
      }
    }
  }
  return out;
}

// The evaluation and the proofs must belong to this capability, since nothing here compares them.
// The components come in a fixed order: dossier, carte, epreuve, preuve, relais.
MissionScore score_mission(const ScoreLookup& lookup, const Capability& capability,
                           const CapabilityEvaluation& evaluation, const MissionProofs& proofs) {
  MissionScore score;
  score.components.reserve(5);
  score.components.push_back(dossier_axis(lookup, capability));
  score.components.push_back(carte_axis(evaluation));
  score.components.push_back(epreuve_axis(lookup, capability, proofs));
  score.components.push_back(preuve_axis(proofs));
  score.components.push_back(relais_axis(lookup, capability, evaluation, proofs));
  std::uint32_t total = 0;
  for (const auto& c : score.components) total += c.points;
  score.total = std::min(total, kScoreMax);
  score.max = kScoreMax;
  return score;
}

// Keeps the order of the leaves, skips an id that no role has and repeats a role that is listed
// twice. The pointers lead into the bundle and last only while its list of roles is unchanged.
std::vector<const Role*> resolve_role_records(const std::vector<std::pair<Id, bool>>& leaves,
                                              const Bundle& bundle) {
  std::vector<const Role*> out;
  for (const auto& [id, required] : leaves) {
    auto it = std::find_if(bundle.roles.begin(), bundle.roles.end(), [&](const Role& r) { return r.id == id; });
    if (it != bundle.roles.end()) out.push_back(&*it);
  }
  return out;
}

// Follows the same rule as ScoreLookup::mission_runs, with a run left out if its contract is
// missing, but scans the contracts again for each run.
std::vector<const ExerciseRun*> select_mission_exercises(const Bundle& bundle, const Capability& capability) {
  std::vector<const ExerciseRun*> out;
  for (const auto& run : bundle.runs) {
    auto c = std::find_if(bundle.contracts.begin(), bundle.contracts.end(),
                          [&](const ExerciseContract& k) { return k.id == run.contract_id; });
    if (c != bundle.contracts.end() && c->capability_id == capability.id) out.push_back(&run);
  }
  return out;
}

MissionScore score_capability(const ScoreLookup& lookup, const Capability& capability,
                              const CapabilityEvaluation& evaluation, std::int64_t now) {
  return score_mission(lookup, capability, evaluation, assess_mission_proofs(lookup, capability.id, now));
}

// Builds a whole index for a single score. To score several missions of one bundle, make one
// ScoreLookup and call the other overload.
MissionScore score_capability(const Bundle& bundle, const Capability& capability,
                              const CapabilityEvaluation& evaluation, std::int64_t now) {
  const ScoreLookup lookup(bundle);
  return score_capability(lookup, capability, evaluation, now);
}

}  // namespace lumeth::core
