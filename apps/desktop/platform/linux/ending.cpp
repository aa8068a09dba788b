// How the program ends other than by a click on its window's close button.
//
// A session's logout, `systemctl --user stop`, Ctrl+C in a terminal and a
// closed terminal send SIGTERM, SIGINT or SIGHUP. Each of them closes the
// application's windows as the close button does, from the event loop (GLib's
// Unix signal sources), so the loop returns, start-up closes the open dossier
// and the process ends with status 0.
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

gboolean on_termination_signal(gpointer data) {
  auto* app = static_cast<GtkApplication*>(data);
  GList* windows = gtk_application_get_windows(app);
  if (windows == nullptr) {
    // Before the window exists (or after it is gone) there is nothing to
    // close: the application is asked to quit.
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_CONTINUE;
  }
  // gtk_window_close is the close button's own request; each closed window
  // leaves the list, and the last one ends the loop.
  for (GList* w = windows; w != nullptr; w = w->next) gtk_window_close(GTK_WINDOW(w->data));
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

void close_windows_on_termination_signals(GtkApplication* app) {
  // The sources stay for the life of the process: a signal that comes while
  // the dossier is being closed, after the loop has returned, waits unseen
  // in GLib's queue instead of killing the process in the middle.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_termination_signal, app);
}

void close_session_before_lost_display_ends(SessionCloser closer) {
  if (closer == nullptr || !GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  g_closer = closer;
  // GDK put its handler in place when it opened the display.
  g_gdk_io_error_handler = XSetIOErrorHandler(on_lost_x_display);
}

}  // namespace lumeth::desktop
