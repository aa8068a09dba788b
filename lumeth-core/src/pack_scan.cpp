#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lumeth/core/pack.hpp"
#include "lumeth/core/text.hpp"

namespace lumeth::core {

namespace {

// Prefixes of well-known token and key formats, in lower case: GitHub
// classic, fine-grained, OAuth and server-to-server tokens, AWS access key
// ids, OpenAI-style secret keys, Stripe live and test secret keys, Slack bot
// and user tokens, PEM block headers, GitLab personal tokens, Google API keys.
constexpr std::array<std::string_view, 13> kTokenPatterns{
    "ghp_", "github_pat_", "gho_", "ghs_", "akia", "sk-", "sk_live_",
    "sk_test_", "xoxb-", "xoxp-", "-----begin", "glpat-", "aiza",
};

// Words that announce a password-like value when ":" or "=" follows them.
constexpr std::array<std::string_view, 9> kSecretWords{
    "mot de passe", "mdp", "password", "passwd", "passphrase", "secret", "api key", "api_key", "token",
};

// Every JSON Web Token starts with the Base64url form of `{"`.
constexpr std::string_view kJwtStart = "eyj";
constexpr std::size_t kJwtMinLength = 41;

constexpr std::size_t kExcerptChars = 48;

bool has_token_pattern(std::string_view lower) {
  for (auto pattern : kTokenPatterns) {
    if (lower.find(pattern) != std::string_view::npos) return true;
  }
  return false;
}

bool is_jwt_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool has_jwt_like_word(std::string_view lower) {
  std::size_t pos = 0;
  while (pos < lower.size()) {
    if (!is_jwt_word_char(lower[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    std::size_t dots = 0;
    while (end < lower.size() && is_jwt_word_char(lower[end])) {
      if (lower[end] == '.') ++dots;
      ++end;
    }
    const std::string_view word = lower.substr(pos, end - pos);
    if (word.size() >= kJwtMinLength && word.starts_with(kJwtStart) && dots >= 2) return true;
    pos = end;
  }
  return false;
}

// Skips Unicode white space from `pos`; gives the position of the first
// other character (or the end).
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t len = 0;
    if (!is_unicode_white_space(decode_utf8(text, pos, len))) break;
    pos += len;
  }
  return pos;
}

// The run of non-white-space characters starting at `pos`.
std::string_view value_at(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size()) {
    std::size_t len = 0;
    if (is_unicode_white_space(decode_utf8(text, end, len))) break;
    end += len;
  }
  return text.substr(pos, end - pos);
}

bool has_ascii_digit(std::string_view text) {
  for (char c : text) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

bool has_secret_assignment(std::string_view lower) {
  for (auto word : kSecretWords) {
    const std::size_t at = lower.find(word);
    if (at == std::string_view::npos) continue;
    const std::size_t sign = at + word.size();
    if (sign >= lower.size() || (lower[sign] != ':' && lower[sign] != '=')) continue;
    const std::string_view value = value_at(lower, skip_white_space(lower, sign + 1));
    if (value.size() > 11) return true;
    if (value.size() >= 6 && has_ascii_digit(value)) return true;
  }
  return false;
}

bool looks_like_secret(std::string_view trimmed) {
  const std::string lower = to_lower_unicode(trimmed);
  return has_token_pattern(lower) || has_jwt_like_word(lower) || has_secret_assignment(lower);
}

std::string excerpt_of(std::string_view trimmed) {
  std::string out(first_chars(trimmed, kExcerptChars));
  if (count_chars(trimmed) > kExcerptChars) out += "…";
  return out;
}

}  // namespace

std::vector<std::string> scan_secret_lines(std::string_view text) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    std::string_view line = text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    // A carriage return goes with the line feed that follows it.
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    start = feed == std::string_view::npos ? text.size() : feed + 1;

    const std::string_view trimmed = trim_view(line);
    if (trimmed.empty()) continue;
    if (looks_like_secret(trimmed)) found.push_back(excerpt_of(trimmed));
  }
  return found;
}

}  // namespace lumeth::core
