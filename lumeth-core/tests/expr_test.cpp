/*
 * Checks dependency expressions through their life: validation, simplification, role expansion,
 * and reading from and writing to JSON. One-letter builders make the trees, and tables pair an
 * input with the result or message it must give. The last test generates trees and requires the
 * one-pass normalisation to equal expansion followed by simplification. The tests share no mutable
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <functional>

#include "lumeth/core/expr.hpp"
#include "lumeth/core/types.hpp"

using namespace lumeth::core;

namespace {
DependencyExpr L(std::uint64_t n, bool required = true) { return DependencyExpr::leaf(fixed_id(n), required); }
DependencyExpr A(std::vector<DependencyExpr> v) { return DependencyExpr::all(std::move(v)); }
DependencyExpr O(std::vector<DependencyExpr> v) { return DependencyExpr::any(std::move(v)); }
DependencyExpr K(std::uint32_t k, std::vector<DependencyExpr> v, std::optional<std::uint32_t> nominal = std::nullopt) {
  return DependencyExpr::k_of_n(k, std::move(v), nominal);
}
// An empty string stands for a valid expression, so one table can hold accepted and refused cases.
std::string message_of(const DependencyExpr& e) {
  auto r = validate_expr(e);
  return r ? "" : format_core_error(r.error());
}
}  // namespace

TEST(Expr, Validation) {
  struct Case {
    DependencyExpr expr;
    std::string message;
  };
  // A node is checked before its children: the Or around K(0, {}) reports its single branch, not
  // the bad k. Among siblings the first fault wins. An empty And is valid, and a nominal value
  // must lie in [k, n]: for k = 2 of three branches, 2 and 3 pass while 1 and 4 fail.
  const std::vector<Case> cases = {
      {A({}), ""},
      {L(1), ""},
      {O({K(0, {})}), "un OU doit avoir au moins deux branches (1 fournie)"},
      {O({}), "un OU doit avoir au moins deux branches (0 fournie)"},
      {K(0, {}), "k-parmi-n : k doit être au moins 1"},
      {K(3, {L(1), L(2)}), "k-parmi-n : k = 3 dépasse le nombre de branches (2)"},
      {K(2, {L(1), L(2), L(3)}, 2), ""},
      {K(2, {L(1), L(2), L(3)}, 3), ""},
      {K(2, {L(1), L(2), L(3)}, 4), "k-parmi-n : régime nominal 4 hors de [2, 3]"},
      {K(2, {L(1), L(2), L(3)}, 1), "k-parmi-n : régime nominal 1 hors de [2, 3]"},
      {A({O({L(1)}), K(0, {})}), "un OU doit avoir au moins deux branches (1 fournie)"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_of(c.expr), c.message) << write_dependency_expr(c.expr);
}

TEST(Expr, Normalisation) {
  struct Case {
    DependencyExpr in, out;
  };
  // K becomes Or for k = 1 and And for k = n, after which it can merge with its neighbours: K(3)
  // over L(1), L(2) and A({L(3), L(4)}) ends as one And of four leaves. A nominal value above k
  // blocks the rewrite. A K with k outside 1..n keeps its shape, though its children are still
  // simplified.
  const std::vector<Case> cases = {
      {A({L(1), A({L(2), L(3)})}), A({L(1), L(2), L(3)})},
      {A({L(1), A({})}), L(1)},
      {O({O({L(1), L(2)})}), O({L(1), L(2)})},
      {A({O({L(1), L(2)}), L(3)}), A({O({L(1), L(2)}), L(3)})},
      {K(1, {L(1), L(2), L(3)}), O({L(1), L(2), L(3)})},
      {K(1, {L(1), O({L(2), L(3)})}), O({L(1), L(2), L(3)})},
      {K(3, {L(1), L(2), A({L(3), L(4)})}), A({L(1), L(2), L(3), L(4)})},
      {K(1, {L(1)}), L(1)},
      {K(2, {L(1), L(2), L(3)}), K(2, {L(1), L(2), L(3)})},
      {K(1, {L(1), L(2), L(3)}, 2), K(1, {L(1), L(2), L(3)}, 2)},
      {K(2, {L(1), L(2)}, 2), A({L(1), L(2)})},
      {K(0, {A({L(1)})}), K(0, {L(1)})},
      {K(3, {L(1)}), K(3, {L(1)})},
      {A({}), A({})},
  };
  for (const auto& c : cases) {
    const auto once = simplify_expr(c.in);
    EXPECT_EQ(once, c.out) << write_dependency_expr(c.in) << " gave " << write_dependency_expr(once);
    // A second pass must change nothing, which catches a rewrite that leaves another one possible.
    EXPECT_EQ(simplify_expr(once), once);
  }
}

TEST(Expr, RoleExpansionAndLeaves) {
  // Id 1 is both an access of 9 and a role with its own access 3. Expansion goes one level deep,
  // so 3 must not appear below. Added leaves take the required flag of the role leaf, and role 8,
  // with no access, stays a bare leaf.
  const RoleAccess access{{fixed_id(9), {fixed_id(1), fixed_id(2)}}, {fixed_id(1), {fixed_id(3)}}, {fixed_id(8), {}}};
  EXPECT_EQ(expand_role_access(L(9, false), access), A({L(9, false), L(1, false), L(2, false)}));
  EXPECT_EQ(expand_role_access(L(8), access), L(8));
  EXPECT_EQ(expand_role_access(K(1, {L(9), L(9)}, 2), access),
            K(1, {A({L(9), L(1), L(2)}), A({L(9), L(1), L(2)})}, 2));
  // Expansion then normalisation splices into an enclosing And only.
  EXPECT_EQ(simplify_expr(expand_role_access(A({L(9), L(5)}), access)), A({L(9), L(1), L(2), L(5)}));
  EXPECT_EQ(simplify_expr(expand_role_access(O({L(9), L(5)}), access)), O({A({L(9), L(1), L(2)}), L(5)}));

  // Id 4 occurs with both flags: the list keeps both leaves in walk order, while the required ids
  // take 4 from its second leaf and skip 5.
  const auto e = A({L(4, false), O({L(4), L(5, false)}), K(1, {L(6)})});
  const std::vector<std::pair<Id, bool>> leaves{
      {fixed_id(4), false}, {fixed_id(4), true}, {fixed_id(5), false}, {fixed_id(6), true}};
  EXPECT_EQ(list_leaves(e), leaves);
  std::vector<Id> required;
  collect_required_leaves(e, required);
  EXPECT_EQ(required, (std::vector<Id>{fixed_id(4), fixed_id(6)}));
}

TEST(Expr, JsonForm) {
  const std::string leaf = R"({"Leaf":{"entity_id":"01J7PX8M000000000000000001","required":true}})";
  // Reading does not validate: the empty Or and k = 2 over one branch are accepted. The text must
  // come back byte for byte, so key order and the omitted nominal_k count.
  const std::string text = R"({"And":[)" + leaf + R"(,{"Or":[]},{"KOfN":{"k":2,"of":[)" + leaf + R"(],"nominal_k":3}},{"KOfN":{"k":1,"of":[]}}]})";
  auto e = read_json<DependencyExpr>(text);
  ASSERT_TRUE(e) << format_json_error(e.error());
  EXPECT_EQ(write_dependency_expr(*e), text);

  EXPECT_EQ(write_dependency_expr(*read_json<DependencyExpr>(R"({"KOfN":{"k":1,"of":[],"nominal_k":null}})")),
            R"({"KOfN":{"k":1,"of":[]}})");
  EXPECT_EQ(*read_json<DependencyExpr>(R"({"KOfN":[2,[]]})"), K(2, {}));
  EXPECT_EQ(*read_json<DependencyExpr>(R"({"KOfN":[2,[],null]})"), K(2, {}));
  EXPECT_EQ(*read_json<DependencyExpr>(R"({"KOfN":[2,[],4]})"), K(2, {}, 4));
  EXPECT_EQ(*read_json<DependencyExpr>(R"({"Leaf":["01J7PX8M000000000000000001",false]})"), L(1, false));
  EXPECT_EQ(*read_json<DependencyExpr>(R"({"Leaf":{"required":true,"x":1,"entity_id":"01j7px8m000000000000000001"}})"),
            L(1));

  // An operator object holds exactly one known key, and k must be an unsigned 32-bit integer:
  // 4294967296 is one past the maximum, and 1.0 is refused although whole.
  const char* refused[] = {
      R"("And")",
      R"({"And":[],"Or":[]})",
      R"({"Xor":[]})",
      R"({})",
      R"({"Leaf":{"entity_id":"01J7PX8M000000000000000001"}})",
      R"({"Leaf":{"entity_id":"01J7PX8M000000000000000001","required":true,"required":true}})",
      R"({"Leaf":["01J7PX8M000000000000000001"]})",
      R"({"KOfN":{"k":-1,"of":[]}})",
      R"({"KOfN":{"k":1.0,"of":[]}})",
      R"({"KOfN":{"k":4294967296,"of":[]}})",
      R"({"KOfN":{"of":[]}})",
      R"({"KOfN":[2]})",
      R"({"KOfN":[2,[],3,4]})",
      R"({"And":null})",
  };
  for (const char* t : refused) EXPECT_FALSE(read_json<DependencyExpr>(t)) << t;

  auto bad_id = read_json<DependencyExpr>(R"({"Leaf":{"entity_id":"nope","required":true}})");
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error().message, "identifiant ULID invalide (26 caractères attendus) : nope");
}

TEST(Expr, DeepNestingIsRefusedCleanly) {
  // Each round opens an object and an array, so this is 20000 levels. The reader must return an
  // error instead of recursing until the stack runs out.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += R"({"And":[)";
  for (int i = 0; i < 10000; ++i) deep += "]}";
  auto e = read_json<DependencyExpr>(deep);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "recursion limit exceeded");

  // 63 And levels take 126 levels of nesting: still read.
  std::string ok;
  for (int i = 0; i < 63; ++i) ok += R"({"And":[)";
  for (int i = 0; i < 63; ++i) ok += "]}";
  EXPECT_TRUE(read_json<DependencyExpr>(ok));
}

TEST(Expr, CloneCapabilityDependency) {
  Capability a;
  a.id = fixed_id(20);
  a.dependency = L(1);
  Capability b;
  b.id = fixed_id(21);
  b.dependency = O({L(2), L(3)});
  const auto table = clone_capability_dependency({a, b});
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].first, fixed_id(20));
  EXPECT_EQ(table[1].second, b.dependency);
}

// The one-pass normalisation every walk uses gives what expanding the roles
// and then simplifying gives, on expressions of every shape, with roles
// nested anywhere and a role whose list of accesses is empty.
TEST(Expr, OnePassNormalisationEqualsExpandThenSimplify) {
  RoleAccess roles{{fixed_id(1), {fixed_id(7), fixed_id(8)}}, {fixed_id(2), {}}, {fixed_id(3), {fixed_id(1)}}};
  // Holds pointers into roles, which must stay alive and unchanged while this index is used.
  IdMap<const std::vector<Id>*> indexed;
  for (const auto& [id, accesses] : roles) indexed.try_emplace(id.str(), &accesses);
  // The fixed seed gives the same 2000 trees on each run, so a failure can be reproduced.
  std::uint64_t state = 12345;
  const auto pick = [&](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of a generator modulo 2^64 repeat quickly, so the high ones are used.
    return (state >> 33) % n;
  };
  const std::function<DependencyExpr(int)> gen = [&](int depth) -> DependencyExpr {
    if (depth == 0 || pick(3) == 0) return L(1 + pick(9), pick(3) != 0);
    std::vector<DependencyExpr> items;
    for (std::uint64_t i = 0, n = pick(4); i < n; ++i) items.push_back(gen(depth - 1));
    switch (pick(3)) {
      case 0: return A(std::move(items));
      case 1: return O(std::move(items));
      default: {
        // Ranges from 0 to size + 1, so k values that validation refuses are covered too. It is
        // drawn before items is moved from.
        const auto k = static_cast<std::uint32_t>(pick(items.size() + 2));
        std::optional<std::uint32_t> nominal;
        if (pick(2)) nominal = static_cast<std::uint32_t>(pick(items.size() + 2));
        return K(k, std::move(items), nominal);
      }
    }
  };
  for (int i = 0; i < 2000; ++i) {
    const DependencyExpr e = gen(4);
    const DependencyExpr want = simplify_expr(expand_role_access(e, roles));
    EXPECT_EQ(normalise_expr(e, roles), want) << write_dependency_expr(e);
    EXPECT_EQ(normalise_expr(e, indexed), want) << write_dependency_expr(e);
  }
}
