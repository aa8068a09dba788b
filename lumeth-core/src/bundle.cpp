/*
 * Derives the lookup maps of a bundle from its record lists, answers questions about ids, writes
 * the bundle as JSON and builds the what-if scenarios. The names, role_access and world maps are
 * copies, so rebuild_bundle_indexes has to run after the lists change, or label_of and the JSON
 * show old data. The kind and existence checks scan the lists themselves and do not depend on
 * those maps. Scenarios only list the ids to remove and leave the bundle unchanged.
 */
#include "lumeth/core/bundle.hpp"

#include <algorithm>

namespace lumeth::core {

// ---------------------------------------------------------------------------
// Indexes

void rebuild_world(Bundle& bundle) {
  // Built from nothing and moved in at the end, so ids of records that have since been deleted do
  // not linger in the world status.
  std::map<Id, Availability> status;
  const auto enter = [&](const auto& list) {
    // The last record entered wins: if a role and a document shared an id, the document's
    // availability would stay, since documents are entered later.
    for (const auto& e : list) status.insert_or_assign(e.id, e.availability);
  };
  enter(bundle.roles);
  enter(bundle.know_hows);
  enter(bundle.digital_assets);
  enter(bundle.technical_dependencies);
  enter(bundle.documents);
  enter(bundle.sources);
  bundle.world.status = std::move(status);
}

void rebuild_bundle_indexes(Bundle& bundle) {
  // Both maps are emptied first because the inserts below only add or overwrite; a deleted record
  // would otherwise keep its label.
  bundle.names.clear();
  bundle.role_access.clear();

  // The map is keyed by Id, so the organization's id goes through its text. If that text does not
  // parse, the name is filed under an id from new_id() instead.
  auto org_id = parse_id(bundle.organization.id.str());
  bundle.names.insert_or_assign(org_id ? *org_id : new_id(), bundle.organization.name);

  for (const auto& c : bundle.capabilities) bundle.names.insert_or_assign(c.id, c.name);
  for (const auto& r : bundle.roles) {
    bundle.names.insert_or_assign(r.id, r.display_name);
    // A copy of the list, so a later change to the role's required_access shows here only after
    // another rebuild.
    bundle.role_access.insert_or_assign(r.id, r.required_access);
  }
  for (const auto& k : bundle.know_hows) bundle.names.insert_or_assign(k.id, k.name);
  for (const auto& a : bundle.digital_assets) bundle.names.insert_or_assign(a.id, a.name);
  for (const auto& t : bundle.technical_dependencies) bundle.names.insert_or_assign(t.id, t.name);
  for (const auto& d : bundle.documents) bundle.names.insert_or_assign(d.id, d.name);
  for (const auto& s : bundle.sources) bundle.names.insert_or_assign(s.id, s.name);
  for (const auto& p : bundle.proofs) {
    // Proofs have no name of their own, so the status serves as one: a tested proof is labelled
    // "preuve:Tested".
    bundle.names.insert_or_assign(p.id, "preuve:" + format_proof_status_name(p.status));
  }

  rebuild_world(bundle);
}

// ---------------------------------------------------------------------------
// Lookups

std::string label_of(const Bundle& bundle, const Id& id) {
  // An id without an entry yields its own text, so callers get something to show even for an
  // unknown element.
  const auto it = bundle.names.find(id);
  return it != bundle.names.end() ? it->second : id.str();
}

namespace {
// A linear scan that works on any list whose elements have an id; an empty list gives false.
template <class List>
bool has_id(const List& list, const Id& id) {
  return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.id == id; });
}
}  // namespace

bool is_proof_id(const Bundle& bundle, const Id& id) { return has_id(bundle.proofs, id); }
bool is_source_id(const Bundle& bundle, const Id& id) { return has_id(bundle.sources, id); }

