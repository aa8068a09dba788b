/*
 * Decodes, checks, repairs, trims, lowercases and counts UTF-8 text. The readers walk the text
 * through decode_utf8, which always advances by at least one byte, so malformed input cannot stall
 * their loops. A malformed byte counts as one U+FFFD of length 1, and the other functions rely on
 * that convention.
 */
#include "lumeth/core/text.hpp"

#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace lumeth::core {

bool is_unicode_white_space(char32_t cp) {
  switch (cp) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Requires pos < text.size(). Example: C3 A9 gives 3 from the lead byte, then (3 << 6) | 0x29 =
// 0xE9, with len 2.
char32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& len) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  len = 1;
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) { need = 1; cp = b0 & 0x1F; min = 0x80; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { need = 2; cp = b0 & 0x0F; min = 0x800; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { need = 3; cp = b0 & 0x07; min = 0x10000; }
  else return 0xFFFD;
  // The last byte needed is at pos + need, so a sequence cut off by the end of the text is refused
  // before it is read.
  if (pos + need >= text.size()) return 0xFFFD;
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past the Unicode range (F4 90
  // 80 80 gives 0x110000) and surrogates. len is still 1 here, so the caller resumes at the next
  // byte.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  len = need + 1;
  return cp;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 0;
    const char32_t cp = decode_utf8(text, pos, len);
    // A U+FFFD really present in the text is EF BF BD and decodes with len 3, so the length tells
    // it from a decoding failure.
    if (cp == 0xFFFD && len == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) return false;
    pos += len;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Example: U+20AC becomes E2 82 AC, from its top 4, middle 6 and low 6 bits.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void append_valid_utf8(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ASCII are copied whole.
    std::size_t end = pos;
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
    out.append(text.substr(pos, end - pos));
    pos = end;
    if (pos == text.size()) break;
    std::size_t len = 0;
    const char32_t cp = decode_utf8(text, pos, len);
    // Each undecodable byte gets its own replacement: a lone E2 82 at the end of the text becomes
    // two U+FFFD.
    if (cp == 0xFFFD && len == 1) out.append("\xEF\xBF\xBD");
    else out.append(text.substr(pos, len));
    pos += len;
  }
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_valid_utf8(out, text);
  return out;
}

// The result is a view into the caller's text and lives no longer than it. Malformed bytes are not
// white space, so they stop the trimming at either end.
std::string_view trim_view(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    const char32_t cp = decode_utf8(text, begin, len);
    if (!is_unicode_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // step back to the start of the last code point
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t len = 0;
    const char32_t cp = decode_utf8(text, start, len);
    // The decoded code point must end exactly at end; otherwise the tail is malformed and is kept.
    // For 61 C2 A0, start steps back to C2, len is 2, and the no-break space is dropped.
    if (start + len != end || !is_unicode_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string trim(std::string_view text) { return std::string(trim_view(text)); }

bool is_blank(std::string_view text) { return trim_view(text).empty(); }

std::string to_lower_unicode(std::string_view text) {
  // Make the text well-formed first, so that ICU sees what the writers see.
  const std::string valid = to_valid_utf8(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  // The root locale keeps the result independent of the machine's language; Turkish rules would
  // map "I" to a dotless i.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) {
    std::size_t len = 0;
    decode_utf8(text, pos, len);
    pos += len;
  }
  return n;
}

// Cuts only between code points: the first char of "été" is two bytes. When n exceeds the count,
// the whole text is returned.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) {
    std::size_t len = 0;
    decode_utf8(text, pos, len);
    pos += len;
  }
  return text.substr(0, pos);
}

}  // namespace lumeth::core
