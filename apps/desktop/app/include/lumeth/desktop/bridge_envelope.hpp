#pragma once

// The texts that travel between the host bridge's script in the page and the
// window shell. A call is one JSON object {"key", "cmd", "args"}: the key is
// the secret the shell gave the bridge's script when it injected it, so a
// message that does not carry it did not come from that script and is
// dropped. The answer is {"ok": <JSON result>} or {"err": "<refusal>"}; the
// script resolves with the first and rejects with the bare string of the
// second.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lumeth::desktop {

struct BridgeCall {
  std::string command;
  // The argument value exactly as the page wrote it.
  std::string args_json;

  bool operator==(const BridgeCall&) const = default;
};

// The call in a message, or nothing when the message is not a call of the
// bridge's script with this key (another key, another shape, not JSON).
std::optional<BridgeCall> read_bridge_call(std::string_view message, std::string_view key);

// The reply for the command layer's answer: its JSON text, or its refusal.
std::string write_bridge_reply(const std::expected<std::string, std::string>& answer);

// A fresh key: 32 hexadecimal digits from the system's random source.
std::string new_bridge_key();

}  // namespace lumeth::desktop
