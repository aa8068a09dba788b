// The smaller records of the exercises, each read by its own reader: the parts
// of a contract (environment, criterion, assistance, authorization, scope,
// kind) and of an outcome (intervention, signal, technical event, finding,
// corrective action, partial result, provenance, signal kind, run state,
// mission state). The first byte of the input picks the record, the rest is
// its JSON text; each gets the round trip of fuzz_support.hpp.

#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "lumeth/core/exercise.hpp"

using namespace lumeth;

namespace {

using Check = void (*)(std::string_view);

template <class T>
void check(std::string_view text) {
  fuzz::check_codec_round_trip<T>(text, "exercise_parts");
}

void check_assistance(std::string_view text) {
  check<core::AssistancePolicy>(text);
  if (auto a = core::read_json<core::AssistancePolicy>(text)) {
    fuzz::require(!a->ai_may_judge_success, "exercise_parts: the AI may judge success");
  }
}

constexpr std::array<Check, 16> kChecks{
    check<core::ExerciseEnvironment>, check<core::SuccessCriterion>,  check_assistance,
    check<core::Authorization>,       check<core::AuthorizationScope>, check<core::ExerciseKind>,
    check<core::Intervention>,        check<core::ParticipantSignal>,  check<core::TechnicalEvent>,
    check<core::VerifierFinding>,     check<core::CorrectiveAction>,   check<core::PartialResult>,
    check<core::Provenance>,          check<core::SignalKind>,         check<core::ExerciseRunState>,
    check<std::optional<core::CapabilityOutcome>>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kChecks[data[0] % kChecks.size()](fuzz::as_text(data + 1, size - 1));
  return 0;
}
