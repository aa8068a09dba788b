// The outcome object of a closed exercise. Unlike every other answer it is a
// free JSON object: the page reads it by key, and its keys (the outcome's own
// and the three added here) come out in byte order at every depth, the act
// inside it included. The same outcome inside a session's run, and the same
// act answered on its own, keep their typed forms.

#include "recording.hpp"

#include "forms.hpp"

namespace lumeth::desktop {

core::JsonValue build_outcome_json(const core::ExerciseOutcome& outcome, const core::Id& capability_id,
                                   const std::optional<core::TakeoverAct>& act) {
  core::JsonValue value = core::outcome_to_value(outcome);
  if (!value.is_object()) return value;
  value["summary"] = core::summarize_outcome(outcome);
  value["capability_id"] = capability_id.str();
  if (act) value["acte"] = takeover_act_to_value(*act);
  return value;
}

}  // namespace lumeth::desktop
