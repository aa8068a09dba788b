// The shell in a real window under Xvfb: the program's own page from the
// embedded files, calls through the host bridge into the command layer, the
// page's policy, the refusal of every navigation but the shell's own, the
// scheme's answers to odd spellings, the context menu, a killed web process
// and the page back on the open dossier, the view's ephemeral data, the
// window's geometry and icon, a screenshot kept as an artefact, and the
// program itself ending with status 0 when its window is closed.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>

#include "lumeth/desktop/bridge_envelope.hpp"
#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/desktop/gtk_shell.hpp"
#include "support/window_harness.hpp"
#include "support/x11_close.hpp"

namespace lumeth::desktop {
EmbeddedTable test_pages();
}

namespace lumeth::desktop {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& harness = WindowHarness::get();
    ASSERT_EQ(harness.failure(), "");
  }

  void TearDown() override {
    if (window_.window != nullptr) gtk_widget_destroy(GTK_WIDGET(window_.window));
    run_for(50ms);
  }

  // Opens the window "main" on `context`, showing `page`, and waits for it.
  void open(AppContext context, std::string page = "index.html") {
    context_ = std::move(context);
    context_.window.page = std::move(page);
    auto window = open_main_window(WindowHarness::get().app(), context_, &route);
    ASSERT_TRUE(window.has_value()) << window.error();
    window_ = *window;
    ASSERT_TRUE(wait_loaded(window_.view));
  }

  void open_program_page() {
    auto context = build_app_context(front_end_files());
    ASSERT_TRUE(context.has_value());
    open(*context);
  }

  void open_test_page(const std::string& page) {
    auto context = build_app_context(test_pages());
    ASSERT_TRUE(context.has_value());
    open(*context, page);
  }

  // The program itself, in the empty home `home`, on no session bus.
  static std::expected<Child, std::string> start_program(const std::string& home) {
    return start_program_alone(LUMETH_PROGRAM, home, WindowHarness::get().display());
  }

  // Closes the program's window once it is shown (within `within`, after
  // `settle`), and checks that the program then ends with status 0.
  static void close_program_and_expect_status_zero(Child& child, std::chrono::milliseconds within,
                                                   std::chrono::milliseconds settle) {
    auto closed = close_window_when_shown(WindowHarness::get().display(), "Orvane Lumeth", within, settle);
    ASSERT_TRUE(closed.has_value()) << closed.error();
    auto exit = child.wait(20s);
    ASSERT_TRUE(exit.has_value()) << "the program did not end";
    EXPECT_EQ(exit->signal, 0);
    EXPECT_EQ(exit->status, 0) << exit->err;
  }

  std::string uri() const { return webkit_web_view_get_uri(window_.view); }
  std::string script(const std::string& body) { return run_script(window_.view, body); }

  AppContext context_;
  MainWindow window_;
};

TEST_F(ShellWindow, ProgramPageLoadsWithItsFilesAndPolicy) {
  open_program_page();
  EXPECT_EQ(uri(), "lumeth://app/index.html");
  // Each file as the page fetches it from its own origin.
  struct File {
    const char* name;
    const char* type;
  };
  for (const File& file : {File{"index.html", "text/html; charset=utf-8"},
                           File{"app.js", "text/javascript; charset=utf-8"},
                           File{"styles.css", "text/css; charset=utf-8"}}) {
    const char* name = file.name;
    std::string answer = script(std::string("const r = await fetch('") + name +
                                "'); return JSON.stringify([r.status, r.headers.get('Content-Security-Policy'), "
                                "r.headers.get('Content-Type')]);");
    EXPECT_EQ(answer, std::string("[200,\"") + std::string(kContentSecurityPolicy) + "\",\"" + file.type + "\"]")
        << name;
    std::string source = read_file(std::filesystem::path(LUMETH_FRONT_END_DIR) / name);
    EXPECT_EQ(script(std::string("const r = await fetch('") + name + "'); return await r.text();"), source)
        << name;
  }
  EXPECT_EQ(script("return document.readyState;"), "complete");
  EXPECT_EQ(script("return typeof window.lumethHost.core.invoke;"), "function");
}

