/*
 * Checks, rewrites, lists and serialises trees whose nodes are a Leaf, an And, an Or or a k-of-n.
 * Work is done by recursion through std::visit on the node, and the rewriting functions return new
 * trees, leaving their input untouched. Normalisation goes from the leaves up: children are put in
 * normal form first, then merged into their parent by splice, with a k-of-n first tested for
 * whether it is really an Or or an And. Role expansion can run alone or inside that same pass. The
 * JSON side reads an object with a single key naming the node kind, and writes the same shape
 * back.
 */
#include "lumeth/core/expr.hpp"

#include <array>
#include <string>

#include "lumeth/core/types.hpp"

namespace lumeth::core {

// Branches are compared in order, so And[a, b] and And[b, a] are different, as are a nested tree
// and its flattened form. Normalising both sides first removes the nesting difference but not the
// order one.
bool And::operator==(const And& o) const { return items == o.items; }
bool Or::operator==(const Or& o) const { return items == o.items; }
// An unset nominal_k differs from one set to the same value as k, although simplified_k_of_n_form
// treats the two alike.
bool KOfN::operator==(const KOfN& o) const { return k == o.k && of == o.of && nominal_k == o.nominal_k; }

namespace {

// Merges several lambdas into one visitor. std::visit needs a match for each alternative of the
// node, so a new node kind without its own lambda fails to compile instead of being skipped.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

// ---------------------------------------------------------------------------
// Validation

CoreResult<void> validate_expr(const DependencyExpr& expr) {
  // The walk stops at the first error and returns it unchanged. A node's own counts are tested
  // before its children, so an outer fault is reported ahead of an inner one. An And has no
  // minimum size: an empty one passes.
  return std::visit(
      Overloaded{
          [](const Leaf&) -> CoreResult<void> { return {}; },
          [](const And& a) -> CoreResult<void> {
            for (const auto& c : a.items) {
              if (auto r = validate_expr(c); !r) return r;
            }
            return {};
          },
          [](const Or& o) -> CoreResult<void> {
            // simplify_expr replaces a one-branch Or by its branch, so this case can only be
            // caught on a tree that has not been simplified yet.
            if (o.items.size() < 2) {
              return std::unexpected(CoreError::msg("un OU doit avoir au moins deux branches (" +
                                                    std::to_string(o.items.size()) + " fournie)"));
            }
            for (const auto& c : o.items) {
              if (auto r = validate_expr(c); !r) return r;
            }
            return {};
          },
          [](const KOfN& k) -> CoreResult<void> {
            const auto n = static_cast<std::uint32_t>(k.of.size());
            if (k.k == 0) return std::unexpected(CoreError::msg("k-parmi-n : k doit être au moins 1"));
            if (k.k > n) {
              return std::unexpected(CoreError::msg("k-parmi-n : k = " + std::to_string(k.k) +
                                                    " dépasse le nombre de branches (" + std::to_string(n) + ")"));
            }
            // The nominal count must lie in [k, n]. With k = 2 and four branches, 2, 3 and 4 pass
            // while 1 and 5 are refused. The two tests above have already ensured 1 <= k <= n, so
            // the range is never empty.
            if (k.nominal_k && (*k.nominal_k < k.k || *k.nominal_k > n)) {
              return std::unexpected(CoreError::msg("k-parmi-n : régime nominal " + std::to_string(*k.nominal_k) +
                                                    " hors de [" + std::to_string(k.k) + ", " + std::to_string(n) +
                                                    "]"));
            }
            for (const auto& c : k.of) {
              if (auto r = validate_expr(c); !r) return r;
            }
            return {};
          },
      },
      expr.node);
}

// ---------------------------------------------------------------------------
// Expansion of roles into their accesses

namespace {
std::vector<DependencyExpr> expand_all(const std::vector<DependencyExpr>& items, const RoleAccess& access) {
  std::vector<DependencyExpr> out;
  out.reserve(items.size());
  for (const auto& c : items) out.push_back(expand_role_access(c, access));
  return out;
}
}  // namespace

// Expansion keeps the shape of the tree and does not flatten, so a role inside an And gives an And
// within an And. Run it once only: the role leaf stays in the result, and a second pass would
// expand it again.
DependencyExpr expand_role_access(const DependencyExpr& expr, const RoleAccess& role_access) {
  return std::visit(
      Overloaded{
          [&](const Leaf& l) -> DependencyExpr {
            const auto it = role_access.find(l.entity_id);
            // A role with an empty access list is treated like an unknown id. Without this test it
            // would become an And holding a single leaf.
            if (it == role_access.end() || it->second.empty()) return l;
            And a;
            a.items.reserve(it->second.size() + 1);
            // The role comes first, then its accesses in list order, all with the role's required
            // flag. Role R with accesses a1 and a2 becomes And[R, a1, a2]. The accesses are not
            // looked up in turn, so expansion goes one level deep and cannot loop.
            a.items.emplace_back(l);
            for (const auto& access : it->second) a.items.emplace_back(Leaf{access, l.required});
            return a;
          },
          [&](const And& a) -> DependencyExpr { return And{expand_all(a.items, role_access)}; },
          [&](const Or& o) -> DependencyExpr { return Or{expand_all(o.items, role_access)}; },
          [&](const KOfN& k) -> DependencyExpr { return KOfN{k.k, expand_all(k.of, role_access), k.nominal_k}; },
      },
      expr.node);
}

// ---------------------------------------------------------------------------
// Normalisation

KOfNForm simplified_k_of_n_form(const KOfN& k, std::uint32_t branches) {
  // A rewrite would drop nominal_k, so it is allowed only when that value is unset or no greater
  // than k. With k = 1, three branches and nominal_k = 2, the node stays a k-of-n. An out-of-range
  // k also stays as it is, which keeps invalid input visible.
  const bool rewrite = k.k >= 1 && k.k <= branches && (!k.nominal_k || *k.nominal_k <= k.k);
  if (!rewrite) return KOfNForm::KOfN;
  // With k = 1, three branches give an Or. A single branch with k = 1 falls through to the And
  // case below, where splice reduces it to the branch itself. 3 of 3 is an And, and 2 of 3 stays a
  // k-of-n.
  if (k.k == 1 && branches >= 2) return KOfNForm::Or;
  if (k.k == branches) return KOfNForm::And;
  return KOfNForm::KOfN;
}

namespace {

// Builds a Node from branches that must already be normal, absorbing children of the same kind.
// One level is enough because a normal child has no child of its own kind: And[And[a, b], c] gives
// And[a, b, c]. Order and duplicates are kept, and an empty child of the same kind disappears.
template <class Node>
DependencyExpr splice(std::vector<DependencyExpr> normalised) {
  std::vector<DependencyExpr> branches;
  branches.reserve(normalised.size());
  for (auto& c : normalised) {
    if (auto* same = std::get_if<Node>(&c.node)) {
      for (auto& b : same->items) branches.push_back(std::move(b));
    } else {
      branches.push_back(std::move(c));
    }
  }
  // A lone branch replaces its parent. Since parents are built after their children, And[Or[And[a,
  // b]], c] first reduces the Or to And[a, b], which the outer And then absorbs. With no branches
  // at all, an empty Node is returned.
  if (branches.size() == 1) return std::move(branches.front());
  return Node{std::move(branches)};
}

// A k-of-n over already normal branches, in its simplified form. The
// branches being normal, splicing them once is the same as normalising the
// new node again.
DependencyExpr settle_k_of_n(const KOfN& k, std::vector<DependencyExpr> branches) {
  // The form is chosen on the branch count before splicing. For 3 of [And[a, b], c, d] the count
  // is 3, so the result is And[a, b, c, d]; counting after the merge would give 4 and the wrong
  // answer.
  switch (simplified_k_of_n_form(k, static_cast<std::uint32_t>(branches.size()))) {
    case KOfNForm::Or: return splice<Or>(std::move(branches));
    case KOfNForm::And: return splice<And>(std::move(branches));
    case KOfNForm::KOfN: break;
  }
  // Branches are not merged here, even when one is itself a k-of-n, because that would change what
  // k counts.
  return KOfN{k.k, std::move(branches), k.nominal_k};
}

std::vector<DependencyExpr> simplify_all(const std::vector<DependencyExpr>& items) {
  std::vector<DependencyExpr> out;
  out.reserve(items.size());
  for (const auto& c : items) out.push_back(simplify_expr(c));
  return out;
}

}  // namespace

DependencyExpr simplify_expr(const DependencyExpr& expr) {
  return std::visit(
      Overloaded{
          [](const Leaf& l) -> DependencyExpr { return l; },
          [](const And& a) -> DependencyExpr { return splice<And>(simplify_all(a.items)); },
          [](const Or& o) -> DependencyExpr { return splice<Or>(simplify_all(o.items)); },
          [](const KOfN& k) -> DependencyExpr { return settle_k_of_n(k, simplify_all(k.of)); },
      },
      expr.node);
}

// The expansion only turns a leaf into an And of leaves, and simplify_expr
// works from the leaves up, so normalising each child and then splicing it
// into its parent is the same as expanding everything and simplifying after.
// `access_of` gives the accesses of a role id, or null.
namespace {
// The lookup is a template parameter so that both overloads of normalise_expr share one walk.
// Returned pointers are read before the leaf case ends and are not kept. As with
// expand_role_access, a second run adds the accesses again: And[R, a1] would become And[R, a1,
// a1].
template <class AccessOf>
DependencyExpr normalise_with(const DependencyExpr& expr, const AccessOf& access_of) {
  const auto all = [&](const std::vector<DependencyExpr>& items) {
    std::vector<DependencyExpr> out;
    out.reserve(items.size());
    for (const auto& c : items) out.push_back(normalise_with(c, access_of));
    return out;
  };
  return std::visit(
      Overloaded{
          [&](const Leaf& l) -> DependencyExpr {
            const std::vector<Id>* accesses = access_of(l.entity_id);
            if (!accesses || accesses->empty()) return l;
            And a;
            a.items.reserve(accesses->size() + 1);
            a.items.emplace_back(l);
            for (const auto& access : *accesses) a.items.emplace_back(Leaf{access, l.required});
            // Already normal without splice: it holds at least two items, all of them leaves.
            return a;
          },
          [&](const And& a) -> DependencyExpr { return splice<And>(all(a.items)); },
          [&](const Or& o) -> DependencyExpr { return splice<Or>(all(o.items)); },
          [&](const KOfN& k) -> DependencyExpr { return settle_k_of_n(k, all(k.of)); },
      },
      expr.node);
}
}  // namespace

DependencyExpr normalise_expr(const DependencyExpr& expr, const RoleAccess& role_access) {
  return normalise_with(expr, [&](const Id& id) -> const std::vector<Id>* {
    const auto it = role_access.find(id);
    return it == role_access.end() ? nullptr : &it->second;
  });
}

DependencyExpr normalise_expr(const DependencyExpr& expr, const IdMap<const std::vector<Id>*>& role_access) {
  return normalise_with(expr, [&](const Id& id) -> const std::vector<Id>* {
    // Here the map's values are themselves pointers, so there are two ways to have no accesses:
    // the id is absent, or its stored pointer is null. Both reach normalise_with as null and leave
    // the leaf unchanged.
    const auto* found = role_access.find(id.str());
    return found ? *found : nullptr;
  });
}

// ---------------------------------------------------------------------------
// Leaves

void collect_leaves(const DependencyExpr& expr, std::vector<std::pair<Id, bool>>& out) {
  std::visit(Overloaded{
                 [&](const Leaf& l) { out.emplace_back(l.entity_id, l.required); },
                 [&](const And& a) {
                   for (const auto& c : a.items) collect_leaves(c, out);
                 },
                 [&](const Or& o) {
                   for (const auto& c : o.items) collect_leaves(c, out);
                 },
                 [&](const KOfN& k) {
                   for (const auto& c : k.of) collect_leaves(c, out);
                 },
             },
             expr.node);
}

std::vector<std::pair<Id, bool>> list_leaves(const DependencyExpr& expr) {
  std::vector<std::pair<Id, bool>> out;
  collect_leaves(expr, out);
  return out;
}

// Only the leaf's own flag decides. A required leaf under an Or or a k-of-n is listed too, even
// though that node may be satisfied by another branch.
void collect_required_leaves(const DependencyExpr& expr, std::vector<Id>& out) {
  std::visit(Overloaded{
                 [&](const Leaf& l) {
                   if (l.required) out.push_back(l.entity_id);
                 },
                 [&](const And& a) {
                   for (const auto& c : a.items) collect_required_leaves(c, out);
                 },
                 [&](const Or& o) {
                   for (const auto& c : o.items) collect_required_leaves(c, out);
                 },
                 [&](const KOfN& k) {
                   for (const auto& c : k.of) collect_required_leaves(c, out);
                 },
             },
             expr.node);
}

std::vector<std::pair<Id, DependencyExpr>> clone_capability_dependency(const std::vector<Capability>& missions) {
  std::vector<std::pair<Id, DependencyExpr>> out;
  out.reserve(missions.size());
  for (const auto& m : missions) out.emplace_back(m.id, m.dependency);
  return out;
}

// ---------------------------------------------------------------------------
// JSON form

namespace {

// Used for both reading and writing a Leaf, so the two directions share the same names.
const std::array<Field<Leaf>, 2> kLeafFields{{
    field<&Leaf::entity_id>("entity_id"),
    field<&Leaf::required>("required"),
}};

// Used for reading only. write_dependency_expr spells these keys out itself, so a renamed field
// must be changed in both places.
const std::array<Field<KOfN>, 3> kKOfNFields{{
    field<&KOfN::k>("k"),
    field<&KOfN::of>("of"),
    field<&KOfN::nominal_k>("nominal_k"),
}};

// Serves the unknown-variant message. The accepted names are the comparisons in
// read_dependency_expr, and the two must be kept in step.
constexpr std::array<std::string_view, 4> kVariants{"Leaf", "And", "Or", "KOfN"};

// Accepts two forms: a record with named fields, or an array in the order k, of, nominal_k, where
// the last may be left out. next_element must be called before each value, and a false result
// means the array has ended.
JsonResult<KOfN> read_kofn_body(JsonReader& r) {
  if (r.peek() != '[') return read_record(r, "KOfN", kKOfNFields);
  if (auto b = r.begin_array(); !b) return std::unexpected(b.error());
  KOfN out;
  const auto too_short = [&](std::size_t n) {
    return r.error("invalid length " + std::to_string(n) + ", expected struct variant DependencyExpr::KOfN with 2 or 3 elements");
  };
  auto more = r.next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(too_short(0));
  auto k = r.read_u32();
  if (!k) return std::unexpected(k.error());
  out.k = *k;
  more = r.next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(too_short(1));
  auto of = read_dependency_expr_list(r);
  if (!of) return std::unexpected(of.error());
  out.of = std::move(*of);
  more = r.next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) return out;
  auto nominal = JsonCodec<std::optional<std::uint32_t>>::read(r);
  if (!nominal) return std::unexpected(nominal.error());
  out.nominal_k = *nominal;
  more = r.next_element();
  if (!more) return std::unexpected(more.error());
  // The fourth next_element call must find the end, so an array of four elements is refused rather
  // than cut to three.
  if (*more) return std::unexpected(r.error("trailing elements: expected struct variant DependencyExpr::KOfN with 2 or 3 elements"));
  return out;
}

}  // namespace

JsonResult<std::vector<DependencyExpr>> read_dependency_expr_list(JsonReader& r) {
  return JsonCodec<std::vector<DependencyExpr>>::read(r);
}

JsonResult<DependencyExpr> read_dependency_expr(JsonReader& r) {
  if (r.peek() != '{') return std::unexpected(r.type_error("enum DependencyExpr"));
  if (auto b = r.begin_object(); !b) return std::unexpected(b.error());
  std::string key;
  // Taken before the key is read, so that the empty-map and unknown-variant errors point to where
  // the key was expected and not past it.
  const std::size_t at = r.offset();
  auto more = r.next_member(key);
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::unexpected(r.error_at(at, "expected value, found empty map for enum DependencyExpr"));
  DependencyExpr out;
  if (key == "Leaf") {
    auto l = read_record(r, "Leaf", kLeafFields);
    if (!l) return std::unexpected(l.error());
    out = std::move(*l);
  } else if (key == "And" || key == "Or") {
    auto items = read_dependency_expr_list(r);
    if (!items) return std::unexpected(items.error());
    if (key == "And") out = And{std::move(*items)};
    else out = Or{std::move(*items)};
  } else if (key == "KOfN") {
    auto k = read_kofn_body(r);
    if (!k) return std::unexpected(k.error());
    out = std::move(*k);
  } else {
    return std::unexpected(r.error_at(at, unknown_variant_message(key, kVariants)));
  }
  const std::size_t after = r.offset();
  // This call both finishes the object and enforces the single key: {"And": [], "Or": []} fails
  // here. It may overwrite key, which is no longer needed once the body has been read.
  auto end = r.next_member(key);
  if (!end) return std::unexpected(end.error());
  if (*end) return std::unexpected(r.error_at(after, "expected a single key for enum DependencyExpr"));
  return out;
}

void write_dependency_expr(JsonWriter& w, const DependencyExpr& expr) {
  w.begin_object();
  std::visit(Overloaded{
                 [&](const Leaf& l) {
                   w.key("Leaf");
                   write_record(w, l, kLeafFields);
                 },
                 [&](const And& a) {
                   w.key("And");
                   JsonCodec<std::vector<DependencyExpr>>::write(w, a.items);
                 },
                 [&](const Or& o) {
                   w.key("Or");
                   JsonCodec<std::vector<DependencyExpr>>::write(w, o.items);
                 },
                 [&](const KOfN& k) {
                   w.key("KOfN");
                   w.begin_object();
                   w.key("k");
                   w.unsigned_integer(k.k);
                   w.key("of");
                   JsonCodec<std::vector<DependencyExpr>>::write(w, k.of);
                   // An unset nominal_k is left out instead of being written as null. A k-of-n is
                   // always written as a record, so one read from the array form comes back out
                   // with named fields.
                   if (k.nominal_k) {
                     w.key("nominal_k");
                     w.unsigned_integer(*k.nominal_k);
                   }
                   w.end_object();
                 },
             },
             expr.node);
  w.end_object();
}

std::string write_dependency_expr(const DependencyExpr& expr) {
  std::string out;
  JsonWriter w(out);
  write_dependency_expr(w, expr);
  return out;
}

}  // namespace lumeth::core
