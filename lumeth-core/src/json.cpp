/*
 * Reads and writes JSON text without building a tree unless one is asked for, and decodes ids,
 * enumerations and records on top of the reader. The reader moves one position through the text;
 * the stack first_ holds a flag per open container that tells whether a comma is due. A caller
 * opens a container, then alternates next_member or next_element with reading exactly one value
 * until the call returns false, which also closes the container. finish then checks that nothing
 * but whitespace is left. Failures travel back as JsonError values with a line and column. The
 * writer keeps a similar stack and places the commas itself.
 */
#include "lumeth/core/json.hpp"

#include <charconv>
#include <cstdlib>

#include "lumeth/core/text.hpp"

namespace lumeth::core {

std::string format_json_error(const JsonError& error) {
  return error.message + " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
}

// ---------------------------------------------------------------------------
// Reader

JsonError JsonReader::error_at(std::size_t offset, std::string message) const {
  JsonError e;
  e.message = std::move(message);
  e.line = 1;
  e.column = 0;
  const std::size_t end = offset < text_.size() ? offset : text_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++e.line;
      e.column = 0;
    } else {
      ++e.column;
    }
  }
  // Inside the text the column is that of the byte at the offset; at the end it stays on the last
  // byte.
  if (offset < text_.size()) ++e.column;
  return e;
}

void JsonReader::skip_ws() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

