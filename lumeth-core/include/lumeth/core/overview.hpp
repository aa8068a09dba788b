#pragma once

// The dashboard of a dossier: one row per mission selected for it, with its
// state under the current scenario, its best proof, where its takeover stands
// and its score; then the critical means still only declared, the proofs to
// renew, the open blocks, the exercise in progress and the corrective actions.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/eval.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/core/reprise_score.hpp"
#include "lumeth/core/types.hpp"

namespace lumeth::core {

struct EntityRef {
  Id entity_id;
  std::string name;
  std::string detail;
  bool operator==(const EntityRef&) const = default;
};

struct RunRef {
  Id run_id;
  Id capability_id;
  std::string capability_name;
  bool operator==(const RunRef&) const = default;
};

struct OverviewAction {
  Id id;  // the corrective action's id
  std::string title;
  std::string body;
  std::string treatment;  // "blockage" or "unknown"
  Id subject_id;          // the mission the exercise was run on
  bool operator==(const OverviewAction&) const = default;
};

// One row of the dashboard: one selected mission.
struct CapabilitySummary {
  Id id;
  std::string name;
  bool selected = true;
  CapabilityOutcome outcome = CapabilityOutcome::Indeterminate;
  std::optional<ProofStatus> best_proof;
  std::string reprise_label;
  bool taken_over = false;
  std::uint32_t reprise_score = 0;
  std::vector<ScoreComponent> reprise_axes;
  bool operator==(const CapabilitySummary&) const = default;
};

struct Overview {
  std::string organization_name;
  std::uint32_t taken_over_n = 0;
  std::uint32_t taken_over_m = 0;
  std::string taken_over_label;
  std::vector<EntityRef> unverified_critical;
  std::vector<EntityRef> to_renew;
  std::vector<EntityRef> open_blocks;
  std::vector<CapabilitySummary> capabilities;
  std::optional<RunRef> in_progress;
  std::vector<OverviewAction> corrective_actions;
  std::uint32_t reprise_score = 0;
  std::uint32_t reprise_score_max = kScoreMax;
  bool operator==(const Overview&) const = default;
};

// Writes one object entry whose value is a mission state:
// "maintained", "degraded", "blocked" or "indeterminate".
void write_capability_outcome_entry(JsonWriter& w, std::string_view key, CapabilityOutcome outcome);

template <>
struct JsonCodec<EntityRef> {
  static void write(JsonWriter& w, const EntityRef& v);
};
template <>
struct JsonCodec<RunRef> {
  static void write(JsonWriter& w, const RunRef& v);
};
template <>
struct JsonCodec<OverviewAction> {
  static void write(JsonWriter& w, const OverviewAction& v);
};
template <>
struct JsonCodec<CapabilitySummary> {
  static void write(JsonWriter& w, const CapabilitySummary& v);
};
template <>
struct JsonCodec<Overview> {
  static void write(JsonWriter& w, const Overview& v);
};
inline std::string write_overview_json(const Overview& v) { return write_json(v); }

// The dashboard of the dossier; reads the clock once for all its missions.
Overview build_overview(const Bundle& bundle);
// The same at a given time (whole seconds since the Unix epoch).
Overview build_overview_at(const Bundle& bundle, std::int64_t now);

// The missions selected for the dashboard, in dossier order.
std::vector<const Capability*> select_dashboard_missions(const std::vector<Capability>& capabilities);

// Every mission evaluated under the one prepared scenario, by mission id.
std::map<Id, CapabilityEvaluation> evaluate_missions(const std::vector<const Capability*>& missions,
                                                     const Bundle& bundle, const Scenario& scenario);
// The (mission id, evaluation) pairs of the missions, in their order.
std::vector<std::pair<Id, CapabilityEvaluation>> evaluate_selected_mission(
    const std::vector<const Capability*>& missions, const Bundle& bundle, const Scenario& scenario);

// For each row, its axes, its total and 1000 as maximum.
std::vector<MissionScore> summarize_mission_scores(const std::vector<CapabilitySummary>& rows);

// The mean of the totals rounded half up; 0 without scores.
std::uint32_t mean_reprise_score(const std::vector<MissionScore>& scores);

// "0 mission sur {m} reprise avec succès", "1 mission sur {m} reprise avec
// succès", "{n} missions sur {m} reprises avec succès".
std::string format_taken_over_label(std::uint32_t n, std::uint32_t m);

}  // namespace lumeth::core
