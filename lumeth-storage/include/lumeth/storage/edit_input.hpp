#pragma once

// The records that the edit commands take as their `input`, and their readers.
//
// An input is what the user typed, kept as sent: the readers check JSON types
// and presence only. They trim nothing and parse no identifier (identifier
// fields stay texts until the edit operation parses them) and check no
// content, so every rule on content belongs to the edit operations. A refused
// input gives one English text, which the command layer shows as the detail
// of its "invalid args" answer.
//
// Each record reads from a JSON object (keys taken in byte order, unknown keys
// skipped, absent keys defaulted) or from a JSON array (the fields in
// declaration order, missing trailing fields defaulted). The defaults are the
// member initialisers below, so a record built in code without JSON, as the
// starter dossier does, gets the same values as a JSON object without the keys.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumeth/core/json.hpp"
#include "lumeth/core/types.hpp"

namespace lumeth::storage {

// How a group combines its means: every one ("all", « tous »), at least one
// ("any", « au moins un »), at least k of them ("k_of_n", « k parmi n »).
enum class GroupMode { All, Any, KOfN };

}  // namespace lumeth::storage

template <>
struct lumeth::core::EnumNames<lumeth::storage::GroupMode> {
  static constexpr std::string_view type_name = "GroupMode";
  static constexpr std::array<std::string_view, 3> names{"all", "any", "k_of_n"};
};

namespace lumeth::storage {

// One means of a group, named by its identifier text.
struct MeanRef {
  std::string entity_id;
  bool required = true;
  bool operator==(const MeanRef&) const = default;
};

struct DependencyGroup {
  GroupMode mode = GroupMode::All;
  // Used by "k_of_n" groups only.
  std::optional<std::uint32_t> k;
  std::optional<std::uint32_t> nominal_k;
  std::vector<MeanRef> means;
  bool operator==(const DependencyGroup&) const = default;
};

// A mission's dependency as the editor shows it: groups in order. `lossy`
// marks a stored expression that had no exact form as groups; in an input it
// has no effect.
struct DependencyInput {
  std::vector<DependencyGroup> groups;
  bool lossy = false;
  bool operator==(const DependencyInput&) const = default;
};

struct CapabilityInput {
  std::optional<std::string> id;
  std::string name;
  std::string expected_result;
  std::string quality_level;
  std::optional<std::int64_t> max_delay_secs;
  std::optional<std::string> validation_owner_role_id;
  bool selected_for_dashboard = true;
  DependencyInput dependency;
  bool operator==(const CapabilityInput&) const = default;
};

struct RoleInput {
  std::optional<std::string> id;
  std::string display_name;
  std::string responsibility;
  std::vector<std::string> required_access;
  std::optional<std::string> identified_relay;
  core::Availability availability = core::Availability::Unknown;
  // Whether the role becomes the organisation's creator role.
  bool is_creator = false;
  bool operator==(const RoleInput&) const = default;
};

struct KnowHowInput {
  std::optional<std::string> id;
  std::string name;
  std::string method;
  std::string decisions;
  std::string exceptions;
  std::string examples;
  std::string conditions_of_use;
  core::Availability availability = core::Availability::Unknown;
  bool operator==(const KnowHowInput&) const = default;
};

struct DigitalAssetInput {
  std::optional<std::string> id;
  std::string name;
  // Free text, not an enumeration.
  std::string kind;
  std::string locator;
  std::string version;
  core::Availability availability = core::Availability::Unknown;
  bool operator==(const DigitalAssetInput&) const = default;
};

struct TechnicalDependencyInput {
  std::optional<std::string> id;
  std::string name;
  std::string service_or_machine_or_vendor;
  std::optional<std::string> licence;
  std::optional<std::string> authorization_note;
  bool critical = false;
  core::Availability availability = core::Availability::Unknown;
  bool operator==(const TechnicalDependencyInput&) const = default;
};

struct DocumentInput {
  std::optional<std::string> id;
  std::string name;
  std::string locator;
  core::Availability availability = core::Availability::Unknown;
  bool operator==(const DocumentInput&) const = default;
};

// A record, or the English text of the first failure met while reading it.
template <class T>
using InputResult = std::expected<T, std::string>;

InputResult<CapabilityInput> read_capability_input(const core::JsonValue& value);
InputResult<RoleInput> read_role_input(const core::JsonValue& value);
InputResult<KnowHowInput> read_know_how_input(const core::JsonValue& value);
InputResult<DigitalAssetInput> read_digital_asset_input(const core::JsonValue& value);
InputResult<TechnicalDependencyInput> read_technical_dependency_input(const core::JsonValue& value);
InputResult<DocumentInput> read_document_input(const core::JsonValue& value);
InputResult<DependencyInput> read_dependency_input(const core::JsonValue& value);
InputResult<DependencyGroup> read_dependency_group(const core::JsonValue& value);
InputResult<MeanRef> read_mean_ref(const core::JsonValue& value);

// "all", "any", "k_of_n"
inline std::string_view group_mode_name(GroupMode mode) { return core::enum_name(mode); }

}  // namespace lumeth::storage
