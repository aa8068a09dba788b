// The stored payload of a document: its reader, and the round trip through its
// writer (fuzz_support.hpp).

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "lumeth/core/types.hpp"

using namespace lumeth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  fuzz::check_round_trip<core::Document>(
      text, [](std::string_view t) { return core::read_document(t); },
      [](const core::Document& v) { return core::write_document_json(v); }, "document");
  return 0;
}
