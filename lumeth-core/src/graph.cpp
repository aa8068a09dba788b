/*
 * Turns what a capability depends on into a flat list of nodes and edges, and writes that list as
 * JSON. build_capability_graph stores the capability as the root at depth 0, walks its normalised
 * dependency expression from depth 1, then hangs the required accesses below the roles found.
 * Nodes are keyed by the text of their id, so an element reached by two paths is one node with two
 * edges. The accesses come last because they are attached only to roles already among the nodes. A
 * node cap and a depth limit bound the result, and content left out because of them sets the
 * truncated flag.
 */
#include "lumeth/core/graph.hpp"

#include <string>
#include <utility>
#include <variant>

namespace lumeth::core {

namespace {

// Tested above observed above reviewed above declared.
int graph_status_rank(ProofStatus status) {
  switch (status) {
    case ProofStatus::Tested: return 4;
    case ProofStatus::Observed: return 3;
    case ProofStatus::Reviewed: return 2;
    case ProofStatus::Declared: return 1;
  }
  // A value outside the four cases ranks below them all.
  return 0;
}

std::string element_kind_text(const Bundle& bundle, const Id& id, std::string_view fallback) {
  if (auto kind = entity_kind_of(bundle, id)) return std::string(enum_name(*kind));
  return std::string(fallback);
}

}  // namespace

std::optional<ProofStatus> strongest_proof_status(const Bundle& bundle, const Id& subject_id) {
  std::optional<ProofStatus> best;
  for (const auto& proof : bundle.proofs) {
    if (proof.subject_id != subject_id) continue;
    // Only a strictly higher rank replaces the best so far, so Observed, Tested, Reviewed in that
    // order gives Tested. A subject without proofs gives an empty result.
    if (!best || graph_status_rank(proof.status) > graph_status_rank(*best)) best = proof.status;
  }
  return best;
}

// A cap of 0 is raised to 1 so that the root node always fits.
GraphBuilder::GraphBuilder(const Bundle& bundle, std::size_t max_nodes)
    : bundle_(bundle), max_nodes_(max_nodes == 0 ? 1 : max_nodes) {}

GraphBuilder::AddResult GraphBuilder::add_graph_node(GraphNode node) {
  // Tested before the cap: an id already stored is Present even when the graph is full, and does
  // not count as truncation.
  if (node_index_.contains(node.id)) return AddResult::Present;
  if (nodes_.size() >= max_nodes_) {
    truncated_ = true;
    return AddResult::Refused;
  }
  // Replaces whatever status the caller set. Operator nodes have no entity id and so carry no
  // proof status.
  node.proof_status = node.entity_id ? strongest_proof_status(bundle_, *node.entity_id) : std::nullopt;
  // The index holds the position the node is about to take, and must be filled before the move
  // empties node.id.
  node_index_.emplace(node.id, nodes_.size());
  nodes_.push_back(std::move(node));
  return AddResult::Added;
}

void GraphBuilder::add_graph_edge(const std::string& from, const std::string& to, const std::string& rel) {
  // The key is the whole triple, so two nodes may be joined by several edges as long as their rel
  // differs.
  if (!edge_keys_.emplace(from, to, rel).second) return;
  edges_.push_back(GraphEdge{from, to, rel});
}

void GraphBuilder::walk_graph_expr(const std::string& parent, const DependencyExpr& node, std::uint32_t depth) {
  // This comes before the leaf lookup, so in a full graph even a leaf that is already a node gets
  // no further edge here.
  if (depth > kGraphDepthLimit || nodes_.size() >= max_nodes_) {
    truncated_ = true;
    return;
  }

  if (const auto* leaf = std::get_if<Leaf>(&node.node)) {
    // A means met again keeps its first node; only the edge is new.
    if (node_index_.contains(leaf->entity_id.str())) {
      add_graph_edge(parent, leaf->entity_id.str(), "depends_on");
      return;
    }
    GraphNode n;
    n.id = leaf->entity_id.str();
    n.entity_id = leaf->entity_id;
    n.kind = element_kind_text(bundle_, leaf->entity_id, "unknown");
    n.name = label_of(bundle_, leaf->entity_id);
    n.required = leaf->required;
    n.depth = depth;
    if (add_graph_node(std::move(n)) != AddResult::Refused) {
      add_graph_edge(parent, leaf->entity_id.str(), "depends_on");
    }
    return;
  }

  const std::vector<DependencyExpr>* children = nullptr;
  std::string op;
  std::string kind;
  std::string name;
  if (const auto* a = std::get_if<And>(&node.node)) {
    children = &a->items;
    op = "and";
    kind = "and";
    name = "ET";
  } else if (const auto* o = std::get_if<Or>(&node.node)) {
    children = &o->items;
    op = "or";
    kind = "or";
    name = "OU";
  } else {
    // The last alternative is taken without a test; std::get would throw if the variant gained
    // another kind.
    const auto& k = std::get<KOfN>(node.node);
    children = &k.of;
    op = "kofn";
    kind = "k_of_n";
    name = std::to_string(k.k) + " parmi " + std::to_string(k.of.size());
  }

  // One counter serves all operators in visiting order: an "and" numbered 1 that directly holds an
  // "or" gives op-and-1 and op-or-2. Equal operators therefore stay separate nodes, unlike leaves.
  ++op_counter_;
  const std::string id = "op-" + op + "-" + std::to_string(op_counter_);
  GraphNode n;
  n.id = id;
  n.entity_id = std::nullopt;
  n.kind = kind;
  n.name = std::move(name);
  n.required = std::nullopt;
  n.depth = depth;
  n.op = op;
  // Without its own node the operator's children are not walked, since their edges would start
  // from an id absent from the list.
  if (add_graph_node(std::move(n)) != AddResult::Added) return;
  add_graph_edge(parent, id, kind);
  for (const auto& child : *children) walk_graph_expr(id, child, depth + 1);
}

void GraphBuilder::add_role_accesses() {
  for (const auto& role : bundle_.roles) {
    const auto at = node_index_.find(role.id.str());
    if (at == node_index_.end()) continue;
    // Copied out now because adding nodes below can reallocate nodes_.
    const std::uint32_t access_depth = nodes_[at->second].depth + 1;
    const std::string role_node = role.id.str();
    for (const auto& access : role.required_access) {
      const std::string access_node = access.str();
      // A full graph still accepts an edge to an access it already holds. A new access ends this
      // role's list, and the next role is still tried.
      if (nodes_.size() >= max_nodes_ && !node_index_.contains(access_node)) {
        truncated_ = true;
        break;
      }
      if (node_index_.contains(access_node)) {
        add_graph_edge(role_node, access_node, "requires_access");
        continue;
      }
      GraphNode n;
      n.id = access_node;
      n.entity_id = access;
      n.kind = element_kind_text(bundle_, access, "technical_dependency");
      n.name = label_of(bundle_, access);
      n.required = true;
      n.depth = access_depth;
      add_graph_node(std::move(n));
      add_graph_edge(role_node, access_node, "requires_access");
    }
  }
}

// Callable only on an rvalue, because it moves the nodes and edges out and leaves the builder
// spent.
CapabilityGraph GraphBuilder::finish(const Id& capability_id) && {
  CapabilityGraph g;
  g.capability_id = capability_id;
  g.nodes = std::move(nodes_);
  g.edges = std::move(edges_);
  g.truncated = truncated_;
  return g;
}

std::optional<CapabilityGraph> build_capability_graph(const Bundle& bundle, const Id& capability_id,
                                                      std::size_t max_nodes) {
  const Capability* mission = find_capability(bundle, capability_id);
  if (mission == nullptr) return std::nullopt;

  GraphBuilder builder(bundle, max_nodes);
  GraphNode top;
  top.id = mission->id.str();
  top.entity_id = mission->id;
  top.kind = std::string(enum_name(EntityKind::Capability));
  top.name = mission->name;
  top.required = std::nullopt;
  top.depth = 0;
  // The root goes in first: the walk uses its id as parent, and a leaf naming this same capability
  // then links back to it.
  builder.add_graph_node(std::move(top));

  const DependencyExpr normal = normalise_expr(mission->dependency, bundle.role_access);
  builder.walk_graph_expr(mission->id.str(), normal, 1);
  builder.add_role_accesses();
  return std::move(builder).finish(mission->id);
}

// ---------------------------------------------------------------------------
// JSON

void JsonCodec<GraphNode>::write(JsonWriter& w, const GraphNode& v) {
  w.begin_object();
  w.key("id");
  w.string(v.id);
  w.key("entity_id");
  // Absent optional values are written as null, so each key is present in every node.
  if (v.entity_id) w.string(v.entity_id->str());
  else w.null();
  w.key("kind");
  w.string(v.kind);
  w.key("name");
  w.string(v.name);
  w.key("required");
  if (v.required) w.boolean(*v.required);
  else w.null();
  w.key("depth");
  w.unsigned_integer(v.depth);
  w.key("op");
  if (v.op) w.string(*v.op);
  else w.null();
  w.key("proof_status");
  if (v.proof_status) w.string(enum_name(*v.proof_status));
  else w.null();
  w.end_object();
}

void JsonCodec<GraphEdge>::write(JsonWriter& w, const GraphEdge& v) {
  w.begin_object();
  w.key("from");
  w.string(v.from);
  w.key("to");
  w.string(v.to);
  w.key("rel");
  w.string(v.rel);
  w.end_object();
}

void JsonCodec<CapabilityGraph>::write(JsonWriter& w, const CapabilityGraph& v) {
  w.begin_object();
  w.key("capability_id");
  w.string(v.capability_id.str());
  w.key("nodes");
  w.begin_array();
  for (const auto& n : v.nodes) JsonCodec<GraphNode>::write(w, n);
  w.end_array();
  w.key("edges");
  w.begin_array();
  for (const auto& e : v.edges) JsonCodec<GraphEdge>::write(w, e);
  w.end_array();
  w.key("truncated");
  w.boolean(v.truncated);
  w.end_object();
}

std::string write_graph_json(const CapabilityGraph& graph) { return write_json(graph); }

}  // namespace lumeth::core
