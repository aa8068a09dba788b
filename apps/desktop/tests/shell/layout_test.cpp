// The page's layout in the program's own engine: WebKitGTK in a real window
// under Xvfb, measured by script in the page itself. Three dossiers made
// through the page on the real command layer: a starter one, one whose
// names are 10,000 characters without a space, and one in Hebrew. A
// screenshot of each space and of the role dialog is kept as an artefact,
// so that a reviewer can look at the window as its users see it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/desktop/gtk_shell.hpp"
#include "support/window_harness.hpp"

namespace lumeth::desktop {
namespace {

using namespace testing;
using namespace std::chrono_literals;

const char* const kSpaces[] = {"overview", "assets", "deps", "exercises", "actions", "transmission"};

// How each dossier is made, as page script: a starter dossier, then the
// names of its first mission and first role replaced through their dialogs.
struct Dossier {
  const char* tag;
  const char* organisation;  // script expression
  const char* mission;       // script expression, or nullptr to keep the starter's
};

const Dossier kStarter{"starter", "'Cabinet Lumière'", nullptr};
const Dossier kLong{"long", "'L'.repeat(10000)", "'M'.repeat(10000)"};
const Dossier kHebrew{"hebrew", "'מרפאת השיניים של כהן'", "'ניהול התורים'"};

class PageLayout : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(WindowHarness::get().failure(), ""); }

  void TearDown() override {
    if (window_.window != nullptr) gtk_widget_destroy(GTK_WIDGET(window_.window));
    run_for(50ms);
  }

  std::string script(const std::string& body) { return run_script(window_.view, body, 20s); }

  void open(const Dossier& dossier) {
    auto context = build_app_context(front_end_files());
    ASSERT_TRUE(context.has_value()) << context.error();
    context_ = std::move(*context);
    context_.window.page = "index.html";
    auto window = open_main_window(WindowHarness::get().app(), context_, &route);
    ASSERT_TRUE(window.has_value()) << window.error();
    window_ = *window;
    ASSERT_TRUE(wait_loaded(window_.view));
    ASSERT_EQ(script(std::string("for (let i = 0; i < 200 && !document.getElementById('btn-new-dossier'); i++)"
                                 "  await new Promise((r) => setTimeout(r, 10));"
                                 "await createDossier(") +
                     dossier.organisation + ", 'tpe_starter'); return 'ok';"),
              "ok");
    if (dossier.mission != nullptr) {
      // The names go in through the dialogs, as a user would type them.
      ASSERT_EQ(script(std::string("const done = (id) => new Promise((resolve) => {"
                                   "  const tick = () => document.getElementById(id).open ? setTimeout(tick, 20) : resolve();"
                                   "  tick(); });"
                                   "await openMissionDialog(state.capabilities[0].id, null);"
                                   "document.getElementById('mission-name').value = ") +
                           dossier.mission +
                           ";"
                           "document.getElementById('form-mission').requestSubmit();"
                           "await done('dlg-mission');"
                           "const role = state.entities.find((e) => e.kind === 'role');"
                           "openEntityDialog('role', role.id, null);"
                           "document.getElementById('role-name').value = " +
                           dossier.mission +
                           ";"
                           "document.getElementById('form-role').requestSubmit();"
                           "await done('dlg-role');"
                           "await new Promise((r) => setTimeout(r, 300));"
                           "return state.capabilities.some((c) => c.name === " +
                           dossier.mission + ") ? 'ok' : 'not stored';"),
                "ok");
    }
    goSpace("overview");
  }

  void resize(int width) {
    gtk_window_resize(window_.window, width, 760);
    ASSERT_TRUE(run_until([&] { return script("return String(window.innerWidth);") == std::to_string(width); }))
        << width;
    run_for(100ms);
  }

  void goSpace(const std::string& space) {
    ASSERT_EQ(script("goSpace('" + space + "'); await new Promise((r) => setTimeout(r, 150)); return 'ok';"), "ok");
  }

  void screenshot(const std::string& name) {
    run_for(200ms);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_.window));
    ASSERT_NE(surface, nullptr);
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface));
    ASSERT_NE(shot, nullptr);
    std::filesystem::create_directories(LUMETH_ARTIFACT_DIR);
    std::string path = std::string(LUMETH_ARTIFACT_DIR) + "/layout-" + name + ".png";
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr)) << (error ? error->message : "");
    g_object_unref(shot);
  }

  AppContext context_;
  MainWindow window_;
};

