// The stored payload of a mission: its reader, and the round trip through its
// writer (fuzz_support.hpp).

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "lumeth/core/types.hpp"

using namespace lumeth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  fuzz::check_round_trip<core::Capability>(
      text, [](std::string_view t) { return core::read_capability(t); },
      [](const core::Capability& v) { return core::write_capability_json(v); }, "capability");
  return 0;
}
