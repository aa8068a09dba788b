// Reading a call and writing its reply. The arguments are cut out of the
// message as the exact text the page wrote, not read and written again, so
// the command layer sees the page's own JSON (its key order, its numbers,
// a repeated key, which it refuses). Any other member, a member twice or a
// missing one means the message is not our script's, and it is dropped.

#include "lumeth/desktop/bridge_envelope.hpp"

#include <random>

#include "lumeth/core/json.hpp"

namespace lumeth::desktop {

std::optional<BridgeCall> read_bridge_call(std::string_view message, std::string_view key) {
  core::JsonReader reader(message);
  if (!reader.begin_object()) return std::nullopt;
  std::optional<std::string> seen_key;
  std::optional<std::string> command;
  std::optional<std::string> args;
  std::string member;
  while (true) {
    auto more = reader.next_member(member);
    if (!more) return std::nullopt;
    if (!*more) break;
    if (member == "key" && !seen_key) {
      auto text = reader.read_string();
      if (!text) return std::nullopt;
      seen_key = std::move(*text);
    } else if (member == "cmd" && !command) {
      auto text = reader.read_string();
      if (!text) return std::nullopt;
      command = std::move(*text);
    } else if (member == "args" && !args) {
      reader.peek();
      auto start = reader.offset();
      if (!reader.skip_value()) return std::nullopt;
      args = std::string(message.substr(start, reader.offset() - start));
    } else {
      return std::nullopt;
    }
  }
  if (!reader.finish()) return std::nullopt;
  if (!seen_key || !command || !args || key.empty() || *seen_key != key) return std::nullopt;
  return BridgeCall{std::move(*command), std::move(*args)};
}

std::string write_bridge_reply(const std::expected<std::string, std::string>& answer) {
  std::string reply;
  if (answer) {
    reply.reserve(answer->size() + 8);
    reply += "{\"ok\":";
    reply += *answer;
  } else {
    reply += "{\"err\":";
    core::JsonWriter::append_string(reply, answer.error());
  }
  reply += '}';
  return reply;
}

std::string new_bridge_key() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device source;
  std::string key;
  for (int i = 0; i < 4; ++i) {
    auto word = source();
    for (int j = 0; j < 8; ++j) {
      key += kDigits[word & 0xF];
      word >>= 4;
    }
  }
  return key;
}

}  // namespace lumeth::desktop
