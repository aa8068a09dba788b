// Readers of the edit inputs.
//
// The command layer holds the arguments of a call as a parsed JSON value, so
// these readers work on that value rather than on the text: an object's keys
// are therefore met in byte order, whatever their order in the text, and the
// first field that fails in that order is the one reported. The failure texts
// follow the JSON reader's English wording ("missing field `name`",
// "invalid type: null, expected a string"), since they reach the user as the
// detail of an "invalid args" answer.
//
// Unlike the record readers of the core, which pull fields from the text and
// refuse some unknown keys, an input skips every unknown key and defaults
// every absent field but its one required field.

#include "lumeth/storage/edit_input.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <type_traits>

namespace lumeth::storage {

namespace {

using core::JsonValue;
using Refusal = std::unexpected<std::string>;

// ---------------------------------------------------------------------------
// What a refused value was, in the reader's words

// The shortest decimal digits that read back to the same value, laid out as
// the JSON reader shows a floating value: a decimal point whenever the number
// is written without exponent ("2.0", "0.001"), an exponent without plus
// sign or padding beyond sixteen integer digits or below 1e-5 ("1e300",
// "1.5e-7").
std::string floating_text(double value) {
  // NaN and the infinities leave first: their text has no exponent part, so the split at `e`
  // further down would have nothing to find.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  // The sign is taken from the sign bit, not from a comparison with zero, so negative zero keeps
  // it and gives "-0.0". From here on the value carries no sign.
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0) return out + "0.0";
  std::array<char, 64> buf{};
  // Without a precision argument `to_chars` writes the shortest digits that read back the same.
  // The scientific form is forced so that digits and exponent can be split at the `e` for every
  // size: 1500 gives "1.5e+03", hence digits "15" and exponent 3.
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  (void)ec;  // 64 characters hold any double
  const std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // `from_chars` accepts a minus sign but no plus sign. With the plus left in place the parse
  // would fail and the exponent would stay 0.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // value = 0.digits × 10^point
  const int length = static_cast<int>(digits.size());
  // The place of the decimal point, counted from the front of the digits: 1500 has digits "15" and
  // point 4, 12.5 has "125" and 2, 0.001 has "1" and -2.
  const int point = exponent + 1;
  // Whole numbers: the digits end at or before the point, so zeros fill the gap. 1500 gets two of
  // them and becomes "1500.0". 1e15 still fits with point 16, while 1e16 has point 17 and goes to
  // the exponent form.
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits: "125" with point 2 becomes "12.5".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // Small values need -point zeros after "0.": 0.001 gets two. The lowest point allowed is -4,
    // which is 0.00001; 0.000001 has point -5 and is written "1e-6".
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    // One digit stands before the decimal point, so the exponent is point - 1: digits "15" with
    // point -6 give "1.5e-7". A single digit gets no decimal point at all, as in "1e300".
    out.push_back(digits.front());
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(point - 1);
  }
  return out;
}

// Signed and unsigned integers are fetched by their own type, so a value above the signed 64-bit
// maximum is shown as it was sent and not as a negative number. Arrays and objects are only named,
// never printed.
std::string found(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::null: return "null";
    case JsonValue::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case JsonValue::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case JsonValue::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case JsonValue::value_t::number_float: return "floating point `" + floating_text(v.get<double>()) + "`";
    case JsonValue::value_t::string: {
      std::string out = "string ";
      core::JsonWriter::append_string(out, v.get_ref<const std::string&>());
      return out;
    }
    case JsonValue::value_t::array: return "sequence";
    case JsonValue::value_t::object: return "map";
    default: return "value";
  }
}

// The result is a bare `std::unexpected`, which converts to an `InputResult` of any value type.
// That lets one helper serve all the codecs.
Refusal invalid_type(const JsonValue& v, std::string_view expected) {
  return Refusal("invalid type: " + found(v) + ", expected " + std::string(expected));
}

// For a number of the right kind that does not fit the target: 4294967296 for a `u32` gives
// "invalid value: integer `4294967296`, expected u32". The caller must have checked that the value
// is an integer, since it is fetched here without a further test.
Refusal invalid_integer(const JsonValue& v, std::string_view expected) {
  const std::string n = v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>())
                                               : std::to_string(v.get<std::int64_t>());
  return Refusal("invalid value: integer `" + n + "`, expected " + std::string(expected));
}

// ---------------------------------------------------------------------------
// Values by type

template <class T>
struct InputCodec;

