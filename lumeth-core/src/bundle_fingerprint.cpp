// Content hashes of elements and fingerprints of missions.
//
// A mission's canonical text names the hash of every required mission's own
// text, so the texts nest. Within one computation the text of a nested
// mission is built once per situation: a mission's text depends on the visit
// stack only through the stacked missions of its own component (see
// eval_scc.hpp), so a text built while none of them was stacked is reused
// wherever that still holds, and one built under some of them is reused only
// under the same ones.

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "eval_scc.hpp"
#include "lumeth/core/bundle.hpp"

namespace lumeth::core {

namespace {

template <class List>
const auto* find_by_id(const List& list, const Id& id) {
  for (const auto& e : list) {
    if (e.id == id) return &e;
  }
  return static_cast<const typename List::value_type*>(nullptr);
}

// The ids of the required leaves of a mission's normalised expression, in id
// order, without duplicates.
std::vector<Id> required_ids(const Bundle& bundle, const DependencyExpr& dependency) {
  std::vector<Id> ids;
  collect_required_leaves(simplify_expr(expand_role_access(dependency, bundle.role_access)), ids);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

class Fingerprinter {
 public:
  Fingerprinter(const Bundle& bundle, std::vector<Id>& stack)
      : bundle_(bundle), stack_(stack), infos_(bundle.capabilities.size()), scc_(EdgesOf{this}) {
    for (std::size_t i = 0; i < bundle.capabilities.size(); ++i) {
      missions_.try_emplace(bundle.capabilities[i].id.str(), static_cast<std::uint32_t>(i));
    }
    for (const auto& d : bundle.documents) content_.try_emplace(d.id.str(), &d.content_hash);
    for (const auto& s : bundle.sources) content_.try_emplace(s.id.str(), &s.last_seen_hash);
    for (const auto& a : bundle.digital_assets) versions_.try_emplace(a.id.str(), &a.version);
    for (const auto& id : stack_) ++on_stack_[id.str()];
  }

  std::string text(const Capability& mission) {
    if (on_stack(mission.id)) return mission.name + "=cycle";
    return build_text(mission, required_ids(bundle_, mission.dependency));
  }

 private:
  struct Info {
    bool ready = false;
    std::vector<Id> required;
    // The required ids that are missions.
    std::vector<std::uint32_t> missions;
  };

  struct EdgesOf {
    Fingerprinter* self;
    const std::vector<std::uint32_t>& operator()(std::uint32_t v) const { return self->info(v).missions; }
  };

  struct Memo {
    std::vector<std::uint32_t> stacked;
    std::string hash;
  };

  Info& info(std::uint32_t v) {
    Info& in = infos_[v];
    if (!in.ready) {
      in.required = required_ids(bundle_, bundle_.capabilities[v].dependency);
      for (const auto& id : in.required) {
        if (auto m = mission_of(id)) in.missions.push_back(*m);
      }
      in.ready = true;
    }
    return in;
  }

  std::optional<std::uint32_t> mission_of(const Id& id) const {
    const auto it = missions_.find(id.str());
    if (it == missions_.end()) return std::nullopt;
    return it->second;
  }

  bool on_stack(const Id& id) const {
    const auto it = on_stack_.find(id.str());
    return it != on_stack_.end() && it->second > 0;
  }

  void push(const Id& id) {
    stack_.push_back(id);
    ++on_stack_[id.str()];
  }

  void pop() {
    --on_stack_[stack_.back().str()];
    stack_.pop_back();
  }

  // The hash of an element that is not a mission, as current_content_hash gives it.
  std::string element_hash(const Id& id) const {
    if (const auto it = content_.find(id.str()); it != content_.end()) return it->second->value_or("");
    if (const auto it = versions_.find(id.str()); it != versions_.end()) return content_hash_str(*it->second);
    return {};
  }

  std::string build_text(const Capability& mission, const std::vector<Id>& required) {
    push(mission.id);
    std::string out;
    bool first = true;
    for (const auto& id : required) {
      if (!first) out += '\n';
      first = false;
      out += label_of(bundle_, id);
      out += '=';
      if (auto m = mission_of(id)) {
        out += nested_hash(*m);
      } else {
        out += element_hash(id);
      }
    }
    pop();
    return out;
  }

  std::string nested_hash(std::uint32_t v) {
    const Capability& mission = bundle_.capabilities[v];
    if (on_stack(mission.id)) return content_hash_str(mission.name + "=cycle");

    std::vector<std::uint32_t> stacked;
    if (scc_.is_shared(v)) {
      const auto c = scc_.component(v);
      for (auto s : pushed_) {
        if (scc_.component(s) == c) stacked.push_back(s);
      }
      std::sort(stacked.begin(), stacked.end());
    }
    auto& memos = memo_[v];
    for (const auto& m : memos) {
      if (m.stacked == stacked) return m.hash;
    }

    pushed_.push_back(v);
    // Copy: the info may be read again while the text is built.
    const std::vector<Id> required = info(v).required;
    std::string hash = content_hash_str(build_text(mission, required));
    pushed_.pop_back();
    memo_[v].push_back(Memo{std::move(stacked), hash});
    return hash;
  }

  const Bundle& bundle_;
  std::vector<Id>& stack_;
  std::unordered_map<std::string, int> on_stack_;
  std::unordered_map<std::string_view, std::uint32_t> missions_;
  std::unordered_map<std::string_view, const std::optional<std::string>*> content_;
  std::unordered_map<std::string_view, const std::string*> versions_;
  std::vector<Info> infos_;
  detail::LazyScc<EdgesOf> scc_;
  // The nested missions being visited, outermost first.
  std::vector<std::uint32_t> pushed_;
  std::unordered_map<std::uint32_t, std::vector<Memo>> memo_;
};

}  // namespace

std::optional<std::string> current_content_hash(const Bundle& bundle, const Id& id) {
  if (const auto* d = find_by_id(bundle.documents, id)) return d->content_hash;
  if (const auto* s = find_by_id(bundle.sources, id)) return s->last_seen_hash;
  if (const auto* a = find_by_id(bundle.digital_assets, id)) return content_hash_str(a->version);
  if (const auto* c = find_by_id(bundle.capabilities, id)) return capability_fingerprint(bundle, *c);
  return std::nullopt;
}

std::string canonical_capability_text(const Bundle& bundle, const Capability& capability,
                                      std::vector<Id>& visit_stack) {
  Fingerprinter f(bundle, visit_stack);
  return f.text(capability);
}

std::string capability_fingerprint(const Bundle& bundle, const Capability& capability) {
  std::vector<Id> stack;
  return content_hash_str(canonical_capability_text(bundle, capability, stack));
}

Proof build_takeover_proof(const Bundle& bundle, const ExerciseRun& run, const Id& capability_id,
                           const OrganizationId& organization_id) {
  Proof proof = new_takeover_proof(run, capability_id, organization_id);
  proof.content_hash = current_content_hash(bundle, capability_id);
  return proof;
}

}  // namespace lumeth::core
