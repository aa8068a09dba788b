// Evaluation of a mission under a scenario.
//
// A leaf that names another mission is evaluated through that mission's own
// expression. Missions that share nested missions (A needs B and C, both need
// D) would make a plain walk evaluate D once per path, so the result of a
// nested mission is kept and reused, for every mission evaluated under the
// same scenario in one call, where it cannot differ:
// - it depends on the visit stack only through the stacked missions of its
//   own strongly connected component (eval_scc.hpp), the evaluated mission
//   itself included, so it is reused only under the same such missions (none,
//   for a mission outside any cycle);
// - a result whose walk never reached the depth limit is reused at any depth
//   where its deepest node still lies within the limit; one that reached the
//   limit only at the very depth where it was made;
// - what its walk gathered besides its result (the false alternatives it
//   appended, its unknown leaves, whether it met a cycle or the depth limit)
//   is kept with it and gathered again on reuse.
// A mission whose record is not the one nested leaves reach under its id (two
// missions sharing an id) keeps its nested results to itself.
//
// The walk reads the flat normal forms of the element table
// (element_table.hpp): a leaf is a slot, whose availability and mission are
// read from arrays, and no id is copied before the result names it.
//
// Explanation steps and false alternatives are not copied from child to
// parent: each result holds its list as a join of shared pieces (`Lists`),
// and the texts are written only for the steps that reach the mission's final
// path. A list keeps at most kExplanationLimit items; what lies beyond is
// never joined, so a dossier whose paths multiply costs no more than the
// bound.

#include "lumeth/core/eval.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "element_table.hpp"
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

}  // namespace

// The parts of a walk, named apart so that the engine and the context below
// can hold them.
namespace eval_parts {

// ---------------------------------------------------------------------------
// Bounded lists built by joining

constexpr std::uint32_t kNoNode = UINT32_MAX;
constexpr std::uint32_t kLeafBit = 0x8000'0000u;

// A list held in a `Lists`: its first `size` items (at most
// kExplanationLimit), and whether the whole list is longer.
struct Seq {
  std::uint32_t node = kNoNode;
  std::uint32_t size = 0;
  bool cut = false;
  bool empty() const { return size == 0; }
};

// Lists that share their pieces: a leaf holds one item standing for `count`
// items in a row; a join holds the lists it was made of. Nothing is ever
// removed, so a list stays valid as long as its `Lists`.
template <class Item>
class Lists {
 public:
  Seq leaf(Item item, std::size_t count) {
    if (count == 0) return {};
    const auto index = static_cast<std::uint32_t>(leaves_.size());
    leaves_.push_back(Held{item, count});
    return Seq{index | kLeafBit, static_cast<std::uint32_t>(std::min<std::size_t>(count, kExplanationLimit)),
               count > kExplanationLimit};
  }

  // The lists one after the other, as far as the bound.
  Seq join(const Seq* lists, std::size_t n) {
    Seq out;
    const std::size_t first = parts_.size();
    std::uint32_t only = kNoNode;
    for (std::size_t i = 0; i < n; ++i) {
      const Seq& s = lists[i];
      if (s.empty()) continue;
      if (out.size == kExplanationLimit) {
        out.cut = true;
        break;
      }
      parts_.push_back(s.node);
      only = s.node;
      const std::uint32_t room = kExplanationLimit - out.size;
      if (s.size > room) {
        out.size = kExplanationLimit;
        out.cut = true;
      } else {
        out.size += s.size;
        out.cut = out.cut || s.cut;
      }
    }
    const std::size_t used = parts_.size() - first;
    if (used <= 1) {
      parts_.resize(first);
      out.node = used == 1 ? only : kNoNode;
      return out;
    }
    out.node = static_cast<std::uint32_t>(joins_.size());
    joins_.push_back(Join{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(used)});
    return out;
  }

  // The item that begins a list that is not empty.
  const Item& front(Seq s) const {
    std::uint32_t node = s.node;
    while (!(node & kLeafBit)) node = parts_[joins_[node].first];
    return leaves_[node & ~kLeafBit].item;
  }

  // Calls fn(item, count) for the pieces of the list in order, the counts
  // adding up to its size; a fn that answers false stops the walk.
  template <class F>
  void for_each(Seq s, F&& fn) const {
    std::size_t remaining = s.size;
    std::vector<std::uint32_t> pending;
    if (!s.empty()) pending.push_back(s.node);
    while (!pending.empty() && remaining > 0) {
      const std::uint32_t node = pending.back();
      pending.pop_back();
      if (node & kLeafBit) {
        const Held& h = leaves_[node & ~kLeafBit];
        const std::size_t take = std::min(h.count, remaining);
        if constexpr (std::is_same_v<decltype(fn(h.item, take)), bool>) {
          if (!fn(h.item, take)) return;
        } else {
          fn(h.item, take);
        }
        remaining -= take;
        continue;
      }
      const Join& j = joins_[node];
      for (std::uint32_t i = j.count; i > 0; --i) pending.push_back(parts_[j.first + i - 1]);
    }
  }

