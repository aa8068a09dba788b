#include "lumeth/core/ids.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <mutex>
#include <random>

namespace lumeth::core {

namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Value of an accepted ULID character, or -1.
int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return -1;
  const auto pos = kAlphabet.find(static_cast<char>(c));
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// 128-bit value as two halves.
struct U128 {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
};

std::string encode(U128 v) {
  std::string out(26, '0');
  for (int i = 25; i >= 0; --i) {
    const auto d = static_cast<unsigned>(v.lo & 31U);
    out[static_cast<std::size_t>(i)] = kAlphabet[d];
    v.lo = (v.lo >> 5) | (v.hi << 59);
    v.hi >>= 5;
  }
  return out;
}

void fill_random(unsigned char* buf, std::size_t n) {
  if (RAND_bytes(buf, static_cast<int>(n)) == 1) return;
  // The system source failed: fall back on the standard one rather than fail.
  thread_local std::random_device device;
  for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(device());
}

}  // namespace

std::uint64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::int64_t now_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // floor, so that a reading before 1970 is negative and a fraction is dropped
  const auto s = std::chrono::floor<std::chrono::seconds>(since).count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

Id id_from_parts(std::uint64_t millis, std::uint64_t random_high16, std::uint64_t random_low64) {
  U128 v;
  v.hi = ((millis & 0xFFFFFFFFFFFFULL) << 16) | (random_high16 & 0xFFFFULL);
  v.lo = random_low64;
  return Id::from_canonical(encode(v));
}

// Ids made by one process are strictly increasing, so that elements created
// one after the other sort in their creation order: within one millisecond
// (or when the clock steps back) the last id's random part is incremented
// instead of drawn anew. The state is shared by every thread of the process.
Id new_id() {
  struct Last {
    std::uint64_t millis = 0;
    std::uint64_t high = 0;  // 16 bits
    std::uint64_t low = 0;
    bool set = false;
  };
  static std::mutex guard;
  static Last last;

  std::array<unsigned char, 10> r{};
  fill_random(r.data(), r.size());
  std::uint64_t high = (std::uint64_t{r[0]} << 8) | r[1];
  std::uint64_t low = 0;
  for (std::size_t i = 2; i < r.size(); ++i) low = (low << 8) | r[i];
  std::uint64_t millis = now_millis() & 0xFFFFFFFFFFFFULL;

  const std::lock_guard lock(guard);
  if (last.set && millis <= last.millis) {
    millis = last.millis;
    high = last.high;
    low = last.low + 1;
    if (low == 0) {
      high = (high + 1) & 0xFFFFULL;
      // The 80 random bits are used up for this millisecond: move to the next
      // one, where any random part is greater.
      if (high == 0) millis = (millis + 1) & 0xFFFFFFFFFFFFULL;
    }
  }
  last = {millis, high, low, true};
  return id_from_parts(millis, high, low);
}

CoreResult<Id> parse_id(std::string_view text) {
  if (text.size() != 26) return std::unexpected(CoreError::invalid_id(std::string(text)));
  U128 v;
  for (const char ch : text) {
    const int d = digit_value(static_cast<unsigned char>(ch));
    if (d < 0) return std::unexpected(CoreError::invalid_id(std::string(text)));
    // Shift left by 5; the bits above 128 fall off, so a first digit worth 8
    // or more counts for its value modulo 8.
    v.hi = (v.hi << 5) | (v.lo >> 59);
    v.lo = (v.lo << 5) | static_cast<std::uint64_t>(d);
  }
  return Id::from_canonical(encode(v));
}

CoreResult<OrganizationId> parse_organization_id(std::string_view text) {
  auto id = parse_id(text);
  if (!id) return std::unexpected(id.error());
  return to_organization_id(*id);
}

Id fixed_id(std::uint64_t n) { return id_from_parts(kFixedIdMillis, 0, n); }
Id demo_organization_id() { return fixed_id(1); }
Id demo_creator_role_id() { return fixed_id(2); }

std::string encode_hex_lower(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string content_hash(std::span<const unsigned char> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return "sha256:" + encode_hex_lower(std::span<const unsigned char>(digest.data(), len));
}

std::string content_hash_str(std::string_view text) {
  return content_hash(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace lumeth::core
