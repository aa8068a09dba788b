// Recording after a closed exercise. The sheet and the act are each written
// by one insert of their own, after the exercise save and without an audit
// event; each reads the dossier anew, so it sees everything stored before it
// in the same command.
//
// The outcome object is, unlike every other answer, a free JSON object: the
// page reads it by key, and its keys (the outcome's own and the three added
// here) come out in byte order at every depth, the act inside it included.
// The same outcome inside a session's run, and the same act answered on its
// own, keep their typed forms.

#include "recording.hpp"

#include <string>
#include <vector>

#include "forms.hpp"
#include "lumeth/core/bundle.hpp"
#include "lumeth/storage/load.hpp"
#include "lumeth/storage/sheets_and_acts.hpp"

namespace lumeth::desktop {

namespace {

// The name of the session's mission in the dossier, "Mission" once it is gone.
std::string mission_name_of(const core::Bundle& bundle, const core::ExerciseSession& session) {
  const core::Capability* capability = core::find_capability(bundle, session.contract.capability_id);
  return capability ? capability->name : std::string("Mission");
}

}  // namespace

Step<core::MissionSheet> record_mission_sheet(const storage::DossierHandle& handle,
                                              const core::ExerciseSession& session) {
  auto bundle = from_storage(storage::load_dossier(handle));
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  std::vector<std::string> labels;
  labels.reserve(session.contract.allowed_documents.size());
  for (const auto& document : session.contract.allowed_documents) labels.push_back(core::label_of(*bundle, document));
  auto version = from_storage(storage::next_sheet_version(handle, session.contract.capability_id));
  if (!version) return std::unexpected(std::move(version.error()));
  core::MissionSheet sheet = core::render_mission_sheet(session, mission_name_of(*bundle, session), *version, labels);
  if (auto stored = from_storage(storage::insert_mission_sheet(handle, sheet)); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return sheet;
}

Step<core::TakeoverAct> record_takeover_act(const storage::DossierHandle& handle,
                                            const core::ExerciseSession& session) {
  auto bundle = from_storage(storage::load_dossier(handle));
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  auto number = from_storage(storage::next_act_number(handle));
  if (!number) return std::unexpected(std::move(number.error()));
  core::TakeoverAct act =
      core::render_takeover_act(session, mission_name_of(*bundle, session), bundle->organization.name, *number);
  if (auto stored = from_storage(storage::insert_takeover_act(handle, act)); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return act;
}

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
