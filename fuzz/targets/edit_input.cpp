// The readers of the edit inputs, which take the arguments of an edit command
// as the command layer parses them: the fuzz bytes are read by the strict
// JSON reader first, and every one of the nine readers is given the value.
//
// A refusal is one of the reader's English texts; a plain value is refused
// as a wrong type in words that give the value back. A record read is written
// back by this target in both forms, every field present (an absent optional
// as null): the object form and the array form must each read as the same
// record. So must every prefix of the fields, as an object of the first n
// keys and as an array of the first n elements: the two forms agree on which
// fields are required and on the defaults of the others. A key that names no
// field changes nothing, accepted or refused. The dependency, which the
// dependency view writes, has the round trip of fuzz_support.hpp through
// that writer.

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/storage/edit_groups.hpp"
#include "lumeth/storage/edit_input.hpp"

using namespace lumeth;
using core::JsonValue;

namespace {

// ---------------------------------------------------------------------------
// A record as JSON, field by field in declaration order

using Fields = std::vector<std::pair<std::string, JsonValue>>;

JsonValue value_of(const std::string& v) { return v; }
JsonValue value_of(std::int64_t v) { return v; }
JsonValue value_of(std::uint32_t v) { return v; }
template <core::NamedEnum E>
JsonValue value_of(E v) {
  return std::string(core::enum_name(v));
}
template <class T>
JsonValue value_of(const std::optional<T>& v) {
  return v ? value_of(*v) : JsonValue(nullptr);
}
template <class T>
JsonValue value_of(const std::vector<T>& v);

Fields fields_of(const storage::MeanRef& v) { return {{"entity_id", value_of(v.entity_id)}, {"required", v.required}}; }
Fields fields_of(const storage::DependencyGroup& v) {
  return {{"mode", value_of(v.mode)}, {"k", value_of(v.k)}, {"nominal_k", value_of(v.nominal_k)},
          {"means", value_of(v.means)}};
}
Fields fields_of(const storage::DependencyInput& v) { return {{"groups", value_of(v.groups)}, {"lossy", v.lossy}}; }
Fields fields_of(const storage::CapabilityInput& v);

JsonValue object_of(const Fields& fields, std::size_t count) {
  JsonValue out = JsonValue::object();
  for (std::size_t i = 0; i < count; ++i) out[fields[i].first] = fields[i].second;
  return out;
}
JsonValue array_of(const Fields& fields, std::size_t count) {
  JsonValue out = JsonValue::array();
  for (std::size_t i = 0; i < count; ++i) out.push_back(fields[i].second);
  return out;
}

JsonValue value_of(const storage::MeanRef& v) { return object_of(fields_of(v), 2); }
JsonValue value_of(const storage::DependencyGroup& v) { return object_of(fields_of(v), 4); }
JsonValue value_of(const storage::DependencyInput& v) { return object_of(fields_of(v), 2); }

template <class T>
JsonValue value_of(const std::vector<T>& v) {
  JsonValue out = JsonValue::array();
  for (const auto& item : v) out.push_back(value_of(item));
  return out;
}

Fields fields_of(const storage::CapabilityInput& v) {
  return {{"id", value_of(v.id)},
          {"name", value_of(v.name)},
          {"expected_result", value_of(v.expected_result)},
          {"quality_level", value_of(v.quality_level)},
          {"max_delay_secs", value_of(v.max_delay_secs)},
          {"validation_owner_role_id", value_of(v.validation_owner_role_id)},
          {"selected_for_dashboard", v.selected_for_dashboard},
          {"dependency", value_of(v.dependency)}};
}
Fields fields_of(const storage::RoleInput& v) {
  return {{"id", value_of(v.id)},
          {"display_name", value_of(v.display_name)},
          {"responsibility", value_of(v.responsibility)},
          {"required_access", value_of(v.required_access)},
          {"identified_relay", value_of(v.identified_relay)},
          {"availability", value_of(v.availability)},
          {"is_creator", v.is_creator}};
}
Fields fields_of(const storage::KnowHowInput& v) {
  return {{"id", value_of(v.id)},
          {"name", value_of(v.name)},
          {"method", value_of(v.method)},
          {"decisions", value_of(v.decisions)},
          {"exceptions", value_of(v.exceptions)},
          {"examples", value_of(v.examples)},
          {"conditions_of_use", value_of(v.conditions_of_use)},
          {"availability", value_of(v.availability)}};
}
Fields fields_of(const storage::DigitalAssetInput& v) {
  return {{"id", value_of(v.id)},           {"name", value_of(v.name)},
          {"kind", value_of(v.kind)},       {"locator", value_of(v.locator)},
          {"version", value_of(v.version)}, {"availability", value_of(v.availability)}};
}
Fields fields_of(const storage::TechnicalDependencyInput& v) {
  return {{"id", value_of(v.id)},
          {"name", value_of(v.name)},
          {"service_or_machine_or_vendor", value_of(v.service_or_machine_or_vendor)},
          {"licence", value_of(v.licence)},
          {"authorization_note", value_of(v.authorization_note)},
          {"critical", v.critical},
          {"availability", value_of(v.availability)}};
}
Fields fields_of(const storage::DocumentInput& v) {
  return {{"id", value_of(v.id)},
          {"name", value_of(v.name)},
          {"locator", value_of(v.locator)},
          {"availability", value_of(v.availability)}};
}

// ---------------------------------------------------------------------------
// The checks

// Every refusal is one of the reader's texts.
void check_refusal(const std::string& text, std::string_view what) {
  for (std::string_view start : {"missing field `", "invalid length ", "invalid type: ", "invalid value: ",
                                 "unknown variant `"}) {
    if (text.starts_with(start)) return;
  }
  fuzz::fail(what, "a refusal outside the reader's texts: " + text);
}

// A value that is no record is refused by its description, which names the
// value met: the integer or the string as it reads back, the floating value
// in digits that read back to the same number.
void check_found(const JsonValue& value, const std::string& text, std::string_view record, std::string_view what) {
  const std::string start = "invalid type: ";
  const std::string end = ", expected struct " + std::string(record);
  fuzz::require(text.starts_with(start) && text.ends_with(end), what, "not a wrong type: " + text);
  const std::string found = text.substr(start.size(), text.size() - start.size() - end.size());
  const auto quoted = [&](std::string_view prefix) -> std::optional<std::string> {
    if (!found.starts_with(prefix) || !found.ends_with("`")) return std::nullopt;
    return found.substr(prefix.size(), found.size() - prefix.size() - 1);
  };
  bool described = false;
  if (value.is_null()) described = found == "null";
  if (value.is_boolean()) described = found == (value.get<bool>() ? "boolean `true`" : "boolean `false`");
  if (value.is_number_integer()) {
    const auto n = quoted("integer `");
    described = n && *n == (value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                                        : std::to_string(value.get<std::int64_t>()));
  }
  if (value.is_number_float()) {
    const auto x = quoted("floating point `");
    if (x && !x->empty() && x->find_first_not_of("0123456789.e-") == std::string::npos) {
      char* rest = nullptr;
      const double back = std::strtod(x->c_str(), &rest);
      const double x_value = value.get<double>();
      described = *rest == '\0' && back == x_value && std::signbit(back) == std::signbit(x_value);
    }
  }
  if (value.is_string() && found.starts_with("string ")) {
    const auto back = core::read_value_text(found.substr(7));
    described = back && *back == value;
  }
  fuzz::require(described, what, "the value met is described as " + found + ": " + core::write_value(value));
}

template <class T, class Read>
void check_reader(const JsonValue& value, Read read, std::string_view what) {
  const auto first = read(value);
  if (!first) check_refusal(first.error(), what);
  if (!value.is_structured()) {
    fuzz::require(!first, what, "a record from a plain value");
    check_found(value, first.error(), what.substr(what.find(": ") + 2), what);
  }

  if (value.is_object()) {
    JsonValue extended = value;
    extended["~unknown"] = JsonValue::array({nullptr, "x", 1.5});
    const auto again = read(extended);
    fuzz::require(again == first, what, "an unknown key changed the reading of " + core::write_value(value));
  }
  if (!first) return;

  const Fields fields = fields_of(*first);
  for (std::size_t n = 0; n <= fields.size(); ++n) {
    const auto as_object = read(object_of(fields, n));
    const auto as_array = read(array_of(fields, n));
    fuzz::require(as_object.has_value() == as_array.has_value(), what,
                  "the two forms of " + std::to_string(n) +
                      " fields disagree: " + core::write_value(object_of(fields, n)));
    if (as_object) {
      fuzz::require(*as_object == *as_array, what,
                    "the two forms read apart: " + core::write_value(object_of(fields, n)));
    }
  }
  const auto whole = read(object_of(fields, fields.size()));
  fuzz::require(whole && *whole == *first, what,
                "the record written back reads otherwise: " + core::write_value(object_of(fields, fields.size())));
}

// read, write_dependency_input_json, read again: the same record and bytes.
void check_dependency_view(const JsonValue& value) {
  fuzz::check_round_trip<storage::DependencyInput>(
      core::write_value(value),
      [](std::string_view text) -> std::expected<storage::DependencyInput, core::JsonError> {
        auto parsed = core::read_value_text(text);
        if (!parsed) return std::unexpected(parsed.error());
        auto input = storage::read_dependency_input(*parsed);
        if (!input) return std::unexpected(core::JsonError{input.error()});
        return *input;
      },
      [](const storage::DependencyInput& v) { return storage::write_dependency_input_json(v); },
      "edit_input: dependency view");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = core::read_value_text(fuzz::as_text(data, size));
  if (!value) return 0;
  check_reader<storage::CapabilityInput>(*value, storage::read_capability_input, "edit_input: CapabilityInput");
  check_reader<storage::RoleInput>(*value, storage::read_role_input, "edit_input: RoleInput");
  check_reader<storage::KnowHowInput>(*value, storage::read_know_how_input, "edit_input: KnowHowInput");
  check_reader<storage::DigitalAssetInput>(*value, storage::read_digital_asset_input, "edit_input: DigitalAssetInput");
  check_reader<storage::TechnicalDependencyInput>(*value, storage::read_technical_dependency_input,
                                                  "edit_input: TechnicalDependencyInput");
  check_reader<storage::DocumentInput>(*value, storage::read_document_input, "edit_input: DocumentInput");
  check_reader<storage::DependencyInput>(*value, storage::read_dependency_input, "edit_input: DependencyInput");
  check_reader<storage::DependencyGroup>(*value, storage::read_dependency_group, "edit_input: DependencyGroup");
  check_reader<storage::MeanRef>(*value, storage::read_mean_ref, "edit_input: MeanRef");
  check_dependency_view(*value);
  return 0;
}
