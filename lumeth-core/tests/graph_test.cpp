/*
 * Checks the nodes, edges and truncation flag that build_capability_graph gives for a mission,
 * first on the demo dossier, then on small dossiers made for one edge case each. Ids are turned
 * into short aliases, so expected graphs are plain string lists compared in exact order: nodes as
 * the walk first meets them, then walk edges followed by the role access edges. A small dossier
 * must be filled before its graph is asked for, because that call refreshes the bundle indexes and
 * then builds.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/demo.hpp"
#include "lumeth/core/graph.hpp"

using namespace lumeth::core;

namespace {

// Short names for the ids of a test, so that a graph reads as a list of
// "name kind depth" nodes and "from>to rel" edges.
class Aliases {
 public:
  // Adding the same id again replaces its alias.
  void add(const Id& id, std::string alias) { names_[id.str()] = std::move(alias); }
  // An id without an alias comes back unchanged. Operator nodes rely on this: "op-and-1" is never
  // registered and appears as it is in the expected lists.
  std::string of(const std::string& id) const {
    auto it = names_.find(id);
    return it == names_.end() ? id : it->second;
  }
  // Only the id, kind and depth go into the text, so labels, required flags and proof statuses
  // need tests of their own.
  std::vector<std::string> nodes(const CapabilityGraph& g) const {
    std::vector<std::string> out;
    for (const auto& n : g.nodes) out.push_back(of(n.id) + " " + n.kind + " " + std::to_string(n.depth));
    return out;
  }
  std::vector<std::string> edges(const CapabilityGraph& g) const {
    std::vector<std::string> out;
    for (const auto& e : g.edges) out.push_back(of(e.from) + ">" + of(e.to) + " " + e.rel);
    return out;
  }

 private:
  std::map<std::string, std::string> names_;
};

// The pointer leads into g.nodes, so the graph must outlive it. An id that is not in the graph
// gives null, which some tests use to show that a node was left out.
const GraphNode* node_of(const CapabilityGraph& g, const std::string& id) {
  for (const auto& n : g.nodes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

using V = std::vector<std::string>;

// ---------------------------------------------------------------------------
// The demo dossier's graphs

class DemoGraph : public ::testing::Test {
 protected:
  // The numbers are the fixed ids that the demo dossier gives its elements, with missions at 20 to
  // 25. An id missing from this list would show up as its full text and break the comparisons.
  void SetUp() override {
    const std::vector<std::pair<std::uint64_t, std::string>> names{
        {2, "oriel"}, {3, "nalie"}, {4, "account"}, {5, "machine"}, {6, "cli"},  {7, "release"},
        {8, "tag"},   {9, "howto"}, {11, "repo"},   {20, "m20"},    {21, "m21"}, {22, "m22"},
        {23, "m23"},  {24, "m24"},  {25, "m25"}};
    for (const auto& [n, alias] : names) aliases.add(fixed_id(n), alias);
  }
  // GoogleTest makes a new fixture object for each test, so a test gets its own dossier and
  // aliases.
  Bundle demo = build_demo_dossier();
  Aliases aliases;
};

TEST_F(DemoGraph, EveryMissionAtTheCommandLimit) {
  struct Row {
    std::uint64_t mission;
    V nodes;
    V edges;
  };
  // In mission 20 the account is reached below three Ands but is one node, kept at the depth of
  // its first visit, 2. A role below an Or gets its own And with its access (op-and-3 holds oriel
  // and account), while a role directly below an And, as in mission 21, adds no operator. Operator
  // numbers follow the walk, and the requires_access edges come after the edges of the walk.
  const std::vector<Row> rows{
      {20,
       {"m20 capability 0", "op-and-1 and 1", "release document 2", "tag digital_asset 2",
        "account technical_dependency 2", "op-or-2 or 2", "op-and-3 and 3", "oriel role 4", "op-and-4 and 3",
        "nalie role 4"},
       {"m20>op-and-1 and", "op-and-1>release depends_on", "op-and-1>tag depends_on", "op-and-1>account depends_on",
        "op-and-1>op-or-2 or", "op-or-2>op-and-3 and", "op-and-3>oriel depends_on", "op-and-3>account depends_on",
        "op-or-2>op-and-4 and", "op-and-4>nalie depends_on", "op-and-4>account depends_on",
        "oriel>account requires_access", "nalie>account requires_access"}},
      {21,
       {"m21 capability 0", "op-and-1 and 1", "release document 2", "nalie role 2", "account technical_dependency 2"},
       {"m21>op-and-1 and", "op-and-1>release depends_on", "op-and-1>nalie depends_on", "op-and-1>account depends_on",
        "nalie>account requires_access"}},
      {22,
       {"m22 capability 0", "op-and-1 and 1", "account technical_dependency 2", "op-or-2 or 2", "op-and-3 and 3",
        "oriel role 4", "op-and-4 and 3", "nalie role 4", "howto know_how 2"},
       {"m22>op-and-1 and", "op-and-1>account depends_on", "op-and-1>op-or-2 or", "op-or-2>op-and-3 and",
        "op-and-3>oriel depends_on", "op-and-3>account depends_on", "op-or-2>op-and-4 and",
        "op-and-4>nalie depends_on", "op-and-4>account depends_on", "op-and-1>howto depends_on",
        "oriel>account requires_access", "nalie>account requires_access"}},
      {23,
       {"m23 capability 0", "op-and-1 and 1", "machine technical_dependency 2", "repo source 2",
        "cli digital_asset 2"},
       {"m23>op-and-1 and", "op-and-1>machine depends_on", "op-and-1>repo depends_on", "op-and-1>cli depends_on"}},
      {24,
       {"m24 capability 0", "op-and-1 and 1", "release document 2", "cli digital_asset 2"},
       {"m24>op-and-1 and", "op-and-1>release depends_on", "op-and-1>cli depends_on"}},
      {25,
       {"m25 capability 0", "op-and-1 and 1", "release document 2", "nalie role 2", "account technical_dependency 2",
        "howto know_how 2"},
       {"m25>op-and-1 and", "op-and-1>release depends_on", "op-and-1>nalie depends_on", "op-and-1>account depends_on",
        "op-and-1>howto depends_on", "nalie>account requires_access"}},
  };
  for (const auto& row : rows) {
    const auto g = build_capability_graph(demo, fixed_id(row.mission), kGraphCommandMaxNodes);
    // The assertion ends the test on a missing graph, before the lines below dereference it.
    ASSERT_TRUE(g) << row.mission;
    EXPECT_EQ(g->capability_id, fixed_id(row.mission));
    EXPECT_EQ(aliases.nodes(*g), row.nodes) << "mission " << row.mission;
    EXPECT_EQ(aliases.edges(*g), row.edges) << "mission " << row.mission;
    EXPECT_FALSE(g->truncated) << row.mission;
  }
}

TEST_F(DemoGraph, NodesCarryLabelsRequiredFlagsAndProofStatuses) {
  const auto g22 = build_capability_graph(demo, fixed_id(22), 64);
  ASSERT_TRUE(g22);
  const GraphNode* howto = node_of(*g22, fixed_id(9).str());
  ASSERT_TRUE(howto);
  EXPECT_EQ(howto->name, "procédure de release incomplète");
  // False and empty are different here: this leaf is optional, so the flag is present and false,
  // while the mission node checked below comes from no leaf and has no flag.
  EXPECT_EQ(howto->required, false);
  const GraphNode* account = node_of(*g22, fixed_id(4).str());
  ASSERT_TRUE(account);
  EXPECT_EQ(account->required, true);
  EXPECT_EQ(account->proof_status, ProofStatus::Declared);
  EXPECT_EQ(g22->nodes[0].proof_status, std::nullopt);
  EXPECT_EQ(g22->nodes[0].required, std::nullopt);
  // The positions are those of the walk for mission 22: the mission, its And, the account, then
  // the Or at index 3.
  EXPECT_EQ(g22->nodes[1].name, "ET");
  EXPECT_EQ(g22->nodes[3].name, "OU");
  EXPECT_EQ(g22->nodes[3].op, std::string("or"));

  // The root shows the proof status of the mission itself, so the four missions must give four
  // different results, including none at all for mission 20.
  const std::vector<std::pair<std::uint64_t, std::optional<ProofStatus>>> missions{
      {20, std::nullopt}, {21, ProofStatus::Tested}, {23, ProofStatus::Declared}, {24, ProofStatus::Observed}};
  for (const auto& [n, status] : missions) {
    const auto g = build_capability_graph(demo, fixed_id(n), 64);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->nodes[0].proof_status, status) << n;
  }
}

TEST_F(DemoGraph, JsonForm) {
  const auto g = build_capability_graph(demo, fixed_id(24), 64);
  ASSERT_TRUE(g);
  // The ids are ULID text in base 32, whose digits skip I, L, O and U. That makes 24 the single
  // digit R, while 7 and 6 stay as they are.
  const std::string m = "01J7PX8M00000000000000000R";
  const std::string doc = "01J7PX8M000000000000000007";
  const std::string cli = "01J7PX8M000000000000000006";
  // Empty optionals are written as null, not left out, and an operator has a null entity_id where
  // the mission and the leaves repeat their id. The comparison is on text, so the order of the
  // keys is part of the format.
  EXPECT_EQ(write_graph_json(*g),
            "{\"capability_id\":\"" + m + "\",\"nodes\":[" +
                "{\"id\":\"" + m + "\",\"entity_id\":\"" + m +
                "\",\"kind\":\"capability\",\"name\":\"Exécuter corlis check\",\"required\":null,\"depth\":0,"
                "\"op\":null,\"proof_status\":\"observed\"}," +
                "{\"id\":\"op-and-1\",\"entity_id\":null,\"kind\":\"and\",\"name\":\"ET\",\"required\":null,"
                "\"depth\":1,\"op\":\"and\",\"proof_status\":null}," +
                "{\"id\":\"" + doc + "\",\"entity_id\":\"" + doc +
                "\",\"kind\":\"document\",\"name\":\"RELEASE.md\",\"required\":true,\"depth\":2,\"op\":null,"
                "\"proof_status\":null}," +
                "{\"id\":\"" + cli + "\",\"entity_id\":\"" + cli +
                "\",\"kind\":\"digital_asset\",\"name\":\"corlis-cli\",\"required\":true,\"depth\":2,\"op\":null,"
                "\"proof_status\":null}],\"edges\":[" +
                "{\"from\":\"" + m + "\",\"to\":\"op-and-1\",\"rel\":\"and\"}," +
                "{\"from\":\"op-and-1\",\"to\":\"" + doc + "\",\"rel\":\"depends_on\"}," +
                "{\"from\":\"op-and-1\",\"to\":\"" + cli + "\",\"rel\":\"depends_on\"}],\"truncated\":false}");
}

TEST_F(DemoGraph, TruncationAtSmallLimits) {
  struct Row {
    std::size_t max_nodes;
    V nodes;
    V edges;
  };
  // A limit of 0 acts like 1, since the mission node is kept in any case. Larger limits keep the
  // start of the walk: with 3, the And keeps its first leaf and loses the others, and no edge
  // leads to a node that was left out.
  const std::vector<Row> rows{
      {0, {"m20 capability 0"}, {}},
      {1, {"m20 capability 0"}, {}},
      {3, {"m20 capability 0", "op-and-1 and 1", "release document 2"},
       {"m20>op-and-1 and", "op-and-1>release depends_on"}},
      {5,
       {"m20 capability 0", "op-and-1 and 1", "release document 2", "tag digital_asset 2",
        "account technical_dependency 2"},
       {"m20>op-and-1 and", "op-and-1>release depends_on", "op-and-1>tag depends_on", "op-and-1>account depends_on"}},
      // Full after the creator's node: the walk draws no edge to the account
      // node that exists already, but the role's access edge to it is drawn.
      {8,
       {"m20 capability 0", "op-and-1 and 1", "release document 2", "tag digital_asset 2",
        "account technical_dependency 2", "op-or-2 or 2", "op-and-3 and 3", "oriel role 4"},
       {"m20>op-and-1 and", "op-and-1>release depends_on", "op-and-1>tag depends_on", "op-and-1>account depends_on",
        "op-and-1>op-or-2 or", "op-or-2>op-and-3 and", "op-and-3>oriel depends_on",
        "oriel>account requires_access"}},
  };
  for (const auto& row : rows) {
    const auto g = build_capability_graph(demo, fixed_id(20), row.max_nodes);
    ASSERT_TRUE(g);
    EXPECT_EQ(aliases.nodes(*g), row.nodes) << "max " << row.max_nodes;
    EXPECT_EQ(aliases.edges(*g), row.edges) << "max " << row.max_nodes;
    EXPECT_TRUE(g->truncated) << "max " << row.max_nodes;
  }
  // Ten nodes fit, but the walk meets the full graph at the relay's access
  // leaf and draws no edge to it; one more node of room gives the whole graph.
  const auto ten = build_capability_graph(demo, fixed_id(20), 10);
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->nodes.size(), 10u);
  // The whole graph has 13 edges: 11 from the walk and 2 for role accesses. The one missing here
  // is op-and-4>account, while nalie>account is still drawn by the access step. The truncated flag
  // therefore also reports a lost edge when no node is missing.
  EXPECT_EQ(ten->edges.size(), 12u);
  EXPECT_TRUE(ten->truncated);
  const auto eleven = build_capability_graph(demo, fixed_id(20), 11);
  ASSERT_TRUE(eleven);
  EXPECT_EQ(eleven->nodes.size(), 10u);
  EXPECT_EQ(eleven->edges.size(), 13u);
  EXPECT_FALSE(eleven->truncated);
}

TEST_F(DemoGraph, UnknownMissionHasNoGraph) {
  // Id 4 exists in the dossier, but as the account, which is not a mission. Belonging to some
  // element is not enough to get a graph.
  EXPECT_FALSE(build_capability_graph(demo, fixed_id(4), 64));
  EXPECT_FALSE(build_capability_graph(demo, fixed_id(99), 64));
}

// ---------------------------------------------------------------------------
// Small dossiers for the edge cases

class SmallDossier {
 public:
  SmallDossier() {
    // Organization 900, aliases from 1000 and proofs from 5000 use separate ranges, so the ids
    // cannot collide while a dossier has at most 4000 aliases.
    bundle.organization.id = to_organization_id(fixed_id(900));
    bundle.organization.name = "Atelier test";
  }

  // Creates the id on first use and returns the same one afterwards, so a leaf can name an element
  // that is declared later. The first alias gets 1000, the second 1001, and so on. The numbers
  // depend on the order of use, which is why tests compare aliases and not ids.
  Id id(const std::string& alias) {
    auto it = ids_.find(alias);
    if (it != ids_.end()) return it->second;
    Id fresh = fixed_id(1000 + ids_.size());
    ids_.emplace(alias, fresh);
    aliases.add(fresh, alias);
    return fresh;
  }
  // Reserves an id but adds no element to the bundle. A leaf whose alias is never declared is thus
  // how the tests get an "unknown" node.
  DependencyExpr leaf(const std::string& alias, bool required = true) {
    return DependencyExpr::leaf(id(alias), required);
  }

  void mission(const std::string& alias, DependencyExpr dependency) {
    Capability c;
    c.id = id(alias);
    c.name = "mission " + alias;
    c.dependency = std::move(dependency);
    bundle.capabilities.push_back(std::move(c));
  }
  // The order of the accesses matters, and so does the order in which roles are added: the
  // requires_access edges come out role by role, in the order of the bundle.
  void role(const std::string& alias, const std::vector<std::string>& access) {
    Role r;
    r.id = id(alias);
    r.display_name = "rôle " + alias;
    for (const auto& a : access) r.required_access.push_back(id(a));
    bundle.roles.push_back(std::move(r));
  }
  void dependency(const std::string& alias) {
    TechnicalDependency t;
    t.id = id(alias);
    t.name = "dépendance " + alias;
    bundle.technical_dependencies.push_back(std::move(t));
  }
  // The subject may be any alias, even one without an element. The proof id comes from the number
  // of proofs so far, which keeps it unique as long as proofs are only appended.
  void proof(const std::string& subject, ProofStatus status, std::int64_t observed_at = 0) {
    Proof p;
    p.id = fixed_id(5000 + bundle.proofs.size());
    p.subject_id = id(subject);
    p.status = status;
    p.observed_at = observed_at;
    bundle.proofs.push_back(std::move(p));
  }

  // The methods above push straight into the bundle's lists, so the indexes are rebuilt before
  // each graph. EXPECT is used because an ASSERT cannot return from a function with a result; on
  // failure the caller receives an empty graph.
  CapabilityGraph graph(const std::string& mission, std::size_t max_nodes = 64) {
    rebuild_bundle_indexes(bundle);
    auto g = build_capability_graph(bundle, id(mission), max_nodes);
    EXPECT_TRUE(g) << mission;
    return g ? *g : CapabilityGraph{};
  }

  Bundle bundle;
  Aliases aliases;

 private:
  std::map<std::string, Id> ids_;
};

TEST(GraphShapes, NormalisedExpressions) {
  struct Row {
    const char* what;
    // A plain function pointer, so the lambdas in the table capture nothing and take the dossier
    // of their row as argument. The expression has to be built there, because its ids belong to
    // that dossier.
    DependencyExpr (*expr)(SmallDossier&);
    V nodes;
    V edges;
  };
  const std::vector<Row> rows{
      {"a single leaf needs no operator",
       [](SmallDossier& d) { return DependencyExpr::all({d.leaf("a")}); },
       {"m capability 0", "a technical_dependency 1"},
       {"m>a depends_on"}},
      {"operators are numbered in walk order whatever their kind",
       [](SmallDossier& d) {
         // One counter serves the three kinds, giving op-and-1, op-or-2 and op-kofn-3. The k-of-n
         // comes back to "a", "b" and "c" and adds edges to them but no nodes, so "a" stays at
         // depth 2 although this parent would put it at 3.
         return DependencyExpr::all({d.leaf("a"), DependencyExpr::any({d.leaf("b"), d.leaf("c")}),
                                     DependencyExpr::k_of_n(2, {d.leaf("a"), d.leaf("b"), d.leaf("c")})});
       },
       {"m capability 0", "op-and-1 and 1", "a technical_dependency 2", "op-or-2 or 2", "b technical_dependency 3",
        "c technical_dependency 3", "op-kofn-3 k_of_n 2"},
       {"m>op-and-1 and", "op-and-1>a depends_on", "op-and-1>op-or-2 or", "op-or-2>b depends_on",
        "op-or-2>c depends_on", "op-and-1>op-kofn-3 k_of_n", "op-kofn-3>a depends_on", "op-kofn-3>b depends_on",
        "op-kofn-3>c depends_on"}},
      {"an Or first",
       [](SmallDossier& d) {
         // The walk goes depth first: the inner And and its two leaves at depth 3 are listed
         // before "c", which is only at depth 2.
         return DependencyExpr::any({DependencyExpr::all({d.leaf("a"), d.leaf("b")}), d.leaf("c")});
       },
       {"m capability 0", "op-or-1 or 1", "op-and-2 and 2", "a technical_dependency 3", "b technical_dependency 3",
        "c technical_dependency 2"},
       {"m>op-or-1 or", "op-or-1>op-and-2 and", "op-and-2>a depends_on", "op-and-2>b depends_on",
        "op-or-1>c depends_on"}},
      {"nested Ands are merged before the walk",
       [](SmallDossier& d) {
         // Without the merge, "b" and "c" would hang at depth 3 below a second operator.
         return DependencyExpr::all({d.leaf("a"), DependencyExpr::all({d.leaf("b"), d.leaf("c")})});
       },
       {"m capability 0", "op-and-1 and 1", "a technical_dependency 2", "b technical_dependency 2",
        "c technical_dependency 2"},
       {"m>op-and-1 and", "op-and-1>a depends_on", "op-and-1>b depends_on", "op-and-1>c depends_on"}},
      {"a means named by several leaves is one node with one edge per distinct parent",
       [](SmallDossier& d) {
         // Of the three leaves naming "a", the two below the And share one edge and the one below
         // the Or adds a second. The differing required flags do not split the node.
         return DependencyExpr::all({d.leaf("a"), d.leaf("a", false),
                                     DependencyExpr::any({d.leaf("b"), d.leaf("a", false)})});
       },
       {"m capability 0", "op-and-1 and 1", "a technical_dependency 2", "op-or-2 or 2", "b technical_dependency 3"},
       {"m>op-and-1 and", "op-and-1>a depends_on", "op-and-1>op-or-2 or", "op-or-2>b depends_on",
        "op-or-2>a depends_on"}},
      {"a leaf naming no element",
       [](SmallDossier& d) { return DependencyExpr::all({d.leaf("a"), d.leaf("ghost")}); },
       {"m capability 0", "op-and-1 and 1", "a technical_dependency 2", "ghost unknown 2"},
       {"m>op-and-1 and", "op-and-1>a depends_on", "op-and-1>ghost depends_on"}},
  };
  for (const auto& row : rows) {
    // A new dossier for each row keeps ids and elements from leaking into the next. With "a", "b"
    // and "c" declared, "ghost" is the one leaf without an element.
    SmallDossier d;
    d.dependency("a");
    d.dependency("b");
    d.dependency("c");
    d.mission("m", row.expr(d));
    const auto g = d.graph("m");
    EXPECT_EQ(d.aliases.nodes(g), row.nodes) << row.what;
    EXPECT_EQ(d.aliases.edges(g), row.edges) << row.what;
    EXPECT_FALSE(g.truncated) << row.what;
  }
}

TEST(GraphShapes, OperatorNodeFields) {
  SmallDossier d;
  // "a" is met first as a required leaf at depth 2, then as an optional one at depth 3.
  d.mission("m",
            DependencyExpr::all({d.leaf("a"), DependencyExpr::k_of_n(2, {d.leaf("a", false), d.leaf("b"), d.leaf("c")}, 3)}));
  const auto g = d.graph("m");
  const GraphNode* k = node_of(g, "op-kofn-2");
  ASSERT_TRUE(k);
  // The same operator is spelled differently in each field: "2 parmi 3" as label, k_of_n as kind,
  // kofn as op and op-kofn-2 as id. Code that matches on one field cannot reuse the text of
  // another.
  EXPECT_EQ(k->name, "2 parmi 3");
  EXPECT_EQ(k->kind, "k_of_n");
  EXPECT_EQ(k->op, std::string("kofn"));
  EXPECT_FALSE(k->entity_id);
  EXPECT_FALSE(k->required);
  EXPECT_FALSE(k->proof_status);
  const GraphNode* a = node_of(g, d.id("a").str());
  ASSERT_TRUE(a);
  // The later optional leaf must neither clear the required flag nor move the node to depth 3.
  EXPECT_EQ(a->required, true);
  EXPECT_EQ(a->depth, 2u);
  EXPECT_EQ(a->name, d.id("a").str());  // no element: the label is the id text
}

TEST(GraphShapes, NestedMissionsAreNotExpanded) {
  struct Row {
    const char* what;
    void (*fill)(SmallDossier&);
    V nodes;
    V edges;
  };
  // A mission met as a leaf is drawn as one node and its own dependency is not followed, so
  // "shared" and "y" never appear and a cycle cannot loop. A mission that names itself gets an
  // edge back to the root, op-and-1>m, and no second node. "x" is unknown because no row declares
  // it.
  const std::vector<Row> rows{
      {"shared sub-missions",
       [](SmallDossier& d) {
         d.mission("m", DependencyExpr::all({d.leaf("s1"), d.leaf("s2")}));
         d.mission("s1", DependencyExpr::all({d.leaf("shared"), d.leaf("x")}));
         d.mission("s2", DependencyExpr::all({d.leaf("shared"), d.leaf("y")}));
       },
       {"m capability 0", "op-and-1 and 1", "s1 capability 2", "s2 capability 2"},
       {"m>op-and-1 and", "op-and-1>s1 depends_on", "op-and-1>s2 depends_on"}},
      {"a cycle between two missions",
       [](SmallDossier& d) {
         d.mission("m", DependencyExpr::all({d.leaf("other"), d.leaf("x")}));
         d.mission("other", DependencyExpr::all({d.leaf("m"), d.leaf("y")}));
       },
       {"m capability 0", "op-and-1 and 1", "other capability 2", "x unknown 2"},
       {"m>op-and-1 and", "op-and-1>other depends_on", "op-and-1>x depends_on"}},
      {"a mission that needs itself",
       [](SmallDossier& d) { d.mission("m", DependencyExpr::all({d.leaf("m"), d.leaf("x")})); },
       {"m capability 0", "op-and-1 and 1", "x unknown 2"},
       {"m>op-and-1 and", "op-and-1>m depends_on", "op-and-1>x depends_on"}},
  };
  for (const auto& row : rows) {
    SmallDossier d;
    row.fill(d);
    const auto g = d.graph("m");
    EXPECT_EQ(d.aliases.nodes(g), row.nodes) << row.what;
    EXPECT_EQ(d.aliases.edges(g), row.edges) << row.what;
    EXPECT_FALSE(g.truncated) << row.what;
  }
}

TEST(GraphRoles, RoleLeafIsDrawnBesideItsAccessesBelowAnAnd) {
  SmallDossier d;
  d.dependency("a");
  d.dependency("b");
  d.role("r", {"a", "b"});
  d.role("idle", {"a"});  // not in the graph: nothing of it is drawn
  // The mission is a bare role leaf, yet its graph has an operator: normalisation turns "r" into
  // an And of "r", "a" and "b". Both accesses are then linked twice, by depends_on from the And
  // and by requires_access from the role.
  d.mission("m", d.leaf("r"));
  const auto g = d.graph("m");
  EXPECT_EQ(d.aliases.nodes(g),
            (V{"m capability 0", "op-and-1 and 1", "r role 2", "a technical_dependency 2", "b technical_dependency 2"}));
  EXPECT_EQ(d.aliases.edges(g), (V{"m>op-and-1 and", "op-and-1>r depends_on", "op-and-1>a depends_on",
                                   "op-and-1>b depends_on", "r>a requires_access", "r>b requires_access"}));
}

TEST(GraphRoles, AccessesBeyondTheExpression) {
  // r1 needs access to r2, which needs "ghost", an id of no element: the
  // normalisation adds r2 beside r1 but not r2's own access, which the
  // role-access step draws, as a technical dependency.
  struct Row {
    const char* what;
    std::vector<std::string> role_order;
    std::size_t max_nodes;
    V nodes;
    V edges;
    bool truncated;
  };
  // The first two rows differ only in the order of the roles, which swaps the two requires_access
  // edges and leaves the nodes alone. "ghost" gets depth 3, one below r2. With a limit of 5, the
  // mission, the And, r1, r2 and "x" fill the graph, so "ghost" is refused.
  const std::vector<Row> rows{
      {"later role", {"r1", "r2"}, 64,
       {"m capability 0", "op-and-1 and 1", "r1 role 2", "r2 role 2", "x technical_dependency 2",
        "ghost technical_dependency 3"},
       {"m>op-and-1 and", "op-and-1>r1 depends_on", "op-and-1>r2 depends_on", "op-and-1>x depends_on",
        "r1>r2 requires_access", "r2>ghost requires_access"},
       false},
      {"earlier role", {"r2", "r1"}, 64,
       {"m capability 0", "op-and-1 and 1", "r1 role 2", "r2 role 2", "x technical_dependency 2",
        "ghost technical_dependency 3"},
       {"m>op-and-1 and", "op-and-1>r1 depends_on", "op-and-1>r2 depends_on", "op-and-1>x depends_on",
        "r2>ghost requires_access", "r1>r2 requires_access"},
       false},
      // Full: the new access is refused, the access to a present node is still drawn.
      {"full graph", {"r2", "r1"}, 5,
       {"m capability 0", "op-and-1 and 1", "r1 role 2", "r2 role 2", "x technical_dependency 2"},
       {"m>op-and-1 and", "op-and-1>r1 depends_on", "op-and-1>r2 depends_on", "op-and-1>x depends_on",
        "r1>r2 requires_access"},
       true},
  };
  for (const auto& row : rows) {
    SmallDossier d;
    d.dependency("x");
    std::map<std::string, std::vector<std::string>> access{{"r1", {"r2"}}, {"r2", {"ghost"}}};
    // Roles enter the bundle in the order of the row, while the expression below names r1 alone in
    // each case, so a difference between rows comes from that order or from the limit.
    for (const auto& r : row.role_order) d.role(r, access[r]);
    d.mission("m", DependencyExpr::all({d.leaf("r1"), d.leaf("x")}));
    const auto g = d.graph("m", row.max_nodes);
    EXPECT_EQ(d.aliases.nodes(g), row.nodes) << row.what;
    EXPECT_EQ(d.aliases.edges(g), row.edges) << row.what;
    EXPECT_EQ(g.truncated, row.truncated) << row.what;
    // The full graph has no "ghost", hence a condition and not an assertion. Where it is drawn, a
    // node made from a role access counts as required and is labelled with its id text, as no
    // element gives it a name.
    if (const GraphNode* ghost = node_of(g, d.id("ghost").str())) {
      EXPECT_EQ(ghost->required, true);
      EXPECT_EQ(ghost->name, d.id("ghost").str());
    }
  }
}

TEST(GraphLimits, DepthStopsAtEight) {
  // And(l1, Or(l2, And(l3, ...))): one operator and one leaf per level.
  SmallDossier d;
  // Built from the inside out, so level 1 ends up as the outer And. Odd levels are And and even
  // ones Or: two neighbours of the same kind would be merged by normalisation and the tree would
  // lose depth. The innermost And sits below level 12, an Or, and so keeps its place too.
  DependencyExpr e = DependencyExpr::all({d.leaf("end1"), d.leaf("end2")});
  for (int level = 12; level >= 1; --level) {
    std::vector<DependencyExpr> items{d.leaf("l" + std::to_string(level)), e};
    e = level % 2 == 0 ? DependencyExpr::any(std::move(items)) : DependencyExpr::all(std::move(items));
  }
  d.mission("m", e);
  const auto g = d.graph("m");
  EXPECT_TRUE(g.truncated);
  // Operators at depths 1 to 8, leaves at depths 2 to 8.
  EXPECT_EQ(g.nodes.size(), 1u + 8u + 7u);
  // One edge per node other than the root: 16 nodes, 15 edges.
  EXPECT_EQ(g.edges.size(), 8u + 7u);
  std::uint32_t deepest = 0;
  for (const auto& n : g.nodes) deepest = std::max(deepest, n.depth);
  EXPECT_EQ(deepest, 8u);
  // The operator of level n is at depth n and its leaf at n + 1. Hence l7 is at depth 8 and kept,
  // while l8 and the And of level 9 would be at depth 9. That leaves op-or-8 as the last node,
  // without children.
  EXPECT_EQ(g.nodes.back().id, "op-or-8");
  EXPECT_EQ(node_of(g, d.id("l7").str())->depth, 8u);
  EXPECT_FALSE(node_of(g, d.id("l8").str()));
}

TEST(GraphLimits, ZeroNodesCountsAsOne) {
  struct Row {
    const char* what;
    DependencyExpr (*expr)(SmallDossier&);
  };
  // The first node to be refused is a leaf in one row and an operator in the other; both must set
  // the truncated flag and leave no edge behind.
  const std::vector<Row> rows{
      {"leaf", [](SmallDossier& d) { return d.leaf("a"); }},
      {"and", [](SmallDossier& d) { return DependencyExpr::all({d.leaf("a"), d.leaf("b")}); }},
  };
  for (const auto& row : rows) {
    for (std::size_t max : {std::size_t{0}, std::size_t{1}}) {
      SmallDossier d;
      d.mission("m", row.expr(d));
      const auto g = d.graph("m", max);
      EXPECT_EQ(d.aliases.nodes(g), V{"m capability 0"}) << row.what << " " << max;
      EXPECT_TRUE(g.edges.empty()) << row.what << " " << max;
      EXPECT_TRUE(g.truncated) << row.what << " " << max;
    }
  }
}

TEST(GraphProofs, StrongestStatusWhateverTheAge) {
  struct Row {
    const char* what;
    std::vector<ProofStatus> statuses;
    std::optional<ProofStatus> expected;
  };
  // The order is declared, reviewed, observed, tested. The strongest proof comes last in two rows
  // and in the middle in the final one, so taking simply the first or the last proof would fail.
  const std::vector<Row> rows{
      {"none", {}, std::nullopt},
      {"an old tested proof", {ProofStatus::Tested}, ProofStatus::Tested},
      {"reviewed above declared", {ProofStatus::Declared, ProofStatus::Reviewed}, ProofStatus::Reviewed},
      {"observed above reviewed", {ProofStatus::Reviewed, ProofStatus::Observed}, ProofStatus::Observed},
      {"tested above observed", {ProofStatus::Observed, ProofStatus::Tested, ProofStatus::Declared},
       ProofStatus::Tested},
  };
  for (const auto& row : rows) {
    SmallDossier d;
    d.dependency("a");
    d.mission("m", DependencyExpr::all({d.leaf("a"), d.leaf("b")}));
    // The same proofs go to the mission and to "a", so the root and a leaf must follow the same
    // rule. The time of 1 makes them very old, which must not weaken them.
    for (auto s : row.statuses) d.proof("m", s, 1);
    for (auto s : row.statuses) d.proof("a", s, 1);
    // "b" has a proof but no element. Its status must still be shown, and must stay declared
    // whatever the others have, so proofs are matched by subject id.
    d.proof("b", ProofStatus::Declared, 1);
    const auto g = d.graph("m");
    EXPECT_EQ(g.nodes[0].proof_status, row.expected) << row.what;
    const GraphNode* a = node_of(g, d.id("a").str());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->proof_status, row.expected) << row.what;
    EXPECT_EQ(node_of(g, d.id("b").str())->proof_status, ProofStatus::Declared) << row.what;
    EXPECT_FALSE(node_of(g, "op-and-1")->proof_status) << row.what;
  }
}

}  // namespace
