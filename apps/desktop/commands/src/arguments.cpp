// The arguments object, scanned once by the strict reader. Each member's
// value is kept as the exact text it came in, and is read again by the kind
// of the argument that names it, so a type fault is described by the same
// reader, in the same words, as anywhere else in the dossier.

#include "arguments.hpp"

namespace lumeth::desktop {

namespace {

using Members = std::vector<std::pair<std::string, std::string_view>>;

// The members of an object text, each value as its exact text; none for a
// JSON value that is not an object.
core::JsonResult<Members> scan_members(std::string_view json) {
  core::JsonReader r(json);
  Members members;
  if (r.peek() != '{') {
    if (auto skipped = r.skip_value(); !skipped) return std::unexpected(skipped.error());
    if (auto end = r.finish(); !end) return std::unexpected(end.error());
    return members;
  }
  if (auto begun = r.begin_object(); !begun) return std::unexpected(begun.error());
  std::string key;
  while (true) {
    auto more = r.next_member(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    const std::size_t start = r.offset();
    if (auto skipped = r.skip_value(); !skipped) return std::unexpected(skipped.error());
    members.emplace_back(key, json.substr(start, r.offset() - start));
  }
  if (auto end = r.finish(); !end) return std::unexpected(end.error());
  return members;
}

}  // namespace

Arguments::Arguments(std::string_view json) {
  auto members = scan_members(json);
  if (members) members_ = std::move(*members);
  else malformed_ = members.error().message;
}

std::optional<std::string_view> Arguments::find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == key) return it->second;
  }
  return std::nullopt;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

}  // namespace lumeth::desktop
