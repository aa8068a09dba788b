// Evaluation of a mission under a scenario.
//
// A leaf that names another mission is evaluated through that mission's own
// expression. Missions that share nested missions (A needs B and C, both need
// D) would make a plain walk evaluate D once per path, so within one
// evaluation the result of a nested mission is kept and reused where it
// cannot differ:
// - it depends on the visit stack only through the stacked missions of its
//   own strongly connected component (eval_scc.hpp), so it is reused only
//   under the same such missions (none, for a mission outside any cycle);
// - a result whose walk never reached the depth limit is reused at any depth
//   where its deepest node still lies within the limit; one that reached the
//   limit only at the very depth where it was made;
// - the false alternatives it appended are appended again on reuse; its
//   unknown leaves and the exploration flag are already in the context.

#include "lumeth/core/eval.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "eval_scc.hpp"

namespace lumeth::core {

namespace {

std::string in_guillemets(std::string_view label) {
  std::string out = "« ";
  out += label;
  out += " »";
  return out;
}

int severity(CapabilityOutcome o) {
  switch (o) {
    case CapabilityOutcome::Maintained:
      return 0;
    case CapabilityOutcome::Degraded:
      return 1;
    case CapabilityOutcome::Indeterminate:
      return 2;
    case CapabilityOutcome::Blocked:
      return 3;
  }
  return 0;
}

DependencyExpr normalise(const DependencyExpr& expr, const RoleAccess& role_access) {
  return simplify_expr(expand_role_access(expr, role_access));
}

void append_steps(std::vector<ExplanationStep>& out, const std::vector<ExplanationStep>& steps) {
  out.insert(out.end(), steps.begin(), steps.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// What one scenario's evaluations share: the availability under the scenario,
// the labels, the missions and what is derived from each mission alone (its
// normalised expression, its false alternatives, the missions it names, its
// component).

class EvalEngine {
 public:
  struct MissionInfo {
    bool ready = false;
    std::string label;
    DependencyExpr normalised;
    std::vector<FalseAlternative> false_alternatives;
    // The missions that its leaves name, as nested missions.
    std::vector<std::uint32_t> nested;
  };

  EvalEngine(const std::vector<Id>& removed, const std::map<Id, Availability>& availability,
             const std::map<Id, std::string>& names, const RoleAccess& role_access)
      : availability_(availability), names_(names), role_access_(role_access), scc_(EdgesOf{this}) {
    for (const auto& id : removed) removed_.insert(id.str());
  }

  // A mission; a later one with the same id replaces an earlier one.
  void add_mission(const Id& id, const DependencyExpr& expr) {
    const auto [it, inserted] = index_.try_emplace(id.str(), static_cast<std::uint32_t>(exprs_.size()));
    if (inserted) {
      ids_.push_back(&id);
      exprs_.push_back(&expr);
    } else {
      exprs_[it->second] = &expr;
    }
  }
  void done_adding() { infos_.resize(exprs_.size()); }

  const std::map<Id, std::string>& names() const { return names_; }
  const RoleAccess& role_access() const { return role_access_; }

  std::optional<Availability> availability_of(const Id& id) const {
    if (!removed_.empty() && removed_.contains(id.str())) return Availability::Unavailable;
    const auto it = availability_.find(id);
    if (it == availability_.end()) return std::nullopt;
    return it->second;
  }

  std::string label(const Id& id) const {
    const auto it = names_.find(id);
    return it != names_.end() ? it->second : id.str();
  }

  std::optional<std::uint32_t> mission_of(const Id& id) const {
    const auto it = index_.find(id.str());
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }

  MissionInfo& info(std::uint32_t v) {
    MissionInfo& in = infos_[v];
    if (!in.ready) {
      in.label = label(*ids_[v]);
      in.normalised = normalise(*exprs_[v], role_access_);
      detect_false_alternatives(in.normalised, "cap:" + in.label + "/or", names_, in.false_alternatives);
      for (const auto& [id, required] : list_leaves(in.normalised)) {
        if (availability_of(id)) continue;
        if (auto w = mission_of(id)) in.nested.push_back(*w);
      }
      in.ready = true;
    }
    return in;
  }

  std::uint32_t component(std::uint32_t v) { return scc_.component(v); }
  bool in_cycle_component(std::uint32_t v) { return scc_.is_shared(v); }

 private:
  struct EdgesOf {
    EvalEngine* self;
    const std::vector<std::uint32_t>& operator()(std::uint32_t v) const { return self->info(v).nested; }
  };

  const std::map<Id, Availability>& availability_;
  const std::map<Id, std::string>& names_;
  const RoleAccess& role_access_;
  std::unordered_set<std::string> removed_;
  std::unordered_map<std::string_view, std::uint32_t> index_;
  std::vector<const Id*> ids_;
  std::vector<const DependencyExpr*> exprs_;
  std::vector<MissionInfo> infos_;
  detail::LazyScc<EdgesOf> scc_;
};

// ---------------------------------------------------------------------------
// One evaluation

struct EvalContext::Impl {
  std::unique_ptr<EvalEngine> owned;
  EvalEngine* engine = nullptr;
  std::vector<Id> stack;
  std::vector<FalseAlternative> false_alternatives;
  std::set<Id> unknown;
  bool limit_hit = false;

  // What the walk below the current nested mission met: whether a node lay
  // beyond the depth limit, and the depth of the deepest node evaluated.
  struct Track {
    bool limited = false;
    std::uint32_t max_depth = 0;
  };
  Track track;

  struct Memo {
    std::vector<std::uint32_t> stacked;
    std::uint32_t depth = 0;
    Track track;
    NodeResult result;
    std::size_t fa_begin = 0;
    std::size_t fa_end = 0;
  };
  // The nested missions being visited, outermost first.
  std::vector<std::uint32_t> pushed;
  std::unordered_map<std::uint32_t, std::vector<Memo>> memo;

  NodeResult eval(const DependencyExpr& node, std::uint32_t depth);
  NodeResult eval_leaf(const Leaf& leaf, std::uint32_t depth);
  NodeResult eval_nested(const Leaf& leaf, std::uint32_t v, const std::string& label, std::uint32_t depth);
  NodeResult nested_result(std::uint32_t v, std::uint32_t depth);
  NodeResult eval_and(const And& node, std::uint32_t depth);
  NodeResult eval_or(const Or& node, std::uint32_t depth);
  NodeResult eval_kofn(const KOfN& node, std::uint32_t depth);

  bool on_stack(const Id& id) const { return std::find(stack.begin(), stack.end(), id) != stack.end(); }
};

EvalContext::EvalContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EvalContext::EvalContext(const Id& capability_id, const std::vector<Id>& removed,
                         const std::map<Id, Availability>& availability, const std::map<Id, std::string>& names,
                         const RoleAccess& role_access, const MissionMap& missions)
    : impl_(std::make_unique<Impl>()) {
  impl_->owned = std::make_unique<EvalEngine>(removed, availability, names, role_access);
  for (const auto& [id, expr] : missions) impl_->owned->add_mission(id, expr);
  impl_->owned->done_adding();
  impl_->engine = impl_->owned.get();
  impl_->stack.push_back(capability_id);
}

EvalContext::~EvalContext() = default;

const std::vector<Id>& EvalContext::visit_stack() const { return impl_->stack; }
const std::vector<FalseAlternative>& EvalContext::false_alternatives() const { return impl_->false_alternatives; }
const std::set<Id>& EvalContext::unknown_leaves() const { return impl_->unknown; }
bool EvalContext::exploration_limit_hit() const { return impl_->limit_hit; }

NodeResult evaluate_expr(const DependencyExpr& node, std::uint32_t depth, EvalContext& context) {
  return context.impl().eval(node, depth);
}

NodeResult EvalContext::Impl::eval(const DependencyExpr& node, std::uint32_t depth) {
  if (depth > kEvalDepthLimit) {
    limit_hit = true;
    track.limited = true;
    return NodeResult{{}, Availability::Unknown, CapabilityOutcome::Indeterminate};
  }
  track.max_depth = std::max(track.max_depth, depth);
  if (const auto* l = std::get_if<Leaf>(&node.node)) return eval_leaf(*l, depth);
  if (const auto* a = std::get_if<And>(&node.node)) return eval_and(*a, depth);
  if (const auto* o = std::get_if<Or>(&node.node)) return eval_or(*o, depth);
  return eval_kofn(std::get<KOfN>(node.node), depth);
}

NodeResult EvalContext::Impl::eval_leaf(const Leaf& leaf, std::uint32_t depth) {
  const std::string label = engine->label(leaf.entity_id);
  const auto step = [&](CapabilityOutcome o, std::string note) {
    return ExplanationStep{leaf.entity_id, label, o, std::move(note)};
  };
  const auto availability = engine->availability_of(leaf.entity_id);
  if (availability == Availability::Available) {
    return NodeResult{{step(CapabilityOutcome::Maintained, in_guillemets(label) + " est disponible")},
                      Availability::Available,
                      CapabilityOutcome::Maintained};
  }
  if (availability == Availability::Unavailable) {
    if (leaf.required) {
      return NodeResult{{step(CapabilityOutcome::Blocked, in_guillemets(label) + " est requis et indisponible")},
                        Availability::Unavailable,
                        CapabilityOutcome::Blocked};
    }
    return NodeResult{
        {step(CapabilityOutcome::Degraded, in_guillemets(label) + " manque (non requis) : qualité dégradée, pas un blocage")},
        Availability::Unavailable,
        CapabilityOutcome::Degraded};
  }
  if (!availability) {
    if (auto v = engine->mission_of(leaf.entity_id)) return eval_nested(leaf, *v, label, depth);
  }
  unknown.insert(leaf.entity_id);
  if (leaf.required) {
    return NodeResult{
        {step(CapabilityOutcome::Indeterminate, in_guillemets(label) + " est requis mais inconnu (import partiel, ne pas masquer)")},
        Availability::Unknown,
        CapabilityOutcome::Indeterminate};
  }
  return NodeResult{{step(CapabilityOutcome::Degraded, in_guillemets(label) + " n'est pas requis et son état est inconnu")},
                    Availability::Unknown,
                    CapabilityOutcome::Degraded};
}

NodeResult EvalContext::Impl::eval_nested(const Leaf& leaf, std::uint32_t v, const std::string& label,
                                          std::uint32_t depth) {
  if (on_stack(leaf.entity_id)) {
    limit_hit = true;
    unknown.insert(leaf.entity_id);
    return NodeResult{{ExplanationStep{leaf.entity_id, label, CapabilityOutcome::Indeterminate,
                                       in_guillemets(label) + " dépend d'elle-même (cycle) : exploration incomplète"}},
                      Availability::Unknown,
                      CapabilityOutcome::Indeterminate};
  }

  stack.push_back(leaf.entity_id);
  NodeResult child = nested_result(v, depth);
  stack.pop_back();

  const bool child_blocked = child.outcome == CapabilityOutcome::Blocked;
  CapabilityOutcome outcome = child.outcome;
  if (child_blocked && !leaf.required) outcome = CapabilityOutcome::Degraded;

  std::string note;
  switch (outcome) {
    case CapabilityOutcome::Maintained:
      note = "capacité " + in_guillemets(label) + " : maintenue";
      break;
    case CapabilityOutcome::Degraded:
      note = child_blocked ? "capacité " + in_guillemets(label) + " bloquée (non requise) : qualité dégradée"
                           : "capacité " + in_guillemets(label) + " : dégradée";
      break;
    case CapabilityOutcome::Blocked:
      note = "capacité " + in_guillemets(label) + " requise et bloquée";
      break;
    case CapabilityOutcome::Indeterminate:
      note = "capacité " + in_guillemets(label) + " : indéterminée";
      break;
  }

  NodeResult out;
  out.steps.push_back(ExplanationStep{leaf.entity_id, label, outcome, std::move(note)});
  if (outcome != CapabilityOutcome::Maintained) append_steps(out.steps, child.steps);
  out.availability = child.availability;
  out.outcome = outcome;
  return out;
}

// The result of a nested mission's expression, evaluated one level below the
// leaf at `depth` that names it, or reused from an earlier walk in the same
// situation. The mission is on the visit stack already.
NodeResult EvalContext::Impl::nested_result(std::uint32_t v, std::uint32_t depth) {
  std::vector<std::uint32_t> stacked;
  if (engine->in_cycle_component(v)) {
    const auto c = engine->component(v);
    for (auto s : pushed) {
      if (engine->component(s) == c) stacked.push_back(s);
    }
    std::sort(stacked.begin(), stacked.end());
  }

  if (const auto it = memo.find(v); it != memo.end()) {
    for (const auto& m : it->second) {
      if (m.stacked != stacked) continue;
      const bool usable = m.track.limited ? m.depth == depth
                                          : std::uint64_t{m.track.max_depth} + depth <=
                                                std::uint64_t{kEvalDepthLimit} + m.depth;
      if (!usable) continue;
      const std::size_t count = m.fa_end - m.fa_begin;
      false_alternatives.reserve(false_alternatives.size() + count);
      for (std::size_t i = m.fa_begin; i < m.fa_end; ++i) false_alternatives.push_back(false_alternatives[i]);
      track.limited = track.limited || m.track.limited;
      track.max_depth = std::max(track.max_depth, m.track.max_depth + depth - m.depth);
      return m.result;
    }
  }

  const auto& in = engine->info(v);
  Memo m;
  m.stacked = std::move(stacked);
  m.depth = depth;
  m.fa_begin = false_alternatives.size();
  false_alternatives.insert(false_alternatives.end(), in.false_alternatives.begin(), in.false_alternatives.end());

  const Track outer = track;
  track = Track{};
  pushed.push_back(v);
  NodeResult child = eval(in.normalised, depth + 1);
  pushed.pop_back();
  m.track = track;
  track.limited = outer.limited || m.track.limited;
  track.max_depth = std::max(outer.max_depth, m.track.max_depth);

  m.fa_end = false_alternatives.size();
  m.result = child;
  memo[v].push_back(std::move(m));
  return child;
}

NodeResult EvalContext::Impl::eval_and(const And& node, std::uint32_t depth) {
  if (node.items.empty()) return NodeResult{{}, Availability::Available, CapabilityOutcome::Maintained};
  std::vector<NodeResult> children;
  children.reserve(node.items.size());
  for (const auto& c : node.items) children.push_back(eval(c, depth + 1));

  NodeResult out;
  out.outcome = CapabilityOutcome::Maintained;
  for (const auto& c : children) {
    if (severity(c.outcome) > severity(out.outcome)) out.outcome = c.outcome;
  }
  const auto any = [&](Availability a) {
    return std::any_of(children.begin(), children.end(), [&](const NodeResult& c) { return c.availability == a; });
  };
  if (out.outcome == CapabilityOutcome::Blocked) {
    out.availability = Availability::Unavailable;
  } else if (out.outcome == CapabilityOutcome::Indeterminate) {
    out.availability = Availability::Unknown;
  } else if (any(Availability::Available)) {
    out.availability = Availability::Available;
  } else if (any(Availability::Unknown)) {
    out.availability = Availability::Unknown;
  } else {
    out.availability = Availability::Unavailable;
  }
  for (const auto& c : children) {
    if (c.outcome != CapabilityOutcome::Maintained) append_steps(out.steps, c.steps);
  }
  return out;
}

NodeResult EvalContext::Impl::eval_or(const Or& node, std::uint32_t depth) {
  if (node.items.empty()) return NodeResult{{}, Availability::Unavailable, CapabilityOutcome::Blocked};
  std::vector<NodeResult> children;
  children.reserve(node.items.size());
  for (const auto& c : node.items) children.push_back(eval(c, depth + 1));

  for (auto& c : children) {
    if (c.outcome == CapabilityOutcome::Maintained) {
      return NodeResult{std::move(c.steps), Availability::Available, CapabilityOutcome::Maintained};
    }
  }
  NodeResult out;
  const auto any = [&](Availability a) {
    return std::any_of(children.begin(), children.end(), [&](const NodeResult& c) { return c.availability == a; });
  };
  if (any(Availability::Available)) {
    for (const auto& c : children) {
      if (c.availability == Availability::Available) append_steps(out.steps, c.steps);
    }
    out.availability = Availability::Available;
    out.outcome = CapabilityOutcome::Degraded;
    return out;
  }
  if (any(Availability::Unknown)) {
    for (const auto& c : children) {
      if (c.outcome != CapabilityOutcome::Blocked) append_steps(out.steps, c.steps);
    }
    out.availability = Availability::Unknown;
    out.outcome = CapabilityOutcome::Indeterminate;
    return out;
  }
  bool all_degraded = true;
  for (const auto& c : children) {
    append_steps(out.steps, c.steps);
    if (c.outcome != CapabilityOutcome::Degraded) all_degraded = false;
  }
  out.availability = Availability::Unavailable;
  out.outcome = all_degraded ? CapabilityOutcome::Degraded : CapabilityOutcome::Blocked;
  return out;
}

NodeResult EvalContext::Impl::eval_kofn(const KOfN& node, std::uint32_t depth) {
  std::vector<NodeResult> children;
  children.reserve(node.of.size());
  for (const auto& c : node.of) children.push_back(eval(c, depth + 1));

  std::uint64_t available = 0;
  std::uint64_t unknown_count = 0;
  for (const auto& c : children) {
    if (c.availability == Availability::Available) ++available;
    if (c.availability == Availability::Unknown) ++unknown_count;
  }
  const std::uint64_t n = children.size();
  const std::uint64_t k = node.k;
  const std::uint64_t nominal = node.nominal_k ? std::uint64_t{*node.nominal_k} : n;

  NodeResult out;
  if (available < k) {
    if (available + unknown_count >= k) {
      for (const auto& c : children) {
        if (c.availability == Availability::Unknown) append_steps(out.steps, c.steps);
      }
      out.availability = Availability::Unknown;
      out.outcome = CapabilityOutcome::Indeterminate;
    } else {
      for (const auto& c : children) append_steps(out.steps, c.steps);
      out.availability = Availability::Unavailable;
      out.outcome = CapabilityOutcome::Blocked;
    }
    return out;
  }

  const bool no_margin = available == k && nominal > k;
  const bool degraded_child = std::any_of(children.begin(), children.end(), [](const NodeResult& c) {
    return c.availability == Availability::Available && c.outcome == CapabilityOutcome::Degraded;
  });
  out.availability = Availability::Available;
  out.outcome = degraded_child || no_margin ? CapabilityOutcome::Degraded : CapabilityOutcome::Maintained;
  for (const auto& c : children) {
    if (c.outcome != CapabilityOutcome::Maintained) append_steps(out.steps, c.steps);
  }
  if (no_margin) {
    const auto first = std::find_if(children.begin(), children.end(),
                                    [](const NodeResult& c) { return c.availability == Availability::Available; });
    if (first != children.end() && !first->steps.empty()) {
      ExplanationStep margin = first->steps.front();
      margin.outcome = CapabilityOutcome::Degraded;
      margin.note = std::to_string(k) + " parmi " + std::to_string(n) + " : exactement " + std::to_string(k) +
                    " branche(s) disponible(s) pour un régime nominal de " + std::to_string(nominal) +
                    " — aucune marge (" + in_guillemets(margin.name) + " porte la charge)";
      out.steps.insert(out.steps.begin(), std::move(margin));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Entry points

namespace {

CapabilityEvaluation run_evaluation(EvalEngine& engine, const Id& capability_id, const Id& scenario,
                                    const DependencyExpr& dependency) {
  auto impl = std::make_unique<EvalContext::Impl>();
  impl->engine = &engine;
  impl->stack.push_back(capability_id);
  EvalContext context(std::move(impl));
  auto& ctx = context.impl();

  const DependencyExpr normalised = normalise(dependency, engine.role_access());
  detect_false_alternatives(normalised, "or", engine.names(), ctx.false_alternatives);
  NodeResult root = ctx.eval(normalised, 0);

  CapabilityEvaluation out;
  out.capability_id = capability_id;
  out.scenario_id = scenario;
  out.outcome = root.outcome;
  out.explaining_path = std::move(root.steps);
  out.false_alternatives = std::move(ctx.false_alternatives);
  out.unknown_leaves.assign(ctx.unknown.begin(), ctx.unknown.end());
  out.exploration_limit_hit = ctx.limit_hit;
  return out;
}

std::unique_ptr<EvalEngine> bundle_engine(const Bundle& bundle, const Scenario& scenario) {
  auto engine = std::make_unique<EvalEngine>(scenario.removed, bundle.world.status, bundle.names, bundle.role_access);
  for (const auto& c : bundle.capabilities) engine->add_mission(c.id, c.dependency);
  engine->done_adding();
  return engine;
}

}  // namespace

MissionMap collect_capability_exprs(const Bundle& bundle) {
  MissionMap out;
  for (const auto& c : bundle.capabilities) out.insert_or_assign(c.id, c.dependency);
  return out;
}

CapabilityEvaluation evaluate_capability(const Id& capability_id, const Scenario& scenario,
                                         const DependencyExpr& dependency,
                                         const std::map<Id, Availability>& availability,
                                         const std::map<Id, std::string>& names, const RoleAccess& role_access,
                                         const MissionMap& missions) {
  EvalEngine engine(scenario.removed, availability, names, role_access);
  for (const auto& [id, expr] : missions) engine.add_mission(id, expr);
  engine.done_adding();
  return run_evaluation(engine, capability_id, scenario.id, dependency);
}

CapabilityEvaluation evaluate_capability_in_scenario(const Bundle& bundle, const Capability& capability,
                                                     ScenarioKind kind) {
  const Scenario scenario = build_scenario(bundle, kind);
  auto engine = bundle_engine(bundle, scenario);
  return run_evaluation(*engine, capability.id, scenario.id, capability.dependency);
}

std::optional<CapabilityEvaluation> evaluate_capability_by_id(const Bundle& bundle, const Id& capability_id,
                                                              ScenarioKind kind) {
  const Capability* capability = find_capability(bundle, capability_id);
  if (!capability) return std::nullopt;
  return evaluate_capability_in_scenario(bundle, *capability, kind);
}

std::vector<std::pair<Id, CapabilityEvaluation>> evaluate_with_scenario(
    const Bundle& bundle, const std::vector<const Capability*>& missions, const Scenario& scenario) {
  std::vector<std::pair<Id, CapabilityEvaluation>> out;
  out.reserve(missions.size());
  auto engine = bundle_engine(bundle, scenario);
  for (const Capability* c : missions) {
    out.emplace_back(c->id, run_evaluation(*engine, c->id, scenario.id, c->dependency));
  }
  return out;
}

std::vector<std::pair<Id, CapabilityEvaluation>> evaluate_with_scenario(const Bundle& bundle,
                                                                        const std::vector<Capability>& missions,
                                                                        const Scenario& scenario) {
  std::vector<const Capability*> pointers;
  pointers.reserve(missions.size());
  for (const auto& c : missions) pointers.push_back(&c);
  return evaluate_with_scenario(bundle, pointers, scenario);
}

// ---------------------------------------------------------------------------
// JSON

void JsonCodec<ExplanationStep>::write(JsonWriter& w, const ExplanationStep& v) {
  w.begin_object();
  w.key("entity_id");
  w.string(v.entity_id.str());
  w.key("name");
  w.string(v.name);
  w.key("outcome");
  JsonCodec<CapabilityOutcome>::write(w, v.outcome);
  w.key("note");
  w.string(v.note);
  w.end_object();
}

void JsonCodec<FalseAlternative>::write(JsonWriter& w, const FalseAlternative& v) {
  w.begin_object();
  w.key("or_node_path");
  w.string(v.or_node_path);
  w.key("shared_leaf");
  w.string(v.shared_leaf.str());
  w.key("message");
  w.string(v.message);
  w.end_object();
}

void JsonCodec<CapabilityEvaluation>::write(JsonWriter& w, const CapabilityEvaluation& v) {
  w.begin_object();
  w.key("capability_id");
  w.string(v.capability_id.str());
  w.key("scenario_id");
  w.string(v.scenario_id.str());
  w.key("outcome");
  JsonCodec<CapabilityOutcome>::write(w, v.outcome);
  w.key("explaining_path");
  JsonCodec<std::vector<ExplanationStep>>::write(w, v.explaining_path);
  w.key("false_alternatives");
  JsonCodec<std::vector<FalseAlternative>>::write(w, v.false_alternatives);
  w.key("unknown_leaves");
  JsonCodec<std::vector<Id>>::write(w, v.unknown_leaves);
  w.key("exploration_limit_hit");
  w.boolean(v.exploration_limit_hit);
  w.end_object();
}

std::string write_evaluation_json(const CapabilityEvaluation& evaluation) { return write_json(evaluation); }

}  // namespace lumeth::core
