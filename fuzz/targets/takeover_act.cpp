// The stored payload of a takeover act: its reader, the round trip through
// its writer, and the reader of an act held as a JSON value, which must give
// the same act as the text it was read from.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "lumeth/core/exercise.hpp"

using namespace lumeth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  fuzz::check_round_trip<core::TakeoverAct>(
      text, [](std::string_view t) { return core::read_takeover_act(t); },
      [](const core::TakeoverAct& v) { return core::write_takeover_act_json(v); }, "takeover_act");
  auto act = core::read_takeover_act(text);
  if (!act) return 0;

  // A skipped key may hold a number too large for a JSON value: then there is
  // no value form to compare.
  auto value = core::read_value_text(text);
  if (!value) return 0;
  auto from_value = core::read_takeover_act(*value);
  fuzz::require(from_value.has_value() && *from_value == *act, "takeover_act: the value form reads otherwise");
  return 0;
}