 private:
  struct Held {
    Item item;
    std::size_t count;
  };
  struct Join {
    std::uint32_t first;
    std::uint32_t count;
  };
  std::vector<Held> leaves_;
  std::vector<Join> joins_;
  std::vector<std::uint32_t> parts_;
};

// An explanation step before its texts are written: the element it speaks of
// and which sentence it says.
enum class Note : std::uint8_t {
  Available,
  Missing,
  MissingOptional,
  Unknown,
  UnknownOptional,
  Cycle,
  NestedMaintained,
  NestedDegraded,
  NestedBlockedOptional,
  NestedBlocked,
  NestedIndeterminate,
  Margin,
};

struct StepItem {
  // The element's slot in the engine's table.
  std::uint32_t slot;
  Note note;
  // For a margin step: its entry in the engine's margins.
  std::uint32_t margin;
};

struct MarginCounts {
  std::uint64_t k;
  std::uint64_t n;
  std::uint64_t nominal;
};

using FalseAlternativesItem = const std::vector<FalseAlternative>*;

CapabilityOutcome outcome_of(Note note) {
  switch (note) {
    case Note::Available:
    case Note::NestedMaintained:
      return CapabilityOutcome::Maintained;
    case Note::Missing:
    case Note::NestedBlocked:
      return CapabilityOutcome::Blocked;
    case Note::Unknown:
    case Note::Cycle:
    case Note::NestedIndeterminate:
      return CapabilityOutcome::Indeterminate;
    case Note::MissingOptional:
    case Note::UnknownOptional:
    case Note::NestedDegraded:
    case Note::NestedBlockedOptional:
    case Note::Margin:
      return CapabilityOutcome::Degraded;
  }
  return CapabilityOutcome::Degraded;
}

// A node result while walking: its steps as a list of the engine.
struct Walked {
  Seq steps;
  Availability availability = Availability::Available;
  CapabilityOutcome outcome = CapabilityOutcome::Maintained;
};

// What the walk below a nested mission met: whether a node lay beyond the
// depth limit, whether it met the limit or a cycle (the exploration flag),
// and the depth of the deepest node evaluated.
struct Track {
  bool limited = false;
  bool flagged = false;
  std::uint32_t max_depth = 0;
};

// A nested mission's result, kept for reuse.
struct Memo {
  std::vector<std::uint32_t> stacked;
  std::uint32_t depth = 0;
  Track track;
  Walked result;
  Seq false_alternatives;
  // Its unknown leaves, once each, in the engine's store.
  std::size_t unknown_begin = 0;
  std::size_t unknown_count = 0;
};

// The working lists of one evaluation, handed from one evaluation to the next
// so that a call evaluating many missions does not grow them anew each time.
struct Buffers {
  std::vector<std::uint32_t> pushed;
  std::vector<Seq> false_alternatives;
  std::vector<std::uint32_t> unknown;
  std::vector<Walked> children;
  std::vector<Seq> joining;
};

}  // namespace eval_parts

using namespace eval_parts;
using detail::ElementTable;
using detail::kNone;
using detail::Node;
using detail::NodeKind;

// ---------------------------------------------------------------------------
// What one scenario's evaluations share: the availability under the scenario,
// the element table (labels, missions and their normalised expressions), what
// is derived from each mission alone (its false alternatives, the missions it
// names, its component), the nested results, and the lists they are made of.
// Missions are those of the table, numbered as it numbers them; a leaf names
// the last mission with its id, as a mission map keeps it.

class EvalEngine {
 public:
  struct MissionInfo {
    bool nested_ready = false;
    // The missions that its leaves name, as nested missions.
    std::vector<std::uint32_t> nested;
    // The false alternatives of its expression, found once, with the paths of
    // an evaluated mission ("or…") and of a nested one ("cap:{label}/or…").
    bool root_false_alternatives_ready = false;
    std::vector<FalseAlternative> root_false_alternatives;
    Seq root_false_alternatives_list;
    bool false_alternatives_ready = false;
    std::vector<FalseAlternative> false_alternatives;
    Seq false_alternatives_list;
    std::vector<Memo> memo;
  };

  // Over a table shared with the other walks of the call.
  EvalEngine(const std::vector<Id>& removed, ElementTable& table)
      : table_(table), infos_(table.mission_count()), scc_(EdgesOf{this}, table.mission_count()) {
    remove(removed);
  }

  // Over a table of its own, made from the maps given.
  EvalEngine(const std::vector<Id>& removed, const std::map<Id, Availability>& availability,
             const std::map<Id, std::string>& names, const RoleAccess& role_access, const MissionMap& missions)
      : own_table_(std::make_unique<ElementTable>(availability, names, role_access, missions)),
        table_(*own_table_),
        infos_(table_.mission_count()),
        scc_(EdgesOf{this}, table_.mission_count()) {
    remove(removed);
  }

  ElementTable& table() { return table_; }
  const ElementTable& table() const { return table_; }