// Nothing is converted: the number 5 is refused, and so is null. A plain string field may
// therefore be left out of the input, but may not be sent as null; only the optional codec takes
// null.
template <>
struct InputCodec<std::string> {
  static InputResult<std::string> read(const JsonValue& v) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.get<std::string>();
  }
};

// Only true and false pass; 0, 1 and the string "true" are refused.
template <>
struct InputCodec<bool> {
  static InputResult<bool> read(const JsonValue& v) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    return v.get<bool>();
  }
};

template <>
struct InputCodec<std::int64_t> {
  static InputResult<std::int64_t> read(const JsonValue& v) {
    // The unsigned case must come first, because `is_number_integer` is also true for unsigned
    // values. The range check stops 9223372036854775808 from turning into a negative number in the
    // cast.
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return invalid_integer(v, "i64");
      return static_cast<std::int64_t>(u);
    }
    // Only signed values are left here, and each of them fits. A floating value is refused even
    // when it is whole: 2.0 gives "invalid type: floating point `2.0`, expected i64".
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return invalid_type(v, "i64");
  }
};

template <>
struct InputCodec<std::uint32_t> {
  static InputResult<std::uint32_t> read(const JsonValue& v) {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u > kMax) return invalid_integer(v, "u32");
      return static_cast<std::uint32_t>(u);
    }
    if (v.is_number_integer()) {
      const auto i = v.get<std::int64_t>();
      // A value stored as signed may be negative or too large. Without this check -1 would wrap to
      // 4294967295 in the cast.
      if (i < 0 || i > static_cast<std::int64_t>(kMax)) return invalid_integer(v, "u32");
      return static_cast<std::uint32_t>(i);
    }
    return invalid_type(v, "u32");
  }
};

// Null is the absent value; anything else must read as the inner type.
template <class T>
struct InputCodec<std::optional<T>> {
  // The refusal of the inner codec is passed on unchanged, so the text names the inner type
  // ("expected a string") and does not say that null would have been accepted too.
  static InputResult<std::optional<T>> read(const JsonValue& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = InputCodec<T>::read(v);
    if (!inner) return Refusal(std::move(inner.error()));
    return std::optional<T>{std::move(*inner)};
  }
};