char JsonReader::peek() {
  // Leaves pos_ on the character returned, which callers rely on when they then use pos_ directly.
  // The result '\0' stands for the end but also for a NUL byte in the text; only a comparison of
  // pos_ with the size tells them apart.
  skip_ws();
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

std::string JsonReader::describe_next() {
  switch (peek()) {
    case '\0': return "end of input";
    case '{': return "map";
    case '[': return "sequence";
    case '"': {
      // Reading from a copy keeps this reader's position for the error offset. There is no endless
      // recursion through type_error, because read_string calls it only when no quotation mark
      // comes next.
      JsonReader copy = *this;
      auto s = copy.read_string();
      return s ? "string \"" + *s + "\"" : "string";
    }
    case 't': return "boolean `true`";
    case 'f': return "boolean `false`";
    case 'n': return "null";
    default: {
      JsonReader copy = *this;
      auto n = copy.lex_number();
      if (!n) return "unexpected character";
      return n->integer ? "integer `" + std::string(n->lexeme) + "`" : "floating point `" + std::string(n->lexeme) + "`";
    }
  }
}

// Builds the message for a value of the wrong kind: 12 where an object is due gives "invalid type:
// integer `12`, expected a map". The end of the text gets its own message.
JsonError JsonReader::type_error(std::string_view expected) {
  skip_ws();
  if (pos_ >= text_.size()) return error("EOF while parsing a value");
  return error("invalid type: " + describe_next() + ", expected " + std::string(expected));
}

JsonResult<void> JsonReader::push_container(char open) {
  // The stack size is the number of open containers. Refusing here also bounds the recursion of
  // skip_value and read_value, which both open containers through this path.
  if (first_.size() >= kMaxDepth) return std::unexpected(error("recursion limit exceeded"));
  ++pos_;
  (void)open;
  // True means that no member or element has been read yet, so no comma is expected.
  first_.push_back(true);
  return {};
}

JsonResult<void> JsonReader::begin_object() {
  if (peek() != '{') return std::unexpected(type_error("a map"));
  return push_container('{');
}

JsonResult<void> JsonReader::begin_array() {
  if (peek() != '[') return std::unexpected(type_error("a sequence"));
  return push_container('[');
}

// On true, key is filled and the position is just after the colon, so the caller must read one
// value before calling again. On false, the closing brace is consumed and the level popped. It
// must be called with an object open, since it uses the top of the stack.
JsonResult<bool> JsonReader::next_member(std::string& key) {
  const char c = peek();
  // Tested before the comma, so that both an empty object and the end after a value are accepted.
  if (c == '}') {
    ++pos_;
    first_.pop_back();
    return false;
  }
  if (!first_.back()) {
    if (c != ',') {
      if (c == '\0') return std::unexpected(error("EOF while parsing an object"));
      return std::unexpected(error("expected `,` or `}`"));
    }
    ++pos_;
    // After a comma only another key may follow, so {"a":1,} is refused as a trailing comma.
    if (peek() != '"') return std::unexpected(error(peek() == '}' ? "trailing comma" : "key must be a string"));
  } else if (c != '"') {
    if (c == '\0') return std::unexpected(error("EOF while parsing an object"));
    return std::unexpected(error("key must be a string"));
  }
  first_.back() = false;
  auto k = read_string();
  if (!k) return std::unexpected(k.error());
  key = std::move(*k);
  if (peek() != ':') {
    if (peek() == '\0') return std::unexpected(error("EOF while parsing an object"));
    return std::unexpected(error("expected `:`"));
  }
  ++pos_;
  return true;
}

// Stops in front of the element without reading it. For [1,2] the first call stops at 1, the
// second eats the comma and stops at 2, and the third eats the bracket, pops the level and returns
// false.
JsonResult<bool> JsonReader::next_element() {
  const char c = peek();
  if (c == ']') {
    ++pos_;
    first_.pop_back();
    return false;
  }
  if (!first_.back()) {
    if (c != ',') {
      if (c == '\0') return std::unexpected(error("EOF while parsing a list"));
      return std::unexpected(error("expected `,` or `]`"));
    }
    ++pos_;
    const char n = peek();
    // Caught here because the next call would otherwise take the bracket for a normal end of the
    // array.
    if (n == ']') return std::unexpected(error("trailing comma"));
    if (n == '\0') return std::unexpected(error("EOF while parsing a list"));
  } else if (c == '\0') {
    return std::unexpected(error("EOF while parsing a list"));
  }
  first_.back() = false;
  return true;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Returns the decoded text with its escapes resolved. Each round of the loop copies a plain run,
// then deals with the one byte that stopped it: the closing mark, an escape, or an error.
JsonResult<std::string> JsonReader::read_string() {
  if (peek() != '"') return std::unexpected(type_error("a string"));
  ++pos_;
  std::string out;
  const auto read_hex4 = [this]() -> JsonResult<char32_t> {
    // Checked once for all four digits, so the loop can index the text without further tests.
    if (pos_ + 4 > text_.size()) return std::unexpected(error("EOF while parsing a string"));
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(text_[pos_]);
      if (h < 0) return std::unexpected(error("invalid escape"));
      v = (v << 4) | static_cast<char32_t>(h);
      ++pos_;
    }
    return v;
  };
  while (true) {
    // The characters up to the next quotation mark, escape, control
    // character or malformed sequence are copied in one piece.
    std::size_t end = pos_;
    while (end < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[end]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c < 0x80) {
        ++end;
        continue;
      }
      std::size_t len = 0;
      const char32_t cp = decode_utf8(text_, end, len);
      // A decoding failure shows as U+FFFD with length 1. A real U+FFFD takes three bytes in UTF-8
      // and is kept as ordinary text.
      if (cp == 0xFFFD && len == 1) break;
      end += len;
    }
    out.append(text_.substr(pos_, end - pos_));
    pos_ = end;
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c < 0x20) return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    // Quotation marks and control characters are dealt with above, so a byte that is not a
    // backslash can only be malformed UTF-8.
    if (c != '\\') return std::unexpected(error("invalid unicode code point"));
    ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    const char e = text_[pos_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto hi = read_hex4();
        if (!hi) return std::unexpected(hi.error());
        char32_t cp = *hi;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            return std::unexpected(error("unexpected end of hex escape"));
          }
          pos_ += 2;
          auto lo = read_hex4();
          if (!lo) return std::unexpected(lo.error());
          if (*lo < 0xDC00 || *lo > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        // Steps back onto the escape letter so that the error points at it.
        --pos_;
        return std::unexpected(error("invalid escape"));
    }
  }
}

