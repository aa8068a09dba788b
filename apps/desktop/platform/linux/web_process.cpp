// A web process that dies is replaced. WebKit draws the page in a process of
// its own; when that one crashes (a fault in the GL driver has been seen to
// do it) or is killed, the view keeps its last frame and ignores every click
// and key. The page holds no data of its own and the dossier stays open in
// the back end, so the shell loads the page again in a fresh process. The
// address of that load ends in the fragment "#recharge", which tells the
// page that it is no first start: it shows the dossier still open in the
// back end again rather than the home screen (app.js). Should
// the page die again and again (more than three times within a minute), the
// view is replaced by a message in French instead of a frozen frame, and
// closing the window ends the program as usual.
//
// An end asked for through the API (webkit_web_view_terminate_web_process)
// is left alone: whoever asked wanted the page gone.

#include <deque>

#include "lumeth/desktop/gtk_shell.hpp"

namespace lumeth::desktop {

namespace {

constexpr int kReloadsPerMinute = 3;
constexpr const char* kReloadFragment = "#recharge";
constexpr gint64 kMinute = 60 * G_USEC_PER_SEC;

constexpr const char* kGaveUpText =
    "La page d’Orvane Lumeth s’est arrêtée plusieurs fois de suite et n’a pas pu être rechargée.\n"
    "Le dossier ouvert est intact : fermez cette fenêtre, puis relancez Orvane Lumeth.";

struct Recovery {
  std::string address;  // the page's, with the fragment of a reload
  std::deque<gint64> reloads;  // monotonic times, oldest first
};

// The dead view goes, the message takes its place. From an idle callback:
// the view is not destroyed inside its own signal.
gboolean show_gave_up_message(gpointer data) {
  auto* view = static_cast<GtkWidget*>(data);
  GtkWidget* parent = gtk_widget_get_parent(view);
  if (parent != nullptr) {
    GtkWidget* label = gtk_label_new(kGaveUpText);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_widget_set_margin_start(label, 48);
    gtk_widget_set_margin_end(label, 48);
    gtk_container_remove(GTK_CONTAINER(parent), view);
    gtk_container_add(GTK_CONTAINER(parent), label);
    gtk_widget_show(label);
  }
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return FALSE;
  auto* recovery = static_cast<Recovery*>(data);
  const gint64 now = g_get_monotonic_time();
  while (!recovery->reloads.empty() && now - recovery->reloads.front() >= kMinute) recovery->reloads.pop_front();
  if (recovery->reloads.size() >= static_cast<std::size_t>(kReloadsPerMinute)) {
    g_idle_add(show_gave_up_message, g_object_ref(view));
    return TRUE;
  }
  recovery->reloads.push_back(now);
  load_app_page(view, recovery->address);
  return TRUE;
}

}  // namespace

std::string_view gave_up_reloading_text() { return kGaveUpText; }

void reload_page_when_web_process_dies(WebKitWebView* view, const std::string& address) {
  auto* recovery = new Recovery{address.substr(0, address.find('#')) + kReloadFragment, {}};
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), recovery,
                        [](gpointer data, GClosure*) { delete static_cast<Recovery*>(data); }, GConnectFlags{});
}

}  // namespace lumeth::desktop
