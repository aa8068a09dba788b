// The stored body of an exercise contract: its reader, the round trip through
// its writer, the command-result writer that must give the same bytes, and
// the rule that no contract read lets the AI judge success.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "lumeth/core/exercise.hpp"

using namespace lumeth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  fuzz::check_round_trip<core::ExerciseContract>(
      text, [](std::string_view t) { return core::read_exercise_contract(t); },
      [](const core::ExerciseContract& v) { return core::write_contract_json(v); }, "contract");
  auto contract = core::read_exercise_contract(text);
  if (!contract) return 0;

  fuzz::require(!contract->allowed_assistance.ai_may_judge_success, "contract: the AI may judge success");
  std::string ipc;
  core::JsonWriter w(ipc);
  core::write_contract_json_ipc(w, *contract);
  fuzz::require_same_text(core::write_contract_json(*contract), ipc, "contract: command-result text");
  if (contract->authorization) {
    const std::string authorization = core::write_authorization_json(*contract->authorization);
    fuzz::require(core::write_contract_json(*contract).find(authorization) != std::string::npos,
                  "contract: the authorization's text is not the one inside the body");
  }
  fuzz::require(core::compute_parameters_hash(*contract).size() == 71, "contract: parameters hash");
  return 0;
}
