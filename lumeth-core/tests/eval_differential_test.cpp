// The evaluation and the fingerprints reuse nested results within one call.
// This file keeps a plain, literal walk of the same rules (no reuse at all)
// and checks that both agree on many generated dossiers with shared, nested
// and cyclic mission references, deep enough to meet the depth limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/demo.hpp"
#include "lumeth/core/eval.hpp"

namespace lumeth::core {
namespace {

// ---------------------------------------------------------------------------
// Literal walk

std::string ref_label(const std::map<Id, std::string>& names, const Id& id) {
  // An id without a name is shown as its own text, so a stranger id still gets a label that can be
  // compared.
  const auto it = names.find(id);
  return it != names.end() ? it->second : id.str();
}

// The notes are compared as written text, so the spaces inside the guillemets count as much as the
// words.
std::string g(const std::string& s) { return "« " + s + " »"; }

// Walks operators only and stops at leaves; the expressions of nested missions are handed in by
// ref_eval. An Or reports its own findings before those of its branches, and that order is part of
// the result. And and KOfN add a named segment to the path while an Or adds only an index: from
// "or", an Or inside the first item of an And in the second branch gets "or[1]/and[0]".
void ref_false_alternatives(const DependencyExpr& node, const std::string& path,
                            const std::map<Id, std::string>& names, std::vector<FalseAlternative>& out) {
  if (const auto* a = std::get_if<And>(&node.node)) {
    for (std::size_t i = 0; i < a->items.size(); ++i)
      ref_false_alternatives(a->items[i], path + "/and[" + std::to_string(i) + "]", names, out);
  } else if (const auto* k = std::get_if<KOfN>(&node.node)) {
    for (std::size_t i = 0; i < k->of.size(); ++i)
      ref_false_alternatives(k->of[i], path + "/kofn[" + std::to_string(i) + "]", names, out);
  } else if (const auto* o = std::get_if<Or>(&node.node)) {
    // One branch is no alternative, and an empty Or would leave no sets[0] to read below.
    if (o->items.size() >= 2) {
      std::vector<std::set<Id>> sets;
      for (const auto& b : o->items) {
        std::vector<Id> ids;
        collect_required_leaves(b, ids);
        sets.emplace_back(ids.begin(), ids.end());
      }
      // An id required by every branch must be in the first one, so scanning that set is enough. A
      // set also gives each id once and in id order, which fixes the order of the findings.
      for (const auto& id : sets[0]) {
        bool everywhere = true;
        for (const auto& s : sets) everywhere = everywhere && s.contains(id);
        if (everywhere) {
          out.push_back({path, id,
                         "Fausse alternative : toutes les branches exigent " + g(ref_label(names, id)) +
                             " (deux rôles peuvent dépendre du même compte personnel)."});
        }
      }
    }
    for (std::size_t i = 0; i < o->items.size(); ++i)
      ref_false_alternatives(o->items[i], path + "[" + std::to_string(i) + "]", names, out);
  }
}

// State of one ref_evaluate call, shared by the whole recursion. The pointers borrow from the
// bundle and from a map local to that call. The stack holds the missions being explored at this
// moment, while the unknown set, the false alternatives and the flag only grow.
struct RefContext {
  std::map<Id, Availability> availability;
  const std::map<Id, std::string>* names;
  const RoleAccess* role_access;
  const MissionMap* missions;
  std::vector<Id> stack;
  std::vector<FalseAlternative> false_alternatives;
  std::set<Id> unknown;
  bool flag = false;
};

// Severity order used by And to find its worst child. Indeterminate ranks above Degraded, so one
// undecided item hides a mere loss of quality but not a block.
int rank(CapabilityOutcome o) {
  switch (o) {
    case CapabilityOutcome::Blocked: return 3;
    case CapabilityOutcome::Indeterminate: return 2;
    case CapabilityOutcome::Degraded: return 1;
    case CapabilityOutcome::Maintained: return 0;
  }
  return 0;
}

void add(std::vector<ExplanationStep>& to, const std::vector<ExplanationStep>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Returns the steps, availability and outcome of one node, and records side findings in the
// context. Nothing is remembered between visits: a mission reached by two paths is walked twice
// and adds its false alternatives twice. Depth grows by one for each operator and again for each
// mission entered.
NodeResult ref_eval(const DependencyExpr& node, std::uint32_t depth, RefContext& c) {
  using O = CapabilityOutcome;
  using A = Availability;
  // Depth 32 is still evaluated and 33 is cut. The cut result has no step and adds no unknown id,
  // which lets the test below tell a depth stop from a cycle.
  if (depth > 32) {
    c.flag = true;
    return {{}, A::Unknown, O::Indeterminate};
  }
  if (const auto* leaf = std::get_if<Leaf>(&node.node)) {
    const std::string label = ref_label(*c.names, leaf->entity_id);
    const auto one = [&](A a, O o, std::string note) {
      return NodeResult{{{leaf->entity_id, label, o, std::move(note)}}, a, o};
    };
    // A known status is consulted before the mission map, so a removed mission counts as an
    // unavailable leaf and its own expression is not explored.
    const auto it = c.availability.find(leaf->entity_id);
    if (it != c.availability.end() && it->second == A::Available)
      return one(A::Available, O::Maintained, g(label) + " est disponible");
    if (it != c.availability.end() && it->second == A::Unavailable) {
      if (leaf->required) return one(A::Unavailable, O::Blocked, g(label) + " est requis et indisponible");
      return one(A::Unavailable, O::Degraded, g(label) + " manque (non requis) : qualité dégradée, pas un blocage");
    }
    const auto m = c.missions->find(leaf->entity_id);
    // A mission is entered only when it has no status entry at all. An entry that says Unknown
    // skips this block and is treated as an unknown leaf further down.
    if (it == c.availability.end() && m != c.missions->end()) {
      // Only missions still being explored count as a cycle. The answer is Indeterminate even for
      // a leaf that is not required, and the mission's own id goes among the unknown leaves.
      if (std::find(c.stack.begin(), c.stack.end(), leaf->entity_id) != c.stack.end()) {
        c.flag = true;
        c.unknown.insert(leaf->entity_id);
        return one(A::Unknown, O::Indeterminate, g(label) + " dépend d'elle-même (cycle) : exploration incomplète");
      }
      // The push must be matched by the pop after the recursion. Otherwise the second side of a
      // diamond would find the mission still on the stack and report a cycle.
      c.stack.push_back(leaf->entity_id);
      const DependencyExpr norm = simplify_expr(expand_role_access(m->second, *c.role_access));
      // Done before descending, so a mission's own false alternatives come before those of the
      // missions it names.
      ref_false_alternatives(norm, "cap:" + label + "/or", *c.names, c.false_alternatives);
      NodeResult child = ref_eval(norm, depth + 1, c);
      c.stack.pop_back();
      O o = child.outcome;
      // Only a block is softened for a mission that is not required; an Indeterminate child stays
      // Indeterminate. The availability returned remains the child's, so a softened block is
      // Degraded and Unavailable at once.
      if (o == O::Blocked && !leaf->required) o = O::Degraded;
      std::string note;
      if (o == O::Maintained) note = "capacité " + g(label) + " : maintenue";
      if (o == O::Degraded)
        note = child.outcome == O::Blocked ? "capacité " + g(label) + " bloquée (non requise) : qualité dégradée"
                                           : "capacité " + g(label) + " : dégradée";
      if (o == O::Blocked) note = "capacité " + g(label) + " requise et bloquée";
      if (o == O::Indeterminate) note = "capacité " + g(label) + " : indéterminée";
      NodeResult r{{{leaf->entity_id, label, o, note}}, child.availability, o};
      // The mission's own step comes first and the reasons below it follow. A maintained mission
      // keeps its single step, even when its child listed some.
      if (o != O::Maintained) add(r.steps, child.steps);
      return r;
    }
    // The id is recorded whether or not the leaf is required; only the outcome differs between the
    // two cases.
    c.unknown.insert(leaf->entity_id);
    if (leaf->required)
      return one(A::Unknown, O::Indeterminate, g(label) + " est requis mais inconnu (import partiel, ne pas masquer)");
    return one(A::Unknown, O::Degraded, g(label) + " n'est pas requis et son état est inconnu");
  }
  // Every child is evaluated, with no early stop. An Or whose first branch is maintained still
  // collects the unknown ids, false alternatives and limit flag of the others.
  const auto children_of = [&](const std::vector<DependencyExpr>& items) {
    std::vector<NodeResult> out;
    for (const auto& i : items) out.push_back(ref_eval(i, depth + 1, c));
    return out;
  };
  const auto has = [](const std::vector<NodeResult>& ch, A a) {
    for (const auto& x : ch)
      if (x.availability == a) return true;
    return false;
  };
  if (const auto* a = std::get_if<And>(&node.node)) {
    // An empty And asks for nothing and is maintained, whereas an empty Or below offers nothing
    // and is blocked.
    if (a->items.empty()) return {{}, A::Available, O::Maintained};
    const auto ch = children_of(a->items);
    NodeResult r{{}, A::Available, O::Maintained};
    for (const auto& x : ch)
      if (rank(x.outcome) > rank(r.outcome)) r.outcome = x.outcome;
    // A block or an undecided child settles the availability. Otherwise one available child is
    // enough: an available leaf beside a missing optional one gives Available and Degraded, while
    // two missing optional leaves give Unavailable and Degraded.
    if (r.outcome == O::Blocked) r.availability = A::Unavailable;
    else if (r.outcome == O::Indeterminate) r.availability = A::Unknown;
    else if (has(ch, A::Available)) r.availability = A::Available;
    else if (has(ch, A::Unknown)) r.availability = A::Unknown;
    else r.availability = A::Unavailable;
    for (const auto& x : ch)
      if (x.outcome != O::Maintained) add(r.steps, x.steps);
    return r;
  }
  if (const auto* o = std::get_if<Or>(&node.node)) {
    if (o->items.empty()) return {{}, A::Unavailable, O::Blocked};
    const auto ch = children_of(o->items);
    // The first maintained branch in list order supplies all the steps, so reordering the branches
    // can change the explanation without changing the outcome.
    for (const auto& x : ch)
      if (x.outcome == O::Maintained) return {x.steps, A::Available, O::Maintained};
    NodeResult r;
    // No branch is maintained from here on, so an available one is at best degraded and the Or can
    // be no better.
    if (has(ch, A::Available)) {
      for (const auto& x : ch)
        if (x.availability == A::Available) add(r.steps, x.steps);
      r.availability = A::Available;
      r.outcome = O::Degraded;
      return r;
    }
    // Blocked branches are left out because they cannot decide the question. A degraded branch
    // that is unavailable is still listed beside the undecided ones.
    if (has(ch, A::Unknown)) {
      for (const auto& x : ch)
        if (x.outcome != O::Blocked) add(r.steps, x.steps);
      r.availability = A::Unknown;
      r.outcome = O::Indeterminate;
      return r;
    }
    // All branches are now unavailable. The Or stays Degraded only if each of them is; one missing
    // optional leaf beside one missing required leaf gives Blocked.
    bool all_degraded = true;
    for (const auto& x : ch) {
      add(r.steps, x.steps);
      all_degraded = all_degraded && x.outcome == O::Degraded;
    }
    r.availability = A::Unavailable;
    r.outcome = all_degraded ? O::Degraded : O::Blocked;
    return r;
  }
  // The other three kinds have been handled, and std::get would throw if this node were anything
  // but a KOfN.
  const auto& kn = std::get<KOfN>(node.node);
  const auto ch = children_of(kn.of);
  std::uint64_t av = 0, un = 0;
  for (const auto& x : ch) {
    av += x.availability == A::Available;
    un += x.availability == A::Unknown;
  }
  // Without a nominal count the full number of branches is taken as nominal. For 2 of 3 with two
  // available, the nominal 3 exceeds 2, so the result is Degraded for lack of margin; with three
  // available it is not.
  const std::uint64_t n = ch.size(), k = kn.k, nominal = kn.nominal_k ? *kn.nominal_k : n;
  NodeResult r;
  if (av < k) {
    // Undecided branches count as possible help. For 2 of 3 with one available, one unknown and
    // one unavailable, 1 + 1 reaches 2 and the result is Indeterminate; had the unknown one been
    // unavailable too, it would be Blocked.
    if (av + un >= k) {
      for (const auto& x : ch)
        if (x.availability == A::Unknown) add(r.steps, x.steps);
      r.availability = A::Unknown;
      r.outcome = O::Indeterminate;
    } else {
      for (const auto& x : ch) add(r.steps, x.steps);
      r.availability = A::Unavailable;
      r.outcome = O::Blocked;
    }
    return r;
  }
  r.availability = A::Available;
  const bool no_margin = av == k && nominal > k;
  bool degraded = no_margin;
  // Only available branches can degrade the result. With enough margin a missing branch leaves it
  // Maintained, although its steps are still listed below.
  for (const auto& x : ch) degraded = degraded || (x.availability == A::Available && x.outcome == O::Degraded);
  r.outcome = degraded ? O::Degraded : O::Maintained;
  for (const auto& x : ch)
    if (x.outcome != O::Maintained) add(r.steps, x.steps);
  if (no_margin) {
    // Only the first available branch is named as carrying the load. Its step is copied, marked
    // Degraded and put at the head, so it may appear a second time further down. With k = 0 and no
    // branch available, the loop ends without adding a note.
    for (const auto& x : ch) {
      if (x.availability != A::Available) continue;
      if (!x.steps.empty()) {
        ExplanationStep s = x.steps.front();
        s.outcome = O::Degraded;
        s.note = std::to_string(k) + " parmi " + std::to_string(n) + " : exactement " + std::to_string(k) +
                 " branche(s) disponible(s) pour un régime nominal de " + std::to_string(nominal) +
                 " — aucune marge (" + g(s.name) + " porte la charge)";
        r.steps.insert(r.steps.begin(), s);
      }
      break;
    }
  }
  return r;
}

CapabilityEvaluation ref_evaluate(const Bundle& b, const Capability& cap, const Scenario& sc) {
  const MissionMap missions = collect_capability_exprs(b);
  RefContext c;
  c.availability = b.world.status;
  // Removals go on top of the recorded status and win over it. They may name missions too, which
  // then stop the walk at the leaf.
  for (const auto& id : sc.removed) c.availability[id] = Availability::Unavailable;
  c.names = &b.names;
  c.role_access = &b.role_access;
  c.missions = &missions;
  const DependencyExpr norm = simplify_expr(expand_role_access(cap.dependency, b.role_access));
  // The evaluated mission goes on the stack before the walk, so a leaf that leads back to it is
  // seen as a cycle. The walk starts from its expression and not from a leaf, so a scenario that
  // removes this very mission does not by itself block it here.
  c.stack.push_back(cap.id);
  ref_false_alternatives(norm, "or", b.names, c.false_alternatives);
  NodeResult root = ref_eval(norm, 0, c);
  return CapabilityEvaluation{cap.id,          sc.id, root.outcome, root.steps, c.false_alternatives,
                              {c.unknown.begin(), c.unknown.end()}, c.flag};
}

// Builds one line per required leaf, "label=hash", in id order and without duplicates. A nested
// mission contributes the hash of its own text, so a change deep down alters each text above it.
// There is no depth limit here: the stack alone ends the recursion, and the text therefore depends
// on what the caller already put on it.
std::string ref_canonical(const Bundle& b, const Capability& cap, std::vector<Id>& stack) {
  // Returns before the push, so the stack is left as it was found.
  if (std::find(stack.begin(), stack.end(), cap.id) != stack.end()) return cap.name + "=cycle";
  stack.push_back(cap.id);
  std::vector<Id> ids;
  collect_required_leaves(simplify_expr(expand_role_access(cap.dependency, b.role_access)), ids);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += '\n';
    out += label_of(b, ids[i]) + "=";
    if (const Capability* m = find_capability(b, ids[i])) {
      out += content_hash_str(ref_canonical(b, *m, stack));
    } else {
      // A leaf without a hash keeps its line with nothing after the equals sign, so its label
      // still counts in the text.
      out += current_content_hash(b, ids[i]).value_or("");
    }
  }
  stack.pop_back();
  return out;
}

// ---------------------------------------------------------------------------
// Generated dossiers

struct Gen {
  // The same seed repeats the same dossier with a given toolchain. The standard leaves the
  // algorithms of the distribution and of shuffle open, as well as the order in which call
  // arguments are evaluated, so another toolchain may build different dossiers from it.
  std::mt19937 rng;
  explicit Gen(unsigned seed) : rng(seed) {}
  // Gives 0 to n - 1. n must be at least 1, since 0 - 1 would wrap to the largest value.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
  bool coin(int percent) { return static_cast<int>(pick(100)) < percent; }
  Availability availability() {
    // Six draws in ten are available, two unavailable and two unknown.
    const std::size_t r = pick(10);
    return r < 6 ? Availability::Available : r < 8 ? Availability::Unavailable : Availability::Unknown;
  }
};

// Ids a generated expression may name. Means, roles included, have a record with a status;
// missions are in creation order, so position i is "Mission i"; strangers have no record at all
// and end as unknown leaves.
struct Pools {
  std::vector<Id> means;
  std::vector<Id> missions;
  std::vector<Id> strangers;
  // How often a deep dossier's mission points back (making cycles).
  int back_percent = 0;
};

DependencyExpr gen_leaf(Gen& g, const Pools& p, std::size_t self, bool deep) {
  Id id;
  // In a small dossier, draws 0 to 4 take a means, 5 to 8 a mission, possibly the one being built,
  // and 9 a stranger.
  const std::size_t r = g.pick(10);
  if (r < (deep ? 3u : 5u) || p.missions.empty()) {
    id = p.means[g.pick(p.means.size())];
  } else if (r < 9) {
    // Deep dossiers mostly point forward (long chains, diamonds), now and then
    // back (cycles); small ones anywhere.
    if (deep && !g.coin(p.back_percent)) {
      const std::size_t last = p.missions.size() - 1;
      if (self >= last) return DependencyExpr::leaf(p.means[g.pick(p.means.size())], g.coin(70));
      const std::size_t lo = self + 1;
      const std::size_t hi = std::min(self + 3, last);
      id = p.missions[lo + g.pick(hi - lo + 1)];
    } else {
      id = p.missions[g.pick(p.missions.size())];
    }
  } else {
    id = p.strangers[g.pick(p.strangers.size())];
  }
  return DependencyExpr::leaf(id, g.coin(70));
}

DependencyExpr gen_expr(Gen& g, const Pools& p, std::size_t self, bool deep, int levels) {
  if (levels == 0 || g.coin(30)) return gen_leaf(g, p, self, deep);
  // Zero items is a wanted case: it produces the empty And, Or and KOfN, whose results are fixed
  // by rule.
  const std::size_t n = g.pick(4);
  std::vector<DependencyExpr> items;
  for (std::size_t i = 0; i < n; ++i) items.push_back(gen_expr(g, p, self, deep, levels - 1));
  switch (g.pick(3)) {
    case 0: return DependencyExpr::all(std::move(items));
    case 1: return DependencyExpr::any(std::move(items));
    default: {
      // With three items k runs from 0 to 4, which covers both a threshold met by nothing and one
      // that cannot be met. The nominal count is drawn apart and may fall below k.
      const auto k = static_cast<std::uint32_t>(g.pick(n + 2));
      std::optional<std::uint32_t> nominal;
      if (g.coin(50)) nominal = static_cast<std::uint32_t>(g.pick(n + 2));
      return DependencyExpr::k_of_n(k, std::move(items), nominal);
    }
  }
}

Bundle gen_bundle(unsigned seed) {
  Gen g(seed);
  const bool deep = g.coin(40);
  Bundle b;
  b.organization.id = to_organization_id(fixed_id(900));
  b.organization.name = "Org";
  b.organization.is_demo = g.coin(20);
  Pools p;
  p.back_percent = g.coin(50) ? 0 : 8;
  std::uint64_t next = 1000;
  const auto fresh = [&] { return fixed_id(next++); };
  // At least one role and one document are made, because later draws pick from the means and the
  // documents, and pick needs a list that is not empty.
  for (std::size_t i = 0, n = 1 + g.pick(3); i < n; ++i) {
    Role r;
    r.id = fresh();
    r.display_name = "Rôle " + std::to_string(i);
    r.availability = g.availability();
    b.roles.push_back(r);
    p.means.push_back(r.id);
  }
  for (std::size_t i = 0, n = 1 + g.pick(4); i < n; ++i) {
    Document d;
    d.id = fresh();
    d.name = "Doc " + std::to_string(i);
    if (g.coin(60)) d.content_hash = content_hash_str(d.name);
    d.availability = g.availability();
    b.documents.push_back(d);
    p.means.push_back(d.id);
  }
  for (std::size_t i = 0, n = g.pick(3); i < n; ++i) {
    DigitalAsset a;
    a.id = fresh();
    a.name = "Actif " + std::to_string(i);
    a.version = "v" + std::to_string(g.pick(3));
    a.availability = g.availability();
    b.digital_assets.push_back(a);
    p.means.push_back(a.id);
  }
  for (std::size_t i = 0, n = g.pick(3); i < n; ++i) {
    TechnicalDependency t;
    t.id = fresh();
    t.name = "Dép " + std::to_string(i);
    t.availability = g.availability();
    b.technical_dependencies.push_back(t);
    p.means.push_back(t.id);
  }
  for (std::size_t i = 0; i < 3; ++i) p.strangers.push_back(fresh());
  // Role accesses: shared ones make false alternatives, missions make nesting.
  for (auto& r : b.roles) {
    // Runs once all means exist, so a role may require a document, an asset, another role or
    // itself.
    for (std::size_t j = 0, n = g.pick(3); j < n; ++j) r.required_access.push_back(p.means[g.pick(p.means.size())]);
  }
  // Each hop costs one level for the leaf and one for each operator above it. After 16 hops
  // through a single operator each, the expression sits at depth 32 and its leaves at 33, past the
  // limit; the short dossiers have 2 to 7 missions.
  const std::size_t missions = deep ? 16 + g.pick(16) : 2 + g.pick(6);
  // All mission ids exist before any expression is built, so an expression can name a mission that
  // comes later.
  for (std::size_t i = 0; i < missions; ++i) p.missions.push_back(fresh());
  // Ids are made in order; shuffle the missions' list order so that id order
  // and list order differ.
  std::vector<std::size_t> order(missions);
  for (std::size_t i = 0; i < missions; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), g.rng);
  for (std::size_t i : order) {
    Capability c;
    c.id = p.missions[i];
    c.name = "Mission " + std::to_string(i);
    if (deep) {
      // A long chain: each mission names the next one or two (diamonds when
      // two neighbours name the same one), now and then an earlier one
      // (cycles), beside a few means, under a random operator.
      std::vector<DependencyExpr> items;
      const std::size_t last = missions - 1;
      const auto forward = [&](std::size_t step) {
        // The clamp keeps the step inside the list: from the last but one, a step of 2 still gives
        // the last.
        return DependencyExpr::leaf(p.missions[std::min(i + step, last)], g.coin(80));
      };
      // The last mission is left out, since the clamp would make it name itself.
      if (i < last) items.push_back(forward(1 + g.pick(2)));
      if (i + 2 < last && g.coin(25)) items.push_back(forward(2));
      if (g.coin(p.back_percent)) {
        // A short cycle back to one of the few missions before (or itself).
        const std::size_t back = i - std::min<std::size_t>(i, g.pick(5));
        items.push_back(DependencyExpr::leaf(p.missions[back], g.coin(70)));
      }
      const auto mean = [&] { return DependencyExpr::leaf(p.means[g.pick(p.means.size())], g.coin(70)); };
      for (std::size_t j = 0, n = g.pick(3); j < n; ++j) items.push_back(mean());
      // Wrapping the first item in an And adds an operator level to that path, so chains of equal
      // length reach different depths.
      if (g.coin(50) && !items.empty()) items[0] = DependencyExpr::all({items[0], mean()});
      std::shuffle(items.begin(), items.end(), g.rng);
      // Read before the list is moved away, because the nominal count below still needs it.
      const std::size_t n = items.size();
      switch (g.pick(4)) {
        case 0:
        case 1: c.dependency = DependencyExpr::all(std::move(items)); break;
        case 2: c.dependency = DependencyExpr::any(std::move(items)); break;
        default: {
          // k lies between 1 and n, except for an empty list: there it is 1, which cannot be met,
          // and the maximum keeps pick from being called with 0.
          const auto k = static_cast<std::uint32_t>(1 + g.pick(std::max<std::size_t>(n, 1)));
          c.dependency = DependencyExpr::k_of_n(k, std::move(items),
                                                g.coin(50) ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(n))
                                                           : std::nullopt);
        }
      }
    } else {
      c.dependency = gen_expr(g, p, i, false, 3);
    }
    b.capabilities.push_back(std::move(c));
  }
  // Now and then a role access names a mission.
  if (!deep && g.coin(30)) b.roles[0].required_access.push_back(p.missions[g.pick(missions)]);
  // Comes after the last change to roles and missions. The names and role accesses that
  // ref_evaluate reads are not filled by hand here.
  rebuild_bundle_indexes(b);
  return b;
}

