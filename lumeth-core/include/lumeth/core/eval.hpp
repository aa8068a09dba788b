#pragma once

// The state of a mission under a scenario: maintained, degraded, blocked or
// indeterminate, with the steps that explain it, the false alternatives of
// its Or nodes, the leaves whose state is unknown, and whether the
// exploration was cut short.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/expr.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/core/types.hpp"

namespace lumeth::core {

struct ExplanationStep {
  Id entity_id;
  std::string name;
  CapabilityOutcome outcome = CapabilityOutcome::Maintained;
  std::string note;
  bool operator==(const ExplanationStep&) const = default;
};

// An Or node whose branches all require one element.
struct FalseAlternative {
  std::string or_node_path;
  Id shared_leaf;
  std::string message;
  bool operator==(const FalseAlternative&) const = default;
};

struct CapabilityEvaluation {
  Id capability_id;
  Id scenario_id;
  CapabilityOutcome outcome = CapabilityOutcome::Maintained;
  std::vector<ExplanationStep> explaining_path;
  std::vector<FalseAlternative> false_alternatives;
  // Distinct, in id order.
  std::vector<Id> unknown_leaves;
  bool exploration_limit_hit = false;
  bool operator==(const CapabilityEvaluation&) const = default;
};

template <>
struct JsonCodec<ExplanationStep> {
  static void write(JsonWriter& w, const ExplanationStep& v);
};
template <>
struct JsonCodec<FalseAlternative> {
  static void write(JsonWriter& w, const FalseAlternative& v);
};
template <>
struct JsonCodec<CapabilityEvaluation> {
  static void write(JsonWriter& w, const CapabilityEvaluation& v);
};
std::string write_evaluation_json(const CapabilityEvaluation& evaluation);

// Expression nodes deeper than this are not explored.
inline constexpr std::uint32_t kEvalDepthLimit = 32;

// An evaluation keeps at most this many explanation steps and this many false
// alternatives, the first ones in the order the walk gives them; when either
// list would hold more, the rest is left out and exploration_limit_hit is
// set. Far above any real dossier, the bound keeps a dossier whose paths
// multiply (missions that each need several of the same nested missions)
// within time and memory linear in its size.
inline constexpr std::uint32_t kExplanationLimit = 4096;

// Every mission of a dossier: id → its dependency expression as stored.
using MissionMap = std::map<Id, DependencyExpr>;
MissionMap collect_capability_exprs(const Bundle& bundle);

// None when no mission of the dossier has the id.
std::optional<CapabilityEvaluation> evaluate_capability_by_id(const Bundle& bundle, const Id& capability_id,
                                                              ScenarioKind kind);
CapabilityEvaluation evaluate_capability_in_scenario(const Bundle& bundle, const Capability& capability,
                                                     ScenarioKind kind);
// One evaluation per mission, in the given order, all under one scenario.
std::vector<std::pair<Id, CapabilityEvaluation>> evaluate_with_scenario(const Bundle& bundle,
                                                                        const std::vector<Capability>& missions,
                                                                        const Scenario& scenario);
std::vector<std::pair<Id, CapabilityEvaluation>> evaluate_with_scenario(
    const Bundle& bundle, const std::vector<const Capability*>& missions, const Scenario& scenario);
// The same over an index of the dossier's missions that the caller shares
// with its other walks.
std::vector<std::pair<Id, CapabilityEvaluation>> evaluate_with_scenario(
    const MissionIndex& index, const std::vector<const Capability*>& missions, const Scenario& scenario);

class EvalEngine;

// Evaluates missions of one dossier one after the other under one scenario,
// sharing the nested results that their walks have in common: the form for a
// caller that evaluates many missions and keeps little of each. Gives what
// evaluate_with_scenario gives, mission by mission. The index and the
// scenario must outlive it.
class ScenarioEvaluator {
 public:
  ScenarioEvaluator(const MissionIndex& missions, const Scenario& scenario);
  ~ScenarioEvaluator();
  ScenarioEvaluator(const ScenarioEvaluator&) = delete;
  ScenarioEvaluator& operator=(const ScenarioEvaluator&) = delete;

  CapabilityEvaluation evaluate(const Capability& capability);
  // The same evaluation with only the heads of its lists: the first step of
  // the path and, for a blocked mission, its first blocked step (when that
  // is another), the first false alternative and the first unknown leaf;
  // outcome, scenario and exploration flag as `evaluate` gives them. For a caller that reads no
  // more than that of many missions (the dashboard), it spares writing the
  // rest.
  CapabilityEvaluation evaluate_outline(const Capability& capability);

 private:
  std::unique_ptr<EvalEngine> engine_;
  const Scenario& scenario_;
};

// Evaluates one mission's expression over an availability map in which the
// scenario's removed ids count as unavailable.
CapabilityEvaluation evaluate_capability(const Id& capability_id, const Scenario& scenario,
                                         const DependencyExpr& dependency,
                                         const std::map<Id, Availability>& availability,
                                         const std::map<Id, std::string>& names, const RoleAccess& role_access,
                                         const MissionMap& missions);

// ---------------------------------------------------------------------------
// The walk itself

struct NodeResult {
  std::vector<ExplanationStep> steps;
  Availability availability = Availability::Available;
  CapabilityOutcome outcome = CapabilityOutcome::Maintained;
  bool operator==(const NodeResult&) const = default;
};

// The context of one mission's evaluation: the availability under the
// scenario, labels, role accesses and missions, the visit stack, and what the
// walk gathers (false alternatives, unknown leaves, the exploration flag).
// A nested mission met again in the same situation is not walked again: its
// earlier result is reused.
class EvalContext {
 public:
  struct Impl;

  // The context of a standalone evaluation of `capability_id`.
  EvalContext(const Id& capability_id, const std::vector<Id>& removed,
              const std::map<Id, Availability>& availability, const std::map<Id, std::string>& names,
              const RoleAccess& role_access, const MissionMap& missions);
  explicit EvalContext(std::unique_ptr<Impl> impl);
  ~EvalContext();
  EvalContext(const EvalContext&) = delete;
  EvalContext& operator=(const EvalContext&) = delete;

  const std::vector<Id>& visit_stack() const;
  const std::vector<FalseAlternative>& false_alternatives() const;
  const std::set<Id>& unknown_leaves() const;
  bool exploration_limit_hit() const;

  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Evaluates one node of a normalised expression at the given depth.
NodeResult evaluate_expr(const DependencyExpr& node, std::uint32_t depth, EvalContext& context);

// ---------------------------------------------------------------------------
// False alternatives

// Appends the false alternatives of the node and of everything below it.
void detect_false_alternatives(const DependencyExpr& node, const std::string& path,
                               const std::map<Id, std::string>& names, std::vector<FalseAlternative>& out);
// Per branch, the distinct ids of its required leaves.
std::vector<std::set<Id>> branch_leaf_sets(const std::vector<DependencyExpr>& branches);

}  // namespace lumeth::core
