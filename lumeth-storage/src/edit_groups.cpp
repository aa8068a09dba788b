// Conversions between a mission's groups of means and its dependency
// expression.
//
// Groups become one node each, in order, under an all-of when there are
// several; a single group is its node alone, and no group is an empty all-of
// (a mission that needs nothing). Nodes are neither merged nor flattened, so
// the same groups always give the same expression. Each group is checked
// whole, its identifiers first, before the next is looked at: the editor
// shows the first fault only and names its group.
//
// Going back, a top all-of pools its runs of leaf children into "all" groups
// and turns each other child into one group; whatever groups cannot show is
// flattened into one "all" group of every leaf, repeats kept, and marked lossy.

#include "lumeth/storage/edit_groups.hpp"

#include <utility>
#include <variant>
#include <vector>

namespace lumeth::storage {

namespace {

using core::DependencyExpr;

StorageError group_refusal(std::size_t number, const std::string& text) {
  return StorageError::msg("groupe " + std::to_string(number) + " : " + text);
}

// The node of one group, or the refusal of its mode's checks.
StorageResult<DependencyExpr> group_node(const DependencyGroup& group, std::size_t number,
                                         std::vector<DependencyExpr> leaves) {
  const std::size_t m = leaves.size();
  const std::string received = "(re\u00e7u " + std::to_string(m) + ")";
  switch (group.mode) {
    case GroupMode::All:
      if (m == 0) {
        return std::unexpected(group_refusal(number, "un groupe \u00ab tous \u00bb demande au moins un moyen"));
      }
      return DependencyExpr::all(std::move(leaves));
    case GroupMode::Any:
      if (m < 2) {
        return std::unexpected(
            group_refusal(number, "un groupe \u00ab au moins un \u00bb demande au moins 2 moyens " + received));
      }
      return DependencyExpr::any(std::move(leaves));
    case GroupMode::KOfN: {
      if (!group.k) return std::unexpected(group_refusal(number, "k obligatoire pour \u00ab k parmi n \u00bb"));
      const std::uint32_t k = *group.k;
      if (m < 2) {
        return std::unexpected(group_refusal(number, "\u00ab k parmi n \u00bb demande au moins 2 moyens " + received));
      }
      if (k == 0) return std::unexpected(group_refusal(number, "k doit \u00eatre au moins 1"));
      if (k > m) {
        return std::unexpected(group_refusal(
            number, "k (" + std::to_string(k) + ") d\u00e9passe le nombre de moyens (" + std::to_string(m) + ")"));
      }
      if (group.nominal_k && (*group.nominal_k < k || *group.nominal_k > m)) {
        return std::unexpected(group_refusal(number, "le r\u00e9gime nominal (" + std::to_string(*group.nominal_k) +
                                                         ") doit \u00eatre entre k (" + std::to_string(k) +
                                                         ") et n (" + std::to_string(m) + ")"));
      }
      return DependencyExpr::k_of_n(k, std::move(leaves), group.nominal_k);
    }
  }
  return DependencyExpr::all(std::move(leaves));
}

MeanRef mean_of(const core::Leaf& leaf) { return MeanRef{leaf.entity_id.str(), leaf.required}; }

// The means of children that are all leaves, or nothing.
std::optional<std::vector<MeanRef>> leaf_means(const std::vector<DependencyExpr>& children) {
  std::vector<MeanRef> means;
  means.reserve(children.size());
  for (const auto& child : children) {
    const auto* leaf = std::get_if<core::Leaf>(&child.node);
    if (!leaf) return std::nullopt;
    means.push_back(mean_of(*leaf));
  }
  return means;
}

DependencyInput flattened(const DependencyExpr& expr) {
  DependencyInput out;
  out.lossy = true;
  const auto leaves = core::list_leaves(expr);
  if (leaves.empty()) return out;
  DependencyGroup group;
  group.mode = GroupMode::All;
  for (const auto& [id, required] : leaves) group.means.push_back(MeanRef{id.str(), required});
  out.groups.push_back(std::move(group));
  return out;
}

}  // namespace

StorageResult<core::Leaf> mean_ref_to_leaf(const MeanRef& mean) {
  auto id = core::parse_id(mean.entity_id);
  if (!id) return std::unexpected(StorageError::msg("identifiant invalide : " + mean.entity_id));
  return core::Leaf{std::move(*id), mean.required};
}

StorageResult<DependencyExpr> groups_to_expr(const DependencyInput& input) {
  std::vector<DependencyExpr> nodes;
  nodes.reserve(input.groups.size());
  for (std::size_t i = 0; i < input.groups.size(); ++i) {
    const auto& group = input.groups[i];
    std::vector<DependencyExpr> leaves;
    leaves.reserve(group.means.size());
    for (const auto& mean : group.means) {
      auto leaf = mean_ref_to_leaf(mean);
      if (!leaf) return std::unexpected(std::move(leaf.error()));
      leaves.emplace_back(std::move(*leaf));
    }
    auto node = group_node(group, i + 1, std::move(leaves));
    if (!node) return node;
    nodes.push_back(std::move(*node));
  }
  DependencyExpr expr = nodes.size() == 1 ? std::move(nodes.front()) : DependencyExpr::all(std::move(nodes));
  // The group checks are at least as strict as the model's; this only guards
  // the two from drifting apart.
  if (auto valid = core::validate_expr(expr); !valid) return std::unexpected(StorageError::core(valid.error()));
  return expr;
}

std::optional<DependencyGroup> expr_to_group(const DependencyExpr& node) {
  if (const auto* leaf = std::get_if<core::Leaf>(&node.node)) {
    return DependencyGroup{GroupMode::All, std::nullopt, std::nullopt, {mean_of(*leaf)}};
  }
  if (const auto* all = std::get_if<core::And>(&node.node)) {
    auto means = leaf_means(all->items);
    if (!means) return std::nullopt;
    return DependencyGroup{GroupMode::All, std::nullopt, std::nullopt, std::move(*means)};
  }
  if (const auto* any = std::get_if<core::Or>(&node.node)) {
    auto means = leaf_means(any->items);
    if (!means) return std::nullopt;
    return DependencyGroup{GroupMode::Any, std::nullopt, std::nullopt, std::move(*means)};
  }
  const auto& k_of_n = std::get<core::KOfN>(node.node);
  auto means = leaf_means(k_of_n.of);
  if (!means) return std::nullopt;
  return DependencyGroup{GroupMode::KOfN, k_of_n.k, k_of_n.nominal_k, std::move(*means)};
}

DependencyInput expr_to_groups(const DependencyExpr& expr) {
  const auto* top = std::get_if<core::And>(&expr.node);
  if (!top) {
    auto group = expr_to_group(expr);
    if (!group) return flattened(expr);
    return DependencyInput{{std::move(*group)}, false};
  }
  DependencyInput out;
  DependencyGroup run;
  const auto close_run = [&] {
    if (run.means.empty()) return;
    out.groups.push_back(std::move(run));
    run = DependencyGroup{};
  };
  for (const auto& child : top->items) {
    if (const auto* leaf = std::get_if<core::Leaf>(&child.node)) {
      run.means.push_back(mean_of(*leaf));
      continue;
    }
    close_run();
    auto group = expr_to_group(child);
    if (!group) return flattened(expr);
    out.groups.push_back(std::move(*group));
  }
  close_run();
  return out;
}

}  // namespace lumeth::storage