TEST_F(ShellWindow, UnknownCommandRejectsWithTheBareString) {
  open_program_page();
  EXPECT_EQ(script("try { await window.lumethHost.core.invoke('nope', {}); return 'resolved'; }"
                   " catch (e) { return typeof e + ':' + e; }"),
            "string:Command nope not found");
  // No argument record is the empty one; the name reaches the command layer as sent.
  EXPECT_EQ(script("try { await window.lumethHost.core.invoke('Dossier_Status '); return 'resolved'; }"
                   " catch (e) { return typeof e + ':' + e; }"),
            "string:Command Dossier_Status  not found");
}

TEST_F(ShellWindow, DossierStatusThroughTheBridgeAnswersTheObject) {
  auto direct = route("dossier_status", "{}");
  ASSERT_TRUE(direct.has_value()) << direct.error();
  open_program_page();
  std::string answer = script(
      "const s = await window.lumethHost.core.invoke('dossier_status', {});"
      "return (s !== null && typeof s === 'object' && !Array.isArray(s) ? 'object:' : 'not an object:') +"
      " JSON.stringify(s);");
  EXPECT_EQ(answer, "object:" + *direct);
}

TEST_F(ShellWindow, CallsWithoutTheBridgeKeyAreDropped) {
  open_program_page();
  // WebKit answers a message the shell did not answer with undefined; an
  // answered one would be the envelope of "Command nope not found".
  const char* post = "return String(await window.webkit.messageHandlers.lumeth.postMessage(";
  EXPECT_EQ(script(std::string(post) + "JSON.stringify({key: 'guess', cmd: 'nope', args: {}})));"), "undefined");
  EXPECT_EQ(script(std::string(post) + "{key: 'guess', cmd: 'nope', args: {}}));"), "undefined");
  EXPECT_EQ(script(std::string(post) + "'{\"cmd\":\"nope\",\"args\":{}}'));"), "undefined");
  // The bridge cannot be replaced by the page.
  EXPECT_EQ(script("try { window.lumethHost = null; } catch (e) {} return typeof window.lumethHost;"), "object");
}

TEST_F(ShellWindow, PolicyBlocksInlineScriptsAndForeignLoadsButNotDataImagesOrStyles) {
  open_test_page("csp.html");
  EXPECT_EQ(script("return String(window.externalRan);"), "true");
  EXPECT_EQ(script("return String(window.inlineRan);"), "undefined");
  EXPECT_EQ(script("document.getElementById('handler').click(); return String(window.handlerRan);"), "undefined");
  EXPECT_EQ(script("return getComputedStyle(document.getElementById('styled')).color;"), "rgb(1, 2, 3)");
  EXPECT_EQ(script("const i = document.getElementById('data'); await i.decode(); return String(i.naturalWidth);"),
            "1");
  std::string violations = script("return window.violations.join('\\n');");
  EXPECT_NE(violations.find("img-src http://127.0.0.1:9/foreign.png"), std::string::npos) << violations;
  EXPECT_NE(violations.find("script-src-elem http://127.0.0.1:9/foreign.js"), std::string::npos) << violations;
  EXPECT_NE(violations.find("script-src-elem inline"), std::string::npos) << violations;
  EXPECT_NE(violations.find("script-src-attr inline"), std::string::npos) << violations;
}

