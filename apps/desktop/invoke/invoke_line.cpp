// The reading of one input line of lumeth-invoke and the line it prints: the
// call goes through `route`, the window bridge's own entry point.

#include "invoke_line.hpp"

#include "lumeth/core/json.hpp"
#include "lumeth/core/text.hpp"
#include "lumeth/desktop/dispatch.hpp"

namespace lumeth::desktop {

// Walks the members in one pass, in whatever order they come. The returned args point into the
// given line, or at a literal when left out, so the line's buffer must outlive the call.
std::expected<InvokeCall, std::string> read_invoke_call(std::string_view line) {
  using lumeth::core::format_json_error;
  lumeth::core::JsonReader r(line);
  const auto unreadable = [](const lumeth::core::JsonError& e) { return "ligne JSON illisible : " + format_json_error(e); };
  // A line that is not an object is still read to its end, to choose the right refusal: [1] is
  // sound JSON without a command, while [1 is unreadable.
  if (r.peek() != '{') {
    if (auto skipped = r.skip_value(); !skipped) return std::unexpected(unreadable(skipped.error()));
    if (auto end = r.finish(); !end) return std::unexpected(unreadable(end.error()));
    return std::unexpected("ligne sans commande : un objet {\"cmd\": …, \"args\": …} est attendu");
  }
  if (auto begun = r.begin_object(); !begun) return std::unexpected(unreadable(begun.error()));
  std::optional<std::string> name;
  std::string_view args = "{}";
  std::string key;
  bool seen_cmd = false;
  bool seen_args = false;
  while (true) {
    auto more = r.next_member(key);
    if (!more) return std::unexpected(unreadable(more.error()));
    if (!*more) break;
    // A repeated key would win by coming last, unseen by whoever reads the
    // line from its start: refused, as repeated argument keys are.
    if (key == "cmd" || key == "args") {
      bool& seen = key == "cmd" ? seen_cmd : seen_args;
      if (seen) return std::unexpected("ligne refusée : la clé \"" + key + "\" est répétée");
      seen = true;
    }
    // Marks where the value begins, so that args can be cut out as raw text. In {"args":{"a":1}}
    // the value runs from offset 8 to 15, giving the seven characters {"a":1}.
    const std::size_t start = r.offset();
    if (key == "cmd" && r.peek() == '"') {
      auto text = r.read_string();
      if (!text) return std::unexpected(unreadable(text.error()));
      name = std::move(*text);
      continue;
    }
    // Skipping also checks the syntax of ignored members. A cmd that is not a string passes here,
    // leaves the name empty and is refused after the loop. The kind of args is not checked.
    if (auto skipped = r.skip_value(); !skipped) return std::unexpected(unreadable(skipped.error()));
    if (key == "cmd") name.reset();
    if (key == "args") args = line.substr(start, r.offset() - start);
  }
  if (auto end = r.finish(); !end) return std::unexpected(unreadable(end.error()));
  if (!name) return std::unexpected("ligne sans commande : la clé \"cmd\" doit être un texte");
  return InvokeCall{std::move(*name), args};
}

namespace {

// Encodes a refusal as a JSON string, so quotes or line feeds in its text cannot break the
// one-line answer.
std::string json_string(std::string_view text) {
  std::string out;
  lumeth::core::JsonWriter::append_string(out, text);
  return out;
}

}  // namespace

std::optional<std::string> answer_invoke_line(std::string_view line) {
  if (lumeth::core::is_blank(line)) return std::nullopt;
  const auto call = read_invoke_call(line);
  if (!call) return "ERR " + json_string(call.error());
  // The call's args still view the caller's line here, which stays alive until route returns.
  const auto answer = route(call->name, call->args);
  if (answer) return "OK " + *answer;
  return "ERR " + json_string(answer.error());
}

}  // namespace lumeth::desktop
