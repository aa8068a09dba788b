#pragma once

// The dependency graph of a mission as the front end draws it, level by
// level: the mission, its operator nodes and means, and the accesses each
// role requires; bounded in depth and in number of nodes.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/expr.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/core/types.hpp"

namespace lumeth::core {

struct GraphNode {
  // The element's id text, or "op-{op}-{n}" for an operator node.
  std::string id;
  std::optional<Id> entity_id;
  // An element kind, "unknown", or "and" / "or" / "k_of_n" for an operator.
  std::string kind;
  std::string name;
  std::optional<bool> required;
  std::uint32_t depth = 0;
  // "and", "or" or "kofn" for an operator node.
  std::optional<std::string> op;
  std::optional<ProofStatus> proof_status;
  bool operator==(const GraphNode&) const = default;
};

struct GraphEdge {
  std::string from;
  std::string to;
  // "depends_on", "and", "or", "k_of_n" or "requires_access"
  std::string rel;
  bool operator==(const GraphEdge&) const = default;
};

struct CapabilityGraph {
  Id capability_id;
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
  bool truncated = false;
  bool operator==(const CapabilityGraph&) const = default;
};

template <>
struct JsonCodec<GraphNode> {
  static void write(JsonWriter& w, const GraphNode& v);
};
template <>
struct JsonCodec<GraphEdge> {
  static void write(JsonWriter& w, const GraphEdge& v);
};
template <>
struct JsonCodec<CapabilityGraph> {
  static void write(JsonWriter& w, const CapabilityGraph& v);
};
std::string write_graph_json(const CapabilityGraph& graph);

// Nodes reached through the expression stop at this depth.
inline constexpr std::uint32_t kGraphDepthLimit = 8;
// The node limit of the graph command.
inline constexpr std::size_t kGraphCommandMaxNodes = 64;

// None when no mission of the dossier has the id. A `max_nodes` of 0 counts as 1.
std::optional<CapabilityGraph> build_capability_graph(const Bundle& bundle, const Id& capability_id,
                                                      std::size_t max_nodes);

// The strongest status among every proof of the subject, whatever its age.
std::optional<ProofStatus> strongest_proof_status(const Bundle& bundle, const Id& subject_id);

// The builder's working state.
class GraphBuilder {
 public:
  enum class AddResult { Added, Present, Refused };

  GraphBuilder(const Bundle& bundle, std::size_t max_nodes);

  // Present when the id is a node already (the fields are dropped); refused,
  // with the truncated flag set, when the graph is full.
  AddResult add_graph_node(GraphNode node);
  // Unless the same edge exists.
  void add_graph_edge(const std::string& from, const std::string& to, const std::string& rel);
  void walk_graph_expr(const std::string& parent, const DependencyExpr& node, std::uint32_t depth);
  void add_role_accesses();

  CapabilityGraph finish(const Id& capability_id) &&;

 private:
  const Bundle& bundle_;
  std::size_t max_nodes_;
  std::vector<GraphNode> nodes_;
  std::vector<GraphEdge> edges_;
  std::map<std::string, std::size_t> node_index_;
  std::set<std::tuple<std::string, std::string, std::string>> edge_keys_;
  std::uint32_t op_counter_ = 0;
  bool truncated_ = false;
};

}  // namespace lumeth::core