TEST_F(ShellWindow, ForeignNavigationAndNewWindowsAreRefused) {
  open_test_page("index.html");
  ASSERT_EQ(script("window.stillHere = 'yes'; return 'set';"), "set");
  struct Case {
    const char* what;
    const char* action;
  };
  const Case cases[] = {
      {"a script", "location.href = 'https://example.org/';"},
      {"a link", "const a = document.createElement('a'); a.href = 'https://example.org/'; "
                 "document.body.append(a); a.click();"},
      {"a dropped file", "location.href = 'file:///etc/hostname';"},
      {"a data page", "location.href = 'data:text/html,<p>autre</p>';"},
      {"another host of the scheme", "location.href = 'lumeth://other/index.html';"},
      {"another file of the scheme", "location.href = 'lumeth://app/nothing';"},
      {"the page itself again", "location.href = 'lumeth://app/index.html';"},
      {"a reload", "location.reload();"},
      {"a new window", "if (window.open('lumeth://app/index.html') !== null) throw new Error('opened');"},
      {"a link to a new window", "const a = document.createElement('a'); a.href = 'lumeth://app/index.html'; "
                                 "a.target = '_blank'; document.body.append(a); a.click();"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(script(std::string(c.action) + " return 'done';"), "done") << c.what;
    run_for(300ms);
    EXPECT_EQ(uri(), "lumeth://app/index.html") << c.what;
    EXPECT_EQ(script("return window.stillHere;"), "yes") << c.what;
  }
  // An address of the scheme handed to the view from outside, as a dropped
  // address is, goes nowhere either.
  webkit_web_view_load_uri(window_.view, "lumeth://app/nothing");
  run_for(300ms);
  EXPECT_EQ(uri(), "lumeth://app/index.html");
  EXPECT_EQ(script("return window.stillHere;"), "yes");
  // A move within the document goes ahead and keeps the page.
  EXPECT_EQ(script("location.hash = 'ici'; return 'done';"), "done");
  EXPECT_TRUE(run_until([&] { return uri() == "lumeth://app/index.html#ici"; }, 5s)) << uri();
  EXPECT_EQ(script("return window.stillHere;"), "yes");
  // An address with a fragment, as the page's after a dead web process,
  // lets no reload through either.
  EXPECT_EQ(script("location.reload(); return 'done';"), "done");
  run_for(300ms);
  EXPECT_EQ(uri(), "lumeth://app/index.html#ici");
  EXPECT_EQ(script("return window.stillHere;"), "yes");
  // The shell's own load of a page goes ahead.
  load_app_page(window_.view, "lumeth://app/csp.html");
  EXPECT_TRUE(run_until([&] { return uri() == "lumeth://app/csp.html"; }, 10s)) << uri();
  ASSERT_TRUE(wait_loaded(window_.view));
}

// The scheme serves the three files and nothing else, whatever the spelling
// of the address: an address that GLib normalises to a file's name is that
// file, any other is 404.
TEST_F(ShellWindow, SchemeServesNothingButTheThreeFilesWhateverTheSpelling) {
  open_program_page();
  struct Case {
    const char* address;
    const char* file;  // nullptr: 404
  };
  const Case cases[] = {
      {"index%2ehtml", "index.html"},   {"%69ndex.html", "index.html"},     {"%2e%2e/app.js", "app.js"},
      {"x/%2E%2E/styles.css", "styles.css"}, {"nothing", nullptr},          {"index.html%2F", nullptr},
      {"%2Findex.html", nullptr},       {"index%00.html", nullptr},         {"..%2Fapp.js", nullptr},
      {"./", nullptr},                  {"index.html/", nullptr},           {"INDEX.HTML", nullptr},
  };
  for (const Case& c : cases) {
    std::string answer = script(std::string("const r = await fetch('") + c.address +
                                "'); return r.status + ':' + await r.text();");
    if (c.file == nullptr) {
      EXPECT_EQ(answer, "404:Fichier introuvable") << c.address;
    } else {
      std::string source = read_file(std::filesystem::path(LUMETH_FRONT_END_DIR) / c.file);
      EXPECT_EQ(answer, "200:" + source) << c.address;
    }
  }
}

TEST_F(ShellWindow, WindowOpensCentredAtItsSizeAndKeepsItsMinimum) {
  open_program_page();
  GtkWindow* window = window_.window;
  EXPECT_STREQ(gtk_window_get_title(window), "Orvane Lumeth");
  EXPECT_TRUE(gtk_window_get_resizable(window));
  // The theme's icon of the application, and the built-in picture where the
  // theme has none.
  EXPECT_STREQ(gtk_window_get_icon_name(window), LUMETH_APP_ID);
  GList* fallback = gtk_window_get_default_icon_list();
  ASSERT_EQ(g_list_length(fallback), 1u);
  EXPECT_EQ(gdk_pixbuf_get_width(GDK_PIXBUF(fallback->data)), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(GDK_PIXBUF(fallback->data)), 32);
  g_list_free(fallback);

  int width = 0, height = 0, x = 0, y = 0;
  ASSERT_TRUE(run_until([&] {
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    return width == 1280 && height == 760 && x == 320 && y == 160;
  })) << width << "x" << height << " at " << x << "," << y;

  gtk_window_resize(window, 800, 500);
  run_until([&] {
    gtk_window_get_size(window, &width, &height);
    return width != 1280;
  }, 5s);
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 680);
  gtk_window_resize(window, 1600, 900);
  EXPECT_TRUE(run_until([&] {
    gtk_window_get_size(window, &width, &height);
    return width == 1600 && height == 900;
  })) << width << "x" << height;
}

