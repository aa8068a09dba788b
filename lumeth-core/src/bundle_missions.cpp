// The missions of a dossier indexed for the walks of one call.
//
// Every walk of a mission's expression starts from its normalised form, and
// one call (the dashboard, the preview, a score) walks the same missions many
// times: as roots, as nested missions, for their required leaves, for their
// roles. The walks of the analysis read the flat normal forms of the element
// table (element_table.hpp), made on first use; the normalised expressions
// as trees and their required ids are made, once per mission, only for a
// caller that asks for them. Nothing is indexed before it is asked for.

#include <algorithm>

#include "element_table.hpp"
#include "lumeth/core/bundle.hpp"

namespace lumeth::core {

struct MissionIndex::Entry {
  bool ready = false;
  DependencyExpr normalised;
  bool required_ready = false;
  std::vector<Id> required;
};

MissionIndex::MissionIndex(const Bundle& bundle) : bundle_(bundle) { entries_.resize(bundle.capabilities.size()); }

MissionIndex::~MissionIndex() = default;

// The missions by id, for a call that has not made the element table (which
// answers the same).
void MissionIndex::index_ids() const {
  if (ids_ready_) return;
  const auto n = bundle_.capabilities.size();
  first_.reserve(n);
  last_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view id = bundle_.capabilities[i].id.str();
    first_.try_emplace(id, static_cast<std::uint32_t>(i));
    last_.insert_or_assign(id, static_cast<std::uint32_t>(i));
  }
  ids_ready_ = true;
}

const IdMap<const std::vector<Id>*>& MissionIndex::role_access() const {
  if (!role_access_ready_) {
    role_access_.reserve(bundle_.role_access.size());
    for (const auto& [role, accesses] : bundle_.role_access) role_access_.try_emplace(role.str(), &accesses);
    role_access_ready_ = true;
  }
  return role_access_;
}

std::optional<std::uint32_t> MissionIndex::first_with_id(const Id& id) const {
  if (table_) {
    const std::uint32_t slot = table_->find(id.str());
    if (slot == detail::kNone || table_->element(slot).first_mission == detail::kNone) return std::nullopt;
    return table_->element(slot).first_mission;
  }
  index_ids();
  const auto* p = first_.find(id.str());
  if (!p) return std::nullopt;
  return *p;
}

std::optional<std::uint32_t> MissionIndex::last_with_id(const Id& id) const {
  if (table_) {
    const std::uint32_t slot = table_->find(id.str());
    if (slot == detail::kNone || table_->element(slot).last_mission == detail::kNone) return std::nullopt;
    return table_->element(slot).last_mission;
  }
  index_ids();
  const auto* p = last_.find(id.str());
  if (!p) return std::nullopt;
  return *p;
}

std::optional<std::uint32_t> MissionIndex::position_of(const Capability& capability) const {
  const auto& list = bundle_.capabilities;
  if (list.empty()) return std::nullopt;
  // Compared as addresses: only a record of the list lies within it.
  const std::less<const Capability*> before;
  if (before(&capability, list.data()) || !before(&capability, list.data() + list.size())) return std::nullopt;
  return static_cast<std::uint32_t>(&capability - list.data());
}

MissionIndex::Entry& MissionIndex::entry_at(std::uint32_t position) const {
  Entry& e = entries_[position];
  if (!e.ready) {
    e.normalised = normalise_expr(bundle_.capabilities[position].dependency, role_access());
    e.ready = true;
  }
  return e;
}

MissionIndex::Entry& MissionIndex::entry_of(const Capability& capability) const {
  if (const auto p = position_of(capability)) return entry_at(*p);
  // Never found again by its address: another record may come to lie there.
  others_.push_back(std::make_unique<Entry>());
  others_.back()->normalised = normalise_expr(capability.dependency, role_access());
  others_.back()->ready = true;
  return *others_.back();
}

// Normalising keeps every leaf and its `required`, and only adds, after a
// role's leaf, one leaf per access of the role with the same `required`; so
// the required ids of the normalised expression are read from the stored one
// without building it.
void MissionIndex::fill_required(Entry& entry, const DependencyExpr& dependency) const {
  if (entry.required_ready) return;
  for_each_leaf(dependency, [&](const Leaf& l) {
    if (!l.required) return;
    entry.required.push_back(l.entity_id);
    if (const auto* accesses = role_access().find(l.entity_id.str())) {
      entry.required.insert(entry.required.end(), (*accesses)->begin(), (*accesses)->end());
    }
  });
  std::sort(entry.required.begin(), entry.required.end());
  entry.required.erase(std::unique(entry.required.begin(), entry.required.end()), entry.required.end());
  entry.required_ready = true;
}

detail::ElementTable& MissionIndex::table() const {
  if (!table_) table_ = std::make_unique<detail::ElementTable>(bundle_);
  return *table_;
}

std::uint32_t MissionIndex::flat_root(const Capability& capability) const {
  if (const auto p = position_of(capability)) return table().root(*p);
  return table().normalise(capability.dependency);
}

std::string_view MissionIndex::label(const Id& id) const {
  const detail::ElementTable& t = table();
  const std::uint32_t slot = t.find(id.str());
  return slot == detail::kNone ? std::string_view(id.str()) : t.label(slot);
}

const DependencyExpr& MissionIndex::normalised(std::uint32_t position) const { return entry_at(position).normalised; }
const DependencyExpr& MissionIndex::normalised(const Capability& capability) const {
  return entry_of(capability).normalised;
}
const std::vector<Id>& MissionIndex::required_ids(std::uint32_t position) const {
  Entry& e = entries_[position];
  fill_required(e, bundle_.capabilities[position].dependency);
  return e.required;
}
const std::vector<Id>& MissionIndex::required_ids(const Capability& capability) const {
  if (const auto p = position_of(capability)) return required_ids(*p);
  others_.push_back(std::make_unique<Entry>());
  fill_required(*others_.back(), capability.dependency);
  return others_.back()->required;
}

}  // namespace lumeth::core
