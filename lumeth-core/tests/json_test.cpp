/*
 * Exercises the JSON reader and writer on limits, malformed input and exact output. Reads go
 * either to a typed value, to a free value or past a value without keeping it, and failures carry
 * a message with a line and column that count from 1. The writer is held to exact bytes, since its
 * escapes and key order must not vary. A small enum declared near the end shows how a type's names
 * are supplied to both sides.
 */
#include <gtest/gtest.h>

#include "lumeth/core/json.hpp"

using namespace lumeth::core;

namespace {
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
}  // namespace

TEST(JsonReader, DepthLimit) {
  EXPECT_TRUE(read_value_text(nested_arrays(127)));
  auto deep = read_value_text(nested_arrays(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  // Far deeper than the limit and never closed: the reader has to give up early instead of
  // recursing once per bracket. The braces fail sooner still, because a key must follow the first
  // one.
  EXPECT_FALSE(read_value_text(std::string(100000, '[')));
  EXPECT_FALSE(read_value_text(std::string(100000, '{')));
}

TEST(JsonReader, Integers) {
  struct Case {
    const char* text;
    bool i64_ok;
    bool u32_ok;
  };
  // The form of the number counts as well as its range: 1e3 and 1.0 are whole numbers but are
  // refused, while -0 is accepted even as unsigned.
  const Case cases[] = {
      {"0", true, true},
      {"-0", true, true},
      {"-5", true, false},
      {"4294967295", true, true},
      {"4294967296", true, false},
      {"9223372036854775807", true, false},
      {"9223372036854775808", false, false},
      {"-9223372036854775808", true, false},
      {"-9223372036854775809", false, false},
      {"1.5", false, false},
      {"1e3", false, false},
      {"1.0", false, false},
      {"01", false, false},
      {"\"12\"", false, false},
      {"true", false, false},
      {"null", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_json<std::int64_t>(c.text).has_value(), c.i64_ok) << c.text;
    EXPECT_EQ(read_json<std::uint32_t>(c.text).has_value(), c.u32_ok) << c.text;
  }
  // This value cannot be read as a positive number and then negated, since 9223372036854775808 is
  // one past the largest int64.
  EXPECT_EQ(*read_json<std::int64_t>("-9223372036854775808"), INT64_MIN);
}

TEST(JsonReader, StringsAndTrailingText) {
  EXPECT_EQ(*read_json<std::string>(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")"),
            "a\"\\/\b\f\n\r\t\u00e9\U0001F600");
  EXPECT_FALSE(read_json<std::string>("\"\\ud800\""));   // lone surrogate
  EXPECT_FALSE(read_json<std::string>("\"a\nb\""));      // raw control character
  EXPECT_FALSE(read_json<std::string>("\"\xff\""));      // not UTF-8
  EXPECT_FALSE(read_json<std::string>("\"abc"));
  EXPECT_TRUE(read_json<std::string>(" \"x\" \n\t"));
  auto trailing = read_json<std::string>("\"x\" y");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().line, 1u);
  EXPECT_EQ(trailing.error().column, 5u);
  // A NUL byte after the value is a trailing character, not the end.
  EXPECT_FALSE(read_json<std::string>(std::string("\"x\"\0", 4)));
  // The explicit length of 7 keeps the NUL and what follows it; without it the string would end at
  // the NUL and read as a valid {}.
  EXPECT_FALSE(read_value_text(std::string("{} \0 {}", 7)));
  EXPECT_FALSE(read_value_text("[1,]"));
  EXPECT_FALSE(read_value_text("{\"a\":1,}"));
  EXPECT_FALSE(read_value_text(""));
}

// Plain runs are copied whole between escapes: what comes before, between
// and after each escape is kept, and a fault inside a run is reported at the
// byte where it lies.
TEST(JsonReader, StringsReadInRunsKeepEveryPieceAndFaultPosition) {
  struct Case {
    std::string text;
    std::string value;  // when it reads
    std::string message;  // when it fails
    // Counted in bytes from 1, not in characters: in the é case the quote is 1, é takes 2 and 3,
    // and the stray byte is 4. A bad escape is placed at the letter after the backslash, and a
    // missing end at the last byte.
    std::size_t column = 0;
  };
  const std::string long_run(5000, 'x');
  const Case cases[] = {
      {"\"\"", "", "", 0},
      {"\"plain text, é and 😀\"", "plain text, é and 😀", "", 0},
      {"\"ab\\ncd\\t\"", "ab\ncd\t", "", 0},
      {"\"\\u00e9té\\\\\"", "été\\", "", 0},
      {"\"" + long_run + "\\\"" + long_run + "\"", long_run + "\"" + long_run, "", 0},
      {"\"abc\xff\"", "", "invalid unicode code point", 5},
      {"\"é\xC3\"", "", "invalid unicode code point", 4},
      {"\"abc\tdef\"", "", "control character (\\u0000-\\u001F) found while parsing a string", 5},
      {"\"abc\\q\"", "", "invalid escape", 6},
      {"\"abc", "", "EOF while parsing a string", 4},
  };
  for (const auto& c : cases) {
    const auto r = read_json<std::string>(c.text);
    if (c.message.empty()) {
      ASSERT_TRUE(r) << c.text.substr(0, 40);
      EXPECT_EQ(*r, c.value);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.message) << c.text;
      EXPECT_EQ(r.error().column, c.column) << c.text;
    }
  }
}