// The bundle must hold at least one mission and one document, as gen_bundle makes sure. The extra
// removals may repeat an id already removed, which changes nothing in the literal walk.
Scenario gen_scenario(Gen& g, const Bundle& b) {
  Scenario s = build_scenario(b, kAllScenarioKinds[g.pick(kAllScenarioKinds.size())]);
  // Extra removals, missions included, to cover removed nested missions.
  for (std::size_t i = 0, n = g.pick(3); i < n; ++i) {
    s.removed.push_back(g.coin(50) ? b.capabilities[g.pick(b.capabilities.size())].id
                                   : b.documents[g.pick(b.documents.size())].id);
  }
  return s;
}

TEST(EvalDifferential, AgreesWithALiteralWalkOnGeneratedDossiers) {
  std::size_t limited = 0, depth_limited = 0, cycles = 0, fas = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    const Bundle b = gen_bundle(seed);
    // The scenarios draw from a generator of their own, so changing what a round draws leaves the
    // dossier of that seed as it is.
    Gen g(seed * 7919u);
    for (int round = 0; round < 2; ++round) {
      const Scenario sc = gen_scenario(g, b);
      std::vector<const Capability*> all;
      for (const auto& c : b.capabilities) all.push_back(&c);
      // All missions go through one call, so results left by one can serve the next. A result
      // wrongly carried over shows up as a difference from the literal walk, which starts afresh
      // for each mission.
      const auto real = evaluate_with_scenario(b, all, sc);
      ASSERT_EQ(real.size(), b.capabilities.size());
      for (std::size_t i = 0; i < b.capabilities.size(); ++i) {
        const auto& cap = b.capabilities[i];
        const CapabilityEvaluation want = ref_evaluate(b, cap, sc);
        ASSERT_EQ(real[i].first, cap.id);
        // Comparing the written text checks the order of steps, false alternatives and unknown
        // leaves along with their content.
        ASSERT_EQ(write_evaluation_json(real[i].second), write_evaluation_json(want))
            << "seed " << seed << " round " << round << " mission " << cap.name;
        limited += want.exploration_limit_hit;
        fas += !want.false_alternatives.empty();
        bool cycle = false;
        // A mission's id appears among the unknown leaves when the walk met a cycle, while the
        // depth limit adds no id. A hit limit with no mission there therefore came from depth
        // alone; a walk that met both is counted as a cycle.
        for (const auto& u : want.unknown_leaves) cycle = cycle || find_capability(b, u) != nullptr;
        cycles += cycle;
        depth_limited += want.exploration_limit_hit && !cycle;
      }
    }
    for (const auto& cap : b.capabilities) {
      std::vector<Id> stack;
      const std::string want = ref_canonical(b, cap, stack);
      std::vector<Id> real_stack;
      ASSERT_EQ(canonical_capability_text(b, cap, real_stack), want) << "seed " << seed << " " << cap.name;
      // The caller's stack must come back as it was given, on the cycle path as well.
      ASSERT_TRUE(real_stack.empty());
      ASSERT_EQ(capability_fingerprint(b, cap), content_hash_str(want));
      // With an outer stack already holding another mission.
      const Capability& other = b.capabilities.front();
      // A mission that reaches the outer one must now end in "=cycle" at that point, so a text
      // worked out under an empty stack cannot simply be handed back. When both are the same
      // mission, the whole text is that one marker.
      std::vector<Id> ref_outer{other.id}, real_outer{other.id};
      ASSERT_EQ(canonical_capability_text(b, cap, real_outer), ref_canonical(b, cap, ref_outer));
      ASSERT_EQ(real_outer, std::vector<Id>{other.id});
    }
  }
  // The generated dossiers do reach what the reuse must respect.
  EXPECT_GT(limited, 50u);
  EXPECT_GT(cycles, 50u);
  EXPECT_GT(depth_limited, 50u);
  EXPECT_GT(fas, 50u);
}