JsonResult<void> JsonReader::expect_literal(std::string_view word) {
  // Compares at the current position without skipping whitespace, and moves only on a match.
  if (text_.substr(pos_, word.size()) != word) return std::unexpected(error("expected value"));
  pos_ += word.size();
  return {};
}

JsonResult<bool> JsonReader::read_bool() {
  const char c = peek();
  // Only the word itself is matched. In [truex] the x is refused by the following next_element,
  // which wants a comma or a bracket.
  if (c == 't' && text_.substr(pos_, 4) == "true") {
    pos_ += 4;
    return true;
  }
  if (c == 'f' && text_.substr(pos_, 5) == "false") {
    pos_ += 5;
    return false;
  }
  return std::unexpected(type_error("a boolean"));
}

// Works as a test as well as a read: when there is no null, nothing but whitespace has been passed
// and another read can follow.
bool JsonReader::consume_null() {
  if (peek() == 'n' && text_.substr(pos_, 4) == "null") {
    pos_ += 4;
    return true;
  }
  return false;
}

// Follows the JSON number grammar on a local position p and moves pos_ only on success. It
// converts nothing, so the length of a number is not limited here.
JsonResult<JsonReader::Number> JsonReader::lex_number() {
  skip_ws();
  const std::size_t start = pos_;
  Number n;
  std::size_t p = pos_;
  const auto digit = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
  if (p < text_.size() && text_[p] == '-') {
    n.negative = true;
    ++p;
  }
  if (!digit(p)) return std::unexpected(error_at(p, "invalid number"));
  // A leading zero stands alone: 012 yields the lexeme 0 and leaves 12 behind, which the next
  // structural call or finish refuses.
  if (text_[p] == '0') {
    ++p;
  } else {
    while (digit(p)) ++p;
  }
  if (p < text_.size() && text_[p] == '.') {
    // A fraction or an exponent makes the number a floating point one whatever its value, so 1.0
    // and 1e2 are refused by the integer readers.
    n.integer = false;
    ++p;
    if (!digit(p)) return std::unexpected(error_at(p, "invalid number"));
    while (digit(p)) ++p;
  }
  if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
    n.integer = false;
    ++p;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
    if (!digit(p)) return std::unexpected(error_at(p, "invalid number"));
    while (digit(p)) ++p;
  }
  // The lexeme is a view into the text, not a copy, and lives no longer than the text does.
  n.lexeme = text_.substr(start, p - start);
  pos_ = p;
  return n;
}

JsonResult<std::int64_t> JsonReader::read_i64() {
  const char c = peek();
  // Sorts out other kinds of value first, so that a string here is reported as a wrong type and
  // not as a bad number.
  if (c != '-' && !(c >= '0' && c <= '9')) return std::unexpected(type_error("i64"));
  // Kept because lex_number moves past the digits, while errors about the value should point at
  // its start.
  const std::size_t start = pos_;
  auto n = lex_number();
  if (!n) return std::unexpected(n.error());
  if (!n->integer) return std::unexpected(error_at(start, "invalid type: floating point `" + std::string(n->lexeme) + "`, expected i64"));
  std::int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(n->lexeme.data(), n->lexeme.data() + n->lexeme.size(), v);
  // std::from_chars reports overflow through ec: 9223372036854775807 is accepted, one more is
  // refused.
  if (ec != std::errc() || ptr != n->lexeme.data() + n->lexeme.size()) {
    return std::unexpected(error_at(start, "invalid value: integer `" + std::string(n->lexeme) + "`, expected i64"));
  }
  return v;
}