  std::optional<Availability> availability_of(std::uint32_t slot) const {
    if (slot < removed_.size() && removed_[slot]) return Availability::Unavailable;
    return table_.element(slot).availability();
  }

  // The mission that a leaf naming this slot reaches.
  std::optional<std::uint32_t> mission_of(std::uint32_t slot) const {
    const std::uint32_t m = table_.element(slot).last_mission;
    if (m == kNone) return std::nullopt;
    return m;
  }
  std::optional<std::uint32_t> mission_of(const Id& id) const {
    const std::uint32_t slot = table_.find(id.str());
    if (slot == kNone) return std::nullopt;
    return mission_of(slot);
  }

  const DependencyExpr& stored_expr(std::uint32_t v) const { return table_.stored_expr(v); }
  std::uint32_t root(std::uint32_t v) { return table_.root(v); }

  // The false alternatives of the mission's own expression when it is the
  // mission evaluated, as one list.
  Seq root_false_alternatives(std::uint32_t v) {
    MissionInfo& in = infos_[v];
    if (!in.root_false_alternatives_ready) {
      detail::detect_false_alternatives(table_, root(v), "or", in.root_false_alternatives);
      in.root_false_alternatives_list =
          false_alternatives.leaf(&in.root_false_alternatives, in.root_false_alternatives.size());
      in.root_false_alternatives_ready = true;
    }
    return in.root_false_alternatives_list;
  }

  // The same when it is a nested mission: every path begins with
  // "cap:{label}/" in front of the root's "or".
  Seq own_false_alternatives(std::uint32_t v) {
    MissionInfo& in = infos_[v];
    if (!in.false_alternatives_ready) {
      root_false_alternatives(v);
      std::string prefix = "cap:";
      prefix += table_.label(table_.mission_slot(v));
      prefix += '/';
      in.false_alternatives.reserve(in.root_false_alternatives.size());
      for (const auto& f : in.root_false_alternatives) {
        in.false_alternatives.push_back(FalseAlternative{prefix + f.or_node_path, f.shared_leaf, f.message});
      }
      in.false_alternatives_list = false_alternatives.leaf(&in.false_alternatives, in.false_alternatives.size());
      in.false_alternatives_ready = true;
    }
    return in.false_alternatives_list;
  }

  const std::vector<std::uint32_t>& nested(std::uint32_t v) {
    if (!infos_[v].nested_ready) {
      std::vector<std::uint32_t> out;
      table_.for_each_leaf(root(v), [&](const Node& leaf) {
        if (availability_of(leaf.slot)) return;
        if (auto w = mission_of(leaf.slot)) out.push_back(*w);
      });
      infos_[v].nested = std::move(out);
      infos_[v].nested_ready = true;
    }
    return infos_[v].nested;
  }

  std::vector<Memo>& memo(std::uint32_t v) { return infos_[v].memo; }

  std::uint32_t component(std::uint32_t v) { return scc_.component(v); }
  bool in_cycle_component(std::uint32_t v) { return scc_.is_shared(v); }

  // The steps of a list with their texts written.
  std::vector<ExplanationStep> write_steps(Seq list) const {
    std::vector<ExplanationStep> out;
    out.reserve(list.size);
    steps.for_each(list, [&](const StepItem& s, std::size_t) { out.push_back(write_step(s)); });
    return out;
  }

  // The outline of a path: its first step, and for a blocked mission its
  // first blocked step when that is another one.
  std::vector<ExplanationStep> write_outline_steps(Seq list, CapabilityOutcome outcome) const {
    std::vector<ExplanationStep> out;
    if (list.empty()) return out;
    const StepItem& front = steps.front(list);
    out.push_back(write_step(front));
    if (outcome != CapabilityOutcome::Blocked || outcome_of(front.note) == CapabilityOutcome::Blocked) return out;
    steps.for_each(list, [&](const StepItem& s, std::size_t) {
      if (outcome_of(s.note) != CapabilityOutcome::Blocked) return true;
      out.push_back(write_step(s));
      return false;
    });
    return out;
  }

  std::vector<FalseAlternative> write_false_alternatives(Seq list) const {
    std::vector<FalseAlternative> out;
    out.reserve(list.size);
    false_alternatives.for_each(list, [&](FalseAlternativesItem fas, std::size_t count) {
      out.insert(out.end(), fas->begin(), fas->begin() + static_cast<std::ptrdiff_t>(count));
    });
    return out;
  }

  Lists<StepItem> steps;
  Lists<FalseAlternativesItem> false_alternatives;
  std::vector<MarginCounts> margins;
  std::vector<std::uint32_t> unknown_store;
  Buffers spare;

 private:
  struct EdgesOf {
    EvalEngine* self;
    const std::vector<std::uint32_t>& operator()(std::uint32_t v) const { return self->nested(v); }
  };

