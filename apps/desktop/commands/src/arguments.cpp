// The arguments object, scanned once by the strict reader. Each member's
// value is kept as the exact text it came in, and is read again by the kind
// of the argument that names it, so a type fault is described by the same
// reader, in the same words, as anywhere else in the dossier.
//
// The scan also walks every value down to its last level and notes the
// first key that one object holds twice. Keys are compared as the reader
// decodes them, so "a" and "\u0061" are the same key. An input record is
// read through a free JSON value, where a repeated key would silently keep
// its last value: the scan is what refuses it.

#include "arguments.hpp"

#include <set>

namespace lumeth::desktop {

namespace {

using Members = std::vector<std::pair<std::string, std::string_view>>;

// Walks the next value; the first key repeated in one of its objects, at any
// depth, goes to `repeated` unless one was noted before.
core::JsonResult<void> walk_value(core::JsonReader& r, std::optional<std::string>& repeated) {
  const char next = r.peek();
  if (next == '{') {
    if (auto begun = r.begin_object(); !begun) return std::unexpected(begun.error());
    std::set<std::string, std::less<>> keys;
    std::string key;
    while (true) {
      auto more = r.next_member(key);
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      if (!keys.insert(key).second && !repeated) repeated = key;
      if (auto walked = walk_value(r, repeated); !walked) return walked;
    }
  }
  if (next == '[') {
    if (auto begun = r.begin_array(); !begun) return std::unexpected(begun.error());
    while (true) {
      auto more = r.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      if (auto walked = walk_value(r, repeated); !walked) return walked;
    }
  }
  return r.skip_value();
}

struct Scan {
  Members members;
  std::optional<RepeatedKey> repeated;
};

// The members of an object text, each value as its exact text, and the
// first repeated key; no member for a JSON value that is not an object.
core::JsonResult<Scan> scan_members(std::string_view json) {
  core::JsonReader r(json);
  Scan scan;
  if (r.peek() != '{') {
    if (auto skipped = r.skip_value(); !skipped) return std::unexpected(skipped.error());
    if (auto end = r.finish(); !end) return std::unexpected(end.error());
    return scan;
  }
  if (auto begun = r.begin_object(); !begun) return std::unexpected(begun.error());
  std::set<std::string, std::less<>> keys;
  std::string key;
  while (true) {
    auto more = r.next_member(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (!keys.insert(key).second && !scan.repeated) scan.repeated = RepeatedKey{key, key};
    const std::size_t start = r.offset();
    std::optional<std::string> inner;
    if (auto walked = walk_value(r, inner); !walked) return std::unexpected(walked.error());
    if (inner && !scan.repeated) scan.repeated = RepeatedKey{key, std::move(*inner)};
    scan.members.emplace_back(key, json.substr(start, r.offset() - start));
  }
  if (auto end = r.finish(); !end) return std::unexpected(end.error());
  return scan;
}

}  // namespace

Arguments::Arguments(std::string_view json) {
  auto scan = scan_members(json);
  if (scan) {
    members_ = std::move(scan->members);
    repeated_ = std::move(scan->repeated);
  } else {
    malformed_ = scan.error().message;
  }
}

std::optional<std::string_view> Arguments::find(std::string_view key) const {
  for (const auto& [name, value] : members_) {
    if (name == key) return value;
  }
  return std::nullopt;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string repeated_key_refusal(std::string_view command, const RepeatedKey& repeated) {
  return invalid_args(repeated.member, command, "duplicate field `" + repeated.key + "`");
}

}  // namespace lumeth::desktop
