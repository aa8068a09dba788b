// Content hashes of elements and fingerprints of missions.
//
// A mission's canonical text names the hash of every required mission's own
// text, so the texts nest, as deep as the longest chain of missions in the
// dossier. The walk therefore keeps its own stack of open texts instead of
// recursing: a chain of tens of thousands of missions costs memory, not the
// call stack.
//
// The text of a nested mission is built once per situation: it depends on the
// visit stack only through the stacked missions of its own component (see
// eval_scc.hpp), so a text built while none of them was stacked is reused
// wherever that still holds, and one built under some of them is reused only
// under the same ones (stacked_sets.hpp keeps that key cheap on a long
// cycle). ContentHashes keeps these texts for a whole call when
// it can: a walk that starts from an empty visit stack at the mission's own
// record depends on nothing else, so its texts hold for every such walk; any
// other walk keeps its texts to itself.
//
// The required elements, their labels and hashes are read from the call's
// element table (element_table.hpp), where each id is looked up once.

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "element_table.hpp"
#include "eval_scc.hpp"
#include "stacked_sets.hpp"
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

constexpr std::uint32_t kNoMission = UINT32_MAX;

// content_hash_str for the many short texts of one walk: the digest is looked
// up once and its context reused, which is most of the cost of hashing a
// line-sized text. The text it gives is content_hash_str's.
class TextHasher {
 public:
  TextHasher() : context_(EVP_MD_CTX_new()) {}
  ~TextHasher() { EVP_MD_CTX_free(context_); }
  TextHasher(const TextHasher&) = delete;
  TextHasher& operator=(const TextHasher&) = delete;

  std::string operator()(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    const EVP_MD* md = sha256();
    if (!context_ || !md || EVP_DigestInit_ex(context_, md, nullptr) != 1 ||
        EVP_DigestUpdate(context_, text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(context_, digest.data(), &len) != 1) {
      return content_hash_str(text);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(7 + 2 * std::size_t{len}, '\0');
    std::memcpy(out.data(), "sha256:", 7);
    for (unsigned int i = 0; i < len; ++i) {
      out[7 + 2 * i] = kDigits[digest[i] >> 4];
      out[8 + 2 * i] = kDigits[digest[i] & 15];
    }
    return out;
  }

 private:
  static const EVP_MD* sha256() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
  }
  EVP_MD_CTX* context_;
};

}  // namespace

struct ContentHashes::State {
  // Nested texts' hashes by (mission, stacked missions of its component).
  using Memos = detail::KeyMap<std::string>;

  struct EdgesOf {
    State* self;
    const std::vector<std::uint32_t>& operator()(std::uint32_t v) const { return self->required_missions(v); }
  };

  explicit State(const MissionIndex& index)
      : missions(index),
        bundle(index.bundle()),
        table(index.table()),
        edges(index.size()),
        edges_ready(index.size(), 0),
        visits(index.size(), 0),
        scc(EdgesOf{this}, index.size()) {}

  // The required ids of a mission that are missions (the first with each id).
  const std::vector<std::uint32_t>& required_missions(std::uint32_t v) {
    if (!edges_ready[v]) {
      for (const std::uint32_t slot : table.required(v)) {
        const std::uint32_t m = table.element(slot).first_mission;
        if (m != detail::kNone) edges[v].push_back(m);
      }
      edges_ready[v] = 1;
    }
    return edges[v];
  }

  // The hash of an element that is not a mission, as current_content_hash gives it.
  std::string element_hash(std::uint32_t slot) {
    const detail::Element& e = table.element(slot);
    if (const auto* content = e.content()) return content->value_or("");
    if (const auto* version = e.version()) return hasher(*version);
    return {};
  }

  // Puts a mission on the visit stack, and takes the last one off.
  void push(std::uint32_t v) {
    ++visits[v];
    if (!scc.is_shared(v)) {
      undo.push_back({kNoMission, detail::StackedSets::kEmpty});
      return;
    }
    const std::uint32_t c = scc.component(v);
    if (c >= stacked.size()) stacked.resize(c + 1, detail::StackedSets::kEmpty);
    undo.push_back({c, stacked[c]});
    stacked[c] = sets.insert(stacked[c], v);
  }
  void pop(std::uint32_t v) {
    --visits[v];
    const auto [c, before] = undo.back();
    undo.pop_back();
    if (c != kNoMission) stacked[c] = before;
  }

