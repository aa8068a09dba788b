// The stored payload of a technical dependency: its reader, and the round trip through its
// writer (fuzz_support.hpp).

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "lumeth/core/types.hpp"

using namespace lumeth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  fuzz::check_round_trip<core::TechnicalDependency>(
      text, [](std::string_view t) { return core::read_technical_dependency(t); },
      [](const core::TechnicalDependency& v) { return core::write_technical_dependency_json(v); }, "technical_dependency");
  return 0;
}
