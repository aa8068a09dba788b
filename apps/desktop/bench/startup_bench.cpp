// Start-up benchmark of the desktop program, under an Xvfb server of its own:
// the time from starting a process to its home screen drawn, against a bare
// WebKitGTK window that loads a one-line page from the same scheme and draws
// it. Prints both medians and their ratio.
//
//   lumeth-startup-bench [runs]        (default 15 runs of each, alternated)
//
// Each run starts this program again as a child ("--app" or "--bare") and
// times it from just before the fork to the byte the child writes on a pipe.
// The "--app" child goes through the program's own start-up: the context
// built on its 8 MiB thread, the GtkApplication, the window "main" with the
// embedded front end, the page's own calls of the host bridge (the real
// command layer behind it) for the list of dossiers, and the home screen with
// its dossier cards. Both children write their byte once their page shows
// what it is waiting for and a frame has been drawn after it.

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/desktop/gtk_shell.hpp"
#include "support/process.hpp"
#include "support/window_harness.hpp"

namespace lumeth::desktop {
namespace {

using Clock = std::chrono::steady_clock;

int g_marker_fd = -1;

void mark_and_quit() {
  if (g_marker_fd >= 0) {
    char byte = 1;
    if (write(g_marker_fd, &byte, 1) != 1) std::_Exit(2);
    close(g_marker_fd);
    g_marker_fd = -1;
  }
  g_idle_add([](gpointer) -> gboolean {
    std::_Exit(0);
  }, nullptr);
}

void on_drawn(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    std::fprintf(stderr, "%s\n", error != nullptr ? error->message : "the page's script failed");
    std::_Exit(6);
  }
  g_object_unref(value);
  mark_and_quit();
}

// Once the page has loaded: waits in the page until `selector` shows an
// element on screen, then for the next frame to be drawn, then marks.
void mark_when_drawn(WebKitWebView* view, const char* selector) {
  const std::string body = std::string("const shown = () => { const e = document.querySelector('") + selector +
                           "'); return !!e && e.getClientRects().length > 0; };"
                           "const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));"
                           "while (!shown()) await frame();"
                           "await frame();"
                           "return true;";
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, on_drawn,
                                                 nullptr);
}

void on_app_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) mark_when_drawn(view, "#home-dossiers .dossier-card");
}

int run_app_child() {
  std::optional<std::expected<AppContext, std::string>> built;
  EmbeddedTable files = front_end_files();
  auto started = run_on_thread(8 * 1024 * 1024, "lumeth-context",
                               [&built, files]() noexcept { built = build_app_context(files); });
  if (!started || !built || !*built) return 3;
  AppContext context = std::move(**built);
  if (!open_display()) return 4;
  GtkApplication* app = gtk_application_new(context.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  struct Activation {
    AppContext* context;
  } activation{&context};
  g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer data) {
                     auto* act = static_cast<Activation*>(data);
                     auto window = open_main_window(a, *act->context, &route);
                     if (!window) std::_Exit(5);
                     g_signal_connect(window->view, "load-changed", G_CALLBACK(on_app_loaded), nullptr);
                   }),
                   &activation);
  return g_application_run(G_APPLICATION(app), 0, nullptr);
}

void answer_bare_page(WebKitURISchemeRequest* request, gpointer) {
  static const char kPage[] = "<!doctype html><p>Orvane Lumeth</p>";
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

int run_bare_child() {
  if (gtk_init_check(nullptr, nullptr) == FALSE) return 4;
  WebKitWebContext* web_context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web_context, "lumeth", answer_bare_page, nullptr, nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) mark_when_drawn(v, "p");
                   }),
                   nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "lumeth://app/index.html");
  gtk_main();
  return 0;
}

// Milliseconds from the fork to the child's marker byte, or a negative value.
double time_child(const std::string& self, const char* mode) {
  int marker[2];
  if (pipe(marker) != 0) return -1;
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(marker[0]);
    std::string fd = std::to_string(marker[1]);
    execl(self.c_str(), self.c_str(), mode, fd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(marker[1]);
  pollfd poll_fd{marker[0], POLLIN, 0};
  double elapsed = -1;
  char byte = 0;
  if (poll(&poll_fd, 1, 30000) == 1 && read(marker[0], &byte, 1) == 1) {
    elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  close(marker[0]);
  int status = 0;
  if (elapsed < 0) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int run_parent(const std::string& self, int runs) {
  auto xvfb = testing::Xvfb::start();
  if (!xvfb) {
    std::fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
    return 1;
  }
  std::string home = testing::make_temp_folder();
  setenv("DISPLAY", xvfb->display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  testing::allow_webkit_without_sandbox_under_root();
  testing::skip_accessibility_bus_without_session();

  // One of each first, untimed: the system's caches warm up.
  time_child(self, "--app");
  time_child(self, "--bare");
  std::vector<double> app, bare;
  for (int i = 0; i < runs; ++i) {
    double a = time_child(self, "--app");
    double b = time_child(self, "--bare");
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "a child gave no answer within 30 s\n");
      testing::remove_folder(home);
      return 1;
    }
    app.push_back(a);
    bare.push_back(b);
  }
  testing::remove_folder(home);
  double a = median(app), b = median(bare);
  std::printf("runs: %d of each\n", runs);
  std::printf("program, start to home screen drawn: median %.1f ms\n", a);
  std::printf("bare WebKitGTK window, start to one-line page drawn: median %.1f ms\n", b);
  std::printf("ratio: %.2f (goal: at most 1.30)\n", a / b);
  return 0;
}

}  // namespace
}  // namespace lumeth::desktop

int main(int argc, char** argv) {
  using namespace lumeth::desktop;
  std::string mode = argc > 1 ? argv[1] : "";
  if ((mode == "--app" || mode == "--bare") && argc > 2) {
    g_marker_fd = std::atoi(argv[2]);
    return mode == "--app" ? run_app_child() : run_bare_child();
  }
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  return run_parent(std::filesystem::read_symlink("/proc/self/exe").string(), runs);
}
