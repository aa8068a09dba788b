/*
 * Checks the conversion between the groups that the mission editor shows and the dependency
 * expression that is stored. groups_to_expr validates groups and builds an expression,
 * expr_to_groups goes the other way, and the JSON functions carry the groups to and from the
 * editor. Not all expressions fit into groups: those that do not are flattened into a single "all"
 * group and marked lossy. The tests therefore cover each direction alone, then the round trip,
 * then the JSON text. The small builders at the top keep the case tables short.
 */
#include "lumeth/storage/edit_groups.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Readable failure output; static so that no other test file can clash with it.
namespace lumeth::core {
// GoogleTest finds PrintTo by argument-dependent lookup, so each overload has to sit in the
// namespace of the type it prints: this one in core, the one for DependencyInput in storage.
static void PrintTo(const DependencyExpr& expr, std::ostream* os) { *os << write_dependency_expr(expr); }
}  // namespace lumeth::core

namespace lumeth::storage {

static void PrintTo(const DependencyInput& input, std::ostream* os) { *os << write_dependency_input_json(input); }

namespace {

using core::DependencyExpr;

// The ids are in canonical upper-case form, as from_canonical in leaf expects, and differ in their
// last character alone, so a wrong or swapped mean is easy to spot in a failure.
const std::string kA = "01J7PX8M00000000000000000A";
const std::string kB = "01J7PX8M00000000000000000B";
const std::string kC = "01J7PX8M00000000000000000C";
const std::string kD = "01J7PX8M00000000000000000D";
const std::string kE = "01J7PX8M00000000000000000E";

DependencyExpr leaf(const std::string& id, bool required = true) {
  return DependencyExpr::leaf(core::Id::from_canonical(id), required);
}

MeanRef mean(const std::string& id, bool required = true) { return MeanRef{id, required}; }

DependencyGroup all(std::vector<MeanRef> means) {
  return {GroupMode::All, std::nullopt, std::nullopt, std::move(means)};
}
DependencyGroup any(std::vector<MeanRef> means) {
  return {GroupMode::Any, std::nullopt, std::nullopt, std::move(means)};
}
// nominal_k comes last here so that it can be left out, although DependencyGroup stores it before
// the means.
DependencyGroup k_of_n(std::optional<std::uint32_t> k, std::vector<MeanRef> means,
                       std::optional<std::uint32_t> nominal_k = std::nullopt) {
  return {GroupMode::KOfN, k, nominal_k, std::move(means)};
}

DependencyInput groups(std::vector<DependencyGroup> list, bool lossy = false) { return {std::move(list), lossy}; }

TEST(GroupsToExpr, EachGroupIsOneNodeUnderAnAllOfWhenThereAreSeveral) {
  struct Case {
    const char* what;
    DependencyInput input;
    DependencyExpr expected;
  };
  // A single group becomes the expression itself, while two or more are wrapped in an outer
  // all-of, one child per group. An "all" group of A followed by an "any" group of B and C gives
  // all(all(A), any(B, C)), so the user's grouping is not lost by merging. The values 0, 9 and 7
  // given to "all" and "any" groups are ignored, not validated, as those modes have no threshold.
  // A nominal equal to k is accepted.
  const Case cases[] = {
      {"no group needs nothing", groups({}), DependencyExpr::all({})},
      {"one group is its node alone", groups({all({mean(kA), mean(kB, false)})}),
       DependencyExpr::all({leaf(kA), leaf(kB, false)})},
      {"two groups are not merged", groups({all({mean(kA)}), any({mean(kB), mean(kC)})}),
       DependencyExpr::all({DependencyExpr::all({leaf(kA)}), DependencyExpr::any({leaf(kB), leaf(kC)})})},
      {"k of n keeps its threshold", groups({k_of_n(2, {mean(kA), mean(kB), mean(kC, false)}, 3)}),
       DependencyExpr::k_of_n(2, {leaf(kA), leaf(kB), leaf(kC, false)}, 3)},
      {"nominal equal to k", groups({k_of_n(2, {mean(kA), mean(kB), mean(kC)}, 2)}),
       DependencyExpr::k_of_n(2, {leaf(kA), leaf(kB), leaf(kC)}, 2)},
      {"k equal to n, no nominal", groups({k_of_n(2, {mean(kA), mean(kB)})}),
       DependencyExpr::k_of_n(2, {leaf(kA), leaf(kB)})},
      {"all and any drop k and nominal",
       groups({{GroupMode::All, 0, 9, {mean(kA)}}, {GroupMode::Any, 7, 0, {mean(kB), mean(kC)}}}),
       DependencyExpr::all({DependencyExpr::all({leaf(kA)}), DependencyExpr::any({leaf(kB), leaf(kC)})})},
      {"lower-case ids are stored upper-case", groups({all({mean("01j7px8m00000000000000000a")})}),
       DependencyExpr::all({leaf(kA)})},
      {"lossy has no effect", groups({all({mean(kA)})}, true), DependencyExpr::all({leaf(kA)})},
  };
  for (const auto& c : cases) {
    auto expr = groups_to_expr(c.input);
    ASSERT_TRUE(expr) << c.what << ": " << display_storage_error(expr.error());
    EXPECT_EQ(*expr, c.expected) << c.what;
  }
}

TEST(GroupsToExpr, TheFirstRefusedGroupOrIdentifierEndsTheConversion) {
  struct Case {
    DependencyInput input;
    const char* message;
  };
  // Groups are numbered from 1 in the messages. For k of n the checks run in a fixed order: k
  // present, at least two means, k at least 1, k at most n, then nominal between k and n. With k =
  // 0, one mean gives the count message and two means give the message about k. The largest 32-bit
  // value checks that k is compared and printed as unsigned.
  const Case cases[] = {
      {groups({all({})}), "groupe 1 : un groupe « tous » demande au moins un moyen"},
      {groups({all({mean(kA)}), any({mean(kB)})}),
       "groupe 2 : un groupe « au moins un » demande au moins 2 moyens (reçu 1)"},
      {groups({any({})}), "groupe 1 : un groupe « au moins un » demande au moins 2 moyens (reçu 0)"},
      // k is checked before the count, the count before k's value.
      {groups({k_of_n(std::nullopt, {mean(kA)})}), "groupe 1 : k obligatoire pour « k parmi n »"},
      {groups({k_of_n(0, {mean(kA)})}), "groupe 1 : « k parmi n » demande au moins 2 moyens (reçu 1)"},
      {groups({k_of_n(0, {mean(kA), mean(kB)})}), "groupe 1 : k doit être au moins 1"},
      {groups({k_of_n(3, {mean(kA), mean(kB)})}), "groupe 1 : k (3) dépasse le nombre de moyens (2)"},
      {groups({k_of_n(2, {mean(kA), mean(kB), mean(kC)}, 1)}),
       "groupe 1 : le régime nominal (1) doit être entre k (2) et n (3)"},
      {groups({k_of_n(2, {mean(kA), mean(kB), mean(kC)}, 4)}),
       "groupe 1 : le régime nominal (4) doit être entre k (2) et n (3)"},
      {groups({k_of_n(4294967295u, {mean(kA), mean(kB)})}),
       "groupe 1 : k (4294967295) dépasse le nombre de moyens (2)"},
      // Identifiers are parsed exactly as sent and win over the group's counts.
      {groups({all({mean(" " + kA)})}), "identifiant invalide :  01J7PX8M00000000000000000A"},
      {groups({all({mean(kA.substr(1))})}), "identifiant invalide : 1J7PX8M00000000000000000A"},
      {groups({all({mean(kA + "0")})}), "identifiant invalide : 01J7PX8M00000000000000000A0"},
      {groups({all({mean("")})}), "identifiant invalide : "},
      {groups({any({mean("pas-un-id")})}), "identifiant invalide : pas-un-id"},
      {groups({all({mean(kA)}), k_of_n(std::nullopt, {mean(kB), mean("x")})}), "identifiant invalide : x"},
      // Later groups are never looked at.
      {groups({all({mean(kA)}), any({mean(kB)}), all({mean("x")})}),
       "groupe 2 : un groupe « au moins un » demande au moins 2 moyens (reçu 1)"},
  };
  for (const auto& c : cases) {
    auto expr = groups_to_expr(c.input);
    ASSERT_FALSE(expr) << c.message;
    // A refusal is a plain message meant for the user, not a database error, and callers can tell
    // the two apart by the variant held.
    EXPECT_TRUE(std::holds_alternative<StorageError::Msg>(expr.error().value)) << c.message;
    EXPECT_EQ(display_storage_error(expr.error()), c.message);
  }
}

TEST(ExprToGroups, GroupShapesAreExactAndOtherShapesAreFlattened) {
  struct Case {
    const char* what;
    DependencyExpr expr;
    DependencyInput expected;
  };
  // Under a top all-of, neighbouring leaves collect into one "all" group until a group node
  // interrupts them. So all(A, B, any(C, D), E) gives three groups, with E alone in the last. In
  // any other mix of nodes the leaves are gathered depth first into one "all" group with lossy
  // set, which drops the operators but keeps each leaf's required flag. With no leaf at all the
  // list is empty, and lossy is what separates it from a mission that needs nothing.
  const Case cases[] = {
      {"empty all-of", DependencyExpr::all({}), groups({})},
      {"a leaf at the top", leaf(kA, false), groups({all({mean(kA, false)})})},
      {"an or of leaves", DependencyExpr::any({leaf(kA), leaf(kB), leaf(kC)}),
       groups({any({mean(kA), mean(kB), mean(kC)})})},
      {"a k of n of leaves", DependencyExpr::k_of_n(2, {leaf(kA), leaf(kB, false), leaf(kC)}, 3),
       groups({k_of_n(2, {mean(kA), mean(kB, false), mean(kC)}, 3)})},
      {"runs of leaves pool into all groups",
       DependencyExpr::all({leaf(kA), leaf(kB), DependencyExpr::any({leaf(kC), leaf(kD)}), leaf(kE)}),
       groups({all({mean(kA), mean(kB)}), any({mean(kC), mean(kD)}), all({mean(kE)})})},
      {"an empty all-of child is an empty all group",
       DependencyExpr::all({leaf(kA), DependencyExpr::all({}), DependencyExpr::k_of_n(1, {leaf(kB), leaf(kC)})}),
       groups({all({mean(kA)}), all({}), k_of_n(1, {mean(kB), mean(kC)})})},
      {"or above an all-of", DependencyExpr::any({leaf(kA), DependencyExpr::all({leaf(kB), leaf(kC)})}),
       groups({all({mean(kA), mean(kB), mean(kC)})}, true)},
      {"a group node nested two deep",
       DependencyExpr::all({leaf(kA), DependencyExpr::all({leaf(kB), DependencyExpr::any({leaf(kC), leaf(kD)})})}),
       groups({all({mean(kA), mean(kB), mean(kC), mean(kD)})}, true)},
      {"a repeated leaf is listed at each occurrence",
       DependencyExpr::k_of_n(1, {leaf(kA), DependencyExpr::any({leaf(kB), leaf(kA, false)})}),
       groups({all({mean(kA), mean(kB), mean(kA, false)})}, true)},
      {"no leaf at all", DependencyExpr::any({DependencyExpr::all({}), DependencyExpr::all({})}), groups({}, true)},
  };
  for (const auto& c : cases) EXPECT_EQ(expr_to_groups(c.expr), c.expected) << c.what;

  // expr_to_group handles a single node whose children are all leaves and gives nullopt for a
  // nested one. An any-of without children still converts, although groups_to_expr would refuse
  // the resulting group.
  EXPECT_EQ(expr_to_group(DependencyExpr::all({leaf(kA), DependencyExpr::any({leaf(kB), leaf(kC)})})), std::nullopt);
  EXPECT_EQ(expr_to_group(DependencyExpr::any({})), any({}));
}

TEST(ExprToGroups, AnEmptyAllOfChildComesBackAsAGroupThatIsRefused) {
  // Leaf A becomes group 1 and the empty all-of becomes group 2 with no means. The view shows what
  // is stored, so sending it back unchanged is refused for group 2 until the user fills or removes
  // it.
  const auto shown = expr_to_groups(DependencyExpr::all({leaf(kA), DependencyExpr::all({})}));
  auto resent = groups_to_expr(shown);
  ASSERT_FALSE(resent);
  EXPECT_EQ(display_storage_error(resent.error()), "groupe 2 : un groupe « tous » demande au moins un moyen");
}

TEST(GroupRoundTrip, GroupsComeBackAsSentAndFlattenedGroupsSettle) {
  // Each entry satisfies the checks of groups_to_expr and has lossy unset, which is what an exact
  // round trip needs. Two neighbouring "all" groups are included because merging them would lose
  // the grouping.
  const DependencyInput exact[] = {
      groups({}),
      groups({all({mean(kA), mean(kB, false)})}),
      groups({any({mean(kA, false), mean(kB)})}),
      groups({k_of_n(1, {mean(kA), mean(kB), mean(kC, false)})}),
      groups({all({mean(kA)}), all({mean(kB)})}),
      groups({all({mean(kA)}), any({mean(kB), mean(kC)}), k_of_n(2, {mean(kC), mean(kD), mean(kE, false)}, 3)}),
  };
  for (const auto& input : exact) {
    auto expr = groups_to_expr(input);
    ASSERT_TRUE(expr) << write_dependency_input_json(input);
    EXPECT_EQ(expr_to_groups(*expr), input) << write_dependency_input_json(input);
  }

  // A shape that groups cannot show is flattened once; saving the flattened
  // groups stores an all-of of every leaf, which then shows exactly.
  const DependencyExpr stored = DependencyExpr::any(
      {leaf(kA), DependencyExpr::all({leaf(kB, false), DependencyExpr::any({leaf(kC), leaf(kD)})})});
  // The stored shape is any(A, all(B, any(C, D))), with B optional. An any-of with a nested child
  // does not fit into groups, so the four leaves come out in reading order and B stays optional.
  const auto shown = expr_to_groups(stored);
  EXPECT_EQ(shown, groups({all({mean(kA), mean(kB, false), mean(kC), mean(kD)})}, true));
  auto saved = groups_to_expr(shown);
  ASSERT_TRUE(saved);
  // Saving the flattened view changes the meaning: A alone used to be enough, and now A, C and D
  // are all required. This is the loss that the lossy flag announces.
  EXPECT_EQ(*saved, DependencyExpr::all({leaf(kA), leaf(kB, false), leaf(kC), leaf(kD)}));
  // The saved all-of holds leaves alone, so it can be shown exactly. The second view has the same
  // group as the first and differs only in lossy, and further saves change nothing.
  auto again = shown;
  again.lossy = false;
  EXPECT_EQ(expr_to_groups(*saved), again);
}

TEST(DependencyViewJson, KeysInTheirOrderWithKAlwaysAndNominalOnlyWhenSet) {
  struct Case {
    DependencyInput input;
    std::string json;
  };
  // The texts are compared character by character, so the order of keys counts. k is written as
  // null for "all" and "any" groups, while nominal_k is left out when unset.
  const Case cases[] = {
      {groups({}), R"({"groups":[],"lossy":false})"},
      {groups({}, true), R"({"groups":[],"lossy":true})"},
      {groups({all({mean(kA), mean(kB, false)})}), R"({"groups":[{"mode":"all","k":null,"means":[{"entity_id":")" + kA +
                                                       R"(","required":true},{"entity_id":")" + kB +
                                                       R"(","required":false}]}],"lossy":false})"},
      {groups({k_of_n(2, {mean(kA), mean(kB), mean(kC)}, 3)}),
       R"({"groups":[{"mode":"k_of_n","k":2,"nominal_k":3,"means":[{"entity_id":")" + kA +
           R"(","required":true},{"entity_id":")" + kB + R"(","required":true},{"entity_id":")" + kC +
           R"(","required":true}]}],"lossy":false})"},
      {groups({k_of_n(1, {mean(kA), mean(kB)}), any({})}, true),
       R"({"groups":[{"mode":"k_of_n","k":1,"means":[{"entity_id":")" + kA + R"(","required":true},{"entity_id":")" +
           kB + R"(","required":true}]},{"mode":"any","k":null,"means":[]}],"lossy":true})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_dependency_input_json(c.input), c.json);
    // The editor sends the same text back as a mission's dependency.
    auto value = core::read_value_text(c.json);
    ASSERT_TRUE(value);
    // Reading must turn a null k and an absent nominal_k back into unset values, and must keep
    // lossy, for the comparison with the input to hold. An "any" group without means is read
    // without complaint, since the checks on counts belong to groups_to_expr.
    EXPECT_EQ(read_dependency_input(*value), c.input) << c.json;
  }
}

}  // namespace
}  // namespace lumeth::storage