// What the menu was asked for and what it held once the shell had trimmed
// it. The test's handler runs after the shell's and never shows the menu.
struct MenuSeen {
  int asked = 0;
  int reached = 0;
  std::vector<WebKitContextMenuAction> actions;
};

gboolean note_menu_asked(GSignalInvocationHint* /*hint*/, guint /*count*/, const GValue* /*values*/, gpointer data) {
  ++static_cast<MenuSeen*>(data)->asked;
  return TRUE;
}

gboolean note_menu_items(WebKitWebView* /*view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                         WebKitHitTestResult* /*hit*/, gpointer data) {
  auto* seen = static_cast<MenuSeen*>(data);
  ++seen->reached;
  seen->actions.clear();
  for (GList* i = webkit_context_menu_get_items(menu); i != nullptr; i = i->next) {
    seen->actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(i->data)));
  }
  return TRUE;
}

TEST_F(ShellWindow, ContextMenuHoldsNoNavigationItemAndKeepsTheEditingOnes) {
  open_test_page("index.html");
  MenuSeen seen;
  guint signal = g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW);
  gulong hook = g_signal_add_emission_hook(signal, 0, note_menu_asked, &seen, nullptr);
  g_signal_connect(window_.view, "context-menu", G_CALLBACK(note_menu_items), &seen);

  // A right click at a point of the page, given in the page's own pixels.
  auto right_click = [&](double page_x, double page_y) {
    int x = 0, y = 0, origin_x = 0, origin_y = 0;
    GtkWidget* top = GTK_WIDGET(window_.window);
    ASSERT_TRUE(gtk_widget_translate_coordinates(GTK_WIDGET(window_.view), top, static_cast<int>(page_x),
                                                 static_cast<int>(page_y), &x, &y));
    gdk_window_get_origin(gtk_widget_get_window(top), &origin_x, &origin_y);
    const int asked = seen.asked;
    ASSERT_TRUE(click_at(WindowHarness::get().display(), origin_x + x, origin_y + y, 3).has_value());
    ASSERT_TRUE(run_until([&] { return seen.asked > asked; })) << "no menu was asked for";
    run_for(200ms);
  };
  auto has = [&](WebKitContextMenuAction action) {
    return std::find(seen.actions.begin(), seen.actions.end(), action) != seen.actions.end();
  };

  // An empty spot of the page: WebKit offers Back, Forward, Stop and Reload
  // only, so no menu is left to show.
  right_click(600, 400);
  EXPECT_EQ(seen.reached, 0) << seen.actions.size() << " items";

  // A text field: its editing items stay.
  std::string centre = script("const i = document.createElement('input'); i.value = 'mot';"
                              "i.style.width = '300px'; document.body.append(i);"
                              "const r = i.getBoundingClientRect();"
                              "return (r.x + r.width / 2) + ' ' + (r.y + r.height / 2);");
  double field_x = 0, field_y = 0;
  ASSERT_EQ(std::sscanf(centre.c_str(), "%lf %lf", &field_x, &field_y), 2) << centre;
  right_click(field_x, field_y);
  ASSERT_EQ(seen.reached, 1);
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}) {
    EXPECT_TRUE(has(action)) << action;
  }
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                      WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD}) {
    EXPECT_FALSE(has(action)) << action;
  }
  g_signal_remove_emission_hook(signal, hook);
}

