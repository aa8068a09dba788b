#pragma once

// Strict JSON reading and compact writing for the records of a dossier.
//
// Reading is a pull reader over the text: a record reader asks for the next
// object member or array element and reads each value by its field's type, so
// duplicate keys, key order, integer ranges and nesting depth are all seen.
// Writing appends compact JSON to a byte buffer and never fails.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumeth/core/error.hpp"
#include "lumeth/core/ids.hpp"

namespace lumeth::core {

// A free JSON value: objects keep their keys in byte order.
using JsonValue = nlohmann::json;

struct JsonError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;

  bool operator==(const JsonError&) const = default;
};

// "{message} at line {line} column {column}"
std::string format_json_error(const JsonError& error);

template <class T>
using JsonResult = std::expected<T, JsonError>;

class JsonReader {
 public:
  // Objects and arrays may nest this deep; one level more is refused.
  static constexpr std::size_t kMaxDepth = 127;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // The next character after white space, or '\0' at the end of the text.
  char peek();
  std::size_t offset() const { return pos_; }

  JsonError error(std::string message) const { return error_at(pos_, std::move(message)); }
  JsonError error_at(std::size_t offset, std::string message) const;
  // "invalid type: {what is next}, expected {expected}"
  JsonError type_error(std::string_view expected);

  JsonResult<void> begin_object();
  // Reads the next key and its colon (true), or the closing brace (false).
  JsonResult<bool> next_member(std::string& key);
  JsonResult<void> begin_array();
  // Moves to the next element (true), or reads the closing bracket (false).
  JsonResult<bool> next_element();

  JsonResult<std::string> read_string();
  JsonResult<bool> read_bool();
  JsonResult<std::int64_t> read_i64();
  JsonResult<std::uint32_t> read_u32();
  JsonResult<std::uint64_t> read_u64();
  // Consumes a null and answers true, or answers false and consumes nothing.
  bool consume_null();
  JsonResult<void> skip_value();
  JsonResult<JsonValue> read_value();
  // Only white space may remain.
  JsonResult<void> finish();

 private:
  struct Number {
    std::string_view lexeme;
    bool integer = true;
    bool negative = false;
  };
  void skip_ws();
  JsonResult<Number> lex_number();
  JsonResult<void> expect_literal(std::string_view word);
  JsonResult<void> push_container(char open);
  JsonResult<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view type_name);
  std::string describe_next();

  std::string_view text_;
  std::size_t pos_ = 0;
  // One entry per open container: whether no element has been read yet.
  std::vector<bool> first_;
};

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void string(std::string_view s);
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void boolean(bool b);
  void null();
  // A free value, object keys in byte order.
  void value(const JsonValue& v);

  // Appends a JSON string: quotation mark and reverse solidus escaped, the
  // short escapes for backspace, tab, line feed, form feed and carriage
  // return, other control characters as \u00xx; everything else as its UTF-8
  // bytes. A malformed UTF-8 sequence is written as U+FFFD.
  static void append_string(std::string& out, std::string_view s);

 private:
  void before_value();
  std::string& out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

// ---------------------------------------------------------------------------
// Codecs: how a value of each type is read and written.

template <class T>
struct JsonCodec;

template <class T>
concept JsonReadable = requires(JsonReader& r) {
  { JsonCodec<T>::read(r) } -> std::same_as<JsonResult<T>>;
};

template <class T>
concept JsonWritable = requires(JsonWriter& w, const T& v) { JsonCodec<T>::write(w, v); };

template <>
struct JsonCodec<std::string> {
  static JsonResult<std::string> read(JsonReader& r) { return r.read_string(); }
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};

template <>
struct JsonCodec<bool> {
  static JsonResult<bool> read(JsonReader& r) { return r.read_bool(); }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
};

template <>
struct JsonCodec<std::int64_t> {
  static JsonResult<std::int64_t> read(JsonReader& r) { return r.read_i64(); }
  static void write(JsonWriter& w, std::int64_t v) { w.integer(v); }
};

