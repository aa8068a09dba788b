// The stored payload of a digital asset: its reader, and the round trip through its
// writer (fuzz_support.hpp).

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "lumeth/core/types.hpp"

using namespace lumeth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  fuzz::check_round_trip<core::DigitalAsset>(
      text, [](std::string_view t) { return core::read_digital_asset(t); },
      [](const core::DigitalAsset& v) { return core::write_digital_asset_json(v); }, "digital_asset");
  return 0;
}
