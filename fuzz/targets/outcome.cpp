// The stored outcome of a run: its reader, the round trip through its writer,
// the command-result text (the same bytes under the key "outcome"), the JSON
// value form (the same members), and the summary sentence.

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "lumeth/core/exercise.hpp"

using namespace lumeth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  fuzz::check_round_trip<core::ExerciseOutcome>(
      text, [](std::string_view t) { return core::read_exercise_outcome(t); },
      [](const core::ExerciseOutcome& v) { return core::write_outcome_json(v); }, "outcome");
  auto outcome = core::read_exercise_outcome(text);
  if (!outcome) return 0;

  const std::string compact = core::write_outcome_json(*outcome);
  std::string ipc;
  core::JsonWriter w(ipc);
  w.begin_object();
  core::write_outcome_json_ipc(w, *outcome);
  w.end_object();
  fuzz::require_same_text("{\"outcome\":" + compact + "}", ipc, "outcome: command-result text");
  fuzz::require(core::outcome_to_value(*outcome) == nlohmann::json::parse(compact),
                "outcome: the value form has other members than the text", compact);
  (void)core::summarize_outcome(*outcome);
  return 0;
}