// Shared by read_u32 and read_u64; max is the largest value accepted and type_name only serves the
// messages.
JsonResult<std::uint64_t> JsonReader::read_unsigned(std::uint64_t max, std::string_view type_name) {
  const char c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) return std::unexpected(type_error(type_name));
  const std::size_t start = pos_;
  auto n = lex_number();
  if (!n) return std::unexpected(n.error());
  if (!n->integer) {
    return std::unexpected(error_at(start, "invalid type: floating point `" + std::string(n->lexeme) + "`, expected " + std::string(type_name)));
  }
  std::uint64_t v = 0;
  std::string_view digits = n->lexeme;
  // -0 is accepted as zero, while -5 is refused as an invalid value.
  const bool negative = n->negative && digits != "-0";
  // std::from_chars takes no minus sign for an unsigned type, so it is cut off before parsing.
  if (n->negative) digits.remove_prefix(1);
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (negative || ec != std::errc() || ptr != digits.data() + digits.size() || v > max) {
    return std::unexpected(error_at(start, "invalid value: integer `" + std::string(n->lexeme) + "`, expected " + std::string(type_name)));
  }
  return v;
}

JsonResult<std::uint32_t> JsonReader::read_u32() {
  auto v = read_unsigned(0xFFFFFFFFULL, "u32");
  if (!v) return std::unexpected(v.error());
  // Loses nothing, because read_unsigned has already refused values above 0xFFFFFFFF.
  return static_cast<std::uint32_t>(*v);
}

JsonResult<std::uint64_t> JsonReader::read_u64() { return read_unsigned(~std::uint64_t{0}, "u64"); }

// Skipping checks that the value is well-formed JSON and keeps nothing, so a
// number too large for any numeric type is skipped like any other.
JsonResult<void> JsonReader::skip_value() {
  const char c = peek();
  // Tests the position and not the character, so a NUL byte falls through to "expected value" and
  // is not reported as the end.
  if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
  switch (c) {
    case '{': {
      // Nested values go through the same container calls as a real read, so skipped content obeys
      // the same depth limit and comma rules.
      if (auto b = begin_object(); !b) return std::unexpected(b.error());
      std::string key;
      while (true) {
        auto more = next_member(key);
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto v = skip_value(); !v) return v;
      }
    }
    case '[': {
      if (auto b = begin_array(); !b) return std::unexpected(b.error());
      while (true) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto v = skip_value(); !v) return v;
      }
    }
    case '"': {
      auto s = read_string();
      if (!s) return std::unexpected(s.error());
      return {};
    }
    case 't':
    case 'f':
      // The type message of read_bool is replaced: any value is allowed here, so "expected a
      // boolean" would mislead.
      if (auto b = read_bool(); !b) return std::unexpected(error("expected value"));
      return {};
    case 'n':
      if (consume_null()) return {};
      return std::unexpected(error("expected value"));
    default: {
      if (c != '-' && !(c >= '0' && c <= '9')) return std::unexpected(error("expected value"));
      auto n = lex_number();
      if (!n) return std::unexpected(n.error());
      return {};
    }
  }
}

// Builds a tree by recursion, one level for each nested container. On an error the partly built
// value is dropped and only the error is returned.
JsonResult<JsonValue> JsonReader::read_value() {
  const char c = peek();
  switch (c) {
    case '\0':
      return std::unexpected(error("EOF while parsing a value"));
    case '{': {
      if (auto b = begin_object(); !b) return std::unexpected(b.error());
      JsonValue obj = JsonValue::object();
      std::string key;
      while (true) {
        auto more = next_member(key);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto v = read_value();
        if (!v) return std::unexpected(v.error());
        // A repeated key overwrites the earlier value: {"a":1,"a":2} keeps 2.
        obj[key] = std::move(*v);
      }
      return obj;
    }
    case '[': {
      if (auto b = begin_array(); !b) return std::unexpected(b.error());
      JsonValue arr = JsonValue::array();
      while (true) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto v = read_value();
        if (!v) return std::unexpected(v.error());
        arr.push_back(std::move(*v));
      }
      return arr;
    }
    case '"': {
      auto s = read_string();
      if (!s) return std::unexpected(s.error());
      return JsonValue(std::move(*s));
    }
    case 't':
    case 'f': {
      auto b = read_bool();
      if (!b) return std::unexpected(error("expected value"));
      return JsonValue(*b);
    }
    case 'n':
      if (consume_null()) return JsonValue(nullptr);
      return std::unexpected(error("expected value"));
    default: {
      if (c != '-' && !(c >= '0' && c <= '9')) return std::unexpected(error("expected value"));
      const std::size_t start = pos_;
      auto n = lex_number();
      if (!n) return std::unexpected(n.error());
      const char* b = n->lexeme.data();
      const char* e = b + n->lexeme.size();
      // Negative integers are tried as signed and the others as unsigned, which keeps the full
      // 64-bit range exact. One that does not fit falls through to double, so 18446744073709551616
      // is kept as a floating point value.
      if (n->integer) {
        if (n->negative) {
          std::int64_t v = 0;
          if (auto [p, ec] = std::from_chars(b, e, v); ec == std::errc() && p == e) return JsonValue(v);
        } else {
          std::uint64_t v = 0;
          if (auto [p, ec] = std::from_chars(b, e, v); ec == std::errc() && p == e) return JsonValue(v);
        }
      }
      // std::strtod needs a terminated string, and the lexeme is a view into the longer text.
      const std::string copy(n->lexeme);
      char* end = nullptr;
      const double d = std::strtod(copy.c_str(), &end);
      // Overflow such as 1e400 comes back as HUGE_VAL and is refused. The end test also refuses a
      // conversion that stops early, as happens when the C locale uses another decimal separator.
      if (end != copy.c_str() + copy.size() || d == HUGE_VAL || d == -HUGE_VAL) {
        return std::unexpected(error_at(start, "number out of range"));
      }
      return JsonValue(d);
    }
  }
}

