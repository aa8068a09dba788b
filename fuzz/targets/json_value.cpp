// Free JSON values, as a journal event's payload is stored: the reader, the
// round trip through the writer, and agreement with the JSON library's own
// parser. The writer normalises: an object keeps the last of two equal keys
// and lists its keys in byte order, a number is written in its shortest form
// (-0 as 0, 1E2 as 100.0); so the property is the one of fuzz_support.hpp,
// from the value read and not from the input. Whatever the reader accepts,
// the library accepts too and reads as an equal value (the reader also
// refuses nesting past its limit and numbers past the range of a double,
// which the library may take).

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "lumeth/core/json.hpp"

using namespace lumeth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  fuzz::check_round_trip<core::JsonValue>(
      text, [](std::string_view t) { return core::read_value_text(t); },
      [](const core::JsonValue& v) { return core::write_value(v); }, "json_value");
  auto value = core::read_value_text(text);
  if (!value) return 0;
  const auto library = nlohmann::json::parse(text, nullptr, false);
  fuzz::require(!library.is_discarded(), "json_value: the library refuses a value read");
  fuzz::require(library == *value, "json_value: the library reads another value", library.dump());
  return 0;
}
