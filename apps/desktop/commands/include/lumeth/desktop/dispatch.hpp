#pragma once

// The one entry point of the command layer: the window's bridge (and the
// scripting tool) hand it each call of the page by name, with the argument
// object as JSON text.

#include <expected>
#include <string>
#include <string_view>

namespace lumeth::desktop {

// The answer's compact JSON text, or the refusal text that the page shows:
// "Command {name} not found" for a name outside the table, "invalid args
// `{key}` for command `{name}`: {detail}" for arguments that hold a key twice
// and for the first argument that is missing or of the wrong JSON type, else
// the body's own refusal.
std::expected<std::string, std::string> route(std::string_view name, std::string_view args_json);

// The end of the program (its window closed, its display lost, its input
// ended): closes the open dossier as dossier_close does, so that its folder
// holds its database file alone, with every change folded in.
void close_program_session();

}  // namespace lumeth::desktop
