#pragma once

// The whole dossier held in memory, its indexes, and the small analyses that
// every view needs: labels and kinds of ids, content fingerprints and the
// tested proof of a successful exercise, proof assessment, and scenarios.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumeth/core/error.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/core/expr.hpp"
#include "lumeth/core/id_map.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/core/types.hpp"

namespace lumeth::core {

// ---------------------------------------------------------------------------
// The dossier in memory

// Availability of every means (role, know-how, digital asset, technical
// dependency, document, source); missions and proofs have no entry.
struct World {
  std::map<Id, Availability> status;
  bool operator==(const World&) const = default;
};

// One whole dossier. The lists keep their filler's order; `world`, `names`
// and `role_access` are derived from them by rebuild_bundle_indexes. The
// analyses only read a Bundle.
struct Bundle {
  Organization organization;
  std::vector<Capability> capabilities;
  std::vector<Role> roles;
  std::vector<KnowHow> know_hows;
  std::vector<DigitalAsset> digital_assets;
  std::vector<TechnicalDependency> technical_dependencies;
  std::vector<Document> documents;
  std::vector<Source> sources;
  std::vector<Proof> proofs;
  std::vector<Link> links;
  World world;
  std::map<Id, std::string> names;
  RoleAccess role_access;
  std::vector<ExerciseRun> runs;
  std::vector<ExerciseContract> contracts;
  std::vector<ExerciseEvent> events;
  bool operator==(const Bundle&) const = default;
};

// Refills names, role_access and world from the lists.
void rebuild_bundle_indexes(Bundle& bundle);
// Replaces world by the availability of the means in the lists.
void rebuild_world(Bundle& bundle);

// The entry of `names` for the id, else the id's own text.
std::string label_of(const Bundle& bundle, const Id& id);
// The kind of the first element (capabilities, roles, know-hows, digital
// assets, technical dependencies, documents, sources, proofs) with this id.
std::optional<EntityKind> entity_kind_of(const Bundle& bundle, const Id& id);
bool is_proof_id(const Bundle& bundle, const Id& id);
bool is_source_id(const Bundle& bundle, const Id& id);
// Whether the dossier is the demo: its organisation says so or bears the
// demo organisation's fixed id.
bool is_demo_bundle(const Bundle& bundle);
// The role the dossier treats as the creator of its missions.
std::optional<Role> creator_role(const Bundle& bundle);
// "Declared", "Observed", "Tested", "Reviewed"
std::string format_proof_status_name(ProofStatus status);

// The first mission with this id, or null.
const Capability* find_capability(const Bundle& bundle, const Id& id);

namespace detail {
class ElementTable;
}

// The missions of one dossier as the analyses of one call walk them: found by
// id without scanning the list, each mission's expression normalised
// (expand_role_access, then simplify_expr) once and its required ids listed
// once, however many walks ask for them. Positions are those of the bundle's
// list of missions. The bundle must outlive the index and stay unchanged.
// The walks of the analysis read the dossier through its element table,
// which numbers every id once for the call.
class MissionIndex {
 public:
  explicit MissionIndex(const Bundle& bundle);
  ~MissionIndex();
  MissionIndex(const MissionIndex&) = delete;
  MissionIndex& operator=(const MissionIndex&) = delete;

  const Bundle& bundle() const { return bundle_; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(bundle_.capabilities.size()); }

  // The position of the first mission with this id (the one find_capability
  // gives), and of the last one (the one a mission map keeps).
  std::optional<std::uint32_t> first_with_id(const Id& id) const;
  std::optional<std::uint32_t> last_with_id(const Id& id) const;
  // The position of a record of the bundle's list; none for a record held
  // anywhere else.
  std::optional<std::uint32_t> position_of(const Capability& capability) const;

  // The normalised expression of the mission at a position, or of any record
  // (one held elsewhere is normalised anew at each call, and kept as long as
  // the index).
  const DependencyExpr& normalised(std::uint32_t position) const;
  const DependencyExpr& normalised(const Capability& capability) const;
  // The ids of the required leaves of the normalised expression, in id
  // order, without duplicates.
  const std::vector<Id>& required_ids(std::uint32_t position) const;
  const std::vector<Id>& required_ids(const Capability& capability) const;

  // What label_of gives, as a view of the bundle's own text (or of the
  // id's).
  std::string_view label(const Id& id) const;

  // The elements and flat expressions of the dossier, made on first use.
  detail::ElementTable& table() const;
  // The flat normalised expression of a record: its mission's for a record
  // of the list, one made anew (and kept as long as the index) for any other.
  std::uint32_t flat_root(const Capability& capability) const;

 private:
  struct Entry;
  Entry& entry_of(const Capability& capability) const;
  Entry& entry_at(std::uint32_t position) const;
  void fill_required(Entry& entry, const DependencyExpr& dependency) const;

  void index_ids() const;
  const IdMap<const std::vector<Id>*>& role_access() const;

