#pragma once

// The pieces of the GTK 3 + WebKitGTK shell, one file each: the window
// (window.cpp), the application's scheme (scheme.cpp), the host bridge
// (bridge.cpp), the navigation policy (navigation.cpp), the context menu
// (context_menu.cpp), the replacement of a dead web process (web_process.cpp)
// and the ends by signal or lost display (ending.cpp). run_shell puts them
// together; the window tests and the start-up benchmark use them one by
// one on a window of their own.

#include <expected>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lumeth/desktop/app_context.hpp"
#include "lumeth/desktop/shell.hpp"

namespace lumeth::desktop {

// Connects to the display. GTK's own start-up ends the process with its own
// message and status when there is no display, so the shell asks first.
std::expected<void, std::string> open_display();

struct MainWindow {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

// Creates the window "main" of the context in `app` with its web view, the
// scheme, the bridge to `handler` and the navigation policy, shows it and
// loads its page. `context` must outlive the window.
std::expected<MainWindow, std::string> open_main_window(GtkApplication* app, const AppContext& context,
                                                        CommandHandler handler);

// Serves the context's files under lumeth://app/ to every view of `web_context`.
// `context` must outlive `web_context`.
void serve_app_scheme(WebKitWebContext* web_context, const AppContext& context);

// Injects the host bridge into the view's top frame and carries its calls to
// `handler` on the main thread. Calls from any other script or origin are
// dropped.
void install_bridge(WebKitWebView* view, CommandHandler handler);

// Refuses every navigation but the shell's own load of a page (load_app_page)
// and moves within the document shown: links, redirects, reloads, dropped
// files and addresses, scripts, every new window.
void refuse_foreign_navigation(WebKitWebView* view);

// Loads `address`, one of lumeth://app/, as the shell's own load: the one
// navigation to another document that the policy lets through.
void load_app_page(WebKitWebView* view, const std::string& address);

// Leaves only the editing items in the view's context menu.
void keep_only_editing_in_context_menu(WebKitWebView* view);

// Loads `address` again in a new web process when the view's dies, with the
// fragment "#recharge" that tells the page it comes back, and shows a
// message in French once that keeps failing.
void reload_page_when_web_process_dies(WebKitWebView* view, const std::string& address);

// The text shown in place of the page when it could not be loaded again.
std::string_view gave_up_reloading_text();

// SIGTERM, SIGINT and SIGHUP end `app` from the event loop: whatever holds
// the pointer and the keyboard lets go, the application's windows are
// destroyed and the application quits. `app` is ended until the next call,
// and nullptr, passed once its loop has returned, ends nothing more.
void end_on_termination_signals(GtkApplication* app);

// On X11, runs `closer` before GDK ends the process on a lost display.
void close_session_before_lost_display_ends(SessionCloser closer);

}  // namespace lumeth::desktop
