// Building the element table of one call: one pass over each index and list
// of the dossier, each id text entered once, and each mission's expression
// normalised into flat nodes when a walk first asks for it.

#include "element_table.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "lumeth/core/id_map.hpp"

namespace lumeth::core::detail {

// ---------------------------------------------------------------------------
// The index of id texts

void ElementTable::reserve(std::size_t n) {
  std::size_t capacity = 16;
  while (capacity < n * 2) capacity *= 2;
  if (capacity <= index_.size()) return;
  std::vector<Entry> old = std::move(index_);
  index_.assign(capacity, Entry{});
  mask_ = capacity - 1;
  for (const Entry& e : old) {
    if (e.slot_plus_one == 0) continue;
    std::size_t i = id_text_hash(id(e.slot_plus_one - 1).str()) & mask_;
    while (index_[i].slot_plus_one != 0) i = (i + 1) & mask_;
    index_[i] = e;
  }
}

void ElementTable::grow() {
  if ((elements_.size() + 1) * 2 > index_.size()) reserve(std::max<std::size_t>(elements_.size() + 1, 8) * 2);
}

namespace {

// Whether two texts of the same length `n` are equal, read eight bytes at a
// time (an id's 26 bytes take four reads, without a call).
bool same_bytes(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

bool ElementTable::matches(const Entry& e, std::string_view text) const {
  if (text.size() <= Entry::kInline) return e.length == text.size() && same_bytes(e.text, text.data(), text.size());
  return e.length == Entry::kLong && id(e.slot_plus_one - 1).str() == text;
}

std::uint32_t ElementTable::find(std::string_view text, std::uint64_t hash) const {
  if (index_.empty()) return kNone;
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const Entry& e = index_[i];
    if (e.slot_plus_one == 0) return kNone;
    if (matches(e, text)) return e.slot_plus_one - 1;
  }
}

std::uint32_t ElementTable::find(std::string_view text) const { return find(text, id_text_hash(text)); }

std::uint32_t ElementTable::intern(const Id& id, std::string_view text, std::uint64_t hash) {
  grow();
  std::size_t i = hash & mask_;
  for (;; i = (i + 1) & mask_) {
    const Entry& e = index_[i];
    if (e.slot_plus_one == 0) break;
    if (matches(e, text)) return e.slot_plus_one - 1;
  }
  const auto slot = static_cast<std::uint32_t>(elements_.size());
  Entry& e = index_[i];
  e.slot_plus_one = slot + 1;
  if (text.size() <= Entry::kInline) {
    e.length = static_cast<std::uint8_t>(text.size());
    std::memcpy(e.text, text.data(), text.size());
  } else {
    e.length = Entry::kLong;
  }
  Element element;
  element.id = &id;
  elements_.push_back(element);
  return slot;
}

std::uint32_t ElementTable::intern(const Id& id) { return intern(id, id.str(), id_text_hash(id.str())); }

void ElementTable::rank(std::uint32_t sorted) {
  const auto n = static_cast<std::uint32_t>(elements_.size());
  rank_.resize(n);
  std::vector<std::uint32_t> extra;
  for (std::uint32_t s = sorted; s < n; ++s) extra.push_back(s);
  const auto by_text = [&](std::uint32_t a, std::uint32_t b) { return id(a).str() < id(b).str(); };
  std::sort(extra.begin(), extra.end(), by_text);
  // Each extra slot goes before the first sorted slot whose text is greater
  // (no text is both).
  std::vector<std::uint32_t> place(extra.size());
  for (std::size_t j = 0; j < extra.size(); ++j) {
    std::uint32_t lo = j == 0 ? 0 : place[j - 1];
    std::uint32_t hi = sorted;
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (by_text(mid, extra[j])) lo = mid + 1;
      else hi = mid;
    }
    place[j] = lo;
  }
  std::size_t j = 0;
  for (std::uint32_t i = 0; i < sorted; ++i) {
    while (j < extra.size() && place[j] <= i) {
      rank_[extra[j]] = static_cast<std::uint32_t>(i + j);
      ++j;
    }
    rank_[i] = static_cast<std::uint32_t>(i + j);
  }
  for (; j < extra.size(); ++j) rank_[extra[j]] = static_cast<std::uint32_t>(sorted + j);
}

// ---------------------------------------------------------------------------
// Building
//
// A dossier's ids lie all over memory and the index is larger than the
// processor's caches, so entering them one after the other would wait for
// memory at every step. `enter` runs a short pipeline instead: the text of an
// id is fetched some steps ahead, its hash computed and its index entry
// fetched a few steps later, its element fetched once found, and only then is
// it used.

template <class Get, class Apply>
void ElementTable::enter(std::size_t n, Get get, Apply apply) {
  constexpr std::size_t kText = 64;   // steps between fetching a text and hashing it
  constexpr std::size_t kEntry = 32;  // between hashing and looking up
  constexpr std::size_t kUse = 16;    // between looking up and using the element
  constexpr std::size_t kRing = 128;
  static_assert(kEntry + kUse <= kRing && kUse <= kRing);
  std::array<std::uint64_t, kRing> hashes{};
  std::array<std::uint32_t, kRing> slots{};
  for (std::size_t i = 0; i < n + kText + kEntry + kUse; ++i) {
    if (i < n) __builtin_prefetch(get(i).text.data());
    if (i >= kText && i - kText < n) {
      const std::size_t j = i - kText;
      const std::uint64_t h = id_text_hash(get(j).text);
      hashes[j % kRing] = h;
      __builtin_prefetch(&index_[h & mask_]);
    }
    if (i >= kText + kEntry && i - kText - kEntry < n) {
      const std::size_t j = i - kText - kEntry;
      const Key key = get(j);
      const std::uint32_t slot = intern(*key.id, key.text, hashes[j % kRing]);
      slots[j % kRing] = slot;
      __builtin_prefetch(&elements_[slot]);
    }
    if (i >= kText + kEntry + kUse) {
      const std::size_t j = i - kText - kEntry - kUse;
      apply(j, elements_[slots[j % kRing]]);
    }
  }
}

void ElementTable::add_mission(const Id& id, const DependencyExpr& expr) {
  const auto m = static_cast<std::uint32_t>(missions_.size());
  const std::uint32_t slot = intern(id);
  Element& e = elements_[slot];
  if (e.first_mission == kNone) e.first_mission = m;
  e.last_mission = m;
  Mission mission;
  mission.id = &id;
  mission.slot = slot;
  mission.expr = &expr;
  missions_.push_back(std::move(mission));
}

namespace {

std::uint8_t availability_code(Availability a) { return static_cast<std::uint8_t>(1 + static_cast<int>(a)); }

// The entries of an ordered map, in order, for walking it by position: its
// nodes are read once here, each text fetched as it is met (the view of an
// id's text is read while its record is at hand).
template <class Map>
std::vector<Keyed<typename Map::mapped_type>> entries_of(const Map& map) {
  std::vector<Keyed<typename Map::mapped_type>> out;
  out.reserve(map.size());
  for (const auto& [id, value] : map) {
    const std::string_view text = id.str();
    __builtin_prefetch(text.data());
    out.push_back({{&id, text}, &value});
  }
  return out;
}

}  // namespace

// The entries of `other` whose ids `names` has too get the names entry's
// slot (the slots of the names are their positions): both maps are ordered
// by id text, so they are walked side by side without a lookup. The others
// are looked up.
template <class Value, class Apply>
void ElementTable::merge_with_names(const std::vector<Keyed<std::string>>& names,
                                    const std::vector<Keyed<Value>>& other, Apply apply) {
  std::vector<std::size_t> unmatched;
  std::size_t n = 0;
  for (std::size_t o = 0; o < other.size(); ++o) {
    if (o + 16 < other.size()) __builtin_prefetch(other[o + 16].key.text.data());
    const std::string_view key = other[o].key.text;
    while (n < names.size() && names[n].key.text < key) {
      ++n;
      if (n + 16 < names.size()) __builtin_prefetch(names[n + 16].key.text.data());
    }
    if (n < names.size() && names[n].key.text == key) {
      apply(elements_[n], *other[o].value);
    } else {
      unmatched.push_back(o);
    }
  }
  enter(
      unmatched.size(), [&](std::size_t i) { return other[unmatched[i]].key; },
      [&](std::size_t i, Element& e) { apply(e, *other[unmatched[i]].value); });
}

ElementTable::ElementTable(const Bundle& bundle) {
  const std::size_t expected = bundle.names.size() + bundle.capabilities.size();
  reserve(expected);
  elements_.reserve(expected);
  missions_.reserve(bundle.capabilities.size());
  // The labels first: their slots come in id order, and the availability and
  // role accesses (ordered the same way) are matched against them without
  // looking their ids up.
  const auto names = entries_of(bundle.names);
  enter(
      names.size(), [&](std::size_t i) { return names[i].key; },
      [&](std::size_t i, Element& e) { e.label = names[i].value; });
  const auto named = static_cast<std::uint32_t>(elements_.size());
  merge_with_names(names, entries_of(bundle.world.status),
                   [](Element& e, Availability a) { e.availability_code = availability_code(a); });
  merge_with_names(names, entries_of(bundle.role_access),
                   [](Element& e, const std::vector<Id>& access) { e.access = &access; });

  for (const auto& c : bundle.capabilities) add_mission(c.id, c.dependency);
  const auto each = [&](const auto& list, auto apply) {
    enter(
        list.size(), [&](std::size_t i) { return Key{&list[i].id, list[i].id.str()}; },
        [&](std::size_t i, Element& e) { apply(e, list[i]); });
  };
  each(bundle.roles, [](Element& e, const Role& r) {
    if (!e.role) e.role = &r;
  });
  each(bundle.technical_dependencies, [](Element& e, const TechnicalDependency& t) {
    if (!e.technical_dependency) e.technical_dependency = &t;
  });
  each(bundle.documents, [](Element& e, const Document& d) {
    e.flags |= Element::kDocument;
    if (!e.hash_source) e.hash_source = &d.content_hash;
  });
  each(bundle.sources, [](Element& e, const Source& src) {
    if (!e.hash_source) e.hash_source = &src.last_seen_hash;
  });
  each(bundle.digital_assets, [](Element& e, const DigitalAsset& a) {
    if (!e.hash_source) {
      e.hash_source = &a.version;
      e.flags |= Element::kVersion;
    }
  });
  each(bundle.know_hows, [](Element& e, const KnowHow&) { e.flags |= Element::kKnowHow; });
  rank(named);
}

ElementTable::ElementTable(const std::map<Id, Availability>& availability, const std::map<Id, std::string>& names,
                           const RoleAccess& role_access, const std::map<Id, DependencyExpr>& missions) {
  reserve(names.size() + availability.size());
  for (const auto& [id, label] : names) elements_[intern(id)].label = &label;
  const auto named = static_cast<std::uint32_t>(elements_.size());
  for (const auto& [id, a] : availability) {
    elements_[intern(id)].availability_code = availability_code(a);
  }
  for (const auto& [id, access] : role_access) elements_[intern(id)].access = &access;
  missions_.reserve(missions.size());
  for (const auto& [id, expr] : missions) add_mission(id, expr);
  rank(named);
}

std::uint32_t ElementTable::root(std::uint32_t mission) {
  Mission& m = missions_[mission];
  if (m.root == kNone) m.root = normalise(*m.expr);
  return m.root;
}

const std::vector<std::uint32_t>& ElementTable::required(std::uint32_t mission) {
  if (!missions_[mission].required_ready) {
    std::vector<std::uint32_t> slots = required_below(root(mission));
    Mission& m = missions_[mission];
    m.required = std::move(slots);
    m.required_ready = true;
  }
  return missions_[mission].required;
}

std::vector<std::uint32_t> ElementTable::required_below(std::uint32_t n) const {
  std::size_t count = 0;
  for_each_leaf(n, [&](const Node& leaf) { count += leaf.required ? 1 : 0; });
  std::vector<std::uint32_t> out;
  out.reserve(count);
  for_each_leaf(n, [&](const Node& leaf) {
    if (leaf.required) out.push_back(leaf.slot);
  });
  // One text has one slot: equal slots are equal ids.
  std::sort(out.begin(), out.end(), [&](std::uint32_t a, std::uint32_t b) { return before(a, b); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// ---------------------------------------------------------------------------
// Flat expressions

std::uint32_t ElementTable::add_leaf(std::uint32_t slot, bool required, bool access) {
  Node n;
  n.kind = NodeKind::Leaf;
  n.slot = slot;
  n.required = required;
  n.access = access;
  nodes_.push_back(n);
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::uint32_t ElementTable::add_inner(NodeKind kind, std::size_t mark) {
  Node n;
  n.kind = kind;
  n.first = static_cast<std::uint32_t>(kids_.size());
  n.count = static_cast<std::uint32_t>(scratch_.size() - mark);
  kids_.insert(kids_.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(mark), scratch_.end());
  scratch_.resize(mark);
  nodes_.push_back(n);
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

void ElementTable::splice(NodeKind parent, std::uint32_t child) {
  const Node& c = nodes_[child];
  if (c.kind != parent) {
    scratch_.push_back(child);
    return;
  }
  // Read by index: the scratch may grow into new storage meanwhile, the
  // kids do not move.
  for (std::uint32_t i = 0; i < c.count; ++i) scratch_.push_back(kids_[c.first + i]);
}

std::uint32_t ElementTable::close(NodeKind kind, std::size_t mark) {
  if (scratch_.size() - mark == 1) {
    const std::uint32_t only = scratch_.back();
    scratch_.pop_back();
    return only;
  }
  return add_inner(kind, mark);
}

std::uint32_t ElementTable::normalise(const DependencyExpr& expr) { return normalise_node(expr); }

std::uint32_t ElementTable::normalise_leaf(std::uint32_t slot, bool required) {
  const std::vector<Id>* accesses = elements_[slot].access;
  const std::uint32_t leaf = add_leaf(slot, required, false);
  if (!accesses || accesses->empty()) return leaf;
  const std::size_t mark = scratch_.size();
  scratch_.push_back(leaf);
  for (const Id& access : *accesses) scratch_.push_back(add_leaf(intern(access), required, true));
  return add_inner(NodeKind::And, mark);
}

std::size_t ElementTable::enter_leaves(const std::vector<DependencyExpr>& items) {
  // The leaves' ids all at once, as `enter` does for a list: texts fetched,
  // then index entries, then elements, each batch while the previous one
  // arrives.
  const std::size_t mark = leaf_slots_.size();
  for (const auto& c : items) {
    if (const auto* l = std::get_if<Leaf>(&c.node)) __builtin_prefetch(l->entity_id.str().data());
  }
  for (const auto& c : items) {
    const auto* l = std::get_if<Leaf>(&c.node);
    const std::uint64_t h = l ? id_text_hash(l->entity_id.str()) : 0;
    leaf_slots_.push_back(h);
    if (l && !index_.empty()) __builtin_prefetch(&index_[h & mask_]);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto* l = std::get_if<Leaf>(&items[i].node);
    if (!l) continue;
    const std::uint32_t slot = intern(l->entity_id, l->entity_id.str(), leaf_slots_[mark + i]);
    leaf_slots_[mark + i] = slot;
    __builtin_prefetch(&elements_[slot]);
  }
  return mark;
}

std::uint32_t ElementTable::normalise_node(const DependencyExpr& expr) {
  if (const auto* l = std::get_if<Leaf>(&expr.node)) return normalise_leaf(intern(l->entity_id), l->required);
  const auto& items = std::holds_alternative<And>(expr.node)  ? std::get<And>(expr.node).items
                      : std::holds_alternative<Or>(expr.node) ? std::get<Or>(expr.node).items
                                                              : std::get<KOfN>(expr.node).of;
  const std::size_t slots = enter_leaves(items);
  const auto child = [&](std::size_t i) {
    const auto* l = std::get_if<Leaf>(&items[i].node);
    return l ? normalise_leaf(static_cast<std::uint32_t>(leaf_slots_[slots + i]), l->required)
             : normalise_node(items[i]);
  };
  const std::size_t mark = scratch_.size();
  std::uint32_t out = kNone;
  if (std::holds_alternative<And>(expr.node) || std::holds_alternative<Or>(expr.node)) {
    const NodeKind kind = std::holds_alternative<And>(expr.node) ? NodeKind::And : NodeKind::Or;
    for (std::size_t i = 0; i < items.size(); ++i) splice(kind, child(i));
    out = close(kind, mark);
  } else {
    const auto& k = std::get<KOfN>(expr.node);
    for (std::size_t i = 0; i < items.size(); ++i) scratch_.push_back(child(i));
    const auto n = static_cast<std::uint32_t>(scratch_.size() - mark);
    if (const KOfNForm form = simplified_k_of_n_form(k, n); form != KOfNForm::KOfN) {
      // "One of" or "all of": the branches spliced into an Or or an And.
      const NodeKind kind = form == KOfNForm::Or ? NodeKind::Or : NodeKind::And;
      const std::size_t spliced = scratch_.size();
      for (std::size_t i = mark; i < spliced; ++i) splice(kind, scratch_[i]);
      scratch_.erase(scratch_.begin() + static_cast<std::ptrdiff_t>(mark),
                     scratch_.begin() + static_cast<std::ptrdiff_t>(spliced));
      out = close(kind, mark);
    } else {
      out = add_inner(NodeKind::KOfN, mark);
      nodes_[out].k = k.k;
      nodes_[out].has_nominal = k.nominal_k.has_value();
      nodes_[out].nominal = k.nominal_k.value_or(0);
    }
  }
  leaf_slots_.resize(slots);
  return out;
}

std::uint32_t ElementTable::as_is(const DependencyExpr& expr) { return as_is_node(expr); }

std::uint32_t ElementTable::as_is_node(const DependencyExpr& expr) {
  if (const auto* l = std::get_if<Leaf>(&expr.node)) return add_leaf(intern(l->entity_id), l->required, false);
  const std::size_t mark = scratch_.size();
  if (const auto* a = std::get_if<And>(&expr.node)) {
    for (const auto& c : a->items) scratch_.push_back(as_is_node(c));
    return add_inner(NodeKind::And, mark);
  }
  if (const auto* o = std::get_if<Or>(&expr.node)) {
    for (const auto& c : o->items) scratch_.push_back(as_is_node(c));
    return add_inner(NodeKind::Or, mark);
  }
  const auto& k = std::get<KOfN>(expr.node);
  for (const auto& c : k.of) scratch_.push_back(as_is_node(c));
  const std::uint32_t out = add_inner(NodeKind::KOfN, mark);
  nodes_[out].k = k.k;
  nodes_[out].has_nominal = k.nominal_k.has_value();
  nodes_[out].nominal = k.nominal_k.value_or(0);
  return out;
}

}  // namespace lumeth::core::detail
