#pragma once

// Sets of mission positions as the walks of nested missions need them: the
// missions of one component that are on the visit stack, as a key under
// which a nested result is kept. A walk pushes and pops one mission at a
// time and asks for the key at every step, and a chain of missions can be as
// long as the dossier, so a set is never copied or compared element by
// element: sets are hash-consed big-endian Patricia trees (Okasaki and
// Gill), in which one set has one id whatever the order its elements came
// in, and adding an element makes at most 33 nodes.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lumeth::core::detail {

class StackedSets {
 public:
  using SetId = std::uint32_t;
  static constexpr SetId kEmpty = 0;

  StackedSets() { nodes_.push_back(Node{}); }

  // The set with `key` added (the same set when it holds it already).
  SetId insert(SetId set, std::uint32_t key) {
    const Node n = nodes_[set];
    switch (n.kind) {
      case Kind::Empty:
        return leaf(key);
      case Kind::Leaf:
        return n.a == key ? set : join(key, leaf(key), n.a, set);
      case Kind::Branch: {
        const std::uint32_t prefix = n.a;
        const std::uint32_t bit = n.b;
        if (mask(key, bit) != prefix) return join(key, leaf(key), prefix, set);
        if ((key & bit) == 0) return branch(prefix, bit, insert(n.left, key), n.right);
        return branch(prefix, bit, n.left, insert(n.right, key));
      }
    }
    return set;
  }

 private:
  enum class Kind : std::uint8_t { Empty, Leaf, Branch };
  struct Node {
    Kind kind = Kind::Empty;
    std::uint32_t a = 0;  // the key of a leaf, the prefix of a branch
    std::uint32_t b = 0;  // the branching bit of a branch
    SetId left = 0;
    SetId right = 0;
  };

  // The bits of `key` above `bit`.
  static std::uint32_t mask(std::uint32_t key, std::uint32_t bit) { return key & ~((bit << 1) - 1); }
  static std::uint32_t highest_bit(std::uint32_t x) {
    return std::uint32_t{1} << (31 - static_cast<std::uint32_t>(__builtin_clz(x)));
  }

  SetId join(std::uint32_t p0, SetId t0, std::uint32_t p1, SetId t1) {
    const std::uint32_t bit = highest_bit(p0 ^ p1);
    if ((p0 & bit) == 0) return branch(mask(p0, bit), bit, t0, t1);
    return branch(mask(p0, bit), bit, t1, t0);
  }

  SetId leaf(std::uint32_t key) { return intern(Node{Kind::Leaf, key, 0, 0, 0}); }
  SetId branch(std::uint32_t prefix, std::uint32_t bit, SetId left, SetId right) {
    return intern(Node{Kind::Branch, prefix, bit, left, right});
  }

  static std::uint64_t hash_of(const Node& n) {
    std::uint64_t h = ((std::uint64_t{n.a} << 32) | n.b) * 0x9E37'79B9'7F4A'7C15ULL;
    h ^= ((std::uint64_t{n.left} << 32) | n.right) + static_cast<std::uint64_t>(n.kind);
    h *= 0xFF51'AFD7'ED55'8CCDULL;
    return h ^ (h >> 32);
  }

  static bool same(const Node& m, const Node& n) {
    return m.kind == n.kind && m.a == n.a && m.b == n.b && m.left == n.left && m.right == n.right;
  }

  // The one node equal to `n`, made when there is none yet. The table holds
  // node ids with open addressing and is kept at most half full.
  SetId intern(const Node& n) {
    if ((nodes_.size() + 1) * 2 > slots_.size()) grow();
    std::size_t i = hash_of(n) & (slots_.size() - 1);
    while (slots_[i] != kFree) {
      if (same(nodes_[slots_[i]], n)) return slots_[i];
      i = (i + 1) & (slots_.size() - 1);
    }
    const auto id = static_cast<SetId>(nodes_.size());
    nodes_.push_back(n);
    slots_[i] = id;
    return id;
  }

  void grow() {
    std::vector<SetId> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, kFree);
    for (SetId id : old) {
      if (id == kFree) continue;
      std::size_t i = hash_of(nodes_[id]) & (slots_.size() - 1);
      while (slots_[i] != kFree) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = id;
    }
  }

  static constexpr SetId kFree = UINT32_MAX;
  std::vector<Node> nodes_;
  std::vector<SetId> slots_;
};

// A map from 64-bit keys (a mission and a set) to values, with open
// addressing: one entry per nested mission walked, none allocated on its own.
template <class V>
class KeyMap {
 public:
  const V* find(std::uint64_t key) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = spread(key) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }

  void insert_or_assign(std::uint64_t key, V value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = spread(key) & (slots_.size() - 1);
    while (slots_[i].used && slots_[i].key != key) i = (i + 1) & (slots_.size() - 1);
    Slot& s = slots_[i];
    if (!s.used) ++size_;
    s.used = true;
    s.key = key;
    s.value = std::move(value);
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    V value{};
    bool used = false;
  };

  static std::uint64_t spread(std::uint64_t key) {
    key *= 0x9E37'79B9'7F4A'7C15ULL;
    return key ^ (key >> 29);
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.clear();
    slots_.resize(old.empty() ? 64 : old.size() * 2);
    for (auto& s : old) {
      if (!s.used) continue;
      std::size_t i = spread(s.key) & (slots_.size() - 1);
      while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = std::move(s);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace lumeth::core::detail