  const Bundle& bundle_;
  mutable bool ids_ready_ = false;
  mutable IdMap<std::uint32_t> first_;
  mutable IdMap<std::uint32_t> last_;
  mutable std::vector<Entry> entries_;
  mutable std::vector<std::unique_ptr<Entry>> others_;
  // The role accesses by id text.
  mutable bool role_access_ready_ = false;
  mutable IdMap<const std::vector<Id>*> role_access_;
  mutable std::unique_ptr<detail::ElementTable> table_;
};

// The Bundle as one JSON object (written only, never read back).
template <>
struct JsonCodec<Bundle> {
  static void write(JsonWriter& w, const Bundle& v);
};
std::string write_bundle_json(const Bundle& bundle);

// ---------------------------------------------------------------------------
// Content fingerprints and the tested proof

// The current content hash of an element: a document's hash, a source's last
// seen hash, the hash of a digital asset's version text, a mission's
// fingerprint; none for every other id.
std::optional<std::string> current_content_hash(const Bundle& bundle, const Id& id);
// The content hash of the mission's canonical text.
std::string capability_fingerprint(const Bundle& bundle, const Capability& capability);
// One line "{label}={hash}" per required element of the mission, in id order.
// `visit_stack` holds the ids of the missions being visited, innermost last;
// it is left as it was found.
std::string canonical_capability_text(const Bundle& bundle, const Capability& capability,
                                      std::vector<Id>& visit_stack);

// The content hashes of one dossier for the analyses of one call: the same
// answers as current_content_hash, capability_fingerprint and
// canonical_capability_text, with each nested mission's canonical text built
// once per situation however many missions and proofs ask for it. Walks of
// nested missions keep their own stack, so a chain of missions as long as the
// dossier costs no deeper recursion.
class ContentHashes {
 public:
  explicit ContentHashes(const MissionIndex& missions);
  ~ContentHashes();
  ContentHashes(const ContentHashes&) = delete;
  ContentHashes& operator=(const ContentHashes&) = delete;

  std::optional<std::string> of(const Id& id);
  std::string fingerprint(const Capability& capability);
  std::string canonical_text(const Capability& capability, std::vector<Id>& visit_stack);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The tested proof of a successful exercise, tied to the mission's current
// fingerprint (none when the mission is not in the dossier).
Proof build_takeover_proof(const Bundle& bundle, const ExerciseRun& run, const Id& capability_id,
                           const OrganizationId& organization_id);

// ---------------------------------------------------------------------------
// Proof assessment

// Proofs older than this, and not tied to a version, are stale.
inline constexpr std::int64_t kProofMaxAgeSecs = 15'552'000;

struct ProofAssessment {
  Id proof_id;
  std::int64_t observed_at = 0;
  bool from_exercise = false;
  // 0 fresh; 1 made for an older version of its subject; 2 too old.
  std::uint8_t stale = 0;
  ProofStatus status = ProofStatus::Declared;
  bool operator==(const ProofAssessment&) const = default;
};

// Declared 1, reviewed 2, observed 3, tested 4.
int proof_class_rank(ProofStatus status);
ProofAssessment assess_proof(const Proof& proof, const std::optional<std::string>& subject_hash, std::int64_t now);
// One assessment per proof of the subject, in the dossier's proof order.
std::vector<ProofAssessment> assess_subject_proofs(const Bundle& bundle, const Id& subject_id, std::int64_t now);
// The best status among the fresh proofs; declared when every proof is
// stale; none without proof.
std::optional<ProofStatus> best_proof_class(const Bundle& bundle, const Id& subject_id, std::int64_t now);
// A fresh tested proof born of an exercise, and a completed human takeover
// run of the mission that succeeded without interruption.
bool has_demonstrated_takeover(const Bundle& bundle, const Id& capability_id, std::int64_t now);

// ---------------------------------------------------------------------------
// Scenarios

enum class ScenarioKind {
  Current,
  MissingRole,
  LostMachine,
  VendorDown,
  MissingDocument,
  ReplaceAi,
  ProjectedAfterCorrection,
};

template <>
struct EnumNames<ScenarioKind> {
  static constexpr std::string_view type_name = "ScenarioKind";
  static constexpr std::array<std::string_view, 7> names{
      "current",          "missing_role", "lost_machine", "vendor_down", "missing_document",
      "replace_ai",       "projected_after_correction"};
};

inline constexpr std::array<ScenarioKind, 7> kAllScenarioKinds{
    ScenarioKind::Current,         ScenarioKind::MissingRole, ScenarioKind::LostMachine,
    ScenarioKind::VendorDown,      ScenarioKind::MissingDocument, ScenarioKind::ReplaceAi,
    ScenarioKind::ProjectedAfterCorrection};

// A hypothesis under which missions are evaluated: the ids taken as
// unavailable.
struct Scenario {
  Id id;
  std::vector<Id> removed;
  ScenarioKind kind = ScenarioKind::Current;
  bool operator==(const Scenario&) const = default;
};

// Exact names only; anything else is "scénario inconnu : {name}".
CoreResult<ScenarioKind> parse_scenario(std::string_view name);
// The fixed id of a scenario kind, the same in every dossier.
Id scenario_id(ScenarioKind kind);
// What the demo-only scenarios take away: the build machine for
// lost_machine, the personal code-hosting account for vendor_down.
std::vector<Id> demo_scenario_removed_ids(ScenarioKind kind);
Scenario build_scenario(const Bundle& bundle, ScenarioKind kind);

}  // namespace lumeth::core