  // The scenario's ids are unavailable, whether or not the dossier has them.
  void remove(const std::vector<Id>& removed) {
    std::vector<std::uint32_t> slots;
    slots.reserve(removed.size());
    for (const auto& id : removed) slots.push_back(table_.intern(id));
    if (slots.empty()) return;
    removed_.assign(table_.size(), 0);
    for (const std::uint32_t s : slots) removed_[s] = 1;
  }

  ExplanationStep write_step(const StepItem& s) const {
    ExplanationStep out;
    out.entity_id = table_.id(s.slot);
    out.name = std::string(table_.label(s.slot));
    out.outcome = outcome_of(s.note);
    const std::string g = in_guillemets(out.name);
    switch (s.note) {
      case Note::Available: out.note = g + " est disponible"; break;
      case Note::Missing: out.note = g + " est requis et indisponible"; break;
      case Note::MissingOptional: out.note = g + " manque (non requis) : qualité dégradée, pas un blocage"; break;
      case Note::Unknown: out.note = g + " est requis mais inconnu (import partiel, ne pas masquer)"; break;
      case Note::UnknownOptional: out.note = g + " n'est pas requis et son état est inconnu"; break;
      case Note::Cycle: out.note = g + " dépend d'elle-même (cycle) : exploration incomplète"; break;
      case Note::NestedMaintained: out.note = "capacité " + g + " : maintenue"; break;
      case Note::NestedDegraded: out.note = "capacité " + g + " : dégradée"; break;
      case Note::NestedBlockedOptional: out.note = "capacité " + g + " bloquée (non requise) : qualité dégradée"; break;
      case Note::NestedBlocked: out.note = "capacité " + g + " requise et bloquée"; break;
      case Note::NestedIndeterminate: out.note = "capacité " + g + " : indéterminée"; break;
      case Note::Margin: {
        const MarginCounts& m = margins[s.margin];
        out.note = std::to_string(m.k) + " parmi " + std::to_string(m.n) + " : exactement " + std::to_string(m.k) +
                   " branche(s) disponible(s) pour un régime nominal de " + std::to_string(m.nominal) +
                   " — aucune marge (" + g + " porte la charge)";
        break;
      }
    }
    return out;
  }

  std::unique_ptr<ElementTable> own_table_;
  ElementTable& table_;
  // By slot, whether the scenario removes it (slots made later are not).
  std::vector<char> removed_;
  std::vector<MissionInfo> infos_;
  detail::LazyScc<EdgesOf> scc_;
};

// ---------------------------------------------------------------------------
// One evaluation

struct EvalContext::Impl {
  // What a standalone context was given, kept so that the caller's copies
  // need not outlive it.
  struct Inputs {
    std::vector<Id> removed;
    std::map<Id, Availability> availability;
    std::map<Id, std::string> names;
    RoleAccess role_access;
    MissionMap missions;
  };
  std::unique_ptr<Inputs> inputs;
  std::unique_ptr<EvalEngine> owned;
  EvalEngine* engine = nullptr;
  const ElementTable* table = nullptr;
  // Nested results kept to this evaluation alone, when its mission's record
  // is not the one its id names.
  bool own_memo = false;
  std::unordered_map<std::uint32_t, std::vector<Memo>> memo;

  // The missions on the visit stack, outermost first, the evaluated mission
  // included when it is one of the missions.
  std::vector<std::uint32_t> pushed;
  // The false alternatives appended so far, in walk order; a nested
  // mission's part is joined into one list when its walk ends.
  std::vector<Seq> false_alternatives;
  // The slots of the unknown leaves met so far; a nested mission's part is
  // made distinct when its walk ends.
  std::vector<std::uint32_t> unknown;
  bool limit_hit = false;
  Track track;

  // Scratch stacks of the node walks.
  std::vector<Walked> children;
  std::vector<Seq> joining;

  // What the public accessors show.
  std::vector<Id> stack;
  std::vector<FalseAlternative> false_alternatives_view;
  std::set<Id> unknown_view;

  void attach(EvalEngine& e) {
    engine = &e;
    table = &e.table();
  }

  // Takes the engine's spare working lists, emptied, and gives them back.
  void borrow_buffers() {
    Buffers& b = engine->spare;
    pushed = std::move(b.pushed);
    false_alternatives = std::move(b.false_alternatives);
    unknown = std::move(b.unknown);
    children = std::move(b.children);
    joining = std::move(b.joining);
    pushed.clear();
    false_alternatives.clear();
    unknown.clear();
    children.clear();
    joining.clear();
  }
  void return_buffers() {
    Buffers& b = engine->spare;
    b.pushed = std::move(pushed);
    b.false_alternatives = std::move(false_alternatives);
    b.unknown = std::move(unknown);
    b.children = std::move(children);
    b.joining = std::move(joining);
  }

  Walked eval(std::uint32_t node, std::uint32_t depth);
  Walked eval_leaf(const Node& leaf, std::uint32_t depth);
  Walked eval_nested(const Node& leaf, std::uint32_t v, std::uint32_t depth);
  Walked nested_result(std::uint32_t v, std::uint32_t depth);
  Walked eval_and(const Node& node, std::uint32_t depth);
  Walked eval_or(const Node& node, std::uint32_t depth);
  Walked eval_kofn(const Node& node, std::uint32_t depth);

