#pragma once

// The takeover score of a mission: five axes of at most 200 points, each with
// the fixed French reasons that explain its points. It rates the mission, never
// a person.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/eval.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/core/id_map.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/core/types.hpp"

namespace lumeth::core {

namespace detail {
struct Element;
}

// One axis of the score.
struct ScoreComponent {
  std::string key;   // "dossier", "carte", "epreuve", "preuve" or "relais"
  std::string name;  // "Dossier", "Carte", "Épreuve", "Preuve", "Relais"
  std::uint32_t points = 0;
  std::uint32_t max = 200;
  std::string why;
  bool operator==(const ScoreComponent&) const = default;
};

// The score of one mission: always the five axes in the order dossier, carte,
// epreuve, preuve, relais; total capped at 1000.
struct MissionScore {
  std::vector<ScoreComponent> components;
  std::uint32_t total = 0;
  std::uint32_t max = 1000;
  bool operator==(const MissionScore&) const = default;
};

inline constexpr std::uint32_t kScoreAxisMax = 200;
inline constexpr std::uint32_t kScoreMax = 1000;

// Written as {"key","name","points","max","why"} (an element of reprise_axes).
template <>
struct JsonCodec<ScoreComponent> {
  static void write(JsonWriter& w, const ScoreComponent& v);
};

ScoreComponent make_score_component(std::string_view key, std::string_view name, std::uint32_t points,
                                    std::string why);

// For each leaf in order, the first role of the dossier with that id; leaves
// naming no role are dropped, a role named twice is listed twice.
std::vector<const Role*> resolve_role_records(const std::vector<std::pair<Id, bool>>& leaves,
                                              const Bundle& bundle);

// The runs of the dossier, in dossier order, whose contract (the first
// contract with the run's contract id) is on this mission.
std::vector<const ExerciseRun*> select_mission_exercises(const Bundle& bundle, const Capability& capability);

// The score of one mission of the bundle, from its already computed
// evaluation; `now` is passed on to the proof assessment. It indexes the
// dossier for this one mission: a caller that scores many missions shares a
// ScoreLookup and calls the form below.
MissionScore score_capability(const Bundle& bundle, const Capability& capability,
                              const CapabilityEvaluation& evaluation, std::int64_t now);

class ScoreLookup;
// The same with the dossier already indexed.
MissionScore score_capability(const ScoreLookup& lookup, const Capability& capability,
                              const CapabilityEvaluation& evaluation, std::int64_t now);

// ---------------------------------------------------------------------------
// Scoring many missions of one dossier
//
// The dashboard scores every selected mission. Looking proofs, runs and
// contracts up by scanning the lists for each mission would make it quadratic
// in the size of the dossier; ScoreLookup indexes them once. Every answer is
// the one a scan of the lists in their order gives (the first element with an
// id, the elements of a subject in list order).
class ScoreLookup {
 public:
  explicit ScoreLookup(const Bundle& bundle);
  ~ScoreLookup();
  ScoreLookup(const ScoreLookup&) = delete;
  ScoreLookup& operator=(const ScoreLookup&) = delete;

  const Bundle& bundle() const { return bundle_; }
  // The missions, with their normalised expressions, for every walk of the call.
  const MissionIndex& missions() const { return missions_; }

  // The first element of its list with this id, or null.
  const ExerciseContract* contract(const Id& id) const;
  const Capability* capability(const Id& id) const;
  const Role* role(const Id& id) const;
  const TechnicalDependency* technical_dependency(const Id& id) const;
  const Proof* proof(const Id& id) const;
  bool is_document(const Id& id) const;
  bool is_know_how(const Id& id) const;

  // The runs, in dossier order, whose contract (the first with the run's
  // contract id) is on this mission.
  const std::vector<const ExerciseRun*>& mission_runs(const Id& capability_id) const;
  // The proofs of a subject, in dossier order.
  const std::vector<const Proof*>& subject_proofs(const Id& subject_id) const;

  // Whether some role names this id as its identified relay.
  bool is_identified_relay_of_a_role(const Id& id) const { return relay_targets_.contains(id.str()); }
  // Whether an established "identified_relay" link starts or ends at this id.
  bool has_relay_link(const Id& id) const { return relay_link_ends_.contains(id.str()); }

  // The same as assess_subject_proofs.
  std::vector<ProofAssessment> assess(const Id& subject_id, std::int64_t now) const;

  // The same as current_content_hash; each mission's canonical text is built
  // once per situation for the whole lookup.
  std::optional<std::string> content_hash(const Id& id) const;

 private:
  // What the element table says of an id, or null.
  const detail::Element* element(const Id& id) const;

  // The maps are keyed by the id texts held in the bundle's records; roles,
  // technical dependencies, documents and know-hows are found through the
  // missions' element table.
  const Bundle& bundle_;
  MissionIndex missions_;
  mutable std::unique_ptr<ContentHashes> hashes_;
  IdMap<const ExerciseContract*> contracts_;
  IdMap<const Proof*> proofs_;
  IdMap<std::vector<const ExerciseRun*>> mission_runs_;
  IdMap<std::vector<const Proof*>> subject_proofs_;
  IdSet relay_targets_;
  IdSet relay_link_ends_;
};

// What the proofs say of one mission at one time.
struct MissionProofs {
  std::vector<ProofAssessment> assessments;
  std::optional<ProofStatus> best;
  bool taken = false;
};

// The best proof class of a subject from its assessments (as best_proof_class).
std::optional<ProofStatus> best_proof_class_of(const std::vector<ProofAssessment>& assessments);
// The mission's proofs assessed once, with the best class and whether a
// takeover is demonstrated (as best_proof_class and has_demonstrated_takeover).
MissionProofs assess_mission_proofs(const ScoreLookup& lookup, const Id& capability_id, std::int64_t now);

// The score of one mission from indexed lookups and its assessed proofs.
MissionScore score_mission(const ScoreLookup& lookup, const Capability& capability,
                           const CapabilityEvaluation& evaluation, const MissionProofs& proofs);

}  // namespace lumeth::core
