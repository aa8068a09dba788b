// False alternatives: Or nodes whose branches all require one element, so
// that losing it blocks every way at once.
//
// Every evaluation runs this over each expression it walks, so the shared
// elements are found over views of the ids in the expression (nothing is
// copied but what is reported), and leaves, which can hold no Or node, are
// not visited at all.

#include <algorithm>
#include <iterator>

#include "element_table.hpp"
#include "lumeth/core/eval.hpp"

namespace lumeth::core {

// Finds the Or nodes whose branches all hold a same required element, and reports each such
// element with the path of its node. Two walks do this in the same way, one over a DependencyExpr
// tree and one over node numbers in an ElementTable. Both append to the caller's vector, an outer
// Or before those nested in it, and hand each non-leaf child a longer path. A separate helper
// gives the required ids of a list of branches as one set per branch, in branch order.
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

// Compares the text and not the pointers, since one id met in two branches sits at two addresses.
bool text_before(const Id* a, const Id* b) { return a->str() < b->str(); }
bool same_text(const Id* a, const Id* b) { return a->str() == b->str(); }

// The distinct ids of the branch's required leaves, in id order.
std::vector<const Id*> required_of(const DependencyExpr& branch) {
  std::vector<const Id*> ids;
  for_each_leaf(branch, [&](const Leaf& l) {
    if (l.required) ids.push_back(&l.entity_id);
  });
  // The sort must come first: unique drops only neighbours that are equal, and the intersection of
  // two branches needs both lists in text_before order.
  std::sort(ids.begin(), ids.end(), text_before);
  ids.erase(std::unique(ids.begin(), ids.end(), same_text), ids.end());
  return ids;
}

void visit_children(const std::vector<DependencyExpr>& items, const std::string& path, std::string_view step,
                    const std::map<Id, std::string>& names, std::vector<FalseAlternative>& out) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (std::holds_alternative<Leaf>(items[i].node)) continue;
    // The index counts the skipped leaves too, so it stays the position in items: child 2 of an
    // And at "p" is "p/and[2]" even when children 0 and 1 are leaves.
    std::string child = path;
    child += step;
    child += std::to_string(i);
    child += ']';
    detect_false_alternatives(items[i], child, names, out);
  }
}

}  // namespace

void detect_false_alternatives(const DependencyExpr& node, const std::string& path,
                               const std::map<Id, std::string>& names, std::vector<FalseAlternative>& out) {
  if (std::holds_alternative<Leaf>(node.node)) return;
  if (const auto* a = std::get_if<And>(&node.node)) {
    visit_children(a->items, path, "/and[", names, out);
    return;
  }
  if (const auto* k = std::get_if<KOfN>(&node.node)) {
    visit_children(k->of, path, "/kofn[", names, out);
    return;
  }
  const auto& items = std::get<Or>(node.node).items;
  // With a single branch, everything it requires would pass for shared. The test also keeps
  // front() away from an empty list.
  if (items.size() >= 2) {
    std::vector<const Id*> shared = required_of(items.front());
    // Narrows the list branch by branch and stops once nothing is left. Branches requiring {a, b,
    // c}, {b, c, d} and {c} leave {b, c}, then {c}, so only c is reported.
    for (std::size_t i = 1; i < items.size() && !shared.empty(); ++i) {
      const std::vector<const Id*> next = required_of(items[i]);
      std::vector<const Id*> kept;
      std::set_intersection(shared.begin(), shared.end(), next.begin(), next.end(), std::back_inserter(kept),
                            text_before);
      shared = std::move(kept);
    }
    for (const Id* id : shared) {
      out.push_back(FalseAlternative{
          path, *id,
          "Fausse alternative : toutes les branches exigent « " + label_in(names, *id) +
              " » (deux rôles peuvent dépendre du même compte personnel)."});
    }
  }
  // Nested Or nodes are searched even after a finding here, so one element can be reported at two
  // depths: x at "p" and again at "p[0]".
  visit_children(items, path, "[", names, out);
}

// ---------------------------------------------------------------------------
// The same over a flat expression, whose leaves name slots of a table.

namespace detail {

namespace {

void visit_flat_children(const ElementTable& table, const Node& node, const std::string& path,
                         std::string_view step, std::vector<FalseAlternative>& out) {
  const auto kids = table.kids(node);
  for (std::size_t i = 0; i < kids.size(); ++i) {
    if (table.node(kids[i]).kind == NodeKind::Leaf) continue;
    std::string child = path;
    child += step;
    child += std::to_string(i);
    child += ']';
    detect_false_alternatives(table, kids[i], child, out);
  }
}

}  // namespace

void detect_false_alternatives(const ElementTable& table, std::uint32_t node, const std::string& path,
                               std::vector<FalseAlternative>& out) {
  const Node& n = table.node(node);
  switch (n.kind) {
    case NodeKind::Leaf:
      return;
    case NodeKind::And:
      visit_flat_children(table, n, path, "/and[", out);
      return;
    case NodeKind::KOfN:
      visit_flat_children(table, n, path, "/kofn[", out);
      return;
    case NodeKind::Or:
      break;
  }
  const auto kids = table.kids(n);
  if (kids.size() >= 2) {
    // Must be the order in which required_below lists its slots, because set_intersection gives a
    // right result only for two lists sorted by the comparator it is passed.
    const auto before = [&](std::uint32_t a, std::uint32_t b) { return table.before(a, b); };
    std::vector<std::uint32_t> shared = table.required_below(kids.front());
    for (std::size_t i = 1; i < kids.size() && !shared.empty(); ++i) {
      const std::vector<std::uint32_t> next = table.required_below(kids[i]);
      std::vector<std::uint32_t> kept;
      std::set_intersection(shared.begin(), shared.end(), next.begin(), next.end(), std::back_inserter(kept), before);
      shared = std::move(kept);
    }
    for (const std::uint32_t slot : shared) {
      std::string message = "Fausse alternative : toutes les branches exigent « ";
      message += table.label(slot);
      message += " » (deux rôles peuvent dépendre du même compte personnel).";
      out.push_back(FalseAlternative{path, table.id(slot), std::move(message)});
    }
  }
  visit_flat_children(table, n, path, "[", out);
}

}  // namespace detail

}  // namespace lumeth::core
