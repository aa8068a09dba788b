#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "lumeth/core/error.hpp"
#include "lumeth/core/id_map.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"

namespace lumeth::core {

struct DependencyExpr;

struct Leaf {
  Id entity_id;
  bool required = false;
  bool operator==(const Leaf&) const = default;
};

struct And {
  std::vector<DependencyExpr> items;
  bool operator==(const And&) const;
};

struct Or {
  std::vector<DependencyExpr> items;
  bool operator==(const Or&) const;
};

struct KOfN {
  std::uint32_t k = 0;
  std::vector<DependencyExpr> of;
  std::optional<std::uint32_t> nominal_k;
  bool operator==(const KOfN&) const;
};

// What a mission needs: a tree whose leaves name elements of the dossier.
struct DependencyExpr {
  std::variant<Leaf, And, Or, KOfN> node;

  DependencyExpr() : node(And{}) {}
  DependencyExpr(Leaf l) : node(std::move(l)) {}
  DependencyExpr(And a) : node(std::move(a)) {}
  DependencyExpr(Or o) : node(std::move(o)) {}
  DependencyExpr(KOfN k) : node(std::move(k)) {}

  bool operator==(const DependencyExpr&) const = default;

  static DependencyExpr leaf(Id id, bool required) { return Leaf{std::move(id), required}; }
  static DependencyExpr all(std::vector<DependencyExpr> items) { return And{std::move(items)}; }
  static DependencyExpr any(std::vector<DependencyExpr> items) { return Or{std::move(items)}; }
  static DependencyExpr k_of_n(std::uint32_t k, std::vector<DependencyExpr> of,
                               std::optional<std::uint32_t> nominal_k = std::nullopt) {
    return KOfN{k, std::move(of), nominal_k};
  }
};

// A role's identifier to the means it needs access to, in the role's order.
using RoleAccess = std::map<Id, std::vector<Id>>;

CoreResult<void> validate_expr(const DependencyExpr& expr);
DependencyExpr expand_role_access(const DependencyExpr& expr, const RoleAccess& role_access);
DependencyExpr simplify_expr(const DependencyExpr& expr);
// What a k-of-n over `branches` normal branches becomes once simplified: an
// Or when one of several is enough, an And when all are needed, else itself.
enum class KOfNForm { KOfN, Or, And };
KOfNForm simplified_k_of_n_form(const KOfN& k, std::uint32_t branches);
// simplify_expr(expand_role_access(expr, role_access)), made in one copy: the
// form every walk of a mission's expression starts from.
DependencyExpr normalise_expr(const DependencyExpr& expr, const RoleAccess& role_access);
// The same with the role accesses indexed by id text (a role without
// accesses may be absent or map to an empty list).
DependencyExpr normalise_expr(const DependencyExpr& expr, const IdMap<const std::vector<Id>*>& role_access);
std::vector<std::pair<Id, bool>> list_leaves(const DependencyExpr& expr);
void collect_leaves(const DependencyExpr& expr, std::vector<std::pair<Id, bool>>& out);
void collect_required_leaves(const DependencyExpr& expr, std::vector<Id>& out);

// Calls fn(leaf) for every leaf, depth first from left to right, without
// copying anything.
template <class F>
void for_each_leaf(const DependencyExpr& expr, F&& fn) {
  if (const auto* l = std::get_if<Leaf>(&expr.node)) {
    fn(*l);
    return;
  }
  const auto& items = std::holds_alternative<And>(expr.node)  ? std::get<And>(expr.node).items
                      : std::holds_alternative<Or>(expr.node) ? std::get<Or>(expr.node).items
                                                              : std::get<KOfN>(expr.node).of;
  for (const auto& c : items) for_each_leaf(c, fn);
}

struct Capability;
// One (mission id, copy of its expression) per mission, in the order given.
std::vector<std::pair<Id, DependencyExpr>> clone_capability_dependency(const std::vector<Capability>& missions);

JsonResult<DependencyExpr> read_dependency_expr(JsonReader& r);
JsonResult<std::vector<DependencyExpr>> read_dependency_expr_list(JsonReader& r);
void write_dependency_expr(JsonWriter& w, const DependencyExpr& expr);
std::string write_dependency_expr(const DependencyExpr& expr);
inline std::string write_dependency_expr_ipc(const DependencyExpr& expr) { return write_dependency_expr(expr); }

template <>
struct JsonCodec<DependencyExpr> {
  static JsonResult<DependencyExpr> read(JsonReader& r) { return read_dependency_expr(r); }
  static void write(JsonWriter& w, const DependencyExpr& v) { write_dependency_expr(w, v); }
};

}  // namespace lumeth::core