// The chip is one line cut with an ellipsis: as wide as its text up to 13rem,
// and up to 9rem at 1360 px or less. It gives way below that only when the
// right-hand group of the top bar has no room left.
TEST_F(PageLayout, DossierChipFollowsItsWidthAtEachWindowWidth) {
  for (const Dossier* dossier : {&kStarter, &kLong}) {
    open(*dossier);
    struct Case {
      int window;
      double most;
    };
    for (const Case& c : {Case{1440, 208}, Case{1280, 144}, Case{1024, 144}}) {
      resize(c.window);
      std::string answer = script(
          "const chip = document.getElementById('dossier-chip');"
          "const r = chip.getBoundingClientRect(); const cs = getComputedStyle(chip);"
          "const text = document.createRange(); text.selectNodeContents(chip);"
          "const natural = text.getBoundingClientRect().width + parseFloat(cs.paddingLeft) +"
          "  parseFloat(cs.paddingRight) + parseFloat(cs.borderLeftWidth) + parseFloat(cs.borderRightWidth);"
          "const most = " + std::to_string(c.most) + ";"
          "const want = Math.min(most, natural);"
          "const faults = [];"
          "const group = chip.parentElement; let used = 0; const items = Array.from(group.children).filter((e) => !e.hidden);"
          "for (const e of items) used += e.getBoundingClientRect().width;"
          "used += parseFloat(getComputedStyle(group).columnGap) * (items.length - 1);"
          "const full = group.clientWidth - used < 1;"
          "if (r.width > want + 1 || (r.width < want - 1 && !full)) faults.push('width ' + r.width + ' for ' + want);"
          "if (r.width < 64 - 0.5) faults.push('narrower than 4rem: ' + r.width);"
          "if (r.height > parseFloat(cs.lineHeight) + 12) faults.push('more than one line: ' + r.height);"
          "if (natural > most + 1 && !(chip.scrollWidth > chip.clientWidth && cs.textOverflow === 'ellipsis'))"
          "  faults.push('not cut with an ellipsis');"
          "for (const b of document.querySelectorAll('.top-meta button:not([hidden])'))"
          "  if (b.getBoundingClientRect().right > innerWidth) faults.push(b.textContent + ' outside the window');"
          "return faults.join('; ');");
      EXPECT_EQ(answer, "") << dossier->tag << " at " << c.window;
    }
    resize(1280);
    TearDown();
    window_ = {};
  }
}

// Each dialog that a button of the Dossier space, the top bar or the Épreuve
// space opens, with the dossier's own texts in its selects, stays within its
// own width.
TEST_F(PageLayout, NoDialogScrollsSideways) {
  for (const Dossier* dossier : {&kStarter, &kLong}) {
    open(*dossier);
    goSpace("assets");
    std::string answer = script(
        "const faults = []; let opened = 0;"
        "const shown = () => document.querySelector('dialog[open]');"
        "const wait = async (test) => { for (let i = 0; i < 100 && !test(); i++) await new Promise((r) => setTimeout(r, 20)); };"
        "const openers = Array.from(document.querySelectorAll('#assets-root [data-add], #assets-root [data-edit],"
        "  #assets-root [data-edit-mission], #assets-root [data-proof], #assets-root [data-del],"
        "  #assets-root [data-del-mission], #btn-rename-dossier, #btn-chair'));"
        "const seen = new Set();"
        "for (const b of openers) {"
        "  const kind = Array.from(b.attributes).filter((a) => a.name.startsWith('data-') || a.name === 'id')"
        "    .map((a) => a.name + (a.name === 'data-add' || a.name === 'data-family' ? a.value : '')).join(' ');"
        "  if (seen.has(kind) || b.hidden || b.disabled) continue;"
        "  seen.add(kind);"
        "  b.click(); await wait(shown);"
        "  const dlg = shown(); if (!dlg) continue;"
        "  opened++; await new Promise((r) => setTimeout(r, 50));"
        "  const edge = dlg.getBoundingClientRect().right;"
        "  if (dlg.scrollWidth > dlg.clientWidth) faults.push(dlg.id + ' scrolls by ' + (dlg.scrollWidth - dlg.clientWidth));"
        "  for (const el of dlg.querySelectorAll('input, select, textarea, button'))"
        "    if (el.getBoundingClientRect().right > edge + 0.5) faults.push(dlg.id + ' ' + (el.id || el.textContent) + ' past the edge');"
        "  dlg.close(); await wait(() => !shown());"
        "}"
        "return opened < 6 ? 'only ' + opened + ' dialogs opened' : faults.join('; ');");
    EXPECT_EQ(answer, "") << dossier->tag;
    TearDown();
    window_ = {};
  }
}

