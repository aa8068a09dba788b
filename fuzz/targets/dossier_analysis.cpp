// A whole dossier assembled from fuzzed records, one record a line, each
// read by its own reader (dossier_input.hpp), then the whole analysis on it
// with the checks of dossier_checks.hpp.

#include <cstddef>
#include <cstdint>

#include "dossier_checks.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = lumeth::fuzz::read_dossier_input(lumeth::fuzz::as_text(data, size));
  if (input) lumeth::fuzz::check_dossier(*input);
  return 0;
}