// Two records sharing an id: leaves naming the id reach the later one, and
// each record evaluated as the mission keeps its own expression; neither may
// lend nested results to the other.
TEST(EvalDifferential, MissionsSharingAnIdAgreeWithALiteralWalk) {
  std::size_t checked = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    Bundle b = gen_bundle(seed);
    Gen g(seed * 104'729u);
    for (int copies = 0; copies < 2; ++copies) {
      // The copy keeps the id but gets another name and the expression of a mission drawn at
      // random. The second round may copy a twin, giving three records under one id.
      Capability twin = b.capabilities[g.pick(b.capabilities.size())];
      twin.name += " (double)";
      twin.dependency = b.capabilities[g.pick(b.capabilities.size())].dependency;
      // The position may also be the very end, so a twin can land before or after the record it
      // shares its id with, and either can be the one that leaves reach.
      const auto at = static_cast<std::ptrdiff_t>(g.pick(b.capabilities.size() + 1));
      b.capabilities.insert(b.capabilities.begin() + at, std::move(twin));
    }
    // The indexes built by gen_bundle do not cover the twins just inserted.
    rebuild_bundle_indexes(b);
    const Scenario sc = gen_scenario(g, b);
    std::vector<const Capability*> all;
    for (const auto& c : b.capabilities) all.push_back(&c);
    const auto real = evaluate_with_scenario(b, all, sc);
    for (std::size_t i = 0; i < b.capabilities.size(); ++i) {
      // Records are matched by position, since an id no longer tells them apart.
      ASSERT_EQ(write_evaluation_json(real[i].second), write_evaluation_json(ref_evaluate(b, b.capabilities[i], sc)))
          << "seed " << seed << " mission " << b.capabilities[i].name;
      ++checked;
    }
  }
  EXPECT_GT(checked, 300u);
}

