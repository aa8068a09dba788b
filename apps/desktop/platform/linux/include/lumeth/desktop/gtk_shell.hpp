#pragma once

// The pieces of the GTK 3 + WebKitGTK shell, one file each: the window
// (window.cpp), the application's scheme (scheme.cpp), the host bridge
// (bridge.cpp) and the navigation policy (navigation.cpp). run_shell puts
// them together; the window tests and the start-up benchmark use them one by
// one on a window of their own.

#include <expected>
#include <string>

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

// Refuses every navigation away from lumeth://app/ (links, redirects, dropped
// files, scripts) and every new window.
void refuse_foreign_navigation(WebKitWebView* view);

}  // namespace lumeth::desktop