JsonResult<void> JsonReader::finish() {
  // A NUL byte is a character like any other, not the end of the text.
  skip_ws();
  if (pos_ < text_.size()) return std::unexpected(error("trailing characters"));
  return {};
}

// ---------------------------------------------------------------------------
// Identifiers and enumerations

JsonResult<Id> read_id(JsonReader& r) {
  // Taken before the string is read, so that a bad id is reported where it begins and not after
  // it.
  const std::size_t at = r.offset();
  auto s = r.read_string();
  if (!s) return std::unexpected(s.error());
  // parse_id also accepts lower-case letters and encodes the value again, so the Id may differ in
  // case from the text read.
  auto id = parse_id(*s);
  if (!id) return std::unexpected(r.error_at(at, format_core_error(id.error())));
  return std::move(*id);
}

JsonResult<std::optional<Id>> read_optional_id(JsonReader& r) { return JsonCodec<std::optional<Id>>::read(r); }

JsonResult<std::vector<Id>> read_id_list(JsonReader& r) { return JsonCodec<std::vector<Id>>::read(r); }

std::string unknown_variant_message(std::string_view got, std::span<const std::string_view> names) {
  std::string m = "unknown variant `" + std::string(got) + "`, expected ";
  // A single name is quoted directly; several are listed as "expected one of `a`, `b`".
  if (names.size() == 1) {
    m += "`" + std::string(names[0]) + "`";
    return m;
  }
  m += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) m += ", ";
    m += "`" + std::string(names[i]) + "`";
  }
  return m;
}

std::string unknown_field_message(std::string_view got, std::span<const std::string_view> keys) {
  std::string m = "unknown field `" + std::string(got) + "`, expected one of ";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) m += ", ";
    m += "`" + std::string(keys[i]) + "`";
  }
  return m;
}

// Accepts either "Name" or an object with that name as its only key and null as its value. The
// result is a position in names, so the caller's table must keep the same order as its
// enumeration.
JsonResult<std::size_t> read_enum_index(JsonReader& r, std::string_view type_name,
                                        std::span<const std::string_view> names) {
  const auto find = [&](std::string_view s) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == s) return i;
    }
    return std::nullopt;
  };
  const char c = r.peek();
  if (c == '"') {
    const std::size_t at = r.offset();
    auto s = r.read_string();
    if (!s) return std::unexpected(s.error());
    if (auto i = find(*s)) return *i;
    return std::unexpected(r.error_at(at, unknown_variant_message(*s, names)));
  }
  if (c == '{') {
    if (auto b = r.begin_object(); !b) return std::unexpected(b.error());
    std::string key;
    const std::size_t at = r.offset();
    auto more = r.next_member(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(r.error_at(at, "expected value, found empty map for enum " + std::string(type_name)));
    const auto i = find(key);
    if (!i) return std::unexpected(r.error_at(at, unknown_variant_message(key, names)));
    if (!r.consume_null()) return std::unexpected(r.type_error("unit variant"));
    // This second call must return false. It is also what consumes the closing brace, so it cannot
    // be left out.
    auto end = r.next_member(key);
    if (!end) return std::unexpected(end.error());
    if (*end) return std::unexpected(r.error("expected a single key for enum " + std::string(type_name)));
    return *i;
  }
  return std::unexpected(r.type_error("enum " + std::string(type_name)));
}

