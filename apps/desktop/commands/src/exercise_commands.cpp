// Exercise commands. Each takes the exercise from the dossier, applies one
// step of the state machine in memory and stores it back; the two closing
// commands then record a mission sheet and a takeover act and answer the
// outcome object. The run or mission identifier, and a signal's kind, are
// parsed before the session is looked at.

#include "exercise_commands.hpp"

#include "lumeth/core/exercise.hpp"
#include "lumeth/desktop/conversions.hpp"

namespace lumeth::desktop {

Answer exercise_draft_start(const std::string& capability_id) {
  const auto id = parse_id_arg(capability_id);
  if (!id) return std::unexpected(id.error());
  return not_yet_available(__func__);
}

Answer exercise_list() { return not_yet_available(__func__); }

Answer exercise_resume(const std::string& run_id) {
  const auto id = parse_id_arg(run_id);
  if (!id) return std::unexpected(id.error());
  return not_yet_available(__func__);
}

Answer exercise_retry(const std::string& run_id, const std::string& /*situation*/) {
  const auto id = parse_id_arg(run_id);
  if (!id) return std::unexpected(id.error());
  return not_yet_available(__func__);
}

Answer exercise_signal(const std::string& run_id, const std::string& kind, const std::string& /*note*/) {
  const auto id = parse_id_arg(run_id);
  if (!id) return std::unexpected(id.error());
  const auto signal = core::parse_signal_kind(kind);
  if (!signal) return std::unexpected(core_error_to_string(signal.error()));
  return not_yet_available(__func__);
}

Answer exercise_complete(const std::string& run_id, bool /*succeeded*/, const std::string& /*verifier_note*/) {
  const auto id = parse_id_arg(run_id);
  if (!id) return std::unexpected(id.error());
  return not_yet_available(__func__);
}

Answer exercise_interrupt(const std::string& run_id, const std::string& /*reason*/) {
  const auto id = parse_id_arg(run_id);
  if (!id) return std::unexpected(id.error());
  return not_yet_available(__func__);
}

}  // namespace lumeth::desktop