// The loads the view has finished.
struct Loads {
  int finished = 0;
};

void count_finished_load(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) ++static_cast<Loads*>(data)->finished;
}

// Kills the view's web process and waits until another one has loaded the
// page again.
void kill_web_process_and_wait_for_the_next(Loads& loads) {
  std::vector<pid_t> before = web_processes_of(getpid());
  ASSERT_EQ(before.size(), 1u);
  const int finished = loads.finished;
  ASSERT_EQ(::kill(before.front(), SIGKILL), 0);
  ASSERT_TRUE(run_until(
      [&] {
        std::vector<pid_t> now = web_processes_of(getpid());
        return loads.finished > finished && now.size() == 1 && now.front() != before.front();
      },
      30s))
      << "the page was not loaded again";
}

// The dossier made in the test's home, closed and gone when it ends: the
// tests after it find the home and the session as they were.
struct DossierOfTheTest {
  ~DossierOfTheTest() {
    (void)route("dossier_close", "{}");
    remove_folder(WindowHarness::get().home() + "/.local");
  }
};

// The page drawn again shows the dossier still open in the back end, on the
// space it showed; what lived in the dead page is gone.
TEST_F(ShellWindow, AKilledWebProcessIsReplacedAndThePageShowsTheOpenDossierAgain) {
  open_program_page();
  DossierOfTheTest dossier;
  Loads loads;
  g_signal_connect(window_.view, "load-changed", G_CALLBACK(count_finished_load), &loads);
  ASSERT_EQ(script("for (let i = 0; i < 500 && document.getElementById('welcome').hidden; i++)"
                   "  await new Promise((r) => setTimeout(r, 10));"
                   "await createDossier('Atelier Brenne', 'tpe_starter'); goSpace('exercises');"
                   "window.earlier = 'oui'; return window.earlier;"),
            "oui");
  kill_web_process_and_wait_for_the_next(loads);
  EXPECT_EQ(uri().rfind("lumeth://app/index.html", 0), 0u) << uri();
  EXPECT_EQ(script("return String(window.earlier);"), "undefined");
  // The page has read the dossier again once its space is shown.
  EXPECT_EQ(run_script(window_.view, "for (let i = 0; i < 2000 && !document.querySelector('#app:not([hidden]) section.space:not([hidden])'); i++)"
                   "  await new Promise((r) => setTimeout(r, 10));"
                   "const shown = document.querySelector('section.space:not([hidden])');"
                   "return JSON.stringify({ welcome: document.getElementById('welcome').hidden,"
                   "  app: document.getElementById('app').hidden,"
                   "  chip: document.getElementById('dossier-chip').textContent.includes('Atelier Brenne'),"
                   "  space: shown ? shown.id : null });", 30s),
            R"({"welcome":true,"app":false,"chip":true,"space":"space-exercises"})");
}

TEST_F(ShellWindow, AWebProcessThatKeepsDyingGivesWayToAMessage) {
  open_program_page();
  Loads loads;
  g_signal_connect(window_.view, "load-changed", G_CALLBACK(count_finished_load), &loads);
  for (int reload = 0; reload < 3; ++reload) kill_web_process_and_wait_for_the_next(loads);
  std::vector<pid_t> last = web_processes_of(getpid());
  ASSERT_EQ(last.size(), 1u);
  ASSERT_EQ(::kill(last.front(), SIGKILL), 0);
  GtkWidget* shown = nullptr;
  ASSERT_TRUE(run_until([&] {
    shown = gtk_bin_get_child(GTK_BIN(window_.window));
    return shown != nullptr && GTK_IS_LABEL(shown);
  }, 30s));
  window_.view = nullptr;  // gone with its process
  EXPECT_EQ(gtk_label_get_text(GTK_LABEL(shown)), gave_up_reloading_text());
  EXPECT_TRUE(gtk_widget_get_visible(shown));
}

