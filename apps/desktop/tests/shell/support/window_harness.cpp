// The window harness. GTK can be started only once per process, so the
// harness is one object made on first use and kept until the process ends;
// each test opens and destroys windows of its own inside it.

#include "window_harness.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace lumeth::desktop::testing {

// Acts only for effective uid 0; any other user keeps WebKit's sandbox. The variable must be in
// the environment before WebKit starts its first web process.
void allow_webkit_without_sandbox_under_root() {
  if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
}

// Must run before GTK starts, as the accessibility bridge reads the variable then. With a session
// bus address set, nothing changes.
void skip_accessibility_bus_without_session() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) setenv("NO_AT_BRIDGE", "1", 1);
}

WindowHarness& WindowHarness::get() {
  static WindowHarness harness;
  return harness;
}

// Leaves a message in `failure_` instead of throwing, so tests must check `failure()` first: after
// an early return `app_` has not been created. The environment is set before GTK starts because
// GTK and GLib read the display and the home folders from it once and keep them.
WindowHarness::WindowHarness() : xvfb_(Xvfb::start()) {
  if (!xvfb_) {
    failure_ = xvfb_.error();
    return;
  }
  display_ = xvfb_->display();
  home_ = make_temp_folder();
  setenv("DISPLAY", display_.c_str(), 1);
  // Together with the empty XDG_RUNTIME_DIR below, this leaves GDK no Wayland socket to find, so
  // windows open on the Xvfb display.
  unsetenv("WAYLAND_DISPLAY");
  setenv("HOME", home_.c_str(), 1);
  // Without these, GLib falls back to folders under HOME, which is now the temporary one.
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    unsetenv(name);
  }
  setenv("XDG_RUNTIME_DIR", home_.c_str(), 1);
  allow_webkit_without_sandbox_under_root();
  skip_accessibility_bus_without_session();
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    failure_ = "GTK could not open " + display_;
    return;
  }
  // Non-unique, so test processes running at once never hand their activation to one another.
  app_ = gtk_application_new("fr.orvane.LumethTests", G_APPLICATION_NON_UNIQUE);
  GError* error = nullptr;
  // Registering emits `startup`, which GTK needs before windows join the application;
  // `g_application_run` is not called, and `run_until` turns the main loop instead.
  if (g_application_register(G_APPLICATION(app_), nullptr, &error) == FALSE) {
    failure_ = error->message;
    g_error_free(error);
  }
}

// The condition is tested before the deadline, so one that already holds succeeds even with a zero
// timeout.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (g_main_context_pending(nullptr) != FALSE) {
      g_main_context_iteration(nullptr, FALSE);
    } else {
      // A short sleep rather than a blocking iteration, so that the deadline and conditions no
      // GLib event announces are still noticed.
      g_usleep(2000);
    }
  }
  return true;
}

void run_for(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  // The extra second keeps the timeout from firing before the condition: for 50 ms the limit is
  // 1050 ms.
  run_until([&] { return std::chrono::steady_clock::now() >= deadline; }, duration + 1s);
}

bool wait_loaded(WebKitWebView* view, std::chrono::milliseconds timeout) {
  return run_until(
      [view] {
        // A view that has not begun to load also reports that it is not loading, hence the checks
        // of URI and progress.
        return webkit_web_view_is_loading(view) == FALSE && webkit_web_view_get_uri(view) != nullptr &&
               webkit_web_view_get_estimated_load_progress(view) >= 1.0;
      },
      timeout);
}

namespace {

struct Pending {
  bool done = false;
  std::string result;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    pending->result = std::string("throw: ") + (error != nullptr ? error->message : "?");
    if (error != nullptr) g_error_free(error);
  } else {
    // Strings come back bare and other values as JSON: `return "object"` gives object, `return {a:
    // 1}` gives {"a":1}. A value with no JSON form gives a null text, reported as undefined.
    char* text = jsc_value_is_string(value) != FALSE ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    pending->result = text != nullptr ? text : "undefined";
    g_free(text);
    g_object_unref(value);
  }
  pending->done = true;
}

}  // namespace

// The body runs as an async function, so it may use `await`, and a returned promise is settled
// first. A script error comes back as text starting with "throw: ".
std::string run_script(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout) {
  // Shared with the callback, which may come after a time-out.
  auto* pending = new Pending;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_script_done, pending);
  // On a time-out `pending` stays allocated, since the late callback will still write to it.
  if (!run_until([pending] { return pending->done; }, timeout)) return "timeout";
  std::string result = std::move(pending->result);
  delete pending;
  return result;
}

std::expected<cairo_surface_t*, std::string> snapshot_view(WebKitWebView* view, std::chrono::milliseconds timeout) {
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
    std::string error;
  };
  // Shared with the callback, which may come after a time-out.
  auto* shot = new Shot;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        GError* error = nullptr;
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error != nullptr) {
          s->error = error->message;
          g_error_free(error);
        }
        s->done = true;
      },
      shot);
  // Ownership is taken only once the callback has run; before that, freeing `shot` would leave the
  // callback a dangling pointer.
  if (!run_until([shot] { return shot->done; }, timeout)) return std::unexpected(std::string("no snapshot"));
  std::unique_ptr<Shot> taken(shot);
  if (taken->surface == nullptr) return std::unexpected(taken->error);
  // The caller owns the surface and must release it with `cairo_surface_destroy`; deleting `Shot`
  // does not touch it.
  return taken->surface;
}

}  // namespace lumeth::desktop::testing
