// How the program ends other than by a click on its window's close button.
//
// A session's logout, `systemctl --user stop`, Ctrl+C in a terminal and a
// closed terminal send SIGTERM, SIGINT or SIGHUP, often two of them at once
// (systemd sends SIGHUP on the heels of SIGTERM to a scope that asks for it).
// From the event loop (GLib's Unix signal sources), the first one destroys
// the application's windows, as the close button ends in doing, and quits
// the application, so the loop returns, start-up closes the open dossier and
// the process ends with status 0. Whatever holds the pointer and the
// keyboard goes first: GTK drops a window's close request while a popup
// holds its grab (the view's context menu, a GtkMenu; WebKit's drop-down
// list of a select, a popup window of its own), and the signal would be lost. The windows are destroyed rather
// than asked to close: each request queues a close of its own, and a second
// signal's would run on the window that the first had freed.
//
// When the X server goes away, Xlib calls its I/O error handler, and GDK's
// ends the process there and then: the loop never returns. The shell runs
// the program's closing step first, then hands on to GDK's handler, which
// writes its message and ends the process as before. On Wayland, GDK ends
// the process on a lost display without any hook, so nothing can be closed
// there; the dossier's write-ahead journal is folded back at its next opening.

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdlib>

#include "lumeth/desktop/gtk_shell.hpp"

namespace lumeth::desktop {

namespace {

// The application that a termination signal ends, while run_shell runs it.
GtkApplication* g_ended_application = nullptr;
bool g_signal_sources_added = false;

// Pops down the menus that hold GTK's grab, then lets go of any other grab
// and of the pointer and keyboard. A menu's own deactivation tells its
// owner (WebKit) that it went. Each turn removes one grab: the count only
// bounds a widget that will not let go.
void release_grabs() {
  for (int turn = 0; turn < 16; ++turn) {
    GtkWidget* grab = gtk_grab_get_current();
    if (grab == nullptr) break;
    if (GTK_IS_MENU_SHELL(grab)) gtk_menu_shell_deactivate(GTK_MENU_SHELL(grab));
    if (gtk_grab_get_current() == grab) gtk_grab_remove(grab);
  }
  if (GdkDisplay* display = gdk_display_get_default(); display != nullptr) {
    gdk_seat_ungrab(gdk_display_get_default_seat(display));
  }
}

gboolean on_termination_signal(gpointer /*data*/) {
  GtkApplication* app = g_ended_application;
  // After the loop has returned the process is already ending.
  if (app == nullptr) return G_SOURCE_CONTINUE;
  release_grabs();
  // A destroyed window leaves the application's list at once: the list is
  // copied first, each window held until the walk is done. A second signal
  // finds no window left.
  auto hold = [](gconstpointer window, gpointer) -> gpointer { return g_object_ref(const_cast<gpointer>(window)); };
  GList* windows = g_list_copy_deep(gtk_application_get_windows(app), hold, nullptr);
  for (GList* w = windows; w != nullptr; w = w->next) gtk_widget_destroy(GTK_WIDGET(w->data));
  g_list_free_full(windows, g_object_unref);
  // Also before the window exists: the loop returns at its next turn.
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

// The closing step the lost-display handler runs, and GDK's own handler.
SessionCloser g_closer = nullptr;
XIOErrorHandler g_gdk_io_error_handler = nullptr;

int on_lost_x_display(Display* display) {
  if (SessionCloser closer = g_closer) {
    g_closer = nullptr;  // once, even if closing fails on the way
    closer();
  }
  if (g_gdk_io_error_handler != nullptr) return g_gdk_io_error_handler(display);
  std::_Exit(1);
}

}  // namespace

void end_on_termination_signals(GtkApplication* app) {
  g_ended_application = app;
  // The sources stay for the life of the process: a signal that comes while
  // the dossier is being closed, after the loop has returned, waits unseen
  // in GLib's queue instead of killing the process in the middle (GLib puts
  // the default action back when the last source of a signal goes).
  if (g_signal_sources_added) return;
  g_signal_sources_added = true;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_termination_signal, nullptr);
}

void close_session_before_lost_display_ends(SessionCloser closer) {
  if (closer == nullptr || !GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  g_closer = closer;
  // GDK put its handler in place when it opened the display.
  g_gdk_io_error_handler = XSetIOErrorHandler(on_lost_x_display);
}

}  // namespace lumeth::desktop
