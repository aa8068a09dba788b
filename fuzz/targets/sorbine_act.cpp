// The act name given to the assistant Sorbine: exactly "compare", "interview"
// or "propose" picks that act, and every other text is the explanation.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "lumeth/core/sorbine.hpp"

using namespace lumeth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const core::SorbineAct act = core::parse_sorbine_act(text);
  const bool named = text == "compare" || text == "interview" || text == "propose";
  fuzz::require(named ? core::enum_name(act) == text : act == core::SorbineAct::Explain, "sorbine_act");
  return 0;
}