// The outline a dashboard reads holds the heads of the whole evaluation:
// the first step and, for a blocked mission, the first blocked step; the
// first false alternative; the first unknown leaf; the rest as it is. The
// evaluations are made in turn on one evaluator, as the dashboard makes them,
// so that the outlines also reuse what earlier missions left.
TEST(EvalDifferential, OutlineHoldsTheHeadsOfTheWholeEvaluation) {
  std::size_t blocked_further = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    const Bundle b = gen_bundle(seed);
    Gen g(seed * 15'485'863u);
    const Scenario sc = gen_scenario(g, b);
    const MissionIndex index(b);
    // Two evaluators over the same index: the outlines must not draw on results left by the whole
    // evaluations they are checked against.
    ScenarioEvaluator whole(index, sc);
    ScenarioEvaluator outlines(index, sc);
    for (const auto& cap : b.capabilities) {
      CapabilityEvaluation want = whole.evaluate(cap);
      std::vector<ExplanationStep> heads;
      if (!want.explaining_path.empty()) heads.push_back(want.explaining_path.front());
      // A second head is needed only when a blocked mission opens with a milder step. For
      // Degraded, Indeterminate, Blocked, Blocked the first and third are kept; if the first is
      // already Blocked it stands alone.
      if (want.outcome == CapabilityOutcome::Blocked && !heads.empty() &&
          heads.front().outcome != CapabilityOutcome::Blocked) {
        for (const auto& step : want.explaining_path) {
          if (step.outcome != CapabilityOutcome::Blocked) continue;
          heads.push_back(step);
          ++blocked_further;
          break;
        }
      }
      // Only the three lists are shortened. The outcome and the limit flag stay those of the whole
      // evaluation, so an outline must still report a limit met anywhere in the walk.
      want.explaining_path = std::move(heads);
      if (want.false_alternatives.size() > 1) want.false_alternatives.resize(1);
      if (want.unknown_leaves.size() > 1) want.unknown_leaves.resize(1);
      ASSERT_EQ(write_evaluation_json(outlines.evaluate_outline(cap)), write_evaluation_json(want))
          << "seed " << seed << " mission " << cap.name;
    }
  }
  EXPECT_GT(blocked_further, 10u);
}

