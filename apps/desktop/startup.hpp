#pragma once

// Start-up of the desktop program: the whole of what runs before, and
// around, the window shell's event loop.

#include <expected>
#include <string>

#include "lumeth/desktop/app_context.hpp"

namespace lumeth::desktop {

// The context thread's stack: 8 MiB.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The body of the context thread: the application context with this table.
std::expected<AppContext, std::string> run_context_thread(EmbeddedTable files);

// Builds the shell's application with the command layer as its one handler,
// builds the context on the context thread, and runs the shell until the
// main window is closed. Never returns: it ends the process, with status 0
// once the window is closed (by its button or by SIGTERM, SIGINT or SIGHUP)
// and 101 when start-up fails.
[[noreturn]] void run();

}  // namespace lumeth::desktop