template <>
struct JsonCodec<std::uint32_t> {
  static JsonResult<std::uint32_t> read(JsonReader& r) { return r.read_u32(); }
  static void write(JsonWriter& w, std::uint32_t v) { w.unsigned_integer(v); }
};

template <>
struct JsonCodec<std::uint64_t> {
  static JsonResult<std::uint64_t> read(JsonReader& r) { return r.read_u64(); }
  static void write(JsonWriter& w, std::uint64_t v) { w.unsigned_integer(v); }
};

template <>
struct JsonCodec<JsonValue> {
  static JsonResult<JsonValue> read(JsonReader& r) { return r.read_value(); }
  static void write(JsonWriter& w, const JsonValue& v) { w.value(v); }
};

// An identifier: a JSON string that parse_id accepts; a refused text fails
// with the invalid-identifier text as the reader's message.
JsonResult<Id> read_id(JsonReader& r);
JsonResult<std::optional<Id>> read_optional_id(JsonReader& r);
JsonResult<std::vector<Id>> read_id_list(JsonReader& r);

template <class Tag>
struct JsonCodec<BasicId<Tag>> {
  static JsonResult<BasicId<Tag>> read(JsonReader& r) {
    auto id = read_id(r);
    if (!id) return std::unexpected(id.error());
    return BasicId<Tag>::from_canonical(id->str());
  }
  static void write(JsonWriter& w, const BasicId<Tag>& v) { w.string(v.str()); }
};

template <class T>
struct JsonCodec<std::optional<T>> {
  static JsonResult<std::optional<T>> read(JsonReader& r) {
    if (r.consume_null()) return std::optional<T>{};
    auto v = JsonCodec<T>::read(r);
    if (!v) return std::unexpected(v.error());
    return std::optional<T>{std::move(*v)};
  }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) JsonCodec<T>::write(w, *v);
    else w.null();
  }
};

template <class T>
struct JsonCodec<std::vector<T>> {
  static JsonResult<std::vector<T>> read(JsonReader& r) {
    if (r.peek() != '[') return std::unexpected(r.type_error("a sequence"));
    if (auto b = r.begin_array(); !b) return std::unexpected(b.error());
    std::vector<T> out;
    while (true) {
      auto more = r.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto v = JsonCodec<T>::read(r);
      if (!v) return std::unexpected(v.error());
      out.push_back(std::move(*v));
    }
    return out;
  }
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) JsonCodec<T>::write(w, e);
    w.end_array();
  }
};

// Reads one complete text: a value and nothing after it but white space.
template <JsonReadable T>
JsonResult<T> read_json(std::string_view text) {
  JsonReader r(text);
  auto v = JsonCodec<T>::read(r);
  if (!v) return v;
  if (auto f = r.finish(); !f) return std::unexpected(f.error());
  return v;
}

template <JsonWritable T>
void write_json(const T& value, std::string& out) {
  JsonWriter w(out);
  JsonCodec<T>::write(w, value);
}

template <JsonWritable T>
std::string write_json(const T& value) {
  std::string out;
  write_json(value, out);
  return out;
}

// A free value written compactly, object keys in byte order.
std::string write_value(const JsonValue& v);
// A free value read from a complete text.
JsonResult<JsonValue> read_value_text(std::string_view text);

// ---------------------------------------------------------------------------
// Enumerations travel as their wire names.

template <class E>
struct EnumNames;  // static constexpr std::string_view type_name; static constexpr std::array names;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::names; };

template <NamedEnum E>
constexpr std::string_view enum_name(E e) {
  return EnumNames<E>::names[static_cast<std::size_t>(e)];
}

template <NamedEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// "unknown variant `x`, expected one of `a`, `b`"
std::string unknown_variant_message(std::string_view got, std::span<const std::string_view> names);

// "unknown field `x`, expected one of `a`, `b`"
std::string unknown_field_message(std::string_view got, std::span<const std::string_view> keys);

