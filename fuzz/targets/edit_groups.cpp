// A mission's dependency between the editor's groups and the stored
// expression, both ways. The fuzz bytes are tried as groups (the JSON value
// read by the dependency reader) and as a stored expression (the core's
// reader, kept when the model accepts it).
//
// Groups that convert come back from their expression exactly: the same
// groups once their identifiers are in canonical form and the thresholds of
// "all" and "any" groups dropped, never lossy, and converting them again
// gives the same expression. A refusal is a group's or an identifier's
// message, never the model's.
//
// From an expression, the groups list its leaves in order. When they are
// exact, converting them gives an expression of the same normal form, whose
// groups are the same again; the one refusal left is that of a group too
// small to save (an empty all-of, or a k-of-n of one branch). When they are
// lossy, the flattened group converts, and from then on the conversion is
// stable: the same group, no longer lossy, and the same expression. Every set
// of groups, either way, reads back from the dependency view's JSON as written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "lumeth/core/expr.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/storage/edit_groups.hpp"

using namespace lumeth;
using storage::DependencyInput;
using storage::GroupMode;

namespace {

std::string shown(const DependencyInput& input) { return storage::write_dependency_input_json(input); }

std::string error_text(const storage::StorageError& error) { return storage::display_storage_error(error); }

void check_view_json(const DependencyInput& input) {
  const std::string text = shown(input);
  auto value = core::read_value_text(text);
  fuzz::require(value.has_value(), "edit_groups: the view's JSON does not read", text);
  auto back = storage::read_dependency_input(*value);
  fuzz::require(back && *back == input, "edit_groups: the view's JSON reads as other groups", text);
}

// What the groups look like after a trip through their expression.
DependencyInput canonical(const DependencyInput& input) {
  DependencyInput out;
  for (const auto& group : input.groups) {
    auto copy = group;
    if (group.mode != GroupMode::KOfN) copy.k = copy.nominal_k = std::nullopt;
    for (auto& mean : copy.means) mean.entity_id = core::parse_id(mean.entity_id)->str();
    out.groups.push_back(std::move(copy));
  }
  return out;
}

std::vector<std::pair<core::Id, bool>> means_of(const DependencyInput& input) {
  std::vector<std::pair<core::Id, bool>> out;
  for (const auto& group : input.groups) {
    for (const auto& mean : group.means) out.emplace_back(*core::parse_id(mean.entity_id), mean.required);
  }
  return out;
}

void check_groups(const DependencyInput& input) {
  auto expr = storage::groups_to_expr(input);
  if (!expr) {
    const auto* msg = std::get_if<storage::StorageError::Msg>(&expr.error().value);
    fuzz::require(msg && (msg->text.starts_with("groupe ") || msg->text.starts_with("identifiant invalide : ")),
                  "edit_groups: groups refused by other than their own checks", error_text(expr.error()));
    return;
  }
  fuzz::require(core::validate_expr(*expr).has_value(), "edit_groups: an invalid expression from groups");
  const DependencyInput back = storage::expr_to_groups(*expr);
  const DependencyInput expected = canonical(input);
  fuzz::require(back == expected, "edit_groups: the groups do not come back from their expression",
                shown(expected) + "\n" + shown(back) + "\n" + core::write_dependency_expr(*expr));
  fuzz::require(core::list_leaves(*expr) == means_of(expected), "edit_groups: the expression's leaves differ");
  auto again = storage::groups_to_expr(back);
  fuzz::require(again && *again == *expr, "edit_groups: the groups come back as another expression",
                core::write_dependency_expr(*expr));
  check_view_json(back);
}

void check_expression(const core::DependencyExpr& expr) {
  const DependencyInput groups = storage::expr_to_groups(expr);
  check_view_json(groups);
  fuzz::require(means_of(groups) == core::list_leaves(expr), "edit_groups: the groups do not list the leaves",
                shown(groups));
  auto converted = storage::groups_to_expr(groups);
  if (!groups.lossy) {
    if (!converted) {
      const std::string text = error_text(converted.error());
      fuzz::require(text.ends_with("un groupe \u00ab tous \u00bb demande au moins un moyen") ||
                        text.ends_with("\u00ab k parmi n \u00bb demande au moins 2 moyens (re\u00e7u 1)"),
                    "edit_groups: exact groups refused", text + "\n" + core::write_dependency_expr(expr));
      return;
    }
    fuzz::require(core::simplify_expr(*converted) == core::simplify_expr(expr),
                  "edit_groups: exact groups give an expression of another normal form",
                  core::write_dependency_expr(expr) + "\n" + core::write_dependency_expr(*converted));
    fuzz::require(storage::expr_to_groups(*converted) == groups, "edit_groups: exact groups are not stable",
                  core::write_dependency_expr(*converted));
    return;
  }
  fuzz::require(groups.groups.size() <= 1, "edit_groups: a flattened form of several groups", shown(groups));
  fuzz::require(converted.has_value(), "edit_groups: a flattened form refused",
                converted ? std::string() : error_text(converted.error()));
  DependencyInput stable = groups;
  stable.lossy = false;
  const DependencyInput second = storage::expr_to_groups(*converted);
  fuzz::require(second == stable, "edit_groups: a flattened form does not come back",
                shown(groups) + "\n" + shown(second));
  auto third = storage::groups_to_expr(second);
  fuzz::require(third && *third == *converted, "edit_groups: a flattened form is not stable",
                core::write_dependency_expr(*converted));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  if (auto value = core::read_value_text(text)) {
    if (auto input = storage::read_dependency_input(*value)) check_groups(*input);
  }
  if (auto expr = core::read_json<core::DependencyExpr>(text); expr && core::validate_expr(*expr)) {
    check_expression(*expr);
  }
  return 0;
}