  // Evaluates every child of a node in order, their results put on
  // `children` from the mark returned. A walk may add nodes to the table (a
  // nested mission normalised on first use), so nodes are held by value and
  // children read by number.
  std::size_t eval_children(const Node& node, std::uint32_t depth) {
    const std::size_t first = children.size();
    for (std::uint32_t i = 0; i < node.count; ++i) {
      const Walked r = eval(table->kid(node.first + i), depth + 1);
      children.push_back(r);
    }
    return first;
  }

  std::vector<Memo>& memo_of(std::uint32_t v) { return own_memo ? memo[v] : engine->memo(v); }

  Seq step(const Node& leaf, Note note) { return engine->steps.leaf(StepItem{leaf.slot, note, 0}, 1); }
  Seq join(const Seq* lists, std::size_t n) { return engine->steps.join(lists, n); }
  // The steps of the children from `first` on that pass `keep`, joined.
  template <class Keep>
  Seq join_children(std::size_t first, Keep keep) {
    const std::size_t mark = joining.size();
    for (std::size_t i = first; i < children.size(); ++i) {
      if (keep(children[i])) joining.push_back(children[i].steps);
    }
    const Seq out = join(joining.data() + mark, joining.size() - mark);
    joining.resize(mark);
    return out;
  }

  // The unknown leaves from `first` on, once each, in id order (one text has
  // one slot).
  void make_distinct(std::size_t first) {
    const auto begin = unknown.begin() + static_cast<std::ptrdiff_t>(first);
    std::sort(begin, unknown.end(), [&](std::uint32_t a, std::uint32_t b) { return table->before(a, b); });
    unknown.erase(std::unique(begin, unknown.end()), unknown.end());
  }
};

EvalContext::EvalContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EvalContext::EvalContext(const Id& capability_id, const std::vector<Id>& removed,
                         const std::map<Id, Availability>& availability, const std::map<Id, std::string>& names,
                         const RoleAccess& role_access, const MissionMap& missions)
    : impl_(std::make_unique<Impl>()) {
  impl_->inputs = std::make_unique<Impl::Inputs>(Impl::Inputs{removed, availability, names, role_access, missions});
  const Impl::Inputs& in = *impl_->inputs;
  impl_->owned = std::make_unique<EvalEngine>(in.removed, in.availability, in.names, in.role_access, in.missions);
  impl_->attach(*impl_->owned);
  impl_->stack.push_back(capability_id);
  if (auto v = impl_->engine->mission_of(capability_id)) impl_->pushed.push_back(*v);
}

EvalContext::~EvalContext() = default;

const std::vector<Id>& EvalContext::visit_stack() const { return impl_->stack; }
const std::vector<FalseAlternative>& EvalContext::false_alternatives() const {
  return impl_->false_alternatives_view;
}
const std::set<Id>& EvalContext::unknown_leaves() const { return impl_->unknown_view; }
bool EvalContext::exploration_limit_hit() const { return impl_->limit_hit; }

NodeResult evaluate_expr(const DependencyExpr& node, std::uint32_t depth, EvalContext& context) {
  auto& ctx = context.impl();
  // The node is walked as it stands.
  const std::uint32_t root = ctx.engine->table().as_is(node);
  const Walked r = ctx.eval(root, depth);
  const Seq fas = ctx.engine->false_alternatives.join(ctx.false_alternatives.data(), ctx.false_alternatives.size());
  ctx.false_alternatives.assign(1, fas);
  ctx.false_alternatives_view = ctx.engine->write_false_alternatives(fas);
  ctx.unknown_view.clear();
  for (const std::uint32_t slot : ctx.unknown) ctx.unknown_view.insert(ctx.table->id(slot));
  if (r.steps.cut || fas.cut) ctx.limit_hit = true;
  return NodeResult{ctx.engine->write_steps(r.steps), r.availability, r.outcome};
}

Walked EvalContext::Impl::eval(std::uint32_t node, std::uint32_t depth) {
  if (depth > kEvalDepthLimit) {
    limit_hit = true;
    track.limited = true;
    track.flagged = true;
    return Walked{{}, Availability::Unknown, CapabilityOutcome::Indeterminate};
  }
  track.max_depth = std::max(track.max_depth, depth);
  const Node n = table->node(node);
  switch (n.kind) {
    case NodeKind::Leaf: return eval_leaf(n, depth);
    case NodeKind::And: return eval_and(n, depth);
    case NodeKind::Or: return eval_or(n, depth);
    case NodeKind::KOfN: return eval_kofn(n, depth);
  }
  return eval_kofn(n, depth);
}

