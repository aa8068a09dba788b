#pragma once

// A whole dossier as one fuzz input: one record a line, each line a tag
// letter followed by the record's JSON text, as storage would hand the
// records to the analysis.
//
//   O organisation   C mission          R role          K know-how
//   A digital asset  T technical dep.   D document      S source
//   P proof          L link             X contract      U run
//   E journal event  M mission sheet    Q takeover act  N the time "now"
//
// The records with a reader of their own are read by it; the organisation,
// the link, the run, the event and the sheet, which storage keeps column by
// column, are read here by the keys their writers give. A line that is not a
// record is skipped, so a mutated line costs the dossier one element only.
// The identifiers of the elements are then folded onto a pool of 64, so that
// mutated records still name one another (see fold_ids).
//
// The dossier is kept small: a few dozen elements of each kind, a dozen
// missions, and a bounded walk through the missions that missions name.
// Dossiers past these bounds are refused: the analysis is not meant to be
// fast on them, and the fuzzer would spend its time waiting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/exercise.hpp"

namespace lumeth::fuzz {

struct DossierInput {
  core::Bundle bundle;
  std::vector<core::MissionSheet> sheets;
  std::vector<core::TakeoverAct> acts;
  std::int64_t now = 0;
  bool operator==(const DossierInput&) const = default;
};

inline constexpr std::size_t kMaxElementsPerKind = 32;
inline constexpr std::size_t kMaxMissions = 12;
// Leaves met by a walk of one mission that follows every nested mission
// (cycles cut), summed over the missions.
inline constexpr std::size_t kMaxWalkedLeaves = 4096;

// Whether a walk of every mission, following the missions it names, stays
// within kMaxWalkedLeaves (the indexes built).
bool within_walk_budget(const core::Bundle& bundle);

// The dossier of the lines, its indexes built; none past the bounds.
std::optional<DossierInput> read_dossier_input(std::string_view text);
// The lines of a dossier, each record by the core's own writer.
std::string write_dossier_input(const DossierInput& input);

}  // namespace lumeth::fuzz