std::optional<EntityKind> entity_kind_of(const Bundle& bundle, const Id& id) {
  // The first list that holds the id decides, so the order of these tests matters if two lists
  // share an id. An id found in none of them, such as that of a link or a run, gives none.
  if (has_id(bundle.capabilities, id)) return EntityKind::Capability;
  if (has_id(bundle.roles, id)) return EntityKind::Role;
  if (has_id(bundle.know_hows, id)) return EntityKind::KnowHow;
  if (has_id(bundle.digital_assets, id)) return EntityKind::DigitalAsset;
  if (has_id(bundle.technical_dependencies, id)) return EntityKind::TechnicalDependency;
  if (has_id(bundle.documents, id)) return EntityKind::Document;
  if (is_source_id(bundle, id)) return EntityKind::Source;
  if (is_proof_id(bundle, id)) return EntityKind::Proof;
  return std::nullopt;
}

bool is_demo_bundle(const Bundle& bundle) {
  // Either condition is enough. The ids are compared by their texts.
  return bundle.organization.is_demo || bundle.organization.id.str() == demo_organization_id().str();
}

std::optional<Role> creator_role(const Bundle& bundle) {
  std::optional<Id> wanted = bundle.organization.creator_role_id;
  // The fallback applies only when no creator is recorded. A recorded id that matches no role
  // gives none, even in a demo bundle.
  if (!wanted && is_demo_bundle(bundle)) wanted = demo_creator_role_id();
  if (!wanted) return std::nullopt;
  for (const auto& r : bundle.roles) {
    if (r.id == *wanted) return r;
  }
  return std::nullopt;
}

std::string format_proof_status_name(ProofStatus status) { return std::string(proof_status_display(status)); }