Walked EvalContext::Impl::eval_leaf(const Node& leaf, std::uint32_t depth) {
  const auto availability = engine->availability_of(leaf.slot);
  if (availability == Availability::Available) {
    return Walked{step(leaf, Note::Available), Availability::Available, CapabilityOutcome::Maintained};
  }
  if (availability == Availability::Unavailable) {
    if (leaf.required) return Walked{step(leaf, Note::Missing), Availability::Unavailable, CapabilityOutcome::Blocked};
    return Walked{step(leaf, Note::MissingOptional), Availability::Unavailable, CapabilityOutcome::Degraded};
  }
  if (!availability) {
    if (auto v = engine->mission_of(leaf.slot)) return eval_nested(leaf, *v, depth);
  }
  unknown.push_back(leaf.slot);
  if (leaf.required) return Walked{step(leaf, Note::Unknown), Availability::Unknown, CapabilityOutcome::Indeterminate};
  return Walked{step(leaf, Note::UnknownOptional), Availability::Unknown, CapabilityOutcome::Degraded};
}

Walked EvalContext::Impl::eval_nested(const Node& leaf, std::uint32_t v, std::uint32_t depth) {
  if (std::find(pushed.begin(), pushed.end(), v) != pushed.end()) {
    limit_hit = true;
    track.flagged = true;
    unknown.push_back(leaf.slot);
    return Walked{step(leaf, Note::Cycle), Availability::Unknown, CapabilityOutcome::Indeterminate};
  }

  const Walked child = nested_result(v, depth);

  const bool child_blocked = child.outcome == CapabilityOutcome::Blocked;
  CapabilityOutcome outcome = child.outcome;
  if (child_blocked && !leaf.required) outcome = CapabilityOutcome::Degraded;

  Note note = Note::NestedMaintained;
  switch (outcome) {
    case CapabilityOutcome::Maintained: note = Note::NestedMaintained; break;
    case CapabilityOutcome::Degraded: note = child_blocked ? Note::NestedBlockedOptional : Note::NestedDegraded; break;
    case CapabilityOutcome::Blocked: note = Note::NestedBlocked; break;
    case CapabilityOutcome::Indeterminate: note = Note::NestedIndeterminate; break;
  }

  Walked out;
  const Seq parts[2] = {step(leaf, note), child.steps};
  out.steps = join(parts, outcome == CapabilityOutcome::Maintained ? 1 : 2);
  out.availability = child.availability;
  out.outcome = outcome;
  return out;
}

// The result of a nested mission's expression, evaluated one level below the
// leaf at `depth` that names it, or reused from an earlier walk in the same
// situation.
Walked EvalContext::Impl::nested_result(std::uint32_t v, std::uint32_t depth) {
  std::vector<std::uint32_t> stacked;
  if (engine->in_cycle_component(v)) {
    const auto c = engine->component(v);
    for (auto s : pushed) {
      if (engine->component(s) == c) stacked.push_back(s);
    }
    std::sort(stacked.begin(), stacked.end());
  }

  for (const Memo& m : memo_of(v)) {
    if (m.stacked != stacked) continue;
    const bool usable = m.track.limited ? m.depth == depth
                                        : std::uint64_t{m.track.max_depth} + depth <=
                                              std::uint64_t{kEvalDepthLimit} + m.depth;
    if (!usable) continue;
    if (!m.false_alternatives.empty()) false_alternatives.push_back(m.false_alternatives);
    const auto store = engine->unknown_store.begin() + static_cast<std::ptrdiff_t>(m.unknown_begin);
    unknown.insert(unknown.end(), store, store + static_cast<std::ptrdiff_t>(m.unknown_count));
    limit_hit = limit_hit || m.track.flagged;
    track.limited = track.limited || m.track.limited;
    track.flagged = track.flagged || m.track.flagged;
    track.max_depth = std::max(track.max_depth, m.track.max_depth + depth - m.depth);
    return m.result;
  }

  const std::size_t fa_first = false_alternatives.size();
  const std::size_t unknown_first = unknown.size();
  if (const Seq own = engine->own_false_alternatives(v); !own.empty()) false_alternatives.push_back(own);

  const Track outer = track;
  track = Track{};
  pushed.push_back(v);
  const Walked child = eval(engine->root(v), depth + 1);
  pushed.pop_back();

  Memo m;
  m.stacked = std::move(stacked);
  m.depth = depth;
  m.track = track;
  m.result = child;
  m.false_alternatives =
      engine->false_alternatives.join(false_alternatives.data() + fa_first, false_alternatives.size() - fa_first);
  false_alternatives.resize(fa_first);
  if (!m.false_alternatives.empty()) false_alternatives.push_back(m.false_alternatives);
  make_distinct(unknown_first);
  m.unknown_begin = engine->unknown_store.size();
  m.unknown_count = unknown.size() - unknown_first;
  engine->unknown_store.insert(engine->unknown_store.end(),
                               unknown.begin() + static_cast<std::ptrdiff_t>(unknown_first), unknown.end());
  track.limited = outer.limited || m.track.limited;
  track.flagged = outer.flagged || m.track.flagged;
  track.max_depth = std::max(outer.max_depth, m.track.max_depth);
  memo_of(v).push_back(std::move(m));
  return child;
}

