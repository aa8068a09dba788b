#pragma once

// A real window for the tests: an Xvfb server of the test's own, GTK started
// on it, a temporary home so that nothing reaches the user's folders, and
// helpers to wait on the main loop and to run script in a page.

#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "process.hpp"

namespace lumeth::desktop::testing {

using namespace std::chrono_literals;

// WebKit's sandbox (bubblewrap) may fail to start its web process as root in
// a container without user namespaces, which is how CI can run the tests.
// Switched off here under root, for the tests only, by WebKit's own
// environment variable; the program never does this. Can go once CI runs the
// tests as an ordinary user.
void allow_webkit_without_sandbox_under_root();

// Without a session bus the accessibility bridge of GTK waits for one at
// start-up and warns; the tests have no bus. Can go if CI gains a session bus.
void skip_accessibility_bus_without_session();

// Started once per test process: the X server, GTK on it, a temporary home
// (HOME and the XDG folders) and a registered GtkApplication to own the
// windows.
class WindowHarness {
 public:
  static WindowHarness& get();
  const std::string& display() const { return display_; }
  const std::string& home() const { return home_; }
  GtkApplication* app() const { return app_; }
  // The error that kept the harness from starting, or empty.
  const std::string& failure() const { return failure_; }

 private:
  WindowHarness();
  std::expected<Xvfb, std::string> xvfb_;
  std::string display_;
  std::string home_;
  GtkApplication* app_ = nullptr;
  std::string failure_;
};

// Runs the main loop until `done` holds (true) or `timeout` passes (false).
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);
// Runs the main loop for this long.
void run_for(std::chrono::milliseconds duration);

// Waits until the view has finished loading its current page.
bool wait_loaded(WebKitWebView* view, std::chrono::milliseconds timeout = 15s);

// Runs `body` as the body of an async function in the page's own world and
// gives back its result: a string as it is, any other value as its JSON
// text, a thrown error as "throw: " and its text.
std::string run_script(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout = 10s);

// The page as the engine last drew it, taken from the web view itself (a
// copy of the window's pixels can lag a frame behind under Xvfb). The
// caller destroys the surface.
std::expected<cairo_surface_t*, std::string> snapshot_view(WebKitWebView* view, std::chrono::milliseconds timeout = 10s);

}  // namespace lumeth::desktop::testing