TEST(JsonReader, SkipValueTakesAnyWellFormedValueWhole) {
  struct Case {
    const char* text;
    bool ok;
  };
  // 1e400 is beyond the range of a double and the key b comes twice, yet both pass: only the form
  // is checked. Strings must still be valid UTF-8.
  const Case cases[] = {
      {"1e400", true},
      {"-1e400", true},
      {"123456789012345678901234567890", true},
      {R"({"a":[1,{"b":null,"b":"x"}],"c":true})", true},
      {R"("\u00e9")", true},
      {"[1,]", false},
      {"{\"a\"}", false},
      {"tru", false},
      {"1.", false},
      {"\"\xff\"", false},
      {"", false},
  };
  for (const auto& c : cases) {
    JsonReader r(c.text);
    // skip_value stops at the end of one value, so finish is needed to show that nothing is left
    // over.
    const bool ok = r.skip_value().has_value() && r.finish().has_value();
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  const std::string open(200, '[');
  JsonReader r(open);
  auto deep = r.skip_value();
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
}

TEST(JsonReader, ErrorPositionCountsLines) {
  auto e = read_value_text("[\n1,\n  x]");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().line, 3u);
  EXPECT_EQ(e.error().column, 3u);
  EXPECT_EQ(format_json_error(e.error()), e.error().message + " at line 3 column 3");
}

TEST(JsonWriter, EscapesAsRecordsNeed) {
  std::string out;
  JsonWriter::append_string(out, std::string("q\"b\\\b\t\n\f\r\x01\x1f\x7f/é", 15));
  EXPECT_EQ(out, "\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f/é\"");
  // append_string adds to what is already there, so the buffer is emptied first.
  out.clear();
  // The literal is split because b is a hexadecimal digit and would join the \xff escape. Each
  // stray byte becomes one U+FFFD, three bytes long.
  JsonWriter::append_string(out, "a\xff" "b\xc3");
  EXPECT_EQ(out, "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\"");
}

TEST(JsonWriter, FreeValuesWriteKeysInByteOrder) {
  auto v = read_value_text(R"({"b":1,"a":{"z":[true,null],"B":-2},"é":"x","A":1.5})");
  ASSERT_TRUE(v);
  // Sorting applies at both levels: A (0x41) comes before a (0x61), and é (first byte 0xC3) comes
  // last. Array items keep their order.
  EXPECT_EQ(write_value(*v), R"({"A":1.5,"a":{"B":-2,"z":[true,null]},"b":1,"é":"x"})");
}

namespace {
enum class Colour { Red, DarkBlue };
}
// Must come before the first read or write of Colour, which would otherwise instantiate the
// general template.
template <>
struct lumeth::core::EnumNames<Colour> {
  static constexpr std::string_view type_name = "Colour";
  // The order must follow the enumerators: DarkBlue has value 1 and is written as names[1].
  static constexpr std::array<std::string_view, 2> names{"red", "dark_blue"};
};

TEST(JsonEnums, StringOrSingleKeyObjectWithNull) {
  EXPECT_EQ(*read_json<Colour>("\"dark_blue\""), Colour::DarkBlue);
  EXPECT_EQ(*read_json<Colour>("{\"red\":null}"), Colour::Red);
  // Names match exactly, case and spaces included, and the object form needs a single known key
  // whose value is null.
  const char* refused[] = {"\"Red\"", "\" red\"", "{}", "{\"red\":true}", "{\"red\":null,\"red\":null}",
                           "{\"green\":null}", "0", "true", "[]", "null"};
  for (const char* t : refused) EXPECT_FALSE(read_json<Colour>(t)) << t;
  auto e = read_json<Colour>("\"green\"");
  EXPECT_EQ(e.error().message, "unknown variant `green`, expected one of `red`, `dark_blue`");
  EXPECT_EQ(write_json(Colour::DarkBlue), "\"dark_blue\"");
}
