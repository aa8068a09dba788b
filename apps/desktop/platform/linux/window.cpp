// The GTK application and its main window. run_shell is the whole life of
// the shell: connect to the display, build the GtkApplication under the
// application identifier, create the window "main" when it activates, and
// run the loop until that window is closed, which ends the application. A
// termination signal destroys it and quits (ending.cpp).
//
// The application is unique in the user's session, as desktop programs are:
// a second start finds the first on the session bus, asks it to activate and
// ends at once with status 0, and the first presents the window it already
// has rather than making another one. Without a session bus GApplication
// runs each start on its own.
//
// The window has the settings of the configuration and GTK's defaults for
// everything else; its web view gets a web context of its own, so the
// application's scheme and its policy belong to this window alone. That
// context is ephemeral: the page keeps nothing in web storage but its place
// in the window's session storage, in memory, and WebKit would otherwise
// write its own files (HSTS, storage, media keys, a cache) into the user's
// data and cache folders at the first start.
//
// The window's icon is the theme's icon of the application identifier, as
// installed in the hicolor sizes, so that it is sharp at every size; the
// built-in 32 x 32 picture stands in where the theme does not have it (a
// program run from its build folder).

#include <optional>

#include "lumeth/desktop/gtk_shell.hpp"

namespace lumeth::desktop {

namespace {

constexpr int kIconSide = 32;

// GTK tries each display backend it was built with. The Broadway backend
// would draw the window in a web browser through a broadwayd server, and
// creates the user's cache folder while it looks for that server's socket;
// this program's window belongs on the desktop, so only Wayland and X11 are
// tried. Can go if GTK stops falling back to Broadway when no desktop
// display is found.
void use_desktop_backends_only() { gdk_set_allowed_backends("wayland,x11"); }

// GTK's start-up (gtk_init, called by GtkApplication) ends the process with
// status 1 and its own English message when it cannot open a display. Asking
// with gtk_init_check first turns that into the shell's error. Can go once
// GtkApplication reports a missing display as an error instead of exiting.
bool connect_to_display_before_gtk_does() { return gtk_init_check(nullptr, nullptr) != FALSE; }

void set_window_icon(GtkWindow* window, const std::string& icon_name, std::span<const std::uint8_t> rgba) {
  if (rgba.size() == kIconSide * kIconSide * 4) {
    // The bytes live as long as the program; the pixbuf only borrows them.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSide, kIconSide,
                                               kIconSide * 4, nullptr, nullptr);
    // GTK uses the default icon for a window whose themed icon is missing.
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  gtk_window_set_icon_name(window, icon_name.c_str());
}

struct Running {
  const AppContext* context = nullptr;
  CommandHandler handler = nullptr;
  std::optional<std::string> error;
};

void on_activate(GtkApplication* app, gpointer data) {
  auto* running = static_cast<Running*>(data);
  // A later start of the program, handed to this one: show the window.
  if (GList* windows = gtk_application_get_windows(app); windows != nullptr) {
    gtk_window_present(GTK_WINDOW(windows->data));
    return;
  }
  auto window = open_main_window(app, *running->context, running->handler);
  if (!window) {
    running->error = window.error();
    g_application_quit(G_APPLICATION(app));
  }
}

}  // namespace

std::expected<void, std::string> open_display() {
  use_desktop_backends_only();
  if (!connect_to_display_before_gtk_does()) {
    return std::unexpected(std::string("impossible d'ouvrir l'affichage graphique"));
  }
  return {};
}

std::expected<MainWindow, std::string> open_main_window(GtkApplication* app, const AppContext& context,
                                                        CommandHandler handler) {
  const WindowConfig& config = context.window;
  if (config.page.empty() || config.page.find(':') != std::string::npos) {
    return std::unexpected("la page de la fenêtre n'est pas un fichier de l'application : " + config.page);
  }

  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  serve_app_scheme(web_context, context);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, nullptr));
  g_object_unref(web_context);
  const std::string address = page_address(config);
  install_bridge(view, handler);
  refuse_foreign_navigation(view);
  keep_only_editing_in_context_menu(view);
  reload_page_when_web_process_dies(view, address);

  GtkWidget* widget = gtk_application_window_new(app);
  auto* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (config.centred) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  set_window_icon(window, context.identifier, context.window_icon);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(widget);
  gtk_window_present(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  load_app_page(view, address);
  return MainWindow{window, view};
}

std::expected<int, std::string> run_shell(ShellBuilder builder, AppContext context) {
  if (auto display = open_display(); !display) return std::unexpected(display.error());
  if (g_application_id_is_valid(context.identifier.c_str()) == FALSE) {
    return std::unexpected("identifiant d'application invalide : " + context.identifier);
  }
  GtkApplication* app = gtk_application_new(context.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  Running running{&context, builder.command_handler, std::nullopt};
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &running);
  end_on_termination_signals(app);
  close_session_before_lost_display_ends(builder.close_session_at_abrupt_end);
  // No argument reaches GApplication: the program takes none.
  int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  end_on_termination_signals(nullptr);
  g_object_unref(app);
  if (running.error) return std::unexpected(*running.error);
  if (status != 0) {
    return std::unexpected("la boucle d'événements s'est arrêtée avec le statut " + std::to_string(status));
  }
  return 0;
}

}  // namespace lumeth::desktop
