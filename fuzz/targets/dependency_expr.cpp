// The dependency expression of a mission as stored: its reader, the round
// trip through its writer, and the operations storage and the analysis run on
// it. Normalising twice gives the normal form once, expanding with no role
// changes nothing, normalising keeps the leaves in their order, and the
// required leaves are the flagged ones.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "lumeth/core/expr.hpp"

using namespace lumeth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  fuzz::check_codec_round_trip<core::DependencyExpr>(text, "dependency_expr");
  auto expr = core::read_json<core::DependencyExpr>(text);
  if (!expr) return 0;

  (void)core::validate_expr(*expr);
  fuzz::require(core::expand_role_access(*expr, {}) == *expr, "dependency_expr: expansion without roles");
  const core::DependencyExpr normal = core::simplify_expr(*expr);
  fuzz::require(core::simplify_expr(normal) == normal, "dependency_expr: normalisation is not idempotent",
                core::write_dependency_expr(normal));

  const auto leaves = core::list_leaves(*expr);
  std::vector<core::Id> required;
  core::collect_required_leaves(*expr, required);
  std::vector<core::Id> expected;
  for (const auto& [id, is_required] : leaves) {
    if (is_required) expected.push_back(id);
  }
  fuzz::require(required == expected, "dependency_expr: required leaves differ from the flagged leaves");
  fuzz::require(core::list_leaves(normal) == leaves, "dependency_expr: normalisation changed the leaves");
  return 0;
}
