#pragma once

// Strongly connected components of the graph of missions that name other
// missions, found lazily (Tarjan's algorithm, without recursion) from the
// first mission asked about.
//
// The walks over nested missions use them to know when an earlier result can
// be reused: the result of a mission depends on the visit stack only through
// the stacked missions that it can reach, and a stacked mission (which reaches
// the mission, being on the way to it) can only be reached back when both lie
// in one component.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lumeth::core::detail {

// EdgesFn: (node) -> const std::vector<std::uint32_t>&, the nodes it names;
// the reference must stay valid while nodes are added.
template <class EdgesFn>
class LazyScc {
 public:
  explicit LazyScc(EdgesFn edges) : edges_(std::move(edges)) {}
  // With room for the nodes 0 to nodes - 1 made at once.
  LazyScc(EdgesFn edges, std::size_t nodes) : edges_(std::move(edges)) { reserve(nodes); }

  // Makes room for the nodes 0 to nodes - 1 at once, rather than one by one
  // as they are met.
  void reserve(std::size_t nodes) {
    if (nodes > 0) grow(static_cast<std::uint32_t>(nodes - 1));
  }

  std::uint32_t component(std::uint32_t v) {
    grow(v);
    if (index_[v] < 0) run(v);
    return comp_[v];
  }

  // Whether the component holds more than one node.
  bool is_shared(std::uint32_t v) { return comp_size_[component(v)] > 1; }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  void grow(std::uint32_t v) {
    if (v < index_.size()) return;
    const std::size_t n = static_cast<std::size_t>(v) + 1;
    index_.resize(n, -1);
    low_.resize(n, 0);
    comp_.resize(n, kNone);
    on_stack_.resize(n, 0);
  }

  void run(std::uint32_t root) {
    struct Frame {
      std::uint32_t v;
      std::size_t next;
    };
    std::vector<Frame> calls;
    const auto visit = [&](std::uint32_t v) {
      index_[v] = low_[v] = counter_++;
      stack_.push_back(v);
      on_stack_[v] = 1;
      calls.push_back({v, 0});
    };
    visit(root);
    while (!calls.empty()) {
      const std::uint32_t v = calls.back().v;
      const auto& out = edges_(v);
      if (calls.back().next < out.size()) {
        const std::uint32_t w = out[calls.back().next++];
        grow(w);
        if (index_[w] < 0) {
          visit(w);
        } else if (on_stack_[w]) {
          low_[v] = std::min(low_[v], index_[w]);
        }
        continue;
      }
      calls.pop_back();
      if (!calls.empty()) {
        const std::uint32_t parent = calls.back().v;
        low_[parent] = std::min(low_[parent], low_[v]);
      }
      if (low_[v] == index_[v]) {
        const auto c = static_cast<std::uint32_t>(comp_size_.size());
        std::uint32_t size = 0;
        while (true) {
          const std::uint32_t w = stack_.back();
          stack_.pop_back();
          on_stack_[w] = 0;
          comp_[w] = c;
          ++size;
          if (w == v) break;
        }
        comp_size_.push_back(size);
      }
    }
  }

  EdgesFn edges_;
  std::vector<std::int64_t> index_;
  std::vector<std::int64_t> low_;
  std::vector<std::uint32_t> comp_;
  std::vector<char> on_stack_;
  std::vector<std::uint32_t> stack_;
  std::vector<std::uint32_t> comp_size_;
  std::int64_t counter_ = 0;
};

}  // namespace lumeth::core::detail
