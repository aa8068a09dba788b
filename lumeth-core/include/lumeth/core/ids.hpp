#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "lumeth/core/error.hpp"

namespace lumeth::core {

namespace detail {
struct ElementIdTag {};
struct OrganizationIdTag {};
}  // namespace detail

// A ULID in its canonical 26-character upper-case text. The text is the whole
// value; ids compare and order by their text, byte by byte.
template <class Tag>
class BasicId {
 public:
  BasicId() = default;

  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const BasicId&, const BasicId&) = default;
  friend std::strong_ordering operator<=>(const BasicId& a, const BasicId& b) {
    return a.text_.compare(b.text_) <=> 0;
  }

  // For code that has already checked the text (parse_id, the generators).
  static BasicId from_canonical(std::string text) {
    BasicId id;
    id.text_ = std::move(text);
    return id;
  }

 private:
  std::string text_;
};

using Id = BasicId<detail::ElementIdTag>;
// The organisation's identifier: the same text and rules as Id, kept apart so
// that the two are not mixed.
using OrganizationId = BasicId<detail::OrganizationIdTag>;

inline OrganizationId to_organization_id(const Id& id) { return OrganizationId::from_canonical(id.str()); }
inline Id to_id(const OrganizationId& id) { return Id::from_canonical(id.str()); }

// A new identifier: the current time in milliseconds and 80 random bits.
Id new_id();
// Accepts exactly 26 characters of the ULID alphabet in either case and gives
// the canonical upper-case text; anything else is InvalidId with the text as given.
CoreResult<Id> parse_id(std::string_view text);
CoreResult<OrganizationId> parse_organization_id(std::string_view text);
inline const std::string& format_id(const Id& id) { return id.str(); }
inline const std::string& format_id(const OrganizationId& id) { return id.str(); }

// Whole seconds since the Unix epoch by the system clock; 0 before 1970.
std::int64_t now_secs();
// Milliseconds since the Unix epoch; 0 before 1970.
std::uint64_t now_millis();

// The identifier of a given time in milliseconds and random part (both
// truncated to their 48 and 80 bits).
Id id_from_parts(std::uint64_t millis, std::uint64_t random_high16, std::uint64_t random_low64);

// The fixed identifiers of the demo dossier and of the scenarios: time part
// 2024-09-14T00:00:00Z, random part n.
inline constexpr std::uint64_t kFixedIdMillis = 1726272000000ULL;
Id fixed_id(std::uint64_t n);
Id demo_organization_id();
Id demo_creator_role_id();

// "sha256:" and the 64 lower-case hexadecimal digits of the digest.
std::string content_hash(std::span<const unsigned char> bytes);
std::string content_hash_str(std::string_view text);
std::string encode_hex_lower(std::span<const unsigned char> bytes);

}  // namespace lumeth::core

template <class Tag>
struct std::hash<lumeth::core::BasicId<Tag>> {
  std::size_t operator()(const lumeth::core::BasicId<Tag>& id) const noexcept {
    return std::hash<std::string>{}(id.str());
  }
};