// Where the literal walk's lists run past the bound, the evaluation keeps
// their first kExplanationLimit items exactly and says the exploration is
// incomplete; everything else is the literal walk's. Wide diamonds (eight
// branches a level) over a leaf of unknown state keep every path, and each
// branch has a false alternative of its own.
TEST(EvalDifferential, KeepsTheFirstItemsOfListsThatRunPastTheBound) {
  Bundle b;
  b.organization.id = to_organization_id(fixed_id(900));
  std::uint64_t next = 1000;
  const auto fresh = [&] { return fixed_id(next++); };
  const auto means = [&](const std::string& name, Availability a) {
    KnowHow k;
    k.id = fresh();
    k.name = name;
    k.availability = a;
    b.know_hows.push_back(k);
    return k.id;
  };
  const Id shared = means("compte", Availability::Available);
  constexpr std::size_t kLevels = 4;
  constexpr std::size_t kBranches = 8;
  // One id more than there are levels, for the bottom mission. They are made in advance because
  // each level names the top of the next before that record exists.
  std::vector<Id> top(kLevels + 1);
  for (auto& t : top) t = fresh();
  for (std::size_t level = 0; level < kLevels; ++level) {
    std::vector<DependencyExpr> branches;
    for (std::size_t j = 0; j < kBranches; ++j) {
      Capability c;
      c.id = fresh();
      c.name = "B" + std::to_string(level) + "." + std::to_string(j);
      const Id a = means("a" + c.name, Availability::Available);
      const Id z = means("z" + c.name, Availability::Unavailable);
      // The first branch of the inner Or is fully available, so the Or is maintained and adds no
      // step, yet both branches require the shared account and give a false alternative. The
      // outcome of the branch mission thus comes only from the level below.
      c.dependency = DependencyExpr::all(
          {DependencyExpr::leaf(top[level + 1], true),
           DependencyExpr::any({DependencyExpr::all({DependencyExpr::leaf(a, true), DependencyExpr::leaf(shared, true)}),
                                DependencyExpr::all({DependencyExpr::leaf(z, false), DependencyExpr::leaf(shared, true)})})});
      branches.push_back(DependencyExpr::leaf(c.id, true));
      b.capabilities.push_back(std::move(c));
    }
    Capability d;
    d.id = top[level];
    d.name = "D" + std::to_string(level);
    // All eight branches are undecided, so 0 + 8 reaches 7 and each keeps its steps. The literal
    // lists grow from the bottom: D3 has 8 × 3 = 24 steps, D2 8 × 26 = 208, D1 8 × 210 = 1,680 and
    // D0 8 × 1,682 = 13,456.
    d.dependency = DependencyExpr::k_of_n(kBranches - 1, std::move(branches), kBranches);
    b.capabilities.push_back(std::move(d));
  }
  Capability bottom;
  bottom.id = top[kLevels];
  bottom.name = "fond";
  bottom.dependency = DependencyExpr::leaf(means("inconnu", Availability::Unknown), true);
  b.capabilities.push_back(std::move(bottom));
  rebuild_bundle_indexes(b);

  const Scenario sc = build_scenario(b, ScenarioKind::Current);
  std::vector<const Capability*> all;
  for (const auto& c : b.capabilities) all.push_back(&c);
  const auto real = evaluate_with_scenario(b, all, sc);
  std::size_t steps_cut = 0, fas_cut = 0;
  for (std::size_t i = 0; i < b.capabilities.size(); ++i) {
    // The literal walk is slow: it is checked on the top of each level and
    // on the first branch below it.
    const std::string& name = b.capabilities[i].name;
    if (name.front() == 'B' && !name.ends_with(".0")) continue;
    CapabilityEvaluation want = ref_evaluate(b, b.capabilities[i], sc);
    // The sizes are read before the lists are cut; after the resize neither the counters nor the
    // flag could tell that something was dropped.
    steps_cut += want.explaining_path.size() > kExplanationLimit;
    fas_cut += want.false_alternatives.size() > kExplanationLimit;
    if (want.explaining_path.size() > kExplanationLimit || want.false_alternatives.size() > kExplanationLimit) {
      want.exploration_limit_hit = true;
    }
    if (want.explaining_path.size() > kExplanationLimit) want.explaining_path.resize(kExplanationLimit);
    if (want.false_alternatives.size() > kExplanationLimit) want.false_alternatives.resize(kExplanationLimit);
    ASSERT_EQ(write_evaluation_json(real[i].second), write_evaluation_json(want)) << b.capabilities[i].name;
  }
  // The top of the diamonds runs past the bound in both lists.
  EXPECT_GE(steps_cut, 1u);
  EXPECT_GE(fas_cut, 1u);
}

