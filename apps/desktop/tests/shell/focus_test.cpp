// Where the user's eyes and keyboard are, in the program's own engine
// (WebKitGTK in a real window under Xvfb): a dossier opened at its top even
// when the last one was left scrolled; the focus after a save and after the
// Pack space's actions, on a control in view; the focus ring drawn by the
// engine when real keys move the focus (Tab between the Carte's graph
// nodes and the space tabs, Down between a dialog's choices), read from the
// view's own pixels; and the break opportunities of long tokens, which fall
// only between the characters a reader sees (never inside a letter and its
// accent, a flag or an emoji family).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/desktop/gtk_shell.hpp"
#include "support/page_window.hpp"
#include "support/window_harness.hpp"
#include "support/x11_close.hpp"

namespace lumeth::desktop {
namespace {

using namespace testing;
using namespace std::chrono_literals;

const char* const kSpaces[] = {"overview", "assets", "deps", "exercises", "actions", "transmission"};

// The view's pixels as the engine last drew them, in the page's own pixels
// (the scale is 1 under Xvfb).
class Pixels {
 public:
  explicit Pixels(cairo_surface_t* drawn) {
    width_ = cairo_image_surface_get_width(drawn);
    height_ = cairo_image_surface_get_height(drawn);
    // Copied into a plain image of known layout, whatever the engine gave.
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_surface(cr, drawn, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;
  ~Pixels() { cairo_surface_destroy(surface_); }

  int width() const { return width_; }
  int height() const { return height_; }
  // 0xRRGGBB; black outside the image.
  unsigned at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const auto* row = cairo_image_surface_get_data(surface_) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xffffffu;
  }

 private:
  cairo_surface_t* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// A colour near the focus ring's gold (#b8860b), as the engine blends its
// edges.
bool ring_gold(unsigned rgb) {
  const int r = static_cast<int>(rgb >> 16 & 0xff), g = static_cast<int>(rgb >> 8 & 0xff), b = static_cast<int>(rgb & 0xff);
  return std::abs(r - 0xb8) <= 40 && std::abs(g - 0x86) <= 40 && b <= 0x0b + 60;
}

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// On each side of `box`, the pixels of a band 7 px wide across its edge
// (from 4 px inside to 7 px outside) that are gold in `after` and were not in
// `before`: a ring drawn by the new focus shows on all four sides.
std::string ring_sides(const Pixels& before, const Pixels& after, const Box& box) {
  auto count = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (ring_gold(after.at(x, y)) && !ring_gold(before.at(x, y))) ++n;
    return n;
  };
  const int in = 4, out = 7;
  const int top = count(box.left, box.top - out, box.right, box.top + in);
  const int bottom = count(box.left, box.bottom - in, box.right, box.bottom + out);
  const int left = count(box.left - out, box.top, box.left + in, box.bottom);
  const int right = count(box.right - in, box.top, box.right + out, box.bottom);
  std::ostringstream text;
  text << "top " << top << " bottom " << bottom << " left " << left << " right " << right;
  return text.str();
}

bool ring_on_all_sides(const std::string& sides) {
  std::istringstream each(sides);
  std::string name;
  int n = 0;
  while (each >> name >> n)
    if (n < 8) return false;
  return true;
}

class PageFocus : public PageWindowTest {
 protected:
  // The page, with the layout probes.
  void showPage() {
    PageWindowTest::showPage();
    if (HasFatalFailure()) return;
    installProbes(LUMETH_LAYOUT_PROBES);
  }

  // The demo, opened from the home screen.
  void openDemo() {
    showPage();
    if (HasFatalFailure()) return;
    ASSERT_EQ(script("await layoutProbes.until(() => document.querySelector('[data-open-dossier=\"demo\"]'), 10000);"
                     "await openDossier('demo'); return 'ok';"),
              "ok");
  }

  void resize(int width, int height) {
    gtk_window_resize(window_.window, width, height);
    ASSERT_TRUE(run_until([&] {
      return script("return innerWidth + 'x' + innerHeight;") == std::to_string(width) + "x" + std::to_string(height);
    })) << width << "x" << height;
    run_for(100ms);
  }

  void goSpace(const std::string& space) {
    ASSERT_EQ(script("goSpace('" + space + "'); await layoutProbes.frames(3); return 'ok';"), "ok");
  }

  // Real key presses, through the X server, into the window; the web view
  // holds the window's keyboard focus.
  void press(const std::string& key) {
    gtk_window_present(window_.window);
    gtk_widget_grab_focus(GTK_WIDGET(window_.view));
    run_for(50ms);
    auto typed = type_into_window_when_shown(WindowHarness::get().display(), gtk_window_get_title(window_.window), {key}, 10s);
    ASSERT_TRUE(typed.has_value()) << typed.error();
  }

