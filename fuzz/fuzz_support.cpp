// The checks of fuzz_support.hpp.

#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace lumeth::fuzz {

// Ends the process at the first check that does not hold, after printing it. Lengths are passed to
// the format because a string_view need not end in a null character, and stderr is flushed since
// abort() need not do so.
void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  std::abort();
}

void require_same_text(std::string_view expected, std::string_view actual, std::string_view what) {
  if (expected == actual) return;
  std::string detail = "expected: ";
  detail += expected;
  detail += "\nactual:   ";
  detail += actual;
  fail(what, detail);
}

bool is_json(std::string_view text) { return nlohmann::json::accept(text); }

}  // namespace lumeth::fuzz