// The page keeps nothing in web storage on disk (its place for the life of
// the window stays in memory), and WebKit writes none of its own files
// (HSTS, storage, media keys, caches) into the home. The home is also
// the test's runtime folder, where GLib's settings keep their shared memory
// (dconf/user) once a process of the test has read a setting: no file of
// the user's data or cache folders.
TEST_F(ShellWindow, TheViewWritesNoFileOfWebKitIntoTheHome) {
  open_program_page();
  EXPECT_TRUE(webkit_web_view_is_ephemeral(window_.view));
  EXPECT_EQ(script("const s = await window.lumethHost.core.invoke('dossier_status', {}); return typeof s;"),
            "object");
  run_for(500ms);
  std::vector<std::string> written;
  for (const std::string& path : list_tree(WindowHarness::get().home())) {
    if (!path.starts_with(".cache/fontconfig") && path != ".cache" && !path.starts_with("dconf")) {
      written.push_back(path);
    }
  }
  EXPECT_EQ(written, std::vector<std::string>{});
}

TEST_F(ShellWindow, ScreenshotOfTheWindowIsKept) {
  open_program_page();
  // Time for the page's own script to draw its first screen.
  run_for(500ms);
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_.window));
  ASSERT_NE(surface, nullptr);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                               gdk_window_get_height(surface));
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(shot), 1280);
  EXPECT_EQ(gdk_pixbuf_get_height(shot), 760);
  std::filesystem::create_directories(LUMETH_ARTIFACT_DIR);
  std::string path = std::string(LUMETH_ARTIFACT_DIR) + "/main-window.png";
  GError* error = nullptr;
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr)) << (error ? error->message : "");
  g_object_unref(shot);
  EXPECT_TRUE(std::filesystem::file_size(path) > 0);
}

TEST_F(ShellWindow, ClosingTheProgramWindowEndsItWithStatusZero) {
  std::string home = make_temp_folder();
  auto child = start_program(home);
  ASSERT_TRUE(child.has_value()) << child.error();

  close_program_and_expect_status_zero(*child, 20s, 500ms);
  remove_folder(home);
}