  // The key of a nested mission's text: the mission and the stacked missions
  // of its component, which are all its text can depend on.
  std::uint64_t key_of(std::uint32_t v) {
    detail::StackedSets::SetId set = detail::StackedSets::kEmpty;
    if (scc.is_shared(v)) {
      const std::uint32_t c = scc.component(v);
      if (c < stacked.size()) set = stacked[c];
    }
    return (std::uint64_t{v} << 32) | set;
  }

  static const std::string* find(const Memos& memos, std::uint64_t key) { return memos.find(key); }

  // A text being built: the mission, its required slots, the next one to
  // write, the text so far and the key it is kept under. The frames are kept
  // from one text to the next, so their buffers are not grown anew.
  struct Frame {
    std::uint32_t v = kNoMission;
    const std::vector<std::uint32_t>* required = nullptr;
    std::size_t next = 0;
    std::string text;
    std::uint64_t key = 0;
  };

  Frame& open_frame(std::size_t& depth, std::uint32_t v, const std::vector<std::uint32_t>& required,
                    std::uint64_t key) {
    if (depth == frames.size()) frames.emplace_back();
    Frame& f = frames[depth++];
    f.v = v;
    f.required = &required;
    f.next = 0;
    f.text.clear();
    f.key = key;
    return f;
  }

  // The canonical text of `top` (not itself on the visit stack), whose
  // required slots are `required`. `top_position` is the position of the
  // mission the visit stack counts under the top's id, if any. The text is
  // valid until the next call.
  const std::string& text(const std::vector<std::uint32_t>& required, std::uint32_t top_position, Memos& memos) {
    std::size_t depth = 0;
    open_frame(depth, kNoMission, required, 0);
    if (top_position != kNoMission) push(top_position);
    while (true) {
      Frame& f = frames[depth - 1];
      if (f.next == f.required->size()) {
        if (depth == 1) break;
        std::string hash = hasher(f.text);
        const std::uint32_t v = f.v;
        const std::uint64_t key = f.key;
        --depth;
        pop(v);
        Frame& parent = frames[depth - 1];
        parent.text += hash;
        ++parent.next;
        memos.insert_or_assign(key, std::move(hash));
        continue;
      }
      const std::uint32_t slot = (*f.required)[f.next];
      if (f.next == 0) f.text.reserve(f.required->size() * 100);
      else f.text += '\n';
      f.text += table.label(slot);
      f.text += '=';
      const std::uint32_t m = table.element(slot).first_mission;
      if (m == detail::kNone) {
        f.text += element_hash(slot);
        ++f.next;
        continue;
      }
      if (visits[m] > 0) {
        f.text += hasher(bundle.capabilities[m].name + "=cycle");
        ++f.next;
        continue;
      }
      const std::uint64_t key = key_of(m);
      if (const std::string* hash = find(memos, key)) {
        f.text += *hash;
        ++f.next;
        continue;
      }
      push(m);
      open_frame(depth, m, table.required(m), key);
    }
    if (top_position != kNoMission) pop(top_position);
    return frames.front().text;
  }

  // The required slots of a mission record.
  const std::vector<std::uint32_t>& required_of(const Capability& mission) {
    if (const auto p = missions.position_of(mission)) return table.required(*p);
    others.push_back(table.required_below(table.normalise(mission.dependency)));
    return others.back();
  }

