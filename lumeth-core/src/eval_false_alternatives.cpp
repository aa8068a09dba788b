// False alternatives: Or nodes whose branches all require one element, so
// that losing it blocks every way at once.

#include <algorithm>
#include <iterator>

#include "lumeth/core/eval.hpp"

namespace lumeth::core {

std::vector<std::set<Id>> branch_leaf_sets(const std::vector<DependencyExpr>& branches) {
  std::vector<std::set<Id>> out;
  out.reserve(branches.size());
  for (const auto& b : branches) {
    std::vector<Id> ids;
    collect_required_leaves(b, ids);
    out.emplace_back(ids.begin(), ids.end());
  }
  return out;
}

namespace {

std::string label_in(const std::map<Id, std::string>& names, const Id& id) {
  const auto it = names.find(id);
  return it != names.end() ? it->second : id.str();
}

}  // namespace

void detect_false_alternatives(const DependencyExpr& node, const std::string& path,
                               const std::map<Id, std::string>& names, std::vector<FalseAlternative>& out) {
  if (std::holds_alternative<Leaf>(node.node)) return;
  if (const auto* a = std::get_if<And>(&node.node)) {
    for (std::size_t i = 0; i < a->items.size(); ++i) {
      detect_false_alternatives(a->items[i], path + "/and[" + std::to_string(i) + "]", names, out);
    }
    return;
  }
  if (const auto* k = std::get_if<KOfN>(&node.node)) {
    for (std::size_t i = 0; i < k->of.size(); ++i) {
      detect_false_alternatives(k->of[i], path + "/kofn[" + std::to_string(i) + "]", names, out);
    }
    return;
  }
  const auto& items = std::get<Or>(node.node).items;
  if (items.size() >= 2) {
    const auto sets = branch_leaf_sets(items);
    std::set<Id> shared = sets.front();
    for (std::size_t i = 1; i < sets.size() && !shared.empty(); ++i) {
      std::set<Id> kept;
      std::set_intersection(shared.begin(), shared.end(), sets[i].begin(), sets[i].end(),
                            std::inserter(kept, kept.end()));
      shared = std::move(kept);
    }
    for (const auto& id : shared) {
      out.push_back(FalseAlternative{
          path, id,
          "Fausse alternative : toutes les branches exigent « " + label_in(names, id) +
              " » (deux rôles peuvent dépendre du même compte personnel)."});
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    detect_false_alternatives(items[i], path + "[" + std::to_string(i) + "]", names, out);
  }
}

}  // namespace lumeth::core
