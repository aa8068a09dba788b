#pragma once

// A map from id texts to small values, for the indexes that one analysis
// call builds over a whole dossier (missions, proofs, runs by id).
//
// The indexes hold tens of thousands of entries, are filled once and then
// only read, and their keys are views of the id texts held by the dossier's
// own records. A table with open addressing keeps the entries side by side
// (no allocation per entry, none to free one by one), and the hash reads the
// text eight bytes at a time, which is all that 26-character ids need. Keys
// are compared byte for byte, like ids.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace lumeth::core {

// The hash of an id text.
inline std::uint64_t id_text_hash(std::string_view text) {
  std::uint64_t h = 0x9E37'79B9'7F4A'7C15ULL ^ (text.size() * 0xC2B2'AE3D'27D4'EB4FULL);
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, text.data() + i, 8);
    h = (h ^ w) * 0xFF51'AFD7'ED55'8CCDULL;
    h ^= h >> 32;
  }
  if (i < text.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, text.data() + i, text.size() - i);
    h = (h ^ w) * 0xC4CE'B9FE'1A85'EC53ULL;
  }
  h ^= h >> 29;
  h *= 0xFF51'AFD7'ED55'8CCDULL;
  h ^= h >> 32;
  return h;
}

// Keys are views: the texts they view must outlive the map.
template <class V>
class IdMap {
 public:
  IdMap() = default;

  // Room for `n` entries without growing.
  void reserve(std::size_t n) {
    std::size_t capacity = 16;
    while (capacity < n * 2) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Enters the value unless the key is there already (the first entry stays,
  // as a scan of a list finds the first element with an id).
  template <class... Args>
  std::pair<V*, bool> try_emplace(std::string_view key, Args&&... args) {
    grow_for_one();
    const std::uint64_t h = id_text_hash(key);
    std::size_t i = h & mask_;
    while (slots_[i].key) {
      if (slots_[i].matches(h, key)) return {&slots_[i].value, false};
      i = (i + 1) & mask_;
    }
    Slot& s = slots_[i];
    s.key = key.data() ? key.data() : "";
    s.length = static_cast<std::uint32_t>(key.size());
    s.tag = tag_of(h);
    s.value = V(std::forward<Args>(args)...);
    ++size_;
    return {&s.value, true};
  }

  // Enters the value, replacing the one under the key (a later entry wins).
  void insert_or_assign(std::string_view key, V value) {
    auto [v, inserted] = try_emplace(key);
    *v = std::move(value);
    (void)inserted;
  }

  // The value under the key, made (default) when absent.
  V& operator[](std::string_view key) { return *try_emplace(key).first; }

  const V* find(std::string_view key) const {
    if (size_ == 0) return nullptr;
    const std::uint64_t h = id_text_hash(key);
    std::size_t i = h & mask_;
    while (slots_[i].key) {
      if (slots_[i].matches(h, key)) return &slots_[i].value;
      i = (i + 1) & mask_;
    }
    return nullptr;
  }
  V* find(std::string_view key) { return const_cast<V*>(std::as_const(*this).find(key)); }

  bool contains(std::string_view key) const { return find(key) != nullptr; }

 private:
  // A slot is used when it has a key. It keeps the high half of the hash,
  // which settles nearly every comparison without reading the key's text.
  struct Slot {
    const char* key = nullptr;
    std::uint32_t length = 0;
    std::uint32_t tag = 0;
    V value{};

    bool matches(std::uint64_t h, std::string_view k) const {
      return tag == tag_of(h) && length == k.size() && std::memcmp(key, k.data(), k.size()) == 0;
    }
  };

  static std::uint32_t tag_of(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

  void grow_for_one() {
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 16 : slots_.size() * 2);
  }

  void rehash(std::size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.clear();
    slots_.resize(capacity);
    mask_ = capacity - 1;
    for (auto& s : old) {
      if (!s.key) continue;
      std::size_t i = id_text_hash(std::string_view(s.key, s.length)) & mask_;
      while (slots_[i].key) i = (i + 1) & mask_;
      slots_[i] = std::move(s);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

// A set of id texts.
class IdSet {
 public:
  void reserve(std::size_t n) { map_.reserve(n); }
  // True when the key was not there yet.
  bool insert(std::string_view key) { return map_.try_emplace(key).second; }
  bool contains(std::string_view key) const { return map_.contains(key); }
  std::size_t size() const { return map_.size(); }

 private:
  IdMap<char> map_;
};

}  // namespace lumeth::core
