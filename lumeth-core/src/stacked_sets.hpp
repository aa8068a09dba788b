#pragma once

// Sets of mission positions as the walks of nested missions need them: the
// missions of one component that are on the visit stack, as a key under
// which a nested result is kept. A walk pushes and pops one mission at a
// time and asks for the key at every step, and a chain of missions can be as
// long as the dossier, so a set is never copied or compared element by
// element: sets are hash-consed big-endian Patricia trees (Okasaki and
// Gill), in which one set has one id whatever the order its elements came
// in, and adding an element makes at most 33 nodes.

#include <cstdint>
#include <unordered_map>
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

  SetId intern(const Node& n) {
    const std::uint64_t h1 = (std::uint64_t{n.a} << 32) | n.b;
    const std::uint64_t h2 = (std::uint64_t{n.left} << 32) | n.right;
    auto& bucket = table_[h1 * 0x9E37'79B9'7F4A'7C15ULL ^ h2 ^ static_cast<std::uint64_t>(n.kind)];
    for (SetId id : bucket) {
      const Node& m = nodes_[id];
      if (m.kind == n.kind && m.a == n.a && m.b == n.b && m.left == n.left && m.right == n.right) return id;
    }
    const auto id = static_cast<SetId>(nodes_.size());
    nodes_.push_back(n);
    bucket.push_back(id);
    return id;
  }

  std::vector<Node> nodes_;
  std::unordered_map<std::uint64_t, std::vector<SetId>> table_;
};

}  // namespace lumeth::core::detail