  // The canonical text of a mission record under a visit stack.
  std::string canonical_text(const Capability& mission, const std::vector<Id>& stack) {
    if (std::find(stack.begin(), stack.end(), mission.id) != stack.end()) return mission.name + "=cycle";
    const auto top = missions.first_with_id(mission.id);
    const std::uint32_t top_position = top ? *top : kNoMission;
    // Texts built from an empty stack at the mission's own record (or at a
    // record whose id names no mission) hold for the whole call.
    const bool shared = stack.empty() && (!top || missions.position_of(mission) == top);
    if (shared) return text(required_of(mission), top_position, memo);
    Memos own;
    for (const Id& id : stack) {
      if (auto m = missions.first_with_id(id)) ++visits[*m];
    }
    std::string out = text(required_of(mission), top_position, own);
    for (const Id& id : stack) {
      if (auto m = missions.first_with_id(id)) --visits[*m];
    }
    return out;
  }

  std::string fingerprint(const Capability& mission) {
    const auto top = missions.first_with_id(mission.id);
    if (!top || missions.position_of(mission) != top) return content_hash_str(canonical_text(mission, {}));
    // The mission's own text from an empty stack is the text it has as a
    // nested mission when nothing of its component is stacked.
    const std::uint64_t key = key_of(*top);
    if (const std::string* hash = find(memo, key)) return *hash;
    std::string hash = hasher(text(table.required(*top), *top, memo));
    memo.insert_or_assign(key, hash);
    return hash;
  }

  const MissionIndex& missions;
  const Bundle& bundle;
  detail::ElementTable& table;
  std::vector<std::vector<std::uint32_t>> edges;
  std::vector<char> edges_ready;
  // How many times each mission is on the visit stack.
  std::vector<std::uint32_t> visits;
  detail::LazyScc<EdgesOf> scc;
  // Per component, the set of its missions on the visit stack; and how to
  // undo each push.
  detail::StackedSets sets;
  std::vector<detail::StackedSets::SetId> stacked;
  std::vector<std::pair<std::uint32_t, detail::StackedSets::SetId>> undo;
  Memos memo;
  // The required slots of records that are not in the list.
  std::deque<std::vector<std::uint32_t>> others;
  std::vector<Frame> frames;
  TextHasher hasher;
};

ContentHashes::ContentHashes(const MissionIndex& missions) : state_(std::make_unique<State>(missions)) {}
ContentHashes::~ContentHashes() = default;

std::optional<std::string> ContentHashes::of(const Id& id) {
  const detail::ElementTable& table = state_->table;
  const std::uint32_t slot = table.find(id.str());
  if (slot == detail::kNone) return std::nullopt;
  const detail::Element& e = table.element(slot);
  if (const auto* content = e.content()) return *content;
  if (const auto* version = e.version()) return content_hash_str(*version);
  if (e.first_mission != detail::kNone) return state_->fingerprint(state_->bundle.capabilities[e.first_mission]);
  return std::nullopt;
}

std::string ContentHashes::fingerprint(const Capability& capability) { return state_->fingerprint(capability); }

std::string ContentHashes::canonical_text(const Capability& capability, std::vector<Id>& visit_stack) {
  return state_->canonical_text(capability, visit_stack);
}

std::optional<std::string> current_content_hash(const Bundle& bundle, const Id& id) {
  if (const auto* d = find_by_id(bundle.documents, id)) return d->content_hash;
  if (const auto* s = find_by_id(bundle.sources, id)) return s->last_seen_hash;
  if (const auto* a = find_by_id(bundle.digital_assets, id)) return content_hash_str(a->version);
  if (const auto* c = find_by_id(bundle.capabilities, id)) return capability_fingerprint(bundle, *c);
  return std::nullopt;
}

std::string canonical_capability_text(const Bundle& bundle, const Capability& capability,
                                      std::vector<Id>& visit_stack) {
  const MissionIndex missions(bundle);
  ContentHashes hashes(missions);
  return hashes.canonical_text(capability, visit_stack);
}

std::string capability_fingerprint(const Bundle& bundle, const Capability& capability) {
  const MissionIndex missions(bundle);
  ContentHashes hashes(missions);
  return hashes.fingerprint(capability);
}

Proof build_takeover_proof(const Bundle& bundle, const ExerciseRun& run, const Id& capability_id,
                           const OrganizationId& organization_id) {
  Proof proof = new_takeover_proof(run, capability_id, organization_id);
  proof.content_hash = current_content_hash(bundle, capability_id);
  return proof;
}

}  // namespace lumeth::core