// ---------------------------------------------------------------------------
// Records

namespace detail {

// Reads one record from an object, with keys in any order, or from an array, by position. It knows
// nothing of the field types: table and out are handed through untouched to the callbacks, which
// find, check and store field number i.
JsonResult<void> read_fields(JsonReader& r, std::string_view name, std::size_t count,
                             std::string_view (*key_of)(const void*, std::size_t), const void* table,
                             bool (*required_of)(const void*, std::size_t),
                             JsonResult<void> (*read_one)(const void*, std::size_t, JsonReader&, void*),
                             void* out, UnknownKeys unknown) {
  const char c = r.peek();
  if (c == '{') {
    if (auto b = r.begin_object(); !b) return std::unexpected(b.error());
    std::vector<bool> seen(count, false);
    std::string key;
    while (true) {
      // Taken before the key is read, because next_member would leave the position after the
      // colon. For a later member it is thus where the previous value ended.
      const std::size_t at = r.offset();
      auto more = r.next_member(key);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      std::size_t index = count;
      for (std::size_t i = 0; i < count; ++i) {
        if (key_of(table, i) == key) {
          index = i;
          break;
        }
      }
      if (index == count) {
        if (unknown == UnknownKeys::Refuse) {
          std::vector<std::string_view> keys;
          keys.reserve(count);
          for (std::size_t i = 0; i < count; ++i) keys.push_back(key_of(table, i));
          return std::unexpected(r.error_at(at, unknown_field_message(key, keys)));
        }
        // The value must be consumed even when it is ignored, or the next call would find it where
        // a comma is due. Unknown keys are not checked for repeats.
        if (auto s = r.skip_value(); !s) return std::unexpected(s.error());
        continue;
      }
      // Known fields are stricter than read_value: a second occurrence is an error, not an
      // overwrite.
      if (seen[index]) return std::unexpected(r.error_at(at, "duplicate field `" + key + "`"));
      seen[index] = true;
      if (auto v = read_one(table, index, r, out); !v) return std::unexpected(v.error());
    }
    for (std::size_t i = 0; i < count; ++i) {
      // Checked after the closing brace, in table order, so the first missing field in the table
      // is the one reported. For an optional field left out read_one is not called, and out keeps
      // what it held.
      if (!seen[i] && required_of(table, i)) {
        return std::unexpected(r.error("missing field `" + std::string(key_of(table, i)) + "`"));
      }
    }
    return {};
  }
  if (c == '[') {
    if (auto b = r.begin_array(); !b) return std::unexpected(b.error());
    const auto expected_len = "struct " + std::string(name) + " with " + std::to_string(count) + " elements";
    // In array form each field needs an element, optional ones included, since position is all
    // that identifies it.
    for (std::size_t i = 0; i < count; ++i) {
      auto more = r.next_element();
      if (!more) return std::unexpected(more.error());
      // The index i equals the number of elements read: [1] for a record of two fields gives
      // "invalid length 1".
      if (!*more) return std::unexpected(r.error("invalid length " + std::to_string(i) + ", expected " + expected_len));
      if (auto v = read_one(table, i, r, out); !v) return std::unexpected(v.error());
    }
    // One more call is needed to consume the closing bracket; an element found instead means the
    // array is too long.
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (*more) return std::unexpected(r.error("trailing elements: expected " + expected_len));
    return {};
  }
  return std::unexpected(r.type_error("struct " + std::string(name)));
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Writer

void JsonWriter::append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < s.size()) {
    // The characters up to the next one that needs an escape or a
    // replacement are copied in one piece.
    std::size_t end = pos;
    while (end < s.size()) {
      const auto c = static_cast<unsigned char>(s[end]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c < 0x80) {
        ++end;
        continue;
      }
      std::size_t len = 0;
      const char32_t cp = decode_utf8(s, end, len);
      // As in the reader, length 1 marks a malformed sequence, while a real U+FFFD is copied with
      // the rest.
      if (cp == 0xFFFD && len == 1) break;
      end += len;
    }
    out.append(s.substr(pos, end - pos));
    pos = end;
    if (pos == s.size()) break;
    // Takes just one byte, so after a malformed one decoding starts again at the very next byte.
    const auto c = static_cast<unsigned char>(s[pos++]);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          // A malformed sequence: one byte replaced by U+FFFD.
          out.append("\xEF\xBF\xBD");
        }
    }
  }
  out.push_back('"');
}

