// lumeth-invoke: the command layer without a window, for tests and scripts.
//
// Reads JSON Lines on standard input, one call a line: {"cmd": name, "args":
// object} ("args" may be left out and then means {}; other keys are
// ignored). Each call goes through the same entry point as the window's
// bridge, and one line is printed for it: "OK " and the answer's JSON, or
// "ERR " and the refusal as a JSON string. Blank lines are skipped. The
// whole run is one process, so one session: a dossier opened on one line
// stays open for the next, and is closed when the input ends (its journal
// folded into the file, its hold released). The data folder is found as the
// application finds it.

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "lumeth/core/json.hpp"
#include "lumeth/core/text.hpp"
#include "lumeth/desktop/dispatch.hpp"

namespace {

struct Call {
  std::string name;
  std::string_view args;
};

// The call of one line, or the text of the refusal of the line itself.
std::expected<Call, std::string> read_call(std::string_view line) {
  using lumeth::core::format_json_error;
  lumeth::core::JsonReader r(line);
  const auto unreadable = [](const lumeth::core::JsonError& e) { return "ligne JSON illisible : " + format_json_error(e); };
  if (r.peek() != '{') {
    if (auto skipped = r.skip_value(); !skipped) return std::unexpected(unreadable(skipped.error()));
    if (auto end = r.finish(); !end) return std::unexpected(unreadable(end.error()));
    return std::unexpected("ligne sans commande : un objet {\"cmd\": …, \"args\": …} est attendu");
  }
  if (auto begun = r.begin_object(); !begun) return std::unexpected(unreadable(begun.error()));
  std::optional<std::string> name;
  std::string_view args = "{}";
  std::string key;
  while (true) {
    auto more = r.next_member(key);
    if (!more) return std::unexpected(unreadable(more.error()));
    if (!*more) break;
    const std::size_t start = r.offset();
    if (key == "cmd" && r.peek() == '"') {
      auto text = r.read_string();
      if (!text) return std::unexpected(unreadable(text.error()));
      name = std::move(*text);
      continue;
    }
    if (auto skipped = r.skip_value(); !skipped) return std::unexpected(unreadable(skipped.error()));
    if (key == "cmd") name.reset();
    if (key == "args") args = line.substr(start, r.offset() - start);
  }
  if (auto end = r.finish(); !end) return std::unexpected(unreadable(end.error()));
  if (!name) return std::unexpected("ligne sans commande : la clé \"cmd\" doit être un texte");
  return Call{std::move(*name), args};
}

std::string json_string(std::string_view text) {
  std::string out;
  lumeth::core::JsonWriter::append_string(out, text);
  return out;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (lumeth::core::is_blank(line)) continue;
    const auto call = read_call(line);
    if (!call) {
      std::cout << "ERR " << json_string(call.error()) << std::endl;
      continue;
    }
    const auto answer = lumeth::desktop::route(call->name, call->args);
    if (answer) std::cout << "OK " << *answer << std::endl;
    else std::cout << "ERR " << json_string(answer.error()) << std::endl;
  }
  lumeth::desktop::close_program_session();
  return 0;
}