Walked EvalContext::Impl::eval_and(const Node& node, std::uint32_t depth) {
  if (node.count == 0) return Walked{{}, Availability::Available, CapabilityOutcome::Maintained};
  const std::size_t first = eval_children(node, depth);
  const auto kids = std::span(children).subspan(first);

  Walked out;
  out.outcome = CapabilityOutcome::Maintained;
  for (const auto& c : kids) {
    if (severity(c.outcome) > severity(out.outcome)) out.outcome = c.outcome;
  }
  const auto any = [&](Availability a) {
    return std::any_of(kids.begin(), kids.end(), [&](const Walked& c) { return c.availability == a; });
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
  out.steps = join_children(first, [](const Walked& c) { return c.outcome != CapabilityOutcome::Maintained; });
  children.resize(first);
  return out;
}

Walked EvalContext::Impl::eval_or(const Node& node, std::uint32_t depth) {
  if (node.count == 0) return Walked{{}, Availability::Unavailable, CapabilityOutcome::Blocked};
  const std::size_t first = eval_children(node, depth);
  const auto kids = std::span(children).subspan(first);

  Walked out;
  const auto done = [&] {
    children.resize(first);
    return out;
  };
  for (const auto& c : kids) {
    if (c.outcome == CapabilityOutcome::Maintained) {
      out = Walked{c.steps, Availability::Available, CapabilityOutcome::Maintained};
      return done();
    }
  }
  const auto any = [&](Availability a) {
    return std::any_of(kids.begin(), kids.end(), [&](const Walked& c) { return c.availability == a; });
  };
  if (any(Availability::Available)) {
    out.steps = join_children(first, [](const Walked& c) { return c.availability == Availability::Available; });
    out.availability = Availability::Available;
    out.outcome = CapabilityOutcome::Degraded;
    return done();
  }
  if (any(Availability::Unknown)) {
    out.steps = join_children(first, [](const Walked& c) { return c.outcome != CapabilityOutcome::Blocked; });
    out.availability = Availability::Unknown;
    out.outcome = CapabilityOutcome::Indeterminate;
    return done();
  }
  const bool all_degraded =
      std::all_of(kids.begin(), kids.end(), [](const Walked& c) { return c.outcome == CapabilityOutcome::Degraded; });
  out.steps = join_children(first, [](const Walked&) { return true; });
  out.availability = Availability::Unavailable;
  out.outcome = all_degraded ? CapabilityOutcome::Degraded : CapabilityOutcome::Blocked;
  return done();
}

Walked EvalContext::Impl::eval_kofn(const Node& node, std::uint32_t depth) {
  const std::size_t first = eval_children(node, depth);
  const auto kids = std::span(children).subspan(first);

  std::uint64_t available = 0;
  std::uint64_t unknown_count = 0;
  for (const auto& c : kids) {
    if (c.availability == Availability::Available) ++available;
    if (c.availability == Availability::Unknown) ++unknown_count;
  }
  const std::uint64_t n = kids.size();
  const std::uint64_t k = node.k;
  const std::uint64_t nominal = node.has_nominal ? std::uint64_t{node.nominal} : n;

  Walked out;
  if (available < k) {
    if (available + unknown_count >= k) {
      out.steps = join_children(first, [](const Walked& c) { return c.availability == Availability::Unknown; });
      out.availability = Availability::Unknown;
      out.outcome = CapabilityOutcome::Indeterminate;
    } else {
      out.steps = join_children(first, [](const Walked&) { return true; });
      out.availability = Availability::Unavailable;
      out.outcome = CapabilityOutcome::Blocked;
    }
    children.resize(first);
    return out;
  }

  const bool no_margin = available == k && nominal > k;
  const bool degraded_child = std::any_of(kids.begin(), kids.end(), [](const Walked& c) {
    return c.availability == Availability::Available && c.outcome == CapabilityOutcome::Degraded;
  });
  out.availability = Availability::Available;
  out.outcome = degraded_child || no_margin ? CapabilityOutcome::Degraded : CapabilityOutcome::Maintained;
  out.steps = join_children(first, [](const Walked& c) { return c.outcome != CapabilityOutcome::Maintained; });
  if (no_margin) {
    const auto carrier = std::find_if(kids.begin(), kids.end(),
                                      [](const Walked& c) { return c.availability == Availability::Available; });
    if (carrier != kids.end() && !carrier->steps.empty()) {
      // The first step of the branch that carries the load, said again with
      // the margin note, before all others.
      const StepItem& base = engine->steps.front(carrier->steps);
      const auto margin = static_cast<std::uint32_t>(engine->margins.size());
      engine->margins.push_back(MarginCounts{k, n, nominal});
      const Seq parts[2] = {engine->steps.leaf(StepItem{base.slot, Note::Margin, margin}, 1), out.steps};
      out.steps = join(parts, 2);
    }
  }
  children.resize(first);
  return out;
}

// ---------------------------------------------------------------------------
// Entry points

namespace {

// The evaluation of a mission, whole or (`outline`) with only the heads of
// its lists written.
CapabilityEvaluation run_evaluation(EvalEngine& engine, const Id& capability_id, const Id& scenario,
                                    const DependencyExpr& dependency, bool outline = false) {
  EvalContext::Impl ctx;
  ctx.attach(engine);
  ctx.borrow_buffers();
  const auto self = engine.mission_of(capability_id);
  // Nested results are shared with the other evaluations only when this
  // record is the one that leaves naming its id reach.
  const bool shared = self && &engine.stored_expr(*self) == &dependency;
  ctx.own_memo = !shared;
  if (self) ctx.pushed.push_back(*self);

  std::uint32_t root = kNone;
  std::vector<FalseAlternative> own_false_alternatives;
  Seq root_false_alternatives;
  if (shared) {
    root = engine.root(*self);
    root_false_alternatives = engine.root_false_alternatives(*self);
  } else {
    root = engine.table().normalise(dependency);
    detail::detect_false_alternatives(engine.table(), root, "or", own_false_alternatives);
    root_false_alternatives = engine.false_alternatives.leaf(&own_false_alternatives, own_false_alternatives.size());
  }
  if (!root_false_alternatives.empty()) ctx.false_alternatives.push_back(root_false_alternatives);
  const Walked walked = ctx.eval(root, 0);
  const Seq fas = engine.false_alternatives.join(ctx.false_alternatives.data(), ctx.false_alternatives.size());

  CapabilityEvaluation out;
  out.capability_id = capability_id;
  out.scenario_id = scenario;
  out.outcome = walked.outcome;
  if (outline) {
    out.explaining_path = engine.write_outline_steps(walked.steps, walked.outcome);
    if (!fas.empty()) out.false_alternatives.push_back(engine.false_alternatives.front(fas)->front());
    const auto first = std::min_element(ctx.unknown.begin(), ctx.unknown.end(), [&](std::uint32_t a, std::uint32_t b) {
      return engine.table().before(a, b);
    });
    if (first != ctx.unknown.end()) out.unknown_leaves.push_back(engine.table().id(*first));
  } else {
    out.explaining_path = engine.write_steps(walked.steps);
    out.false_alternatives = engine.write_false_alternatives(fas);
    ctx.make_distinct(0);
    out.unknown_leaves.reserve(ctx.unknown.size());
    for (const std::uint32_t slot : ctx.unknown) out.unknown_leaves.push_back(engine.table().id(slot));
  }
  out.exploration_limit_hit = ctx.limit_hit || walked.steps.cut || fas.cut;
  ctx.return_buffers();
  return out;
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
  EvalEngine engine(scenario.removed, availability, names, role_access, missions);
  return run_evaluation(engine, capability_id, scenario.id, dependency);
}

CapabilityEvaluation evaluate_capability_in_scenario(const Bundle& bundle, const Capability& capability,
                                                     ScenarioKind kind) {
  const Scenario scenario = build_scenario(bundle, kind);
  const MissionIndex index(bundle);
  ScenarioEvaluator evaluator(index, scenario);
  return evaluator.evaluate(capability);
}

std::optional<CapabilityEvaluation> evaluate_capability_by_id(const Bundle& bundle, const Id& capability_id,
                                                              ScenarioKind kind) {
  const Capability* capability = find_capability(bundle, capability_id);
  if (!capability) return std::nullopt;
  return evaluate_capability_in_scenario(bundle, *capability, kind);
}

ScenarioEvaluator::ScenarioEvaluator(const MissionIndex& missions, const Scenario& scenario)
    : engine_(std::make_unique<EvalEngine>(scenario.removed, missions.table())), scenario_(scenario) {}

ScenarioEvaluator::~ScenarioEvaluator() = default;

CapabilityEvaluation ScenarioEvaluator::evaluate(const Capability& capability) {
  return run_evaluation(*engine_, capability.id, scenario_.id, capability.dependency);
}

CapabilityEvaluation ScenarioEvaluator::evaluate_outline(const Capability& capability) {
  return run_evaluation(*engine_, capability.id, scenario_.id, capability.dependency, true);
}

std::vector<std::pair<Id, CapabilityEvaluation>> evaluate_with_scenario(
    const MissionIndex& index, const std::vector<const Capability*>& missions, const Scenario& scenario) {
  std::vector<std::pair<Id, CapabilityEvaluation>> out;
  out.reserve(missions.size());
  ScenarioEvaluator evaluator(index, scenario);
  for (const Capability* c : missions) out.emplace_back(c->id, evaluator.evaluate(*c));
  return out;
}

std::vector<std::pair<Id, CapabilityEvaluation>> evaluate_with_scenario(
    const Bundle& bundle, const std::vector<const Capability*>& missions, const Scenario& scenario) {
  const MissionIndex index(bundle);
  return evaluate_with_scenario(index, missions, scenario);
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
