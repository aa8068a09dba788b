#pragma once

// What follows the closing of an exercise, by completion or interruption:
// the answer of the two closing commands, built from the exercise's outcome,
// its mission and the takeover act just stored.

#include <optional>

#include "lumeth/core/exercise.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"

namespace lumeth::desktop {

// The outcome as a free object (its 13 members) with `summary` (the
// outcome's summary sentence), `capability_id` and, when an act is given,
// `acte` (the act's free form) set on it. Written, every object's keys come
// out in byte order at every depth: `acte` first, `verifier_findings` last.
core::JsonValue build_outcome_json(const core::ExerciseOutcome& outcome, const core::Id& capability_id,
                                   const std::optional<core::TakeoverAct>& act);

}  // namespace lumeth::desktop