// Must run before anything is appended for a value or key, since it decides on the comma. A value
// after a key takes none, nor does the first entry of a container or a value at top level.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  // Pushed after before_value, which has to update the flag of the enclosing container and not of
  // this one.
  first_.push_back(true);
}

void JsonWriter::end_object() {
  // Calls must be paired by the caller; popping with no container open is undefined. The parent's
  // flag was already cleared at the opening, so its next entry gets a comma.
  first_.pop_back();
  out_.push_back('}');
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  first_.push_back(true);
}

void JsonWriter::end_array() {
  first_.pop_back();
  out_.push_back(']');
}

void JsonWriter::key(std::string_view k) {
  // The comma between members goes before the key. after_key_ then tells the value that follows to
  // add none, which gives {"a":1,"b":2}.
  before_value();
  append_string(out_, k);
  out_.push_back(':');
  after_key_ = true;
}

void JsonWriter::string(std::string_view s) {
  before_value();
  append_string(out_, s);
}

void JsonWriter::integer(std::int64_t v) {
  before_value();
  out_.append(std::to_string(v));
}

void JsonWriter::unsigned_integer(std::uint64_t v) {
  before_value();
  out_.append(std::to_string(v));
}

void JsonWriter::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

// Writes a whole tree by recursion through the same calls that other code uses, so it can also
// stand as a member or element of something written by hand.
void JsonWriter::value(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::object:
      begin_object();
      for (const auto& [k, e] : v.items()) {
        key(k);
        value(e);
      }
      end_object();
      break;
    case JsonValue::value_t::array:
      begin_array();
      for (const auto& e : v) value(e);
      end_array();
      break;
    case JsonValue::value_t::string:
      string(v.get_ref<const std::string&>());
      break;
    case JsonValue::value_t::boolean:
      boolean(v.get<bool>());
      break;
    case JsonValue::value_t::number_integer:
      integer(v.get<std::int64_t>());
      break;
    case JsonValue::value_t::number_unsigned:
      // Kept apart from signed integers because values above 9223372036854775807 do not fit
      // std::int64_t.
      unsigned_integer(v.get<std::uint64_t>());
      break;
    case JsonValue::value_t::number_float: {
      // Called directly because this case appends its own text instead of going through one of the
      // typed methods.
      before_value();
      const double d = v.get<double>();
      // JSON has no form for infinities or NaN.
      if (d != d || d == HUGE_VAL || d == -HUGE_VAL) out_.append("null");
      else out_.append(v.dump());
      break;
    }
    default:
      // Null lands here, and so does any kind without a JSON form, such as binary.
      null();
  }
}

std::string write_value(const JsonValue& v) {
  std::string out;
  JsonWriter w(out);
  w.value(v);
  return out;
}

JsonResult<JsonValue> read_value_text(std::string_view text) { return read_json<JsonValue>(text); }

}  // namespace lumeth::core