TEST(EvalDemo, EveryMissionUnderEveryScenario) {
  const Bundle b = build_demo_dossier();
  ASSERT_FALSE(b.capabilities.empty());
  for (const ScenarioKind kind : kAllScenarioKinds) {
    const Scenario sc = build_scenario(b, kind);
    for (const auto& cap : b.capabilities) {
      // Goes through the lookup by id and a scenario kind, while the literal walk takes the record
      // and a scenario built once for all missions.
      const auto e = evaluate_capability_by_id(b, cap.id, kind);
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(e->scenario_id, scenario_id(kind));
      EXPECT_EQ(write_evaluation_json(*e), write_evaluation_json(ref_evaluate(b, cap, sc)))
          << cap.name << " / " << write_json(kind);
    }
  }
  const auto outcome = [&](std::uint64_t mission, ScenarioKind kind) {
    return evaluate_capability_by_id(b, fixed_id(mission), kind)->outcome;
  };
  // The build mission needs the build machine; publishing and maintenance
  // need the personal code-hosting account that both roles depend on.
  EXPECT_EQ(outcome(23, ScenarioKind::LostMachine), CapabilityOutcome::Blocked);
  EXPECT_EQ(outcome(20, ScenarioKind::VendorDown), CapabilityOutcome::Blocked);
  EXPECT_EQ(outcome(22, ScenarioKind::VendorDown), CapabilityOutcome::Blocked);
  EXPECT_EQ(build_scenario(b, ScenarioKind::MissingRole).removed.front(), demo_creator_role_id());
  const auto publish = evaluate_capability_by_id(b, fixed_id(20), ScenarioKind::Current);
  bool account_shared = false;
  for (const auto& fa : publish->false_alternatives) account_shared = account_shared || fa.shared_leaf == fixed_id(4);
  EXPECT_TRUE(account_shared);
}

