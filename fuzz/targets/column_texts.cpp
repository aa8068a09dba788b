// The texts that storage reads from its plain columns: an identifier, a run's
// state, an event's lane, a link's status, an element's kind, the state held
// as a JSON value, a sheet's lists of texts, and the names the command layer
// parses (scenario, signal kind). The first byte of the input picks the
// reader, the rest is the text. A name that is accepted is written back as
// the same name; an identifier comes back canonical and parses to itself.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "lumeth/core/bundle.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/types.hpp"

using namespace lumeth;

namespace {

using Check = void (*)(std::string_view);

void check_id(std::string_view text) {
  auto id = core::parse_id(text);
  if (!id) {
    fuzz::require(id.error().kind == core::CoreError::Kind::InvalidId && id.error().text == text,
                  "column_texts: a refused identifier does not carry its text");
    return;
  }
  const std::string& s = id->str();
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  fuzz::require(s.size() == 26 && s[0] >= '0' && s[0] <= '7', "column_texts: identifier not canonical", s);
  fuzz::require(std::all_of(s.begin(), s.end(), [&](char c) { return kAlphabet.find(c) != std::string_view::npos; }),
                "column_texts: identifier not canonical", s);
  auto again = core::parse_id(s);
  fuzz::require(again && *again == *id, "column_texts: a canonical identifier parses to another", s);
}

template <class E, class Parse>
void check_name(std::string_view text, Parse parse) {
  auto value = parse(text);
  if (value) fuzz::require(core::enum_name<E>(*value) == text, "column_texts: a name read is written otherwise");
}

void check_run_state(std::string_view t) { check_name<core::ExerciseRunState>(t, [](auto s) { return core::parse_run_state(s); }); }
void check_lane(std::string_view t) { check_name<core::EventLane>(t, [](auto s) { return core::read_event_lane_value(s); }); }
void check_link_status(std::string_view t) { check_name<core::LinkStatus>(t, [](auto s) { return core::parse_link_status(s); }); }
void check_entity_kind(std::string_view t) { check_name<core::EntityKind>(t, [](auto s) { return core::parse_entity_kind(s); }); }

// A state that the JSON reader accepts reads the same when held as a JSON
// value. (Not the other way round: the value keeps one of two equal keys.)
void check_run_state_value(std::string_view text) {
  auto value = core::read_value_text(text);
  if (!value) return;
  auto from_value = core::parse_run_state(*value);
  auto from_text = core::read_json<core::ExerciseRunState>(text);
  fuzz::require(!from_text || (from_value && *from_value == *from_text),
                "column_texts: the state as a value and as a text read differently");
}

void check_text_list(std::string_view text) {
  fuzz::check_codec_round_trip<std::vector<std::string>>(text, "column_texts: list of texts");
}

void check_scenario(std::string_view text) {
  auto kind = core::parse_scenario(text);
  if (!kind) return;
  std::string underscored(text);
  std::replace(underscored.begin(), underscored.end(), '-', '_');
  fuzz::require(core::enum_name(*kind) == underscored || text == "projected", "column_texts: scenario name");
}

void check_signal_kind(std::string_view text) {
  auto kind = core::parse_signal_kind(text);
  if (!kind) return;
  std::string underscored(text);
  std::replace(underscored.begin(), underscored.end(), '-', '_');
  fuzz::require(core::enum_name(*kind) == underscored, "column_texts: signal kind name");
}

constexpr std::array<Check, 9> kChecks{
    check_id,          check_run_state, check_lane,     check_link_status, check_entity_kind,
    check_run_state_value, check_text_list, check_scenario, check_signal_kind,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kChecks[data[0] % kChecks.size()](fuzz::as_text(data + 1, size - 1));
  return 0;
}
