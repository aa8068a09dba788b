/*
 * Defines the records a dossier is made of, the enumerations they use, and the entry points that
 * turn them into JSON and back. Each enumeration gets its texts from an EnumNames specialization,
 * and each record gets a JsonCodec specialization that is only declared here. The short read_ and
 * write_ functions at the end forward to those codecs or to read_json and write_json. Records
 * refer to one another by id, so following a reference takes a lookup in the dossier. Field order
 * matters: it sets the order of the written keys and the numbers the match_ functions give.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumeth/core/expr.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"

namespace lumeth::core {

// ---------------------------------------------------------------------------
// Enumerations

enum class Availability { Available, Unavailable, Unknown };
enum class ProofStatus { Declared, Observed, Tested, Reviewed };
enum class SourceKind { Dir, Git, File, TwinImport, PiImport, ScannerImport };
enum class LinkStatus { Proposal, Established, Rejected };
enum class CapabilityOutcome { Maintained, Degraded, Blocked, Indeterminate };
// This order has to agree with the texts in EnumNames<EntityKind>. It is not the order in which
// entity_kind_of tries the lists of a bundle.
enum class EntityKind { Capability, KnowHow, DigitalAsset, Role, TechnicalDependency, Proof, Source, Document };

template <>
struct EnumNames<Availability> {
  static constexpr std::string_view type_name = "Availability";
  // Texts are paired with enumerators by position: Available has value 0 and goes with the first
  // text. A new enumerator needs its text at the same position and a larger array size.
  static constexpr std::array<std::string_view, 3> names{"available", "unavailable", "unknown"};
};
template <>
struct EnumNames<ProofStatus> {
  static constexpr std::string_view type_name = "ProofStatus";
  // These lower-case texts are a different set from the capitalised ones of proof_status_display,
  // which end up in labels such as "preuve:Tested". The two are not interchangeable.
  static constexpr std::array<std::string_view, 4> names{"declared", "observed", "tested", "reviewed"};
};
template <>
struct EnumNames<SourceKind> {
  static constexpr std::string_view type_name = "SourceKind";
  // TwinImport has value 3, so its text stands fourth. An array given fewer texts than its size
  // still compiles and leaves the last ones empty, so raise the size and add the text together.
  static constexpr std::array<std::string_view, 6> names{"dir", "git", "file", "twin_import", "pi_import",
                                                         "scanner_import"};
};
template <>
struct EnumNames<LinkStatus> {
  static constexpr std::string_view type_name = "LinkStatus";
  static constexpr std::array<std::string_view, 3> names{"proposal", "established", "rejected"};
};
template <>
struct EnumNames<CapabilityOutcome> {
  static constexpr std::string_view type_name = "CapabilityOutcome";
  static constexpr std::array<std::string_view, 4> names{"maintained", "degraded", "blocked", "indeterminate"};
};
template <>
struct EnumNames<EntityKind> {
  static constexpr std::string_view type_name = "EntityKind";
  // Role has value 3, so "role" stands fourth. Moving an entry in only one of the two lists would
  // give the kinds after it the wrong text.
  static constexpr std::array<std::string_view, 8> names{
      "capability", "know_how", "digital_asset", "role", "technical_dependency", "proof", "source", "document"};
};

// "Declared", "Observed", "Tested", "Reviewed"
std::string_view proof_status_display(ProofStatus s);
// "déclaré", "observé", "testé", "relu"
std::string_view proof_status_french(ProofStatus s);
// "maintenue", "dégradée", "bloquée", "indéterminée"
std::string_view capability_outcome_french(CapabilityOutcome o);
// "mission", "savoir-faire", "actif numérique", "rôle", ...
std::string_view entity_kind_label(EntityKind k);

// The read_ functions take the value from a JSON reader, while the parse_ functions below take a
// text that is already in hand.
JsonResult<Availability> read_availability(JsonReader& r);
JsonResult<ProofStatus> read_proof_status(JsonReader& r);
JsonResult<SourceKind> read_source_kind(JsonReader& r);
JsonResult<CapabilityOutcome> read_capability_outcome(JsonReader& r);
JsonResult<LinkStatus> read_link_status_variant(JsonReader& r);
// Reads the text of the links table's status column.
JsonResult<LinkStatus> parse_link_status(std::string_view text);
JsonResult<EntityKind> parse_entity_kind(std::string_view text);

// The availability element of a record's array form: the next element of the
// array being read, or none when the array has ended.
JsonResult<std::optional<Availability>> read_seq_availability(JsonReader& r);

void write_availability_field(JsonWriter& w, Availability a);
void write_proof_status_field(JsonWriter& w, ProofStatus s);
void write_source_kind(JsonWriter& w, SourceKind k);

JsonValue proof_status_to_value(ProofStatus s);
JsonValue source_kind_to_value(SourceKind k);
JsonValue link_status_to_value(LinkStatus s);

// ---------------------------------------------------------------------------
// Records

struct Organization {
  // An OrganizationId, not an Id: rebuild_bundle_indexes has to parse its text before it can file
  // the organization's name among the other ids.
  OrganizationId id;
  std::string name;
  std::int64_t created_at = 0;
  // When this is none, creator_role falls back to the demo creator role for a demo bundle and
  // gives no role for any other.
  std::optional<Id> creator_role_id;
  // One of two ways to be a demo: is_demo_bundle also accepts the fixed demo organization id with
  // this flag unset.
  bool is_demo = false;
  bool operator==(const Organization&) const = default;
};

// A mission, in the wording of entity_kind_label. Equality covers every field, timestamps
// included, so two copies that differ only in updated_at compare unequal.
struct Capability {
  Id id;
  OrganizationId organization_id;
  std::string name;
  std::string expected_result;
  std::string quality_level;
  // None means that no delay is given, which stays distinct from a delay of 0 seconds.
  std::optional<std::int64_t> max_delay_secs;
  // Holds only the id of a role. Nothing in the type ensures that such a role exists, so a lookup
  // must cope with finding none.
  std::optional<Id> validation_owner_role_id;
  DependencyExpr dependency;
  bool selected_for_dashboard = false;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool operator==(const Capability&) const = default;
};

// The eight fields match the eight keys known to match_role_field, so a field added here also
// needs a number there and a place in the unknown-key error.
struct Role {
  Id id;
  OrganizationId organization_id;
  std::string display_name;
  std::string responsibility;
  // What is lost along with the role: build_scenario removes these ids together with the role's
  // own id for MissingRole.
  std::vector<Id> required_access;
  // Kept apart from observed_takeover because naming a relay does not show that a takeover was
  // observed; either can be set without the other.
  std::optional<Id> identified_relay;
  std::optional<Id> observed_takeover;
  // The default is Available, not Unknown, so code that builds a record without knowing its state
  // must set Unknown itself. rebuild_world copies the value into the world status.
  Availability availability = Availability::Available;
  bool operator==(const Role&) const = default;
};

struct KnowHow {
  Id id;
  OrganizationId organization_id;
  std::string name;
  std::string method;
  std::string decisions;
  std::string exceptions;
  std::string examples;
  std::string conditions_of_use;
  Availability availability = Availability::Available;
  bool operator==(const KnowHow&) const = default;
};

struct DigitalAsset {
  Id id;
  OrganizationId organization_id;
  std::string name;
  std::string kind;
  std::string locator;
  std::string version;
  Availability availability = Availability::Available;
  bool operator==(const DigitalAsset&) const = default;
};

struct TechnicalDependency {
  Id id;
  OrganizationId organization_id;
  std::string name;
  std::string service_or_machine_or_vendor;
  // Optional, so a licence that was not given can be told apart from an empty text.
  std::optional<std::string> licence;
  std::optional<std::string> authorization_note;
  bool critical = false;
  Availability availability = Availability::Available;
  bool operator==(const TechnicalDependency&) const = default;
};

// The position in the bundle's list has a meaning: the MissingDocument scenario removes the first
// document.
struct Document {
  Id id;
  OrganizationId organization_id;
  std::string name;
  std::string locator;
  std::optional<std::string> content_hash;
  Availability availability = Availability::Available;
  bool operator==(const Document&) const = default;
};

struct Source {
  Id id;
  OrganizationId organization_id;
  std::string name;
  SourceKind kind = SourceKind::Dir;
  std::string locator;
  std::optional<std::string> last_seen_hash;
  // Both this flag and watch start as false, so a new source is neither authorized nor watched
  // until that is set explicitly.
  bool authorized = false;
  bool watch = false;
  Availability availability = Availability::Available;
  bool operator==(const Source&) const = default;
};

// Has neither a name nor an availability: rebuild_bundle_indexes makes its label from the status,
// and rebuild_world leaves proofs out of the world status.
struct Proof {
  Id id;
  OrganizationId organization_id;
  // Declared is the default, so a proof built without a status does not pass for a tested or
  // reviewed one.
  ProofStatus status = ProofStatus::Declared;
  // The element the proof is about. ScoreLookup gathers the proofs of a subject by this id.
  Id subject_id;
  std::optional<Id> source_id;
  std::optional<Id> exercise_id;
  std::optional<Id> reviewer_role_id;
  std::optional<std::string> protocol;
  std::int64_t observed_at = 0;
  std::optional<std::string> content_hash;
  std::string limits;
  bool operator==(const Proof&) const = default;
};

// Directed from src_id to dst_id, yet ScoreLookup::has_relay_link accepts an established relay
// link at either end.
struct Link {
  Id id;
  OrganizationId organization_id;
  Id src_id;
  Id dst_id;
  // Free text, so the compiler does not catch a misspelt type. ScoreLookup looks for
  // "identified_relay".
  std::string rel_type;
  // A new link is a proposal and does not count as established until its status is changed.
  LinkStatus status = LinkStatus::Proposal;
  std::string note;
  std::int64_t created_at = 0;
  bool operator==(const Link&) const = default;
};

// Codecs of the records: the writers write the object form, keys in
// declaration order; the readers take the object or the array form.
#define LUMETH_RECORD_CODEC(Type)                         \
  template <>                                             \
  struct JsonCodec<Type> {                                \
    static JsonResult<Type> read(JsonReader& r);          \
    static void write(JsonWriter& w, const Type& v);      \
  };
// The specializations have to be declared before the inline functions below, because a
// specialization must be visible before its first use.
LUMETH_RECORD_CODEC(Capability)
LUMETH_RECORD_CODEC(Role)
LUMETH_RECORD_CODEC(KnowHow)
LUMETH_RECORD_CODEC(DigitalAsset)
LUMETH_RECORD_CODEC(TechnicalDependency)
LUMETH_RECORD_CODEC(Document)
LUMETH_RECORD_CODEC(Source)
LUMETH_RECORD_CODEC(Proof)
#undef LUMETH_RECORD_CODEC

// Organization and Link are written into command results only.
template <>
struct JsonCodec<Organization> {
  // There is no read member, so code that tries to read an Organization through this codec does
  // not compile. The same holds for Link.
  static void write(JsonWriter& w, const Organization& v);
};
template <>
struct JsonCodec<Link> {
  static void write(JsonWriter& w, const Link& v);
};

// The number (1 for the first field, in declaration order) of the field that
// a key of the object form names. A key that a mission does not have gives
// none: its value is skipped. A key that a role does not have is the
// unknown-key error, which lists the eight role keys.
std::optional<std::size_t> match_capability_field(std::string_view key);
// The key of required_access gives 5 and that of availability gives 8; inserting a field in the
// middle shifts the numbers after it.
JsonResult<std::size_t> match_role_field(std::string_view key);

// Works on a reader the caller already holds and adds no check for the end of the text, unlike the
// overloads below that take a whole text.
inline JsonResult<Capability> read_capability(JsonReader& r) { return JsonCodec<Capability>::read(r); }
inline JsonResult<Role> read_role(JsonReader& r) { return JsonCodec<Role>::read(r); }
inline JsonResult<KnowHow> read_know_how(JsonReader& r) { return JsonCodec<KnowHow>::read(r); }
inline JsonResult<DigitalAsset> read_digital_asset(JsonReader& r) { return JsonCodec<DigitalAsset>::read(r); }
inline JsonResult<TechnicalDependency> read_technical_dependency(JsonReader& r) {
  return JsonCodec<TechnicalDependency>::read(r);
}
inline JsonResult<Document> read_document(JsonReader& r) { return JsonCodec<Document>::read(r); }
inline JsonResult<Source> read_source(JsonReader& r) { return JsonCodec<Source>::read(r); }
inline JsonResult<Proof> read_proof(JsonReader& r) { return JsonCodec<Proof>::read(r); }

// Payload texts: exactly one record, nothing after it but white space.
inline JsonResult<Capability> read_capability(std::string_view text) { return read_json<Capability>(text); }
inline JsonResult<Role> read_role(std::string_view text) { return read_json<Role>(text); }
inline JsonResult<KnowHow> read_know_how(std::string_view text) { return read_json<KnowHow>(text); }
inline JsonResult<DigitalAsset> read_digital_asset(std::string_view text) { return read_json<DigitalAsset>(text); }
inline JsonResult<TechnicalDependency> read_technical_dependency(std::string_view text) {
  return read_json<TechnicalDependency>(text);
}
inline JsonResult<Document> read_document(std::string_view text) { return read_json<Document>(text); }
inline JsonResult<Source> read_source(std::string_view text) { return read_json<Source>(text); }
inline JsonResult<Proof> read_proof(std::string_view text) { return read_json<Proof>(text); }

inline void write_capability_json(const Capability& v, std::string& out) { write_json(v, out); }
inline void write_role_json(const Role& v, std::string& out) { write_json(v, out); }
inline std::string write_capability_json(const Capability& v) { return write_json(v); }
inline std::string write_role_json(const Role& v) { return write_json(v); }
inline std::string write_know_how_json(const KnowHow& v) { return write_json(v); }
inline std::string write_digital_asset_json(const DigitalAsset& v) { return write_json(v); }
inline std::string write_technical_dependency_json(const TechnicalDependency& v) { return write_json(v); }
inline std::string write_document_json(const Document& v) { return write_json(v); }
inline std::string write_source_json(const Source& v) { return write_json(v); }
inline std::string write_proof_json(const Proof& v) { return write_json(v); }
inline std::string write_organization_json(const Organization& v) { return write_json(v); }
inline std::string write_link_json(const Link& v) { return write_json(v); }

}  // namespace lumeth::core
