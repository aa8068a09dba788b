#pragma once

// One line of lumeth-invoke's input and the line it prints for it, kept apart
// from the program's loop so that the fuzz target of command lines runs the
// very code the program runs.
//
// A line is one call: {"cmd": name, "args": object} ("args" may be left out
// and then means {}; other keys are ignored; "cmd" or "args" given twice
// refuses the line). Its answer is "OK " and the
// answer's JSON, or "ERR " and the refusal as a JSON string.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lumeth::desktop {

struct InvokeCall {
  std::string name;
  // The argument object's text, a view into the line.
  std::string_view args;
};

// The call of one line, or the text of the refusal of the line itself.
std::expected<InvokeCall, std::string> read_invoke_call(std::string_view line);

// The printed answer of one line, without its line feed; none for a blank
// line, which is skipped.
std::optional<std::string> answer_invoke_line(std::string_view line);

}  // namespace lumeth::desktop