template <class T>
struct InputCodec<std::vector<T>> {
  // The list is read whole or not at all: the first element that fails ends the reading. Its
  // refusal is returned as it stands, without the element's position.
  static InputResult<std::vector<T>> read(const JsonValue& v) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& element : v) {
      auto item = InputCodec<T>::read(element);
      if (!item) return Refusal(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// An enumeration is its name as a string, or an object whose single key is
// its name and whose value is null. The object is examined by its number of
// keys, then its key, then the key's value.
template <core::NamedEnum E>
struct InputCodec<E> {
  static InputResult<E> read(const JsonValue& v) {
    const auto& names = core::EnumNames<E>::names;
    // Both forms share this lookup, so a name alone and an object with that name as its key give
    // the same value or the same refusal.
    const auto named = [&](const std::string& text) -> InputResult<E> {
      if (auto e = core::enum_from_name<E>(text)) return *e;
      return Refusal(core::unknown_variant_message(text, names));
    };
    if (v.is_string()) return named(v.get_ref<const std::string&>());
    if (v.is_object()) {
      // The size is tested before `begin()` is used, since an empty object has no entry to read.
      if (v.size() != 1) return Refusal("invalid value: map, expected map with a single key");
      const auto entry = v.begin();
      auto e = named(entry.key());
      if (!e) return e;
      // The name has been looked up by now, so an unknown name is reported even when its value is
      // wrong as well.
      if (!entry.value().is_null()) return invalid_type(entry.value(), "unit");
      return e;
    }
    return invalid_type(v, "string or map");
  }
};

// ---------------------------------------------------------------------------
// Records

template <class R>
struct InputField {
  // One row of a record's table. The reader is a plain function pointer, so fields of different
  // types give rows of the same type and can share one array.
  std::string_view key;
  bool required;
  InputResult<void> (*read)(const JsonValue&, R&);
};

// Splits a pointer to member into its record and its field type. Only the partial specialisation
// below has a body, so using it with any other type does not compile.
template <class M>
struct MemberOf;
template <class R, class M>
struct MemberOf<M R::*> {
  using Record = R;
  using Type = M;
};

// The member is a template argument, not a run-time one, so each field gets a function of its own
// with the signature that `InputField` asks for. The record is changed only once the value has
// been read.
template <auto Member>
InputResult<void> read_member(const JsonValue& v, typename MemberOf<decltype(Member)>::Record& out) {
  auto value = InputCodec<typename MemberOf<decltype(Member)>::Type>::read(v);
  if (!value) return Refusal(std::move(value.error()));
  out.*Member = std::move(*value);
  return {};
}

enum class Presence { Defaulted, Required };

// Makes a table row from the member alone; record type, field type and reader all follow from it.
// A row is optional unless it is marked as required.
template <auto Member>
constexpr InputField<typename MemberOf<decltype(Member)>::Record> field(std::string_view key,
                                                                        Presence presence = Presence::Defaulted) {
  return {key, presence == Presence::Required, &read_member<Member>};
}

// Reads a record from an object, by key, or from an array, by position in the table. The order of
// the rows is thus part of the input format: moving a row changes what an array means.
template <class R, std::size_t N>
InputResult<R> read_input_record(const JsonValue& v, std::string_view name,
                                 const std::array<InputField<R>, N>& fields) {
  // Fields that the input does not give keep the values set here.
  R out{};
  if (v.is_object()) {
    std::array<bool, N> seen{};
    // The object keeps its keys in byte order.
    for (const auto& [key, value] : v.items()) {
      // A key that matches no row runs through the loop without effect, which is how unknown keys
      // are skipped.
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].key != key) continue;
        seen[i] = true;
        if (auto r = fields[i].read(value, out); !r) return Refusal(std::move(r.error()));
        break;
      }
    }
    // Missing fields are looked for only after every given one has been read. A mean sent as
    // {"required": 1} is thus refused for the wrong type of `required`, not for the missing
    // `entity_id`.
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].required && !seen[i]) return Refusal("missing field `" + std::string(fields[i].key) + "`");
    }
    return out;
  }
  if (v.is_array()) {
    for (std::size_t i = 0; i < N; ++i) {
      // An array may stop early if the fields left over are optional: ["a"] is a full `MeanRef`,
      // while [] gives "invalid length 0, expected struct MeanRef with 2 elements".
      if (i < v.size()) {
        if (auto r = fields[i].read(v[i], out); !r) return Refusal(std::move(r.error()));
      } else if (fields[i].required) {
        return Refusal("invalid length " + std::to_string(i) + ", expected struct " + std::string(name) + " with " +
                       std::to_string(N) + " elements");
      }
    }
    // Unlike unknown keys, surplus elements are refused. The test follows the loop, so a bad
    // element among the first N is reported before the length.
    if (v.size() > N) {
      return Refusal("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    }
    return out;
  }
  return invalid_type(v, "struct " + std::string(name));
}

constexpr auto kRequired = Presence::Required;

const std::array<InputField<MeanRef>, 2> kMeanRefFields{{
    field<&MeanRef::entity_id>("entity_id", kRequired),
    field<&MeanRef::required>("required"),
}};

// The nested records read through the same codec as every other field type;
// each is declared before the table that nests it.
template <>
struct InputCodec<MeanRef> {
  static InputResult<MeanRef> read(const JsonValue& v) { return read_input_record(v, "MeanRef", kMeanRefFields); }
};

// These are the keys that `write_dependency_input` writes for a group. The null it writes for an
// absent `k` reads back as absent.
const std::array<InputField<DependencyGroup>, 4> kDependencyGroupFields{{
    field<&DependencyGroup::mode>("mode", kRequired),
    field<&DependencyGroup::k>("k"),
    field<&DependencyGroup::nominal_k>("nominal_k"),
    field<&DependencyGroup::means>("means"),
}};

template <>
struct InputCodec<DependencyGroup> {
  static InputResult<DependencyGroup> read(const JsonValue& v) {
    return read_input_record(v, "DependencyGroup", kDependencyGroupFields);
  }
};

// No field is required, so {} and [] both read as an input with its defaults.
const std::array<InputField<DependencyInput>, 2> kDependencyInputFields{{
    field<&DependencyInput::groups>("groups"),
    field<&DependencyInput::lossy>("lossy"),
}};

template <>
struct InputCodec<DependencyInput> {
  static InputResult<DependencyInput> read(const JsonValue& v) {
    return read_input_record(v, "DependencyInput", kDependencyInputFields);
  }
};

// Being required here concerns presence only. `expected_result` may be absent for this table, but
// `upsert_capability` passes it through `require_text` along with the name.
const std::array<InputField<CapabilityInput>, 8> kCapabilityInputFields{{
    field<&CapabilityInput::id>("id"),
    field<&CapabilityInput::name>("name", kRequired),
    field<&CapabilityInput::expected_result>("expected_result"),
    field<&CapabilityInput::quality_level>("quality_level"),
    field<&CapabilityInput::max_delay_secs>("max_delay_secs"),
    field<&CapabilityInput::validation_owner_role_id>("validation_owner_role_id"),
    field<&CapabilityInput::selected_for_dashboard>("selected_for_dashboard"),
    field<&CapabilityInput::dependency>("dependency"),
}};

const std::array<InputField<RoleInput>, 7> kRoleInputFields{{
    field<&RoleInput::id>("id"),
    field<&RoleInput::display_name>("display_name", kRequired),
    field<&RoleInput::responsibility>("responsibility"),
    field<&RoleInput::required_access>("required_access"),
    field<&RoleInput::identified_relay>("identified_relay"),
    field<&RoleInput::availability>("availability"),
    field<&RoleInput::is_creator>("is_creator"),
}};

const std::array<InputField<KnowHowInput>, 8> kKnowHowInputFields{{
    field<&KnowHowInput::id>("id"),
    field<&KnowHowInput::name>("name", kRequired),
    field<&KnowHowInput::method>("method"),
    field<&KnowHowInput::decisions>("decisions"),
    field<&KnowHowInput::exceptions>("exceptions"),
    field<&KnowHowInput::examples>("examples"),
    field<&KnowHowInput::conditions_of_use>("conditions_of_use"),
    field<&KnowHowInput::availability>("availability"),
}};

const std::array<InputField<DigitalAssetInput>, 6> kDigitalAssetInputFields{{
    field<&DigitalAssetInput::id>("id"),
    field<&DigitalAssetInput::name>("name", kRequired),
    field<&DigitalAssetInput::kind>("kind"),
    field<&DigitalAssetInput::locator>("locator"),
    field<&DigitalAssetInput::version>("version"),
    field<&DigitalAssetInput::availability>("availability"),
}};

const std::array<InputField<TechnicalDependencyInput>, 7> kTechnicalDependencyInputFields{{
    field<&TechnicalDependencyInput::id>("id"),
    field<&TechnicalDependencyInput::name>("name", kRequired),
    field<&TechnicalDependencyInput::service_or_machine_or_vendor>("service_or_machine_or_vendor"),
    field<&TechnicalDependencyInput::licence>("licence"),
    field<&TechnicalDependencyInput::authorization_note>("authorization_note"),
    field<&TechnicalDependencyInput::critical>("critical"),
    field<&TechnicalDependencyInput::availability>("availability"),
}};

// In the array form a shared key can have a different position in each table: `availability` is
// fourth here but seventh for a technical dependency.
const std::array<InputField<DocumentInput>, 4> kDocumentInputFields{{
    field<&DocumentInput::id>("id"),
    field<&DocumentInput::name>("name", kRequired),
    field<&DocumentInput::locator>("locator"),
    field<&DocumentInput::availability>("availability"),
}};

}  // namespace

