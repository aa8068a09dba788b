#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumeth::core {

// White space as Unicode defines it (the White_Space property).
bool is_unicode_white_space(char32_t cp);

// Removes Unicode white space at both ends of a UTF-8 text.
std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);
// True when nothing remains after trimming.
bool is_blank(std::string_view text);

// Decodes the code point at text[pos]; on a malformed sequence gives U+FFFD
// and a length of 1. Sets len to the number of bytes consumed.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& len);
// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t cp);
// Appends the text with each byte that does not begin a well-formed UTF-8
// sequence written as U+FFFD, as the JSON writer does; well-formed text is
// appended unchanged.
void append_valid_utf8(std::string& out, std::string_view text);
std::string to_valid_utf8(std::string_view text);

// The parts one after the other, with the separator between each two.
template <class Range>
std::string join(const Range& parts, std::string_view separator) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    if (!first) out += separator;
    first = false;
    out += part;
  }
  return out;
}

// Full Unicode lower-casing (context-sensitive final sigma included), as the
// language-neutral rules give it.
std::string to_lower_unicode(std::string_view text);
// Number of Unicode characters (code points) in a UTF-8 text.
std::size_t count_chars(std::string_view text);
// The first n Unicode characters of a UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t n);

}  // namespace lumeth::core
