#pragma once

// The elements of one dossier and its missions' expressions, numbered for the
// walks of one call.
//
// The dashboard of a large dossier walks every mission's expression several
// times (evaluation, nested missions, false alternatives, score, critical
// leaves, fingerprints); walks that each looked every leaf up by its id text
// in a table of their own would spend most of their time hashing and
// comparing texts that lie all over memory. Here every id text gets one
// number (its slot)
// the first time it is met, and a slot holds everything the walks ask of an
// id: its label, its availability, the missions, role accesses and records
// that bear it. An expression is kept normalised (roles expanded into their
// accesses, then simplified) as a flat list of nodes whose leaves hold slots,
// made once per mission without copying a single id: the walks then read
// arrays, and the ids are copied only into the results that name them.
//
// The normal form is that of normalise_expr: each leaf is kept with its
// `required`, a role's leaf with accesses becomes an And of itself and one
// leaf per access (marked as such), And and Or nodes take in the children of
// their own kind and a node left with one branch is that branch, and a
// k-of-n that says "one of" or "all of" with no margin becomes an Or or an
// And. Leaves come in the order of the stored expression, each role followed
// by its accesses.
//
// A table is made for one dossier (a Bundle, whose records it points into)
// or from the maps a standalone evaluation is given; either must outlive it.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/eval.hpp"
#include "lumeth/core/expr.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/types.hpp"

namespace lumeth::core::detail {

inline constexpr std::uint32_t kNone = UINT32_MAX;

// What an id names. Each pointer views a record of the dossier (or an entry
// of its indexes), and is null when nothing of that kind bears the id. An
// element fills one cache line.
struct alignas(64) Element {
  // An id with this text.
  const Id* id = nullptr;
  // Its entry of the labels.
  const std::string* label = nullptr;
  // Its entry of the role accesses.
  const std::vector<Id>* access = nullptr;
  // The first role and the first technical dependency with this id.
  const Role* role = nullptr;
  const TechnicalDependency* technical_dependency = nullptr;
  // The first and the last mission with this id (their numbers).
  std::uint32_t first_mission = kNone;
  std::uint32_t last_mission = kNone;

  // Its entry of the availability map; none when it has no entry.
  std::optional<Availability> availability() const {
    if (availability_code == 0) return std::nullopt;
    return static_cast<Availability>(availability_code - 1);
  }
  bool document() const { return (flags & kDocument) != 0; }
  bool know_how() const { return (flags & kKnowHow) != 0; }
  // The content hash of the first document with this id, else the last seen
  // hash of the first source; else, the version of the first digital asset.
  const std::optional<std::string>* content() const {
    return (flags & kVersion) ? nullptr : static_cast<const std::optional<std::string>*>(hash_source);
  }
  const std::string* version() const {
    return (flags & kVersion) ? static_cast<const std::string*>(hash_source) : nullptr;
  }

 private:
  friend class ElementTable;
  static constexpr std::uint8_t kDocument = 1;
  static constexpr std::uint8_t kKnowHow = 2;
  static constexpr std::uint8_t kVersion = 4;
  const void* hash_source = nullptr;
  std::uint8_t availability_code = 0;
  std::uint8_t flags = 0;
};

enum class NodeKind : std::uint8_t { Leaf, And, Or, KOfN };

// A node of a flat expression. A leaf names a slot; any other node has its
// children's node numbers at kids()[first, first + count).
struct Node {
  NodeKind kind = NodeKind::And;
  bool required = false;
  // A leaf added for an access of the role before it.
  bool access = false;
  bool has_nominal = false;
  std::uint32_t slot = kNone;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t k = 0;
  std::uint32_t nominal = 0;
};

// An id and a view of its text, and an id with the value a map holds under
// it, as the table is built from them.
struct Key {
  const Id* id;
  std::string_view text;
};
template <class Value>
struct Keyed {
  Key key;
  const Value* value;
};

class ElementTable {
 public:
  // The elements and missions of a dossier. The missions are numbered by
  // their position in the bundle's list.
  explicit ElementTable(const Bundle& bundle);
  // The elements a standalone evaluation is given; its missions are numbered
  // in the order of the map.
  ElementTable(const std::map<Id, Availability>& availability, const std::map<Id, std::string>& names,
               const RoleAccess& role_access, const std::map<Id, DependencyExpr>& missions);
  ElementTable(const ElementTable&) = delete;
  ElementTable& operator=(const ElementTable&) = delete;

  // --- Elements

  std::uint32_t size() const { return static_cast<std::uint32_t>(elements_.size()); }
  // The slot of an id text, or kNone.
  std::uint32_t find(std::string_view text) const;
  // The slot of an id, made (bearing nothing) when the text has none yet.
  std::uint32_t intern(const Id& id);
  const Element& element(std::uint32_t slot) const { return elements_[slot]; }
  const Id& id(std::uint32_t slot) const { return *elements_[slot].id; }
  // What label_of gives for the id.
  std::string_view label(std::uint32_t slot) const {
    const Element& e = elements_[slot];
    return e.label ? std::string_view(*e.label) : std::string_view(e.id->str());
  }
  // Orders slots by the bytes of their id texts.
  bool before(std::uint32_t a, std::uint32_t b) const {
    if (a < rank_.size() && b < rank_.size()) return rank_[a] < rank_[b];
    return id(a).str() < id(b).str();
  }