InputResult<CapabilityInput> read_capability_input(const JsonValue& value) {
  return read_input_record(value, "CapabilityInput", kCapabilityInputFields);
}

InputResult<RoleInput> read_role_input(const JsonValue& value) {
  return read_input_record(value, "RoleInput", kRoleInputFields);
}

InputResult<KnowHowInput> read_know_how_input(const JsonValue& value) {
  return read_input_record(value, "KnowHowInput", kKnowHowInputFields);
}

InputResult<DigitalAssetInput> read_digital_asset_input(const JsonValue& value) {
  return read_input_record(value, "DigitalAssetInput", kDigitalAssetInputFields);
}

InputResult<TechnicalDependencyInput> read_technical_dependency_input(const JsonValue& value) {
  return read_input_record(value, "TechnicalDependencyInput", kTechnicalDependencyInputFields);
}

InputResult<DocumentInput> read_document_input(const JsonValue& value) {
  return read_input_record(value, "DocumentInput", kDocumentInputFields);
}

// This reader and the two after it go through the codecs that nested records use, so a group sent
// alone and a group inside a mission are refused in the same words.
InputResult<DependencyInput> read_dependency_input(const JsonValue& value) {
  return InputCodec<DependencyInput>::read(value);
}

InputResult<DependencyGroup> read_dependency_group(const JsonValue& value) {
  return InputCodec<DependencyGroup>::read(value);
}

InputResult<MeanRef> read_mean_ref(const JsonValue& value) { return InputCodec<MeanRef>::read(value); }

}  // namespace lumeth::storage
