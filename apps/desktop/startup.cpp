// Start-up, in order: the shell's builder with the command layer's `route`
// installed as its command handler; the application context built on a
// thread of its own with an 8 MiB stack, joined before anything else
// happens; then the shell, which creates the main window and runs the event
// loop until the window is closed. Start-up reads no argument, no
// environment variable and no file of its own, and touches no dossier: the
// first command the page sends does that. Once the loop has returned (the
// window closed, by its button or by a termination signal), the open dossier
// is closed, so that its folder holds its database file alone; the shell
// closes it too before a lost display ends the process.

#include "startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/desktop/shell.hpp"

namespace lumeth::desktop {

namespace {

constexpr int kStartFailed = 101;

[[noreturn]] void fail(const std::string& message) {
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  std::exit(kStartFailed);
}

}  // namespace

std::expected<AppContext, std::string> run_context_thread(EmbeddedTable files) {
  return build_app_context(files);
}

void run() {
  ShellBuilder builder;
  builder.command_handler = &route;
  builder.close_session_at_abrupt_end = &close_program_session;

  std::optional<std::expected<AppContext, std::string>> built;
  EmbeddedTable files = front_end_files();
  auto started = run_on_thread(kContextThreadStack, "lumeth-context", [&built, files]() noexcept {
    try {
      built = run_context_thread(files);
    } catch (const std::exception& e) {
      built = std::unexpected(std::string(e.what()));
    } catch (...) {
      built = std::unexpected(std::string("exception inconnue"));
    }
  });
  if (!started) fail("unable to create thread with 8MiB stack: " + started.error());
  if (!built || !*built) {
    fail("échec de la création du contexte généré de l'application : " +
         (built ? built->error() : std::string("le fil s'est arrêté")));
  }

  auto status = run_shell(std::move(builder), std::move(**built));
  close_program_session();
  if (!status) fail("erreur au lancement de Orvane Lumeth: " + status.error());
  std::exit(*status);
}

}  // namespace lumeth::desktop
