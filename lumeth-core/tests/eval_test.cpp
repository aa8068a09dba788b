/*
 * Checks the evaluation of mission dependency expressions, from single leaves up to nested
 * missions, scenarios, false alternatives and JSON output. Helpers build a dossier of nine means
 * and add missions that name them by number; evaluation then runs on a copy whose indexes are
 * rebuilt first. Two tests go beneath that path: one hands plain maps to evaluate_capability, the
 * other drives evaluate_expr on a context it builds itself. Notes are compared as whole ordered
 * lists, so a change of French wording, of step order or of which child contributes steps fails
 * here even when the outcome stays the same.
 */
#include <gtest/gtest.h>

#include "lumeth/core/eval.hpp"

namespace lumeth::core {
namespace {

using O = CapabilityOutcome;
const OrganizationId kOrg = to_organization_id(fixed_id(100));

// Means 1..9: 1-3 available, 4-6 unavailable, 7-9 unknown; "M{n}" labels.
Bundle means_dossier() {
  // The bundle comes back without rebuilt indexes, because tests go on adding roles and missions
  // to it. Each evaluation therefore needs rebuild_bundle_indexes after the last change.
  Bundle b;
  b.organization.id = kOrg;
  b.organization.name = "Atelier";
  // Ids 1 to 9 are taken by the means, so missions and roles in the tests use higher numbers. A
  // number that nobody adds, such as 77, stands for an element the dossier does not hold.
  for (std::uint64_t n = 1; n <= 9; ++n) {
    KnowHow k;
    k.id = fixed_id(n);
    k.name = "M" + std::to_string(n);
    k.availability = n <= 3 ? Availability::Available : n <= 6 ? Availability::Unavailable : Availability::Unknown;
    b.know_hows.push_back(k);
  }
  return b;
}

// Missions are appended, so the position in b.capabilities follows the order of the calls;
// WalkOnItsOwnContext relies on this when it reads capabilities[1].
void add_mission(Bundle& b, std::uint64_t n, std::string name, DependencyExpr dep) {
  Capability c;
  c.id = fixed_id(n);
  c.organization_id = kOrg;
  c.name = std::move(name);
  c.dependency = std::move(dep);
  b.capabilities.push_back(std::move(c));
}

// The second argument of leaf is the required flag. It decides whether a missing mean blocks (req)
// or merely degrades (opt).
DependencyExpr req(std::uint64_t n) { return DependencyExpr::leaf(fixed_id(n), true); }
DependencyExpr opt(std::uint64_t n) { return DependencyExpr::leaf(fixed_id(n), false); }

// Takes the bundle by value, so the rebuild and the evaluation leave the caller's dossier as it
// was. The mission must have been added before, since the returned optional is dereferenced
// without a check.
CapabilityEvaluation eval_of(Bundle b, std::uint64_t mission, ScenarioKind kind = ScenarioKind::Current) {
  rebuild_bundle_indexes(b);
  return *evaluate_capability_by_id(b, fixed_id(mission), kind);
}

// Keeps only the note of each step, in path order. Ids, names and step outcomes need their own
// checks where they matter.
std::vector<std::string> notes(const CapabilityEvaluation& e) {
  std::vector<std::string> out;
  for (const auto& s : e.explaining_path) out.push_back(s.note);
  return out;
}

TEST(Evaluation, OperatorTable) {
  struct Case {
    const char* what;
    DependencyExpr dep;
    O outcome;
    std::vector<std::string> notes;
  };
  // Expected when exactly k branches are available and the nominal count is higher: with k = 2,
  // nominal 3 and M1, M2 available, losing either one would block. The note names M1 because it is
  // the first available branch.
  const std::string margin =
      "2 parmi 3 : exactement 2 branche(s) disponible(s) pour un régime nominal de 3 — aucune marge (« M1 » porte la charge)";
  // A missing optional leaf degrades its parent but is not an available branch: Or(req 4, opt 5)
  // is blocked, while Or(req 4, And(req 1, opt 5)) is only degraded, since M1 keeps the second
  // branch available. Steps depend on the operator too. A bare available leaf explains itself, an
  // And leaves out its maintained children, and a k-of-n with too few branches lists them all, M1
  // included. With nominal 2, two available branches are enough for Maintained, yet the step for
  // M4 stays in the path.
  const Case cases[] = {
      {"empty And", DependencyExpr::all({}), O::Maintained, {}},
      {"empty Or", DependencyExpr::any({}), O::Blocked, {}},
      {"And of available leaves", DependencyExpr::all({req(1), req(2)}), O::Maintained, {}},
      {"available leaf", req(1), O::Maintained, {"« M1 » est disponible"}},
      {"required unavailable", DependencyExpr::all({req(1), req(4)}), O::Blocked, {"« M4 » est requis et indisponible"}},
      {"optional unavailable", DependencyExpr::all({req(1), opt(4)}), O::Degraded,
       {"« M4 » manque (non requis) : qualité dégradée, pas un blocage"}},
      {"required unknown", DependencyExpr::all({req(1), req(7)}), O::Indeterminate,
       {"« M7 » est requis mais inconnu (import partiel, ne pas masquer)"}},
      {"optional unknown", DependencyExpr::all({req(1), opt(7)}), O::Degraded,
       {"« M7 » n'est pas requis et son état est inconnu"}},
      {"And: blocked beats indeterminate, all steps of non-maintained children",
       DependencyExpr::all({req(7), req(4), opt(5)}), O::Blocked,
       {"« M7 » est requis mais inconnu (import partiel, ne pas masquer)", "« M4 » est requis et indisponible",
        "« M5 » manque (non requis) : qualité dégradée, pas un blocage"}},
      {"Or: first maintained decides", DependencyExpr::any({req(4), req(1), req(2)}), O::Maintained,
       {"« M1 » est disponible"}},
      {"Or of two optional unavailable", DependencyExpr::any({opt(4), opt(5)}), O::Degraded,
       {"« M4 » manque (non requis) : qualité dégradée, pas un blocage",
        "« M5 » manque (non requis) : qualité dégradée, pas un blocage"}},
      {"Or of required and optional unavailable", DependencyExpr::any({req(4), opt(5)}), O::Blocked,
       {"« M4 » est requis et indisponible", "« M5 » manque (non requis) : qualité dégradée, pas un blocage"}},
      {"Or: unknown, steps of non-blocked", DependencyExpr::any({req(4), req(7)}), O::Indeterminate,
       {"« M7 » est requis mais inconnu (import partiel, ne pas masquer)"}},
      {"Or: available but degraded child", DependencyExpr::any({req(4), DependencyExpr::all({req(1), opt(5)})}),
       O::Degraded, {"« M5 » manque (non requis) : qualité dégradée, pas un blocage"}},
      {"2 of 3, nominal 3, two available: no margin", DependencyExpr::k_of_n(2, {req(1), req(2), req(4)}, 3u),
       O::Degraded, {margin, "« M4 » est requis et indisponible"}},
      {"2 of 3 without nominal: n is nominal", DependencyExpr::k_of_n(2, {req(1), req(2), req(4)}), O::Degraded,
       {margin, "« M4 » est requis et indisponible"}},
      {"2 of 3 all available", DependencyExpr::k_of_n(2, {req(1), req(2), req(3)}, 3u), O::Maintained, {}},
      {"2 of 3 nominal 2: margin enough", DependencyExpr::k_of_n(2, {req(1), req(2), req(4)}, 2u), O::Maintained,
       {"« M4 » est requis et indisponible"}},
      {"2 of 3, one available, one unknown", DependencyExpr::k_of_n(2, {req(1), req(7), req(4)}, 3u),
       O::Indeterminate, {"« M7 » est requis mais inconnu (import partiel, ne pas masquer)"}},
      {"2 of 3, too few", DependencyExpr::k_of_n(2, {req(1), req(4), req(5)}, 3u), O::Blocked,
       {"« M1 » est disponible", "« M4 » est requis et indisponible", "« M5 » est requis et indisponible"}},
  };
  // Each case gets a fresh dossier, so mission 50 exists once and no case sees another's
  // expression. The case label is printed on failure, as the loop would otherwise hide which row
  // broke.
  for (const auto& c : cases) {
    Bundle b = means_dossier();
    add_mission(b, 50, "Cible", c.dep);
    const auto e = eval_of(b, 50);
    EXPECT_EQ(e.outcome, c.outcome) << c.what;
    EXPECT_EQ(notes(e), c.notes) << c.what;
  }
}

TEST(Evaluation, MarginStepCopiesTheFirstAvailableBranch) {
  Bundle b = means_dossier();
  // The first available branch is a k-of-n child whose own first step names M1.
  add_mission(b, 50, "Cible", DependencyExpr::k_of_n(2, {req(4), DependencyExpr::any({req(1), req(2)}), req(3)}, 3u));
  // M4 is out, the Or holds through M1 and M3 is available: 2 branches of 3 against a nominal 3,
  // hence no margin. The margin step borrows id and name from the Or's own first step, M1, because
  // an Or has no name to show.
  const auto e = eval_of(b, 50);
  ASSERT_FALSE(e.explaining_path.empty());
  EXPECT_EQ(e.explaining_path[0].entity_id, fixed_id(1));
  EXPECT_EQ(e.explaining_path[0].name, "M1");
  // The outcome is not borrowed: M1 itself is available, but the step carries the Degraded result
  // of the k-of-n.
  EXPECT_EQ(e.explaining_path[0].outcome, O::Degraded);
  EXPECT_EQ(e.explaining_path[0].note,
            "2 parmi 3 : exactement 2 branche(s) disponible(s) pour un régime nominal de 3 — aucune marge (« M1 » porte "
            "la charge)");
}

TEST(Evaluation, UnknownLeavesAreGatheredEverywhere) {
  Bundle b = means_dossier();
  // The first branch decides, the others are still walked; unknown ids naming
  // no element count as unknown.
  add_mission(b, 50, "Cible", DependencyExpr::any({req(1), req(9), DependencyExpr::all({opt(8), req(77)})}));
  const auto e = eval_of(b, 50);
  EXPECT_EQ(e.outcome, O::Maintained);
  // The walk meets 9, then 8, then 77, while the result is expected in id order. Optional leaves
  // such as 8 are gathered as well, and a Maintained outcome does not empty the list.
  EXPECT_EQ(e.unknown_leaves, (std::vector<Id>{fixed_id(8), fixed_id(9), fixed_id(77)}));
  EXPECT_FALSE(e.exploration_limit_hit);
  // eval_of defaults to the Current scenario, whose id must be carried into the result.
  EXPECT_EQ(e.scenario_id, scenario_id(ScenarioKind::Current));
  EXPECT_EQ(e.capability_id, fixed_id(50));
}

TEST(Evaluation, NestedMissions) {
  struct Case {
    const char* what;
    DependencyExpr nested;
    bool required;
    O outcome;
    std::vector<std::string> notes;
  };
  // The nested mission's own step comes first, followed by the steps that explain it. When B is
  // maintained, its inner step for M1 is dropped and only the line for B remains. The required
  // flag on the leaf turns a blocked B into Blocked or Degraded for A, while the inner note about
  // M4 stays the same.
  const Case cases[] = {
      {"maintained", req(1), true, O::Maintained, {"capacité « B » : maintenue"}},
      {"blocked, required", DependencyExpr::all({req(4)}), true, O::Blocked,
       {"capacité « B » requise et bloquée", "« M4 » est requis et indisponible"}},
      {"blocked, not required", DependencyExpr::all({req(4)}), false, O::Degraded,
       {"capacité « B » bloquée (non requise) : qualité dégradée", "« M4 » est requis et indisponible"}},
      {"degraded", DependencyExpr::all({opt(4)}), true, O::Degraded,
       {"capacité « B » : dégradée", "« M4 » manque (non requis) : qualité dégradée, pas un blocage"}},
      {"indeterminate", DependencyExpr::all({req(7)}), true, O::Indeterminate,
       {"capacité « B » : indéterminée", "« M7 » est requis mais inconnu (import partiel, ne pas masquer)"}},
  };
  for (const auto& c : cases) {
    Bundle b = means_dossier();
    add_mission(b, 50, "A", DependencyExpr::leaf(fixed_id(51), c.required));
    add_mission(b, 51, "B", c.nested);
    const auto e = eval_of(b, 50);
    EXPECT_EQ(e.outcome, c.outcome) << c.what;
    EXPECT_EQ(notes(e), c.notes) << c.what;
  }
}

TEST(Evaluation, AvailabilityMapDecidesBeforeTheMissionMap) {
  // B is a mission whose Or shares M1; when the availability map holds B's id,
  // B is a plain leaf and its expression is never looked at.
  struct Case {
    const char* what;
    // An empty optional means that B is left out of the availability map, which is the one case
    // where its expression is opened.
    std::optional<Availability> b;
    O outcome;
    std::vector<std::string> notes;
    std::size_t false_alternatives;
    std::vector<Id> unknown;
  };
  const Case cases[] = {
      {"absent: nested", std::nullopt, O::Maintained, {"capacité « B » : maintenue"}, 1, {}},
      {"available", Availability::Available, O::Maintained, {"« B » est disponible"}, 0, {}},
      {"unavailable", Availability::Unavailable, O::Blocked, {"« B » est requis et indisponible"}, 0, {}},
      {"unknown", Availability::Unknown, O::Indeterminate,
       {"« B » est requis mais inconnu (import partiel, ne pas masquer)"}, 0, {fixed_id(51)}},
  };
  // Both branches of B require M1, so opening B yields exactly one false alternative. That count
  // shows whether the expression was looked at: 1 when nested, 0 when B is a plain leaf.
  const MissionMap missions{
      {fixed_id(51), DependencyExpr::any({DependencyExpr::all({req(1), req(2)}), DependencyExpr::all({req(1), req(3)})})}};
  const std::map<Id, std::string> names{{fixed_id(51), "B"}};
  const Scenario scenario{scenario_id(ScenarioKind::Current), {}, ScenarioKind::Current};
  for (const auto& c : cases) {
    std::map<Id, Availability> availability;
    for (std::uint64_t n = 1; n <= 3; ++n) availability[fixed_id(n)] = Availability::Available;
    if (c.b) availability[fixed_id(51)] = *c.b;
    // Mission 50 appears in none of the maps; its expression is passed directly as req(51). Only B
    // needs a name, because no expected note mentions anything else.
    const auto e = evaluate_capability(fixed_id(50), scenario, req(51), availability, names, {}, missions);
    EXPECT_EQ(e.outcome, c.outcome) << c.what;
    EXPECT_EQ(notes(e), c.notes) << c.what;
    EXPECT_EQ(e.false_alternatives.size(), c.false_alternatives) << c.what;
    EXPECT_EQ(e.unknown_leaves, c.unknown) << c.what;
    EXPECT_EQ(e.capability_id, fixed_id(50)) << c.what;
  }
}

TEST(Evaluation, CyclesAndDepthLimit) {
  Bundle b = means_dossier();
  // Mission 50 requires itself. The root is already on the visit stack when its own leaf is
  // reached, so the walk stops there instead of recursing.
  add_mission(b, 50, "Soi", DependencyExpr::all({req(1), req(50)}));
  auto e = eval_of(b, 50);
  EXPECT_EQ(e.outcome, O::Indeterminate);
  EXPECT_EQ(notes(e), std::vector<std::string>{"« Soi » dépend d'elle-même (cycle) : exploration incomplète"});
  // The id that closes the cycle counts as an unknown leaf, and the flag is raised just as for the
  // depth limit.
  EXPECT_EQ(e.unknown_leaves, std::vector<Id>{fixed_id(50)});
  EXPECT_TRUE(e.exploration_limit_hit);

  // A chain of 40 nested missions: the walk stops at the limit.
  Bundle chain = means_dossier();
  // Mission 200 + i requires mission 201 + i, so C0 leads to C1 and so on up to C40, which rests
  // on the available M1.
  for (std::uint64_t i = 0; i < 40; ++i) add_mission(chain, 200 + i, "C" + std::to_string(i), req(i + 201));
  add_mission(chain, 240, "C40", req(1));
  e = eval_of(chain, 200);
  EXPECT_EQ(e.outcome, O::Indeterminate);
  EXPECT_TRUE(e.exploration_limit_hit);
  // Unlike a cycle, reaching the depth limit adds no unknown leaf; the flag alone tells that the
  // walk was cut short.
  EXPECT_TRUE(e.unknown_leaves.empty());
  // Leaves at depths 0..32 are walked, each opening a nested mission with its step.
  EXPECT_EQ(e.explaining_path.size(), 33u);
  // The leaf at depth d opens C(d + 1), so depth 32 opens C33, whose own expression lies at depth
  // 33 and is not walked.
  EXPECT_EQ(e.explaining_path.back().note, "capacité « C33 » : indéterminée");
  // Short enough, the same chain is maintained.
  e = eval_of(chain, 215);
  EXPECT_EQ(e.outcome, O::Maintained);
  EXPECT_FALSE(e.exploration_limit_hit);
}

TEST(Evaluation, ScenarioRemovesEvenUnheldIds) {
  Bundle b = means_dossier();
  // The missing-role scenario takes away the creator role together with the accesses it requires,
  // so the role must be named here for 61 to be removed.
  b.organization.creator_role_id = fixed_id(60);
  Role r;
  r.id = fixed_id(60);
  r.display_name = "Créatrice";
  r.required_access = {fixed_id(61)};  // an id the dossier does not hold
  b.roles.push_back(r);
  add_mission(b, 50, "Cible", DependencyExpr::all({req(1), req(61)}));
  const auto current = eval_of(b, 50);
  // In the current state 61 names no element and is merely unknown. Once the scenario removes it,
  // it is unavailable, which turns Indeterminate into Blocked and takes it off the unknown leaves.
  EXPECT_EQ(current.outcome, O::Indeterminate);
  const auto missing = eval_of(b, 50, ScenarioKind::MissingRole);
  EXPECT_EQ(missing.outcome, O::Blocked);
  EXPECT_EQ(missing.scenario_id, scenario_id(ScenarioKind::MissingRole));
  EXPECT_TRUE(missing.unknown_leaves.empty());
  // The dossier itself is untouched.
  rebuild_bundle_indexes(b);
  // The earlier calls worked on copies, so b had no indexes of its own until the rebuild above;
  // at() would throw without it.
  EXPECT_EQ(b.world.status.at(fixed_id(60)), Availability::Available);
}

TEST(Evaluation, UnknownMissionIsAbsent) {
  Bundle b = means_dossier();
  rebuild_bundle_indexes(b);
  // Called directly rather than through eval_of, which would dereference the empty optional.
  EXPECT_EQ(evaluate_capability_by_id(b, fixed_id(50), ScenarioKind::Current), std::nullopt);
}

TEST(FalseAlternatives, Detection) {
  struct Want {
    std::string path;
    std::uint64_t shared;
    std::string label;
    // Needed so that EXPECT_EQ can compare whole vectors of Want, including their order.
    bool operator==(const Want&) const = default;
  };
  struct Case {
    const char* what;
    DependencyExpr dep;
    std::vector<Want> want;
  };
  // Paths start at "or" whatever the root operator is. Going down through an And or a k-of-n
  // appends "/and[i]" or "/kofn[i]", and going through an Or appends "[i]". So "or[0]/and[1]" is
  // the second child of the And that is the first branch of the root Or. Leaves below an inner Or
  // count for the outer branch: in the buried case one branch gathers 1, 2 and 5, the other 3 and
  // 5, which leaves 5 as shared. Availability plays no part: M5 is unavailable and still reported.
  const Case cases[] = {
      {"nothing shared", DependencyExpr::any({req(1), req(2)}), {}},
      {"one branch without required leaf", DependencyExpr::any({DependencyExpr::all({req(1), req(3)}), opt(1)}), {}},
      {"optional leaves never count", DependencyExpr::any({DependencyExpr::all({opt(1), req(2)}), DependencyExpr::all({opt(1), req(3)})}), {}},
      {"two shared, id order",
       DependencyExpr::any({DependencyExpr::all({req(3), req(1), req(4)}), DependencyExpr::all({req(1), req(3)})}),
       {{"or", 1, "M1"}, {"or", 3, "M3"}}},
      {"buried in an inner Or",
       DependencyExpr::any({DependencyExpr::all({req(2), DependencyExpr::any({req(1), req(5)})}), DependencyExpr::all({req(3), req(5)})}),
       {{"or", 5, "M5"}}},
      {"below And and k-of-n, unknown id as label",
       DependencyExpr::all({req(1), DependencyExpr::k_of_n(2, {req(2), DependencyExpr::any({DependencyExpr::all({req(3), req(77)}),
                                                                                            DependencyExpr::all({req(4), req(77)})}), req(5)})}),
       {{"or/and[1]/kofn[1]", 77, fixed_id(77).str()}}},
      {"an Or above an inner Or, in walk order",
       DependencyExpr::any({DependencyExpr::all({req(1), DependencyExpr::any({DependencyExpr::all({req(2), req(3)}),
                                                                             DependencyExpr::all({req(2), req(4)})})}),
                            DependencyExpr::all({req(1), req(5)})}),
       {{"or", 1, "M1"}, {"or[0]/and[1]", 2, "M2"}}},
  };
  for (const auto& c : cases) {
    Bundle b = means_dossier();
    add_mission(b, 50, "Cible", c.dep);
    const auto e = eval_of(b, 50);
    std::vector<Want> got;
    for (const auto& fa : e.false_alternatives) {
      // Turns the shared id back into its number by trying 1 to 100, which covers the ids used in
      // the table. It stays 0 when nothing matches, and no expected row has 0.
      std::uint64_t n = 0;
      for (std::uint64_t i = 1; i <= 100; ++i)
        if (fixed_id(i) == fa.shared_leaf) n = i;
      const std::string head = "Fausse alternative : toutes les branches exigent « ";
      const std::string tail = " » (deux rôles peuvent dépendre du même compte personnel).";
      // The label is cut out from between the fixed head and tail of the message. If the wording
      // differs it stays "?", so a changed message fails the comparison as well.
      std::string label = "?";
      if (fa.message.starts_with(head) && fa.message.ends_with(tail))
        label = fa.message.substr(head.size(), fa.message.size() - head.size() - tail.size());
      got.push_back({fa.or_node_path, n, label});
    }
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(FalseAlternatives, RolesSharingAnAccessAndNestedMissions) {
  Bundle b = means_dossier();
  for (std::uint64_t n : {60, 61}) {
    Role r;
    r.id = fixed_id(n);
    r.display_name = "Rôle " + std::to_string(n);
    // Both roles rest on the same access, M1, although their ids differ.
    r.required_access = {fixed_id(1)};
    b.roles.push_back(r);
  }
  // Nothing in the written expression is shared. M1 becomes common to both branches only once each
  // role is expanded with its required access.
  add_mission(b, 51, "B", DependencyExpr::any({req(60), req(61)}));
  // B is reached three times: its false alternative is listed three times, after A's own.
  add_mission(b, 50, "A", DependencyExpr::all({req(51), DependencyExpr::any({req(51), DependencyExpr::all({req(2), req(51)})})}));
  const auto e = eval_of(b, 50);
  ASSERT_EQ(e.false_alternatives.size(), 4u);
  // A's own Or shares B itself: 51 is compared as a leaf here, and B's expression is not opened to
  // look for M1. The root And gives the "/and[1]" part.
  EXPECT_EQ(e.false_alternatives[0].or_node_path, "or/and[1]");
  EXPECT_EQ(e.false_alternatives[0].shared_leaf, fixed_id(51));
  EXPECT_EQ(e.false_alternatives[0].message,
            "Fausse alternative : toutes les branches exigent « B » (deux rôles peuvent dépendre du même compte personnel).");
  for (std::size_t i = 1; i < 4; ++i) {
    // Inside a nested mission the path restarts at "or", prefixed with the mission's name.
    EXPECT_EQ(e.false_alternatives[i].or_node_path, "cap:B/or");
    EXPECT_EQ(e.false_alternatives[i].shared_leaf, fixed_id(1));
    EXPECT_EQ(e.false_alternatives[i].message,
              "Fausse alternative : toutes les branches exigent « M1 » (deux rôles peuvent dépendre du même compte "
              "personnel).");
  }
}

// The walk on its own context gathers what the evaluation gathers below the
// root: the same steps, the nested false alternatives, the unknown leaves
// and the flag, across several calls on one context.
TEST(Evaluation, WalkOnItsOwnContext) {
  Bundle b = means_dossier();
  // Both branches require M7, which gives one false alternative inside a nested mission and one
  // unknown leaf for the context to gather.
  add_mission(b, 20, "Sous",
              DependencyExpr::any({DependencyExpr::all({req(1), req(7)}), DependencyExpr::all({req(2), req(7)})}));
  // Haut requires itself, so the walk also meets a cycle and raises the flag. It has no Or of its
  // own, so the single false alternative comes from Sous.
  add_mission(b, 21, "Haut", DependencyExpr::all({req(20), opt(8), req(21)}));
  rebuild_bundle_indexes(b);
  const CapabilityEvaluation whole = *evaluate_capability_by_id(b, fixed_id(21), ScenarioKind::Current);
  const Scenario sc = build_scenario(b, ScenarioKind::Current);
  // The context starts with mission 21 as the one being visited; without it the leaf req(21) would
  // not be seen as a cycle at its first visit.
  EvalContext context(fixed_id(21), sc.removed, b.world.status, b.names, b.role_access, collect_capability_exprs(b));
  // capabilities[1] is Haut, the second mission added. Role accesses are expanded before
  // simplifying, so that the simplification sees the complete expression.
  const DependencyExpr normal = simplify_expr(expand_role_access(b.capabilities[1].dependency, b.role_access));
  const NodeResult r = evaluate_expr(normal, 0, context);
  EXPECT_EQ(r.outcome, whole.outcome);
  EXPECT_EQ(r.steps, whole.explaining_path);
  EXPECT_EQ(context.false_alternatives(), whole.false_alternatives);
  EXPECT_EQ(std::vector<Id>(context.unknown_leaves().begin(), context.unknown_leaves().end()), whole.unknown_leaves);
  EXPECT_TRUE(context.exploration_limit_hit());
  // Missions entered during the walk have been left again. An id remaining on the stack would make
  // a later visit to it look like a cycle.
  EXPECT_EQ(context.visit_stack(), std::vector<Id>{fixed_id(21)});
  // A second walk on the same context adds to what it gathered.
  evaluate_expr(req(20), 1, context);
  // Sous is opened again and its false alternative is appended without removing duplicates, so the
  // count goes from 1 to 2.
  EXPECT_EQ(context.false_alternatives().size(), 2 * whole.false_alternatives.size());
}

TEST(EvaluationJson, KeysInOrder) {
  Bundle b = means_dossier();
  add_mission(b, 50, "Cible", DependencyExpr::all({req(4), req(7)}));
  const auto e = eval_of(b, 50);
  // The text is compared as a whole, which fixes key order, compact spacing and unescaped accents.
  // One piece uses the delimiter x because the note ends in a parenthesis followed by a quote,
  // which would close a plain raw string too early.
  EXPECT_EQ(write_evaluation_json(e),
            R"({"capability_id":")" + fixed_id(50).str() + R"(","scenario_id":"01J7PX8M00000000000000001J",)"
            R"("outcome":"blocked","explaining_path":[{"entity_id":")" + fixed_id(4).str() +
                R"(","name":"M4","outcome":"blocked","note":"« M4 » est requis et indisponible"},{"entity_id":")" +
                fixed_id(7).str() +
                R"x(","name":"M7","outcome":"indeterminate","note":"« M7 » est requis mais inconnu (import partiel, ne pas masquer)"}],)x"
                R"("false_alternatives":[],"unknown_leaves":[")" + fixed_id(7).str() +
                R"("],"exploration_limit_hit":false})");
  // Written on its own because the evaluation above has an empty false_alternatives list and so
  // never shows the keys of an entry.
  FalseAlternative fa{"or", fixed_id(1), "m"};
  EXPECT_EQ(write_json(fa), R"({"or_node_path":"or","shared_leaf":")" + fixed_id(1).str() + R"(","message":"m"})");
}

}  // namespace
}  // namespace lumeth::core