TEST(EvalDemo, FingerprintsAndFreshProofs) {
  Bundle b = build_demo_dossier();
  for (const auto& cap : b.capabilities) {
    std::vector<Id> stack;
    EXPECT_EQ(capability_fingerprint(b, cap), content_hash_str(ref_canonical(b, cap, stack))) << cap.name;
    // A mission asked for its content hash by id must give its fingerprint, the same value a proof
    // is tied to.
    EXPECT_EQ(current_content_hash(b, cap.id), capability_fingerprint(b, cap));
  }
  const Id restore = fixed_id(21);
  const Proof* tested = nullptr;
  for (const auto& p : b.proofs)
    if (p.id == fixed_id(30)) tested = &p;
  ASSERT_NE(tested, nullptr);
  // The stored proof must match the mission as it stands now; otherwise the checks below would
  // start from a proof that is already stale.
  EXPECT_EQ(tested->content_hash, capability_fingerprint(b, *find_capability(b, restore)));
  const std::int64_t later = kDemoT2 + 400 * 86'400;  // tied to a version: age does not matter
  EXPECT_EQ(best_proof_class(b, restore, later), ProofStatus::Tested);
  EXPECT_TRUE(has_demonstrated_takeover(b, restore, later));
  for (const auto& a : assess_subject_proofs(b, fixed_id(24), kDemoT2)) EXPECT_EQ(a.stale, 0);

  // Renaming a means the mission requires makes the tested proof stale.
  for (auto& d : b.documents) d.name += " (v2)";
  rebuild_bundle_indexes(b);
  const auto after = assess_subject_proofs(b, restore, kDemoT2);
  // Checked before the element is read. The outdated proof is still returned and marked stale, not
  // dropped from the list.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].stale, 1);
  EXPECT_FALSE(has_demonstrated_takeover(b, restore, kDemoT2));
}

}  // namespace
}  // namespace lumeth::core