  // --- Missions

  std::uint32_t mission_count() const { return static_cast<std::uint32_t>(missions_.size()); }
  const Id& mission_id(std::uint32_t mission) const { return *missions_[mission].id; }
  std::uint32_t mission_slot(std::uint32_t mission) const { return missions_[mission].slot; }
  const DependencyExpr& stored_expr(std::uint32_t mission) const { return *missions_[mission].expr; }
  // The normalised expression of a mission, made on first use.
  std::uint32_t root(std::uint32_t mission);
  // The slots of its required leaves (accesses included), in id order,
  // once each.
  const std::vector<std::uint32_t>& required(std::uint32_t mission);

  // --- Flat expressions

  // The normalised form of any expression, or the expression as it stands.
  // Both stay as long as the table.
  std::uint32_t normalise(const DependencyExpr& expr);
  std::uint32_t as_is(const DependencyExpr& expr);

  const Node& node(std::uint32_t n) const { return nodes_[n]; }
  std::span<const std::uint32_t> kids(const Node& n) const {
    return std::span<const std::uint32_t>(kids_).subspan(n.first, n.count);
  }
  std::uint32_t kid(std::uint32_t i) const { return kids_[i]; }

  // Calls fn(leaf node) for every leaf below `n`, depth first from left to
  // right; fn must add nothing to the table.
  template <class F>
  void for_each_leaf(std::uint32_t n, F&& fn) const {
    const Node& x = nodes_[n];
    if (x.kind == NodeKind::Leaf) {
      fn(x);
      return;
    }
    for (const std::uint32_t c : kids(x)) for_each_leaf(c, fn);
  }

  // The slots of the required leaves below `n`, in id order, once each.
  std::vector<std::uint32_t> required_below(std::uint32_t n) const;

 private:
  struct Mission {
    const Id* id = nullptr;
    std::uint32_t slot = kNone;
    const DependencyExpr* expr = nullptr;
    std::uint32_t root = kNone;
    bool required_ready = false;
    std::vector<std::uint32_t> required;
  };

  std::uint32_t add_leaf(std::uint32_t slot, bool required, bool access);
  // A node of the kind whose children are the scratch entries from `mark`
  // on, which it takes off.
  std::uint32_t add_inner(NodeKind kind, std::size_t mark);
  // Puts a normalised child on the scratch, or its own children when it is
  // of the parent's kind.
  void splice(NodeKind parent, std::uint32_t child);
  // The And or Or of the scratch entries from `mark` on (already spliced),
  // or the one entry when there is only one.
  std::uint32_t close(NodeKind kind, std::size_t mark);
  std::uint32_t normalise_node(const DependencyExpr& expr);
  std::uint32_t normalise_leaf(std::uint32_t slot, bool required);
  // Enters the ids of the leaves among `items`; from the mark returned,
  // leaf_slots_ holds each one's slot (and something unused for the others).
  std::size_t enter_leaves(const std::vector<DependencyExpr>& items);
  std::uint32_t as_is_node(const DependencyExpr& expr);
  void add_mission(const Id& id, const DependencyExpr& expr);

  // The index of the id texts: open addressing, each entry holding its text
  // when it is short enough (an id's 26 characters are), so that finding a
  // text reads one entry and no other memory.
  struct alignas(32) Entry {
    static constexpr std::uint8_t kLong = 255;
    static constexpr std::size_t kInline = 27;
    // The element's slot plus one; 0 for an empty entry.
    std::uint32_t slot_plus_one = 0;
    std::uint8_t length = 0;
    char text[kInline] = {};
  };
  static_assert(sizeof(Entry) == 32);

  void reserve(std::size_t n);
  void grow();
  bool matches(const Entry& e, std::string_view text) const;
  std::uint32_t find(std::string_view text, std::uint64_t hash) const;
  std::uint32_t intern(const Id& id, std::string_view text, std::uint64_t hash);
  // Enters n ids, get(i) giving the i-th Key, and calls apply(i, element) for
  // each in order. The lookups are started some ids ahead of their use, so
  // that the memory they wait for arrives while earlier ids are entered.
  template <class Get, class Apply>
  void enter(std::size_t n, Get get, Apply apply);
  template <class Value, class Apply>
  void merge_with_names(const std::vector<Keyed<std::string>>& names, const std::vector<Keyed<Value>>& other,
                        Apply apply);
  // Numbers the slots made so far in id order (`before`), knowing that the
  // first `sorted` of them already are.
  void rank(std::uint32_t sorted);

  std::vector<Entry> index_;
  std::size_t mask_ = 0;
  std::vector<Element> elements_;
  // By slot, its place in id order; slots made after the table was built
  // have none and are compared by their texts.
  std::vector<std::uint32_t> rank_;
  std::vector<Mission> missions_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> kids_;
  std::vector<std::uint32_t> scratch_;
  std::vector<std::uint64_t> leaf_slots_;
};

// Appends the false alternatives of a flat node and of everything below it,
// as detect_false_alternatives does for the same expression
// (eval_false_alternatives.cpp).
void detect_false_alternatives(const ElementTable& table, std::uint32_t node, const std::string& path,
                               std::vector<FalseAlternative>& out);

}  // namespace lumeth::core::detail
