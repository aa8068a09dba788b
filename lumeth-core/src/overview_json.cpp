/*
 * Writes the overview and its parts as JSON objects, and holds the rounding and wording behind its
 * totals. The Overview writer reaches the smaller writers through the vector and optional codecs,
 * and each writer opens and closes its own object, so a caller has only to write the key first.
 * The writers compute nothing: scores and labels must already be set in the values they receive.
 */
#include "lumeth/core/overview.hpp"

namespace lumeth::core {

void write_capability_outcome_entry(JsonWriter& w, std::string_view key, CapabilityOutcome outcome) {
  w.key(key);
  JsonCodec<CapabilityOutcome>::write(w, outcome);
}

void JsonCodec<EntityRef>::write(JsonWriter& w, const EntityRef& v) {
  w.begin_object();
  w.key("entity_id");
  w.string(v.entity_id.str());
  w.key("name");
  w.string(v.name);
  w.key("detail");
  w.string(v.detail);
  w.end_object();
}

void JsonCodec<RunRef>::write(JsonWriter& w, const RunRef& v) {
  w.begin_object();
  w.key("run_id");
  w.string(v.run_id.str());
  w.key("capability_id");
  w.string(v.capability_id.str());
  w.key("capability_name");
  w.string(v.capability_name);
  w.end_object();
}

void JsonCodec<OverviewAction>::write(JsonWriter& w, const OverviewAction& v) {
  w.begin_object();
  w.key("id");
  w.string(v.id.str());
  w.key("title");
  w.string(v.title);
  w.key("body");
  w.string(v.body);
  w.key("treatment");
  w.string(v.treatment);
  w.key("subject_id");
  w.string(v.subject_id.str());
  w.end_object();
}

void JsonCodec<CapabilitySummary>::write(JsonWriter& w, const CapabilitySummary& v) {
  w.begin_object();
  w.key("id");
  w.string(v.id.str());
  w.key("name");
  w.string(v.name);
  w.key("selected");
  w.boolean(v.selected);
  write_capability_outcome_entry(w, "outcome", v.outcome);
  w.key("best_proof");
  // The key is written whether or not a proof exists; the optional codec decides how an absent
  // value appears.
  JsonCodec<std::optional<ProofStatus>>::write(w, v.best_proof);
  w.key("reprise_label");
  w.string(v.reprise_label);
  w.key("taken_over");
  w.boolean(v.taken_over);
  w.key("reprise_score");
  w.unsigned_integer(v.reprise_score);
  w.key("reprise_axes");
  JsonCodec<std::vector<ScoreComponent>>::write(w, v.reprise_axes);
  w.end_object();
}

void JsonCodec<Overview>::write(JsonWriter& w, const Overview& v) {
  w.begin_object();
  w.key("organization_name");
  w.string(v.organization_name);
  w.key("taken_over_n");
  w.unsigned_integer(v.taken_over_n);
  w.key("taken_over_m");
  w.unsigned_integer(v.taken_over_m);
  w.key("taken_over_label");
  w.string(v.taken_over_label);
  w.key("unverified_critical");
  JsonCodec<std::vector<EntityRef>>::write(w, v.unverified_critical);
  w.key("to_renew");
  JsonCodec<std::vector<EntityRef>>::write(w, v.to_renew);
  w.key("open_blocks");
  JsonCodec<std::vector<EntityRef>>::write(w, v.open_blocks);
  w.key("capabilities");
  JsonCodec<std::vector<CapabilitySummary>>::write(w, v.capabilities);
  w.key("in_progress");
  // As with best_proof, the key is present even when no run is in progress.
  JsonCodec<std::optional<RunRef>>::write(w, v.in_progress);
  w.key("corrective_actions");
  JsonCodec<std::vector<OverviewAction>>::write(w, v.corrective_actions);
  w.key("reprise_score");
  w.unsigned_integer(v.reprise_score);
  w.key("reprise_score_max");
  w.unsigned_integer(v.reprise_score_max);
  w.end_object();
}

// Keeps the axes of each row, unlike the totals that build_overview_at prepares for the mean
// alone.
std::vector<MissionScore> summarize_mission_scores(const std::vector<CapabilitySummary>& rows) {
  std::vector<MissionScore> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(MissionScore{row.reprise_axes, row.reprise_score, kScoreMax});
  return out;
}

// An empty list gives 0, which also avoids a division by zero.
std::uint32_t mean_reprise_score(const std::vector<MissionScore>& scores) {
  if (scores.empty()) return 0;
  // Totals are at most 1000 each, so the sum fits easily in 64 bits.
  std::uint64_t sum = 0;
  for (const auto& s : scores) sum += s.total;
  const std::uint64_t n = scores.size();
  // Adding half the count before dividing rounds to the nearest integer, with halves going up.
  // Totals 500 and 501 give (1001 + 1) / 2 = 501, and 333, 333 and 334 give (1000 + 1) / 3 = 333.
  return static_cast<std::uint32_t>((sum + n / 2) / n);
}

// French uses the singular for 0 as well as 1, and agreement follows n, not m: 0 of 3 gives "0
// mission sur 3 reprise", while 2 of 3 gives "2 missions sur 3 reprises".
std::string format_taken_over_label(std::uint32_t n, std::uint32_t m) {
  const std::string ms = std::to_string(m);
  if (n == 0) return "0 mission sur " + ms + " reprise avec succès";
  if (n == 1) return "1 mission sur " + ms + " reprise avec succès";
  return std::to_string(n) + " missions sur " + ms + " reprises avec succès";
}

}  // namespace lumeth::core
