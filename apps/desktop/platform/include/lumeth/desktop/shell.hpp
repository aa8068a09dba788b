#pragma once

// What the desktop program asks of its window shell, whichever platform
// layer provides it (platform/linux/ is GTK 3 + WebKitGTK): a thread with a
// stack of a chosen size for start-up's context, and a run operation that
// creates the main window from the application configuration, serves the
// embedded front end under its policy, carries the page's calls to the one
// command handler and runs the event loop until the window is closed.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "lumeth/desktop/app_context.hpp"

namespace lumeth::desktop {

// The JSON text of a command's answer, or the refusal the page receives.
using CommandAnswer = std::expected<std::string, std::string>;
// Takes each call of the page (command name, arguments as JSON text) on the
// main thread and answers it before returning. A plain function: it
// captures nothing.
using CommandHandler = CommandAnswer (*)(std::string_view name, std::string_view args_json);

// The shell's own handler, in place until the program installs its own: it
// knows no command.
inline CommandAnswer reject_every_command(std::string_view name, std::string_view /*args_json*/) {
  return std::unexpected("Command " + std::string(name) + " not found");
}

// Closes what the program holds open (its dossier). A plain function.
using SessionCloser = void (*)();

// The shell's application builder: everything at its defaults but what the
// program replaces.
struct ShellBuilder {
  CommandHandler command_handler = &reject_every_command;
  // Run when the process has to end without the event loop returning (the
  // display connection lost); after a normal end the program closes its
  // session itself. None by default.
  SessionCloser close_session_at_abrupt_end = nullptr;
};

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it
// to end. `body` must not throw. Fails, without running `body`, with the
// system's description of why the thread could not be created. `name` is at
// most 15 characters.
std::expected<void, std::string> run_on_thread(std::size_t stack_bytes, const char* name,
                                               std::move_only_function<void()> body);

// Builds the application, creates its main window from the context, loads the
// page and runs the event loop on this thread until the window is closed, or
// until SIGTERM, SIGINT or SIGHUP closes it the same way.
// Answers the exit status (0 once the window is closed), or the shell's error
// when it cannot build the application, create the window or run the loop.
std::expected<int, std::string> run_shell(ShellBuilder builder, AppContext context);

}  // namespace lumeth::desktop
