// Escaping of the texts that the HTML pack inserts into its page. The page
// declares itself UTF-8, and its texts come from stored records that no JSON
// reader has checked, so a byte that does not begin a well-formed UTF-8
// sequence is written as U+FFFD rather than copied into the page.

#include <string>
#include <string_view>

#include "lumeth/core/pack.hpp"
#include "lumeth/core/text.hpp"

namespace lumeth::core {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (static_cast<unsigned char>(c) >= 0x80) {
      std::size_t len = 0;
      const char32_t cp = decode_utf8(text, pos, len);
      if (cp == 0xFFFD && len == 1) out += "\xEF\xBF\xBD";
      else out.append(text.substr(pos, len));
      pos += len;
      continue;
    }
    ++pos;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace lumeth::core