  std::unique_ptr<Pixels> snapshot(const std::string& name) {
    auto taken = snapshot_view(window_.view);
    if (!taken) {
      ADD_FAILURE() << taken.error();
      return nullptr;
    }
    auto pixels = std::make_unique<Pixels>(*taken);
    std::filesystem::create_directories(LUMETH_ARTIFACT_DIR);
    cairo_surface_write_to_png(*taken, (std::string(LUMETH_ARTIFACT_DIR) + "/focus-" + name + ".png").c_str());
    cairo_surface_destroy(*taken);
    return pixels;
  }

  // The box of the element that `expression` names, in the view's pixels.
  Box boxOf(const std::string& expression) {
    std::string text = script("const r = (" + expression + ").getBoundingClientRect();"
                              "return [r.left, r.top, r.right, r.bottom].map(Math.round).join(' ');");
    Box box;
    std::istringstream each(text);
    EXPECT_TRUE(each >> box.left >> box.top >> box.right >> box.bottom) << text;
    return box;
  }

  // Presses `key` with the focus on `from`, and gives back how the ring
  // shows around `to`, which the key must focus: the gold pixels added on
  // each side of its box.
  std::string ringAfterKey(const std::string& name, const std::string& from, const std::string& key, const std::string& to) {
    // `to` is brought into view first, so that the key scrolls nothing and
    // the two pictures show the same place.
    EXPECT_EQ(script("(" + to + ").scrollIntoView({ block: 'nearest', inline: 'nearest' });"
                     "(" + from + ").focus({ preventScroll: true }); await layoutProbes.frames(3);"
                     "return document.activeElement === (" + from + ") ? 'ok' : 'not focused';"),
              "ok");
    run_for(200ms);
    auto before = snapshot(name + "-before");
    press(key);
    EXPECT_EQ(script("return await layoutProbes.until(() => document.activeElement === (" + to + "), 10000) ? 'ok'"
                     "  : 'the focus is on ' + document.activeElement.outerHTML.slice(0, 120);"),
              "ok")
        << key;
    EXPECT_EQ(script("await layoutProbes.frames(3); return 'ok';"), "ok");
    run_for(300ms);
    auto after = snapshot(name + "-after");
    if (!before || !after) return "no snapshot";
    return ring_sides(*before, *after, boxOf(to));
  }
};

// A dossier opened after another left scrolled far down starts at the top
// of its first space, its focused heading in view.
TEST_F(PageFocus, ADossierOpensAtTheTopOfItsFirstSpace) {
  openDemo();
  resize(1280, 760);
  ASSERT_EQ(script("const ws = document.getElementById('workspace'); ws.scrollTop = 1400;"
                   "await layoutProbes.frames(3); return ws.scrollTop > 1000 ? 'ok' : 'scrolls only to ' + ws.scrollTop;"),
            "ok");
  ASSERT_EQ(script("document.getElementById('btn-switch-dossier').click();"
                   "await layoutProbes.until(() => !document.getElementById('welcome').hidden"
                   "  && document.querySelector('[data-open-dossier=\"demo\"]'), 10000);"
                   "document.querySelector('[data-open-dossier=\"demo\"]').click();"
                   "await layoutProbes.until(() => !document.getElementById('app').hidden && state.dossierOpen, 10000);"
                   "await layoutProbes.frames(4); return 'ok';"),
            "ok");
  EXPECT_EQ(script("const ws = document.getElementById('workspace'); const view = ws.getBoundingClientRect();"
                   "const h = document.activeElement; const r = h.getBoundingClientRect();"
                   "const faults = [];"
                   "if (ws.scrollTop !== 0) faults.push('opened at ' + ws.scrollTop + ' px');"
                   "if (h.tagName !== 'H1' || !document.getElementById('space-overview').contains(h)) faults.push('focus on ' + h.tagName);"
                   "else if (r.top < view.top || r.bottom > view.bottom) faults.push('the heading at ' + Math.round(r.top) + ' is out of view');"
                   "return faults.join('; ');"),
            "");
}

// Tab from one node of the Carte's graph to the next, Tab from one space tab
// to the next, and Down from the proof dialog's first status to the second:
// each time the element the key focused draws the gold ring on all four
// sides (an SVG node by its own shape, a tab whole inside its scrolling row).
TEST_F(PageFocus, RealKeysDrawTheRingOnTheNewlyFocusedElement) {
  openDemo();
  resize(1280, 800);

  goSpace("deps");
  const std::string nodes = "document.querySelectorAll('#graph-root .node')";
  ASSERT_EQ(script("return " + nodes + ".length >= 2 ? 'ok' : 'only ' + " + nodes + ".length + ' nodes';"), "ok");
  std::string node = ringAfterKey("graph-node", nodes + "[0]", "Tab", nodes + "[1]");
  std::cout << "[ measure ] graph node after Tab: " << node << "\n";
  EXPECT_TRUE(ring_on_all_sides(node)) << "graph node: " << node;

  const std::string tabs = "document.querySelectorAll('nav.spaces .space-btn')";
  std::string tab = ringAfterKey("space-tab", tabs + "[3]", "Tab", tabs + "[4]");
  std::cout << "[ measure ] space tab after Tab: " << tab << "\n";
  EXPECT_TRUE(ring_on_all_sides(tab)) << "space tab: " << tab;

  goSpace("assets");
  ASSERT_EQ(script("document.querySelector('#assets-root [data-proof]').click();"
                   "return await layoutProbes.until(() => document.getElementById('dlg-proof').open) ? 'ok' : 'not open';"),
            "ok");
  const std::string status = "document.querySelector('#dlg-proof input[name=\"proof-status\"][value=\"";
  std::string radio = ringAfterKey("proof-status", status + "declared\"]')", "Down", status + "observed\"]')");
  std::cout << "[ measure ] proof status after Down: " << radio << "\n";
  EXPECT_TRUE(ring_on_all_sides(radio)) << "proof status: " << radio;
}

// After the save of the last mean's dialog, far down the Dossier space, the
// focus is on the same button of the redrawn row, in view; after each of
// the Pack space's actions, on the pressed button, with the notice in view
// at 1024 × 768.
TEST_F(PageFocus, AfterASaveOrAPackActionTheFocusStaysInView) {
  openDemo();
  resize(1280, 760);
  goSpace("assets");
  // The last mean but one, then the last: each save's focus, and how many
  // Tabs lead from it to the next mean's "Modifier".
  std::string saved = script(R"JS(
    const ws = document.getElementById('workspace');
    const inView = (el) => { const r = el.getBoundingClientRect(), v = ws.getBoundingClientRect();
      return r.bottom > v.top && r.top < v.bottom; };
    const tabbable = () => Array.from(document.querySelectorAll('button, [href], input, select, textarea, [tabindex]'))
      .filter((el) => el.tabIndex >= 0 && !el.disabled && el.getClientRects().length);
    // The tabbable elements after the focus up to `target`, in page order.
    const tabsTo = (target) => tabbable().filter((el) =>
      document.activeElement.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING &&
      (el === target || target.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_PRECEDING)).length;
    const means = () => Array.from(document.querySelectorAll('#assets-root tr[data-id]')).filter((r) => r.querySelector('[data-edit]'));
    const out = [];
    for (const back of [2, 1]) {
      const list = means();
      const row = list[list.length - back];
      const id = row.getAttribute('data-id');
      for (let n = 0; n < 2; n++) { row.scrollIntoView({ block: 'end' }); await layoutProbes.frames(3); }
      row.querySelector('[data-edit]').click();
      const dlg = await layoutProbes.until(() => document.querySelector('dialog[open]')) && document.querySelector('dialog[open]');
      if (!dlg) return 'no dialog';
      document.getElementById('live').textContent = '';
      dlg.querySelector('button[type="submit"]').click();
      if (!(await layoutProbes.until(() => !dlg.open && document.getElementById('live').textContent !== '', 20000))) return 'not saved';
      await layoutProbes.frames(4);
      await new Promise((r) => setTimeout(r, 300));
      const a = document.activeElement;
      if (!a || a === document.body) { out.push('the focus is nowhere'); continue; }
      if (!inView(a)) out.push('the focus on ' + a.tagName + ' ' + a.textContent.slice(0, 30) + ' is out of view');
      if (a.getAttribute('data-edit') !== id) out.push('the focus is not on the row\'s Modifier');
      const next = means()[means().length - back + 1];
      if (next) out.push(tabsTo(next.querySelector('[data-edit]')) + ' Tabs to the next mean');
    }
    return out.join('; ');
  )JS", 60s);
  std::cout << "[ measure ] after a mean's save, far down the Dossier space: " << saved << "\n";
  EXPECT_TRUE(saved.find("Tabs to the next mean") != std::string::npos && saved.find(';') == std::string::npos) << saved;

  resize(1024, 768);
  goSpace("transmission");
  for (const char* button : {"btn-export-pack", "btn-export-html", "btn-audit-verify"}) {
    std::string answer = script(std::string(R"JS(
      const ws = document.getElementById('workspace');
      const id = ')JS") + button + R"JS(';
      const before = state.exportNotice;
      ws.scrollTop = 0;
      const b = document.getElementById(id);
      b.scrollIntoView({ block: 'nearest' });
      b.focus();
      b.click();
      if (!(await layoutProbes.until(() => state.exportNotice && state.exportNotice !== before, 20000))) return 'no notice';
      await layoutProbes.frames(4);
      const v = ws.getBoundingClientRect();
      const faults = [];
      const a = document.activeElement;
      const within = (el) => { const r = el.getBoundingClientRect(); return r.top >= v.top - 0.5 && r.bottom <= v.bottom + 0.5; };
      if (!a || a === document.body) faults.push('the focus is nowhere');
      else if (a.id !== id) faults.push('the focus is on ' + (a.id || a.tagName));
      else if (!within(a)) faults.push('the button is out of view');
      const notice = document.querySelector('#transmission-root .export-path');
      if (!notice) faults.push('no notice');
      else if (!within(notice)) faults.push('the notice at ' + Math.round(notice.getBoundingClientRect().top) + '..' +
        Math.round(notice.getBoundingClientRect().bottom) + ' outside ' + Math.round(v.top) + '..' + Math.round(v.bottom));
      return faults.length ? faults.join('; ') : 'ok, the notice at ' + Math.round(notice.getBoundingClientRect().top) + '..' +
        Math.round(notice.getBoundingClientRect().bottom) + ' in a view ' + Math.round(v.top) + '..' + Math.round(v.bottom);
    )JS");
    std::cout << "[ measure ] " << button << ": " << answer << "\n";
    EXPECT_EQ(answer.substr(0, 3), "ok,") << button << ": " << answer;
  }
}

// A dossier whose names hold long tokens of many code points per character:
// letters with a separate accent, flags, emoji families joined by U+200D,
// Arabic without spaces. On every space, each <wbr> of the page falls
// between two of its element's characters as a reader sees them.
TEST_F(PageFocus, LongTokensBreakOnlyBetweenCharacters) {
  showPage();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(script(R"JS(
    await layoutProbes.until(() => document.getElementById('btn-new-dossier'), 10000);
    await createDossier('Cabinet Lumière', 'tpe_starter');
    const tokens = {
      accent: 'Releve\u0301_bancaire_2024_de\u0301taille\u0301_de\u0301cembre_e\u0301tabli.pdf',
      flags: 'Pays:' + '🇪🇸🇬🇧🇧🇪🇫🇷🇩🇪🇮🇹🇳🇱🇵🇹'.repeat(5),
      families: '👨‍👩‍👧‍👦👩‍👩‍👦👨‍👨‍👧‍👧👩‍❤️‍👨'.repeat(8),
      arabic: 'مكتبالمحاسبةوالتدقيقالماليللشركاتالصغيرةوالمتوسطة',
    };
    const save = async (form, dialog) => {
      document.getElementById(form).requestSubmit();
      await layoutProbes.until(() => !document.getElementById(dialog).open && !lockedForms.has(document.getElementById(form)), 20000);
    };
    await openMissionDialog(state.capabilities[0].id, null);
    document.getElementById('mission-name').value = tokens.accent;
    document.getElementById('mission-result').value = tokens.families + ' ' + tokens.arabic;
    await save('form-mission', 'dlg-mission');
    const role = state.entities.find((e) => e.kind === 'role');
    openEntityDialog('role', role.id, null);
    document.getElementById('role-name').value = tokens.flags;
    await save(FAMILY.role.form, FAMILY.role.dialog);
    openEntityDialog('document', null, null);
    document.getElementById('document-name').value = tokens.families;
    document.getElementById('document-locator').value = tokens.arabic;
    await save(FAMILY.document.form, FAMILY.document.dialog);
    const stored = [tokens.accent, tokens.flags, tokens.families].every((t) =>
      state.capabilities.some((c) => c.name === t) || state.entities.some((e) => e.name === t || e.display_name === t));
    return stored ? 'ok' : 'not stored';
  )JS", 60s),
            "ok");
  int seen = 0;
  for (const char* space : kSpaces) {
    goSpace(space);
    std::string answer = script(R"JS(
      const cut = new Intl.Segmenter('fr', { granularity: 'grapheme' });
      const faults = [];
      const breaks = document.querySelectorAll('wbr');
      for (const wbr of breaks) {
        // The element's text, and where the <wbr> stands in it.
        const parent = wbr.parentElement;
        const range = document.createRange();
        range.setStart(parent, 0);
        range.setEndBefore(wbr);
        const at = range.toString().length;
        const text = parent.textContent;
        const bounds = new Set(Array.from(cut.segment(text), (s) => s.index));
        const points = (t) => Array.from(t, (c) => 'U+' + c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')).join(' ');
        if (!bounds.has(at)) faults.push(points(text.slice(Math.max(0, at - 2), at)) + ' | ' + points(text.slice(at, at + 2)));
      }
      return breaks.length + ' ' + faults.slice(0, 6).join('; ');
    )JS");
    const auto space_at = answer.find(' ');
    seen += std::atoi(answer.substr(0, space_at).c_str());
    EXPECT_EQ(answer.substr(space_at + 1), "") << space;
  }
  EXPECT_GT(seen, 20) << "the long tokens were not drawn with break opportunities";
}

}  // namespace
}  // namespace lumeth::desktop
