// The scan that keeps what looks like a secret out of an exported pack. Each
// excerpt is the start of a trimmed line of the text: at most 48 characters,
// then "…" when the line is longer; there are never more excerpts than lines.
// Each line is judged alone, so harmless lines around a text change nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "lumeth/core/pack.hpp"
#include "lumeth/core/text.hpp"

using namespace lumeth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto found = core::scan_secret_lines(text);
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  fuzz::require(found.size() <= lines, "secret_scan: more excerpts than lines");
  for (const auto& excerpt : found) {
    std::string_view start = excerpt;
    if (start.ends_with("…")) start.remove_suffix(std::string_view("…").size());
    fuzz::require(core::count_chars(start) <= 48, "secret_scan: excerpt too long", excerpt);
    fuzz::require(text.find(start) != std::string_view::npos,
                  "secret_scan: an excerpt is not in the text", excerpt);
  }
  // Each line is judged alone: harmless lines around the text change nothing.
  const std::string framed = "avant\n" + std::string(text) + "\naprès";
  fuzz::require(core::scan_secret_lines(framed) == found, "secret_scan: framing changed the verdict");
  return 0;
}
