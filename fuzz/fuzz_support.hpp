#pragma once

// What every fuzz target shares: the input as text, a check that stops the
// run loudly, and the round-trip property of a reader that has a writer.
//
// The round-trip property, for a reader R and a writer W of one record:
// whenever R accepts the input x and gives v, the text t = W(v) is accepted
// by R, gives a record equal to v, and W writes that record as t again, byte
// for byte. The input itself need not come back: the readers take the array
// form and keys in any order, skip unknown keys, read white space, escapes,
// lower-case identifiers and the one-key object form of a name, and give none
// for an absent optional key; the writer gives one compact object form. No
// text the readers give is malformed UTF-8, so the writer's U+FFFD for a
// malformed sequence never applies here.
//
// A failed check prints what was compared and aborts, which libFuzzer records
// as a crash with its input and the replay test reports as a failure.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lumeth/core/json.hpp"

namespace lumeth::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void require(bool holds, std::string_view what, std::string_view detail = {}) {
  if (!holds) fail(what, detail);
}

// Two texts that must be equal; on a difference both are printed.
void require_same_text(std::string_view expected, std::string_view actual, std::string_view what);

// Whether the text is one well-formed JSON value, by the JSON library's own
// parser (which has no nesting limit).
bool is_json(std::string_view text);

// The round-trip property above, for a reader and a writer of texts.
template <class T, class Read, class Write>
void check_round_trip(std::string_view input, Read read, Write write, std::string_view what) {
  auto first = read(input);
  if (!first) return;
  const std::string text = write(*first);
  require(is_json(text), what, "the writer's text is not JSON");
  auto second = read(text);
  if (!second) {
    fail(what, "the writer's text is refused: " + core::format_json_error(second.error()) + "\n" + text);
  }
  require(*second == *first, what,
          "the text read back gives another record: " + text);
  require_same_text(text, write(*second), what);
}

// The same for a record with a JSON codec: read_json<T> and write_json<T>.
template <class T>
void check_codec_round_trip(std::string_view input, std::string_view what) {
  check_round_trip<T>(
      input, [](std::string_view t) { return core::read_json<T>(t); },
      [](const T& v) { return core::write_json(v); }, what);
}

}  // namespace lumeth::fuzz