// In every space, with the dock open, each button and select lies within the
// workspace, nothing makes it scroll sideways, and the dock's own content
// stays within the dock.
TEST_F(PageLayout, EveryButtonStaysWithinTheWorkspace) {
  for (const Dossier* dossier : {&kStarter, &kLong, &kHebrew}) {
    open(*dossier);
    for (const char* space : kSpaces) {
      goSpace(space);
      std::string answer = script(
          "const faults = [];"
          "const inside = (box, sel, what) => {"
          "  const r = box.getBoundingClientRect(); const right = r.left + box.clientWidth + 0.5;"
          "  if (box.scrollWidth > box.clientWidth) faults.push(what + ' scrolls by ' + (box.scrollWidth - box.clientWidth));"
          "  for (const el of box.querySelectorAll(sel)) {"
          "    const e = el.getBoundingClientRect(); if (!e.width) continue;"
          "    if (e.right > right || e.left < r.left - 0.5) faults.push(what + ': ' + el.tagName + ' ' +"
          "      (el.textContent || el.id).slice(0, 24) + ' at ' + Math.round(e.left) + '..' + Math.round(e.right));"
          "  }"
          "};"
          "const ws = document.getElementById('workspace');"
          "inside(ws, 'button, select, .claim', 'workspace');"
          "for (const wrap of ws.querySelectorAll('.table-wrap, .panel')) if (wrap.offsetParent && wrap.scrollWidth > wrap.clientWidth)"
          "  faults.push((wrap.className) + ' scrolls by ' + (wrap.scrollWidth - wrap.clientWidth));"
          "inside(document.getElementById('sorbine'), 'button, .claim, p', 'dock');"
          "return faults.slice(0, 6).join('; ');");
      EXPECT_EQ(answer, "") << dossier->tag << " " << space;
      screenshot(std::string(dossier->tag) + "-" + space);
    }
    if (dossier == &kLong) {
      goSpace("assets");
      ASSERT_EQ(script("document.querySelector('#assets-root [data-family=\"role\"][data-edit]').click();"
                       "await new Promise((r) => setTimeout(r, 200));"
                       "return document.getElementById('dlg-role').open ? 'ok' : 'not open';"),
                "ok");
      run_for(600ms);
      screenshot("long-role-dialog");
      ASSERT_EQ(script("document.getElementById('dlg-role').close(); return 'ok';"), "ok");
    }
    TearDown();
    window_ = {};
  }
}

// A right-to-left name does not reorder the status line: the name, then the
// score, from left to right.
TEST_F(PageLayout, StatusLineKeepsItsOrderWithAHebrewName) {
  open(kHebrew);
  std::string answer = script(
      "const line = document.getElementById('status-left');"
      "const name = state.org.name;"
      "const at = (needle) => {"
      "  const walk = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);"
      "  for (let n = walk.nextNode(); n; n = walk.nextNode()) {"
      "    const i = n.data.indexOf(needle); if (i < 0) continue;"
      "    const r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + needle.length);"
      "    return r.getBoundingClientRect();"
      "  }"
      "  return null;"
      "};"
      "const score = line.textContent.match(/[0-9]+\\/1000/);"
      "if (!score) return 'no score in ' + line.textContent;"
      "const a = at(name), b = at(score[0]);"
      "if (!a || !b) return 'not found in ' + line.textContent;"
      "return b.left >= a.right - 0.5 ? 'in order' : 'score at ' + b.left + ' before the name ending at ' + a.right;");
  EXPECT_EQ(answer, "in order");
  screenshot("hebrew-status");
}

}  // namespace
}  // namespace lumeth::desktop
