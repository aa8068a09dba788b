// The stored payload of a proof: its reader, and the round trip through its
// writer (fuzz_support.hpp).

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "lumeth/core/types.hpp"

using namespace lumeth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  fuzz::check_round_trip<core::Proof>(
      text, [](std::string_view t) { return core::read_proof(t); },
      [](const core::Proof& v) { return core::write_proof_json(v); }, "proof");
  return 0;
}