// A page that replaces every function the bridge's script could call, and
// notes each value those functions are handed: the objects they run on, their
// arguments and, for functions, their source text. The key (32 hexadecimal
// digits) must be in none of them, and the calls must still be answered.
TEST_F(ShellWindow, PageThatReplacesJsonAndPrototypesNeverSeesTheBridgeKey) {
  open_program_page();
  std::string answer = script(R"JS(
    const original = { apply: Reflect.apply, push: Array.prototype.push, names: Object.getOwnPropertyNames,
                       source: Function.prototype.toString, prototypeOf: Object.getPrototypeOf };
    const plain = [Object.prototype, Array.prototype, null];
    const seen = [];
    let noting = false;
    const note = (value) => {
      if (noting) return;
      noting = true;
      const walk = (v, depth) => {
        if (typeof v === 'string') original.apply(original.push, seen, [v]);
        else if (typeof v === 'function') original.apply(original.push, seen, [original.apply(original.source, v, [])]);
        else if (v !== null && typeof v === 'object' && plain.includes(original.prototypeOf(v)) && depth < 4) {
          for (const name of original.names(v)) {
            try { walk(v[name], depth + 1); } catch (e) {}
          }
        }
      };
      try { walk(value, 0); } finally { noting = false; }
    };
    const restore = [];
    const spy = (owner, name) => {
      const replaced = owner[name];
      restore.push(() => { owner[name] = replaced; });
      owner[name] = function (...args) {
        note(this);
        note(args);
        return new.target ? new replaced(...args) : original.apply(replaced, this, args);
      };
    };
    spy(JSON, 'stringify');
    spy(JSON, 'parse');
    for (const name of ['toString', 'valueOf', 'concat', 'replace', 'slice', 'split', 'substring', 'padStart', 'charAt'])
      spy(String.prototype, name);
    for (const name of ['join', 'map', 'concat', 'slice']) spy(Array.prototype, name);
    for (const name of ['call', 'apply', 'bind', 'toString']) spy(Function.prototype, name);
    spy(Promise.prototype, 'then');
    spy(Object, 'freeze');
    spy(Object, 'defineProperty');
    spy(window, 'Promise');
    spy(window, 'String');
    let toJsonCalls = 0;
    Object.prototype.toJSON = function () { toJsonCalls += 1; note(this); return this; };

    const invoke = window.lumethHost.core.invoke;
    const status = await invoke('dossier_status', {});
    let refusal = 'resolved';
    try { await invoke('nope', { words: ['voilà'] }); } catch (e) { refusal = e; }

    delete Object.prototype.toJSON;
    for (const undo of restore) undo();
    const keys = seen.filter((text) => /[0-9a-f]{32}/.test(text));
    return JSON.stringify({ status: typeof status, refusal, toJsonCalls: toJsonCalls > 0,
                            sawArgs: seen.includes('voilà'), keys });
  )JS");
  EXPECT_EQ(answer, R"({"status":"object","refusal":"Command nope not found","toJsonCalls":true,"sawArgs":true,)"
                    R"("keys":[]})");
}

// The sanitized build stopped itself on the first garbage collection of
// JavaScriptCore, some 12 s after start. The program and a window of this
// process both run for 30 s, the window across a reload, and both still answer.
TEST_F(ShellWindow, SanitizedProgramAndWindowKeepRunningForThirtySecondsAcrossAReload) {
  std::string home = make_temp_folder();
  auto child = start_program(home);
  ASSERT_TRUE(child.has_value()) << child.error();

  auto context = build_app_context(front_end_files());
  ASSERT_TRUE(context.has_value());
  // Another title, so that only the program's window is closed below.
  context->window.title = "Fenêtre du test";
  open(*context);
  const std::string status = "return JSON.stringify(await window.lumethHost.core.invoke('dossier_status', {}));";
  const std::string first = script(status);
  ASSERT_EQ(first.rfind("{", 0), 0u) << first;
  run_for(15s);
  EXPECT_EQ(script(status), first);
  // The view refuses a reload; the shell's own load of its page goes ahead.
  Loads loads;
  g_signal_connect(window_.view, "load-changed", G_CALLBACK(count_finished_load), &loads);
  load_app_page(window_.view, page_address(context_.window));
  ASSERT_TRUE(run_until([&] { return loads.finished > 0; }, 15s));
  run_for(15s);
  EXPECT_EQ(script(status), first);

  auto early = child->wait(0ms);
  ASSERT_FALSE(early.has_value()) << "the program stopped by itself: " << early->err;
  close_program_and_expect_status_zero(*child, 5s, 0ms);
  remove_folder(home);
}

// The bridge hands the arguments on as the message wrote them, a repeated key
// included, and the command layer refuses them; the page gets the bare text.
TEST(BridgeToCommands, ArgumentsThatRepeatAKeyAreRefusedByTheCommandLayer) {
  auto call = read_bridge_call(
      R"({"key":"k1","cmd":"dossier_rename","args":{"organization_name":"A","organization_name":"B"}})", "k1");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(write_bridge_reply(route(call->command, call->args_json)),
            R"({"err":"invalid args `organization_name` for command `dossier_rename`: duplicate field )"
            R"(`organization_name`"})");
}

}  // namespace
}  // namespace lumeth::desktop