const Capability* find_capability(const Bundle& bundle, const Id& id) {
  for (const auto& c : bundle.capabilities) {
    // The pointer leads into the bundle's own vector, so it is valid only until that list is
    // changed or the bundle goes away. With duplicate ids the first one is returned.
    if (c.id == id) return &c;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// JSON form

void JsonCodec<Bundle>::write(JsonWriter& w, const Bundle& v) {
  w.begin_object();
  w.key("organization");
  JsonCodec<Organization>::write(w, v.organization);
  w.key("capabilities");
  JsonCodec<std::vector<Capability>>::write(w, v.capabilities);
  w.key("roles");
  JsonCodec<std::vector<Role>>::write(w, v.roles);
  w.key("know_hows");
  JsonCodec<std::vector<KnowHow>>::write(w, v.know_hows);
  w.key("digital_assets");
  JsonCodec<std::vector<DigitalAsset>>::write(w, v.digital_assets);
  w.key("technical_dependencies");
  JsonCodec<std::vector<TechnicalDependency>>::write(w, v.technical_dependencies);
  w.key("documents");
  JsonCodec<std::vector<Document>>::write(w, v.documents);
  w.key("sources");
  JsonCodec<std::vector<Source>>::write(w, v.sources);
  w.key("proofs");
  JsonCodec<std::vector<Proof>>::write(w, v.proofs);
  w.key("links");
  JsonCodec<std::vector<Link>>::write(w, v.links);

  // The status map sits one level down, as {"status": {...}}, which is why two objects are closed
  // after the loop.
  w.key("world");
  w.begin_object();
  w.key("status");
  w.begin_object();
  // The status is a std::map, so the ids come out in sorted order and not in the order of the
  // record lists.
  for (const auto& [id, a] : v.world.status) {
    w.key(id.str());
    JsonCodec<Availability>::write(w, a);
  }
  w.end_object();
  w.end_object();

  w.key("names");
  w.begin_object();
  for (const auto& [id, name] : v.names) {
    w.key(id.str());
    w.string(name);
  }
  w.end_object();

  w.key("role_access");
  w.begin_object();
  for (const auto& [id, access] : v.role_access) {
    w.key(id.str());
    JsonCodec<std::vector<Id>>::write(w, access);
  }
  w.end_object();

  w.key("runs");
  JsonCodec<std::vector<ExerciseRun>>::write(w, v.runs);
  w.key("contracts");
  JsonCodec<std::vector<ExerciseContract>>::write(w, v.contracts);
  w.key("events");
  JsonCodec<std::vector<ExerciseEvent>>::write(w, v.events);
  w.end_object();
}

std::string write_bundle_json(const Bundle& bundle) { return write_json(bundle); }

// ---------------------------------------------------------------------------
// Scenarios

CoreResult<ScenarioKind> parse_scenario(std::string_view name) {
  struct Name {
    std::string_view text;
    ScenarioKind kind;
  };
  // Underscore and hyphen spellings lead to the same kind, but the projected scenario has no
  // hyphen form: "projected-after-correction" is an error. The match is exact and case-sensitive.
  // A new spelling also means raising the count of 13.
  static constexpr std::array<Name, 13> kNames{{
      {"current", ScenarioKind::Current},
      {"missing_role", ScenarioKind::MissingRole},
      {"missing-role", ScenarioKind::MissingRole},
      {"lost_machine", ScenarioKind::LostMachine},
      {"lost-machine", ScenarioKind::LostMachine},
      {"vendor_down", ScenarioKind::VendorDown},
      {"vendor-down", ScenarioKind::VendorDown},
      {"missing_document", ScenarioKind::MissingDocument},
      {"missing-document", ScenarioKind::MissingDocument},
      {"replace_ai", ScenarioKind::ReplaceAi},
      {"replace-ai", ScenarioKind::ReplaceAi},
      {"projected", ScenarioKind::ProjectedAfterCorrection},
      {"projected_after_correction", ScenarioKind::ProjectedAfterCorrection},
  }};
  for (const auto& n : kNames) {
    if (n.text == name) return n.kind;
  }
  return std::unexpected(CoreError::msg("scénario inconnu : " + std::string(name)));
}

// The id follows from the enumerator's value: a kind with value 2 gets fixed_id(52). Reordering
// ScenarioKind would therefore change the ids of existing scenarios.
Id scenario_id(ScenarioKind kind) { return fixed_id(50 + static_cast<std::uint64_t>(kind)); }

std::vector<Id> demo_scenario_removed_ids(ScenarioKind kind) {
  switch (kind) {
    case ScenarioKind::LostMachine:
      // A fixed id that has a meaning only in the demo dossier, which is why build_scenario checks
      // is_demo_bundle before asking for it.
      return {fixed_id(5)};
    case ScenarioKind::VendorDown:
      return {fixed_id(4)};
    default:
      return {};
  }
}

Scenario build_scenario(const Bundle& bundle, ScenarioKind kind) {
  std::vector<Id> removed;
  switch (kind) {
    case ScenarioKind::MissingRole:
      // Without a creator role nothing is removed. With a role R that requires A and B, the list
      // becomes R, A, B.
      if (auto role = creator_role(bundle)) {
        removed.push_back(role->id);
        removed.insert(removed.end(), role->required_access.begin(), role->required_access.end());
      }
      break;
    case ScenarioKind::LostMachine:
    case ScenarioKind::VendorDown:
      // Any other bundle keeps an empty list, so the scenario is still built but removes nothing.
      if (is_demo_bundle(bundle)) removed = demo_scenario_removed_ids(kind);
      break;
    case ScenarioKind::MissingDocument:
      // The check comes first because front() on an empty vector is undefined.
      if (!bundle.documents.empty()) removed.push_back(bundle.documents.front().id);
      break;
    // These kinds remove nothing. Naming them instead of using a default lets the compiler warn
    // when a new kind is not handled.
    case ScenarioKind::Current:
    case ScenarioKind::ReplaceAi:
    case ScenarioKind::ProjectedAfterCorrection:
      break;
  }
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  return Scenario{scenario_id(kind), std::move(removed), kind};
}

}  // namespace lumeth::core
