/*
 * Gives the record types and enumerations their text forms: display labels, JSON reading and
 * writing, and parsing from plain text. Each record has one table pairing its JSON keys with its
 * members, and the codecs hand that table to read_record and write_record, so a key is spelled in
 * one place. The field matchers search the same tables and return one-based positions, which makes
 * the order of entries part of their result. Failures come back as JsonError values inside
 * JsonResult.
 */
#include "lumeth/core/types.hpp"

namespace lumeth::core {

// ---------------------------------------------------------------------------
// Enumerations

std::string_view proof_status_display(ProofStatus s) {
  // The enumerator's value is the index, so the names must stay in the order of the enumeration,
  // and a new enumerator needs a new entry; nothing checks the bound at run time. The tables of
  // the next three functions follow the same rule.
  static constexpr std::array<std::string_view, 4> kNames{"Declared", "Observed", "Tested", "Reviewed"};
  return kNames[static_cast<std::size_t>(s)];
}

std::string_view proof_status_french(ProofStatus s) {
  static constexpr std::array<std::string_view, 4> kNames{"déclaré", "observé", "testé", "relu"};
  return kNames[static_cast<std::size_t>(s)];
}

std::string_view capability_outcome_french(CapabilityOutcome o) {
  static constexpr std::array<std::string_view, 4> kNames{"maintenue", "dégradée", "bloquée", "indéterminée"};
  return kNames[static_cast<std::size_t>(o)];
}

std::string_view entity_kind_label(EntityKind k) {
  // These are labels for people. parse_entity_kind does not accept them as such: it looks texts up
  // through enum_from_name.
  static constexpr std::array<std::string_view, 8> kNames{
      "mission", "savoir-faire", "actif numérique", "rôle", "dépendance technique", "preuve", "source", "document"};
  return kNames[static_cast<std::size_t>(k)];
}

JsonResult<Availability> read_availability(JsonReader& r) { return JsonCodec<Availability>::read(r); }
JsonResult<ProofStatus> read_proof_status(JsonReader& r) { return JsonCodec<ProofStatus>::read(r); }
JsonResult<SourceKind> read_source_kind(JsonReader& r) { return JsonCodec<SourceKind>::read(r); }
JsonResult<CapabilityOutcome> read_capability_outcome(JsonReader& r) { return JsonCodec<CapabilityOutcome>::read(r); }
JsonResult<LinkStatus> read_link_status_variant(JsonReader& r) { return JsonCodec<LinkStatus>::read(r); }

namespace {
// Turns a bare text, without JSON quotes around it, into an enumerator. A text that names none
// gives an error whose message is built from the text and the accepted names.
template <NamedEnum E>
JsonResult<E> parse_column_text(std::string_view text) {
  if (auto e = enum_from_name<E>(text)) return *e;
  // No JSON is parsed here: the reader is made only so that error_at can build the error, at
  // offset 0 of the text.
  JsonReader r(text);
  return std::unexpected(r.error_at(0, unknown_variant_message(text, EnumNames<E>::names)));
}
}  // namespace

JsonResult<LinkStatus> parse_link_status(std::string_view text) { return parse_column_text<LinkStatus>(text); }
JsonResult<EntityKind> parse_entity_kind(std::string_view text) { return parse_column_text<EntityKind>(text); }

// Reads one element of a sequence per call, so a caller loops until it gets an empty optional.
// There are three outcomes: an error, an empty optional at the end of the sequence, or a value.
JsonResult<std::optional<Availability>> read_seq_availability(JsonReader& r) {
  auto more = r.next_element();
  if (!more) return std::unexpected(more.error());
  // The end of the sequence is a success holding an empty optional, which keeps it apart from the
  // error returned above.
  if (!*more) return std::optional<Availability>{};
  auto a = read_availability(r);
  if (!a) return std::unexpected(a.error());
  return std::optional<Availability>{*a};
}

// Writes the value alone: no key is passed in, so inside an object the caller has to write the key
// first.
void write_availability_field(JsonWriter& w, Availability a) { JsonCodec<Availability>::write(w, a); }
void write_proof_status_field(JsonWriter& w, ProofStatus s) { JsonCodec<ProofStatus>::write(w, s); }
void write_source_kind(JsonWriter& w, SourceKind k) { JsonCodec<SourceKind>::write(w, k); }

JsonValue proof_status_to_value(ProofStatus s) { return enum_to_value(s); }
JsonValue source_kind_to_value(SourceKind k) { return enum_to_value(k); }
JsonValue link_status_to_value(LinkStatus s) { return enum_to_value(s); }

// ---------------------------------------------------------------------------
// Field tables, in declaration order

namespace {

// The string is the JSON key and the template argument is the member, and the two are independent:
// renaming a member leaves the JSON unchanged as long as the string stays. The array size is
// written by hand and has to follow the number of entries.
const std::array<Field<Organization>, 5> kOrganizationFields{{
    field<&Organization::id>("id"),
    field<&Organization::name>("name"),
    field<&Organization::created_at>("created_at"),
    field<&Organization::creator_role_id>("creator_role_id"),
    field<&Organization::is_demo>("is_demo"),
}};

// match_capability_field numbers its results by this order: "id" is 1, "dependency" is 8 and
// "updated_at" is 11. Inserting an entry shifts the number of each one after it.
const std::array<Field<Capability>, 11> kCapabilityFields{{
    field<&Capability::id>("id"),
    field<&Capability::organization_id>("organization_id"),
    field<&Capability::name>("name"),
    field<&Capability::expected_result>("expected_result"),
    field<&Capability::quality_level>("quality_level"),
    field<&Capability::max_delay_secs>("max_delay_secs"),
    field<&Capability::validation_owner_role_id>("validation_owner_role_id"),
    field<&Capability::dependency>("dependency"),
    field<&Capability::selected_for_dashboard>("selected_for_dashboard"),
    field<&Capability::created_at>("created_at"),
    field<&Capability::updated_at>("updated_at"),
}};

// match_role_field numbers its results by this order, and also lists these keys in its error
// message.
const std::array<Field<Role>, 8> kRoleFields{{
    field<&Role::id>("id"),
    field<&Role::organization_id>("organization_id"),
    field<&Role::display_name>("display_name"),
    field<&Role::responsibility>("responsibility"),
    field<&Role::required_access>("required_access"),
    field<&Role::identified_relay>("identified_relay"),
    field<&Role::observed_takeover>("observed_takeover"),
    field<&Role::availability>("availability"),
}};

const std::array<Field<KnowHow>, 9> kKnowHowFields{{
    field<&KnowHow::id>("id"),
    field<&KnowHow::organization_id>("organization_id"),
    field<&KnowHow::name>("name"),
    field<&KnowHow::method>("method"),
    field<&KnowHow::decisions>("decisions"),
    field<&KnowHow::exceptions>("exceptions"),
    field<&KnowHow::examples>("examples"),
    field<&KnowHow::conditions_of_use>("conditions_of_use"),
    field<&KnowHow::availability>("availability"),
}};

const std::array<Field<DigitalAsset>, 7> kDigitalAssetFields{{
    field<&DigitalAsset::id>("id"),
    field<&DigitalAsset::organization_id>("organization_id"),
    field<&DigitalAsset::name>("name"),
    field<&DigitalAsset::kind>("kind"),
    field<&DigitalAsset::locator>("locator"),
    field<&DigitalAsset::version>("version"),
    field<&DigitalAsset::availability>("availability"),
}};

const std::array<Field<TechnicalDependency>, 8> kTechnicalDependencyFields{{
    field<&TechnicalDependency::id>("id"),
    field<&TechnicalDependency::organization_id>("organization_id"),
    field<&TechnicalDependency::name>("name"),
    field<&TechnicalDependency::service_or_machine_or_vendor>("service_or_machine_or_vendor"),
    field<&TechnicalDependency::licence>("licence"),
    field<&TechnicalDependency::authorization_note>("authorization_note"),
    field<&TechnicalDependency::critical>("critical"),
    field<&TechnicalDependency::availability>("availability"),
}};

const std::array<Field<Document>, 6> kDocumentFields{{
    field<&Document::id>("id"),
    field<&Document::organization_id>("organization_id"),
    field<&Document::name>("name"),
    field<&Document::locator>("locator"),
    field<&Document::content_hash>("content_hash"),
    field<&Document::availability>("availability"),
}};

const std::array<Field<Source>, 9> kSourceFields{{
    field<&Source::id>("id"),
    field<&Source::organization_id>("organization_id"),
    field<&Source::name>("name"),
    field<&Source::kind>("kind"),
    field<&Source::locator>("locator"),
    field<&Source::last_seen_hash>("last_seen_hash"),
    field<&Source::authorized>("authorized"),
    field<&Source::watch>("watch"),
    field<&Source::availability>("availability"),
}};

const std::array<Field<Proof>, 11> kProofFields{{
    field<&Proof::id>("id"),
    field<&Proof::organization_id>("organization_id"),
    field<&Proof::status>("status"),
    field<&Proof::subject_id>("subject_id"),
    field<&Proof::source_id>("source_id"),
    field<&Proof::exercise_id>("exercise_id"),
    field<&Proof::reviewer_role_id>("reviewer_role_id"),
    field<&Proof::protocol>("protocol"),
    field<&Proof::observed_at>("observed_at"),
    field<&Proof::content_hash>("content_hash"),
    field<&Proof::limits>("limits"),
}};

const std::array<Field<Link>, 8> kLinkFields{{
    field<&Link::id>("id"),
    field<&Link::organization_id>("organization_id"),
    field<&Link::src_id>("src_id"),
    field<&Link::dst_id>("dst_id"),
    field<&Link::rel_type>("rel_type"),
    field<&Link::status>("status"),
    field<&Link::note>("note"),
    field<&Link::created_at>("created_at"),
}};

}  // namespace

namespace {
// Linear search with an exact comparison. The result is the index plus one, so "display_name", at
// index 2 of the role table, gives 3, and 0 is never returned. An unknown key gives nullopt, and
// each caller decides whether that is an error.
template <class R, std::size_t N>
std::optional<std::size_t> field_number(const std::array<Field<R>, N>& fields, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].key == key) return i + 1;
  }
  return std::nullopt;
}
}  // namespace