// A wire name as a JSON string, or an object whose single key is a wire name
// and whose value is null.
JsonResult<std::size_t> read_enum_index(JsonReader& r, std::string_view type_name,
                                        std::span<const std::string_view> names);

template <NamedEnum E>
struct JsonCodec<E> {
  static JsonResult<E> read(JsonReader& r) {
    auto i = read_enum_index(r, EnumNames<E>::type_name, EnumNames<E>::names);
    if (!i) return std::unexpected(i.error());
    return static_cast<E>(*i);
  }
  static void write(JsonWriter& w, E v) { w.string(enum_name(v)); }
};

template <NamedEnum E>
JsonValue enum_to_value(E e) {
  return JsonValue(std::string(enum_name(e)));
}

// ---------------------------------------------------------------------------
// Records: a table of fields in declaration order serves both the writer and
// the reader (object form with keys in any order, or array form).

template <class R>
struct Field {
  std::string_view key;
  bool required;
  JsonResult<void> (*read)(JsonReader&, R&);
  void (*write)(JsonWriter&, const R&);
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class M>
struct MemberTraits;
template <class R, class M>
struct MemberTraits<M R::*> {
  using Record = R;
  using Type = M;
};

template <auto Member>
JsonResult<void> read_member(JsonReader& r, typename MemberTraits<decltype(Member)>::Record& out) {
  using M = typename MemberTraits<decltype(Member)>::Type;
  auto v = JsonCodec<M>::read(r);
  if (!v) return std::unexpected(v.error());
  out.*Member = std::move(*v);
  return {};
}

template <auto Member>
void write_member(JsonWriter& w, const typename MemberTraits<decltype(Member)>::Record& in) {
  using M = typename MemberTraits<decltype(Member)>::Type;
  JsonCodec<M>::write(w, in.*Member);
}
}  // namespace detail

// A field read and written by its member's codec; an optional member may be
// absent from the object form.
template <auto Member>
constexpr Field<typename detail::MemberTraits<decltype(Member)>::Record> field(std::string_view key) {
  using M = typename detail::MemberTraits<decltype(Member)>::Type;
  return {key, !detail::IsOptional<M>::value, &detail::read_member<Member>, &detail::write_member<Member>};
}

enum class UnknownKeys { Skip, Refuse };

namespace detail {
// Reads the fields of one record into `out`; `name` is the record's type name
// for the messages.
JsonResult<void> read_fields(JsonReader& r, std::string_view name, std::size_t count,
                             std::string_view (*key_of)(const void*, std::size_t), const void* table,
                             bool (*required_of)(const void*, std::size_t),
                             JsonResult<void> (*read_one)(const void*, std::size_t, JsonReader&, void*),
                             void* out, UnknownKeys unknown);
}  // namespace detail

template <class R, std::size_t N>
JsonResult<R> read_record(JsonReader& r, std::string_view name, const std::array<Field<R>, N>& fields,
                          UnknownKeys unknown = UnknownKeys::Skip) {
  R out{};
  using Table = std::array<Field<R>, N>;
  auto done = detail::read_fields(
      r, name, N, [](const void* t, std::size_t i) { return (*static_cast<const Table*>(t))[i].key; }, &fields,
      [](const void* t, std::size_t i) { return (*static_cast<const Table*>(t))[i].required; },
      [](const void* t, std::size_t i, JsonReader& rd, void* o) {
        return (*static_cast<const Table*>(t))[i].read(rd, *static_cast<R*>(o));
      },
      &out, unknown);
  if (!done) return std::unexpected(done.error());
  return out;
}

template <class R, std::size_t N>
void write_record(JsonWriter& w, const R& value, const std::array<Field<R>, N>& fields) {
  w.begin_object();
  for (const auto& f : fields) {
    w.key(f.key);
    f.write(w, value);
  }
  w.end_object();
}

}  // namespace lumeth::core
