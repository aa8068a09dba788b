#pragma once

// What follows the closing of an exercise, by completion or interruption: a
// new version of the mission's sheet, a new takeover act, and the answer of
// the two closing commands, built from the exercise's outcome, its mission
// and the act just stored.

#include <optional>

#include "answer.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/storage/database.hpp"

namespace lumeth::desktop {

// Stores the mission's next sheet version, written from the session as just
// saved: its mission's name ("Mission" once the mission is gone) and the
// labels of its allowed documents (an id's own text once the document is
// gone). Storage failures come back as their display texts.
Step<core::MissionSheet> record_mission_sheet(const storage::DossierHandle& handle,
                                              const core::ExerciseSession& session);

// Stores the dossier's next takeover act for the session, replacing an
// earlier act of the same run.
Step<core::TakeoverAct> record_takeover_act(const storage::DossierHandle& handle,
                                            const core::ExerciseSession& session);

// The outcome as a free object (its 13 members) with `summary` (the
// outcome's summary sentence), `capability_id` and, when an act is given,
// `acte` (the act's free form) set on it. Written, every object's keys come
// out in byte order at every depth: `acte` first, `verifier_findings` last.
core::JsonValue build_outcome_json(const core::ExerciseOutcome& outcome, const core::Id& capability_id,
                                   const std::optional<core::TakeoverAct>& act);

}  // namespace lumeth::desktop