// An unknown key is not an error here, in line with the UnknownKeys::Skip given to the Capability
// codec.
std::optional<std::size_t> match_capability_field(std::string_view key) {
  return field_number(kCapabilityFields, key);
}

// Unlike the capability matcher, this one fails on an unknown key, in line with the
// UnknownKeys::Refuse given to the Role codec. With only the key to go by and no reader, the error
// carries the fixed values 1 and 0 instead of a computed position.
JsonResult<std::size_t> match_role_field(std::string_view key) {
  if (auto n = field_number(kRoleFields, key)) return *n;
  // Sized from the table's own type, so the list of expected keys follows when a role field is
  // added or removed.
  std::array<std::string_view, std::tuple_size_v<decltype(kRoleFields)>> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = kRoleFields[i].key;
  return std::unexpected(JsonError{unknown_field_message(key, keys), 1, 0});
}

// Defines read and write from one table, so the two directions cannot come to use different keys.
// #Type passes the type's name to read_record as a string, so renaming a type changes that string
// as well.
#define LUMETH_RECORD_CODEC_IMPL(Type, Table, Unknown)                                                       \
  JsonResult<Type> JsonCodec<Type>::read(JsonReader& r) { return read_record(r, #Type, Table, Unknown); } \
  void JsonCodec<Type>::write(JsonWriter& w, const Type& v) { write_record(w, v, Table); }

// Role is the only type here that refuses unknown keys; the others skip them. Changing a type's
// mode changes which input it accepts, and for Capability and Role the matcher above should change
// with it.
LUMETH_RECORD_CODEC_IMPL(Capability, kCapabilityFields, UnknownKeys::Skip)
LUMETH_RECORD_CODEC_IMPL(Role, kRoleFields, UnknownKeys::Refuse)
LUMETH_RECORD_CODEC_IMPL(KnowHow, kKnowHowFields, UnknownKeys::Skip)
LUMETH_RECORD_CODEC_IMPL(DigitalAsset, kDigitalAssetFields, UnknownKeys::Skip)
LUMETH_RECORD_CODEC_IMPL(TechnicalDependency, kTechnicalDependencyFields, UnknownKeys::Skip)
LUMETH_RECORD_CODEC_IMPL(Document, kDocumentFields, UnknownKeys::Skip)
LUMETH_RECORD_CODEC_IMPL(Source, kSourceFields, UnknownKeys::Skip)
LUMETH_RECORD_CODEC_IMPL(Proof, kProofFields, UnknownKeys::Skip)
#undef LUMETH_RECORD_CODEC_IMPL

void JsonCodec<Organization>::write(JsonWriter& w, const Organization& v) { write_record(w, v, kOrganizationFields); }
// Organization and Link are defined outside the macro because it would also define a read, and
// only their write is defined here.
void JsonCodec<Link>::write(JsonWriter& w, const Link& v) { write_record(w, v, kLinkFields); }

}  // namespace lumeth::core
