// The page's layout in the program's own engine: WebKitGTK in a real window
// under Xvfb, measured by script in the page itself (the probes of
// layout_probes.js: words cut in two, buttons out of reach, areas that
// scroll sideways; libhyphen, the engine's own hyphenation library, says
// where a French word may be split). The demo as a new user opens it, with
// an exercise running, and dossiers made through the page on the real
// command layer: a starter one, one whose names are 10,000 characters
// without a space, one with long texts in every free-text field, one in
// Hebrew, and one named as a French organisation names its things, whose
// top bar is looked at with three names and both chairs. Screenshots
// of the spaces and of the role dialog are kept as artefacts, so that a
// reviewer can look at the window as its users see it.

#include <gtest/gtest.h>
#include <hyphen.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/desktop/gtk_shell.hpp"
#include "support/page_window.hpp"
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

// The French hyphenation patterns that WebKitGTK hyphenates with, read by
// libhyphen itself from where Debian's hyphen-fr puts them: the places where
// a word may take a hyphen, as the engine's own library answers.
class FrenchPatterns {
 public:
  static const FrenchPatterns& get() {
    static const FrenchPatterns patterns;
    return patterns;
  }
  FrenchPatterns(const FrenchPatterns&) = delete;
  FrenchPatterns& operator=(const FrenchPatterns&) = delete;

  bool loaded() const { return dict_ != nullptr; }

  // Whether a hyphen may stand after the first `letters` characters of
  // `word` (UTF-8, in lower case). With a UTF-8 dictionary libhyphen gives
  // its hyphenation points by character, not by byte.
  bool allows(const std::string& word, int letters) const {
    if (dict_ == nullptr || letters <= 0 || static_cast<std::size_t>(letters) >= word.size()) return false;
    std::vector<char> hyphens(word.size() + 5, 0);
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    hnj_hyphen_hyphenate2(dict_, word.c_str(), static_cast<int>(word.size()), hyphens.data(), nullptr, &rep, &pos,
                          &cut);
    if (rep != nullptr) {
      for (std::size_t i = 0; i < word.size(); i++) std::free(rep[i]);
      std::free(rep);
    }
    std::free(pos);
    std::free(cut);
    return (hyphens[static_cast<std::size_t>(letters) - 1] & 1) != 0;
  }

 private:
  FrenchPatterns() : dict_(hnj_hyphen_load("/usr/share/hyphen/hyph_fr.dic")) {}
  ~FrenchPatterns() {
    if (dict_ != nullptr) hnj_hyphen_free(dict_);
  }
  HyphenDict* dict_;
};

class PageLayout : public PageWindowTest {
 protected:

  void open(const Dossier& dossier) {
    showPage();
    if (HasFatalFailure()) return;
    ASSERT_EQ(script(std::string("for (let i = 0; i < 200 && !document.getElementById('btn-new-dossier'); i++)"
                                 "  await new Promise((r) => setTimeout(r, 10));"
                                 "await createDossier(") +
                     dossier.organisation + ", 'tpe_starter'); return 'ok';"),
              "ok");
    if (dossier.mission != nullptr) {
      // The names go in through the dialogs, as a user would type them.
      // A save is over when its dialog has closed and its form is no longer
      // locked: the dossier has been read again and drawn.
      ASSERT_EQ(script(std::string("const done = (id) => new Promise((resolve) => {"
                                   "  const dlg = document.getElementById(id);"
                                   "  const tick = () => dlg.open || lockedForms.has(dlg.querySelector('form')) ? setTimeout(tick, 20) : resolve();"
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

  // The demo, as a new user opens it from the home screen, with the page's
  // probes (layout_probes.js) installed.
  void openDemo() {
    showPage();
    if (HasFatalFailure()) return;
    ASSERT_EQ(script("for (let i = 0; i < 200 && !document.querySelector('[data-open-dossier=\"demo\"]'); i++)"
                     "  await new Promise((r) => setTimeout(r, 10));"
                     "await openDossier('demo'); return 'ok';"),
              "ok");
    installProbes();
  }

  // A dossier of one's own, named as a French organisation names its
  // things: made through the page, then each mission, role, dependency and
  // document of the starter renamed through its dialog, as a user types.
  void openOwnDossier() {
    open(Dossier{"own", "'Association des parents d’élèves du collège Jean Moulin'", nullptr});
    if (HasFatalFailure()) return;
    installProbes();
    ASSERT_EQ(script(R"JS(
      const names = {
        'Facturer les clients et suivre la trésorerie': 'Rapprochement bancaire mensuel et déclarations de TVA intracommunautaire',
        'Assurer la livraison des prestations en cours': 'Télédéclarations intracommunautaires et régularisations trimestrielles',
        'Maintenir les accès IT, domaines et sauvegardes': 'Habilitations administrateur, hébergement et sauvegardes externalisées',
        'Relais désigné': 'Trésorière adjointe intérimaire',
        'Dirigeant / Créateur': 'Présidente fondatrice et ordonnatrice',
        'Banque en ligne & outil de facturation': 'Logiciel de comptabilité et télédéclarations',
        'Messagerie, noms de domaine & sauvegardes': 'Hébergement mutualisé et sauvegardes externalisées',
        'Procédure facturation & trésorerie': 'Déclarations de TVA intracommunautaires',
        'Processus de livraison client': 'Rapprochement bancaire mensuel',
        'Inventaire des accès & prestataires critiques': 'Inventaire des habilitations administrateur',
      };
      const results = {
        'Rapprochement bancaire mensuel et déclarations de TVA intracommunautaire':
          'Relevés rapprochés, écarts justifiés et déclarations intracommunautaires télétransmises',
        'Télédéclarations intracommunautaires et régularisations trimestrielles':
          'Télédéclarations déposées, régularisations trimestrielles comptabilisées',
        'Habilitations administrateur, hébergement et sauvegardes externalisées':
          'Habilitations administrateur renouvelées et sauvegardes externalisées vérifiées',
      };
      const save = async (form, dialog) => {
        document.getElementById(form).requestSubmit();
        await layoutProbes.until(() => !document.getElementById(dialog).open && !lockedForms.has(document.getElementById(form)), 20000);
      };
      try {
        for (const cap of state.capabilities.slice()) {
          await openMissionDialog(cap.id, null);
          const name = names[cap.name] || cap.name;
          document.getElementById('mission-name').value = name;
          document.getElementById('mission-result').value = results[name] || cap.expected_result;
          await save('form-mission', 'dlg-mission');
        }
        for (const e of state.entities.slice()) {
          if (!names[e.name]) continue;
          openEntityDialog(e.kind, e.id, null);
          document.getElementById(FAMILY[e.kind].name).value = names[e.name];
          await save(FAMILY[e.kind].form, FAMILY[e.kind].dialog);
        }
      } catch (failure) {
        return 'refused: ' + (failure && failure.message ? failure.message : JSON.stringify(failure));
      }
      // The first mission, with the longest words, is the one shown.
      await selectCapability(state.capabilities.find((c) => c.name.startsWith('Rapprochement')).id, 'overview');
      const left = Object.keys(names).filter((old) => state.capabilities.some((c) => c.name === old) || state.entities.some((e) => e.name === old));
      return left.length ? 'not renamed: ' + left.join(', ') : 'ok';
    )JS", 90s),
              "ok");
    goSpace("overview");
  }

  void installProbes() { PageWindowTest::installProbes(LUMETH_LAYOUT_PROBES); }

  // The words under `roots` (a script expression giving a list of
  // elements) cut across two lines against the rule of
  // layoutProbes.splitWords: a plain word splits only where the French
  // patterns allow a hyphen, and only in an element that hyphenates, so that
  // the hyphen is drawn. `hyphenated` counts the words split at a hyphen.
  std::vector<std::string> cutWords(const std::string& roots, int* hyphenated = nullptr) {
    const std::string answer = script("return JSON.stringify(layoutProbes.splitWords(" + roots + "));");
    const auto found = nlohmann::json::parse(answer, nullptr, false);
    if (!found.is_array()) return {"the probe answered " + answer.substr(0, 200)};
    std::vector<std::string> faults;
    for (const auto& split : found) {
      if (split.contains("fault")) {
        faults.push_back(split["fault"].get<std::string>());
        continue;
      }
      const auto word = split["word"].get<std::string>();
      const int at = split["at"].get<int>();
      const bool hyphenates = split["hyphens"].get<std::string>() == "auto";
      const bool syllable = FrenchPatterns::get().allows(word, at);
      if (hyphenates && syllable) {
        if (hyphenated != nullptr) ++*hyphenated;
        continue;
      }
      faults.push_back("« " + word + " » cut after " + std::to_string(at) + " letters" +
                       (syllable ? "" : " (no syllable there)") + (hyphenates ? "" : " (no hyphenation)") + " (" +
                       split["where"].get<std::string>() + ")");
    }
    return faults;
  }

  static std::string joined(const std::vector<std::string>& faults, std::size_t most = 8) {
    std::string text;
    for (std::size_t i = 0; i < faults.size() && i < most; i++) text += (i ? "; " : "") + faults[i];
    return text;
  }

  // An exercise on the shown mission with the relay in the chair, and a
  // signal with a note in each of its kinds.
  void startExerciseWithSignals() {
    ASSERT_EQ(script("state.chair = 'relay'; await startExercise();"
                     "const notes = {"
                     "  cannot_find_info: 'Impossible de trouver la procédure de maintenance du dépôt',"
                     "  procedure_mismatch: 'La documentation ne correspond pas à la configuration actuelle',"
                     "  must_ask_creator: 'Il faut demander au créateur le mot de passe du compte de publication' };"
                     "for (const kind of Object.keys(notes)) {"
                     "  document.getElementById('signal-note').value = notes[kind];"
                     "  await sendSignal(kind);"
                     "}"
                     "return state.run && state.run.run_id ? 'ok' : 'no run';"),
              "ok");
  }

  void setDock(bool open) {
    ASSERT_EQ(script(std::string("setDock(") + (open ? "true" : "false") + "); await layoutProbes.frames(2); return 'ok';"),
              "ok");
  }

  void resize(int width, int height = 760) {
    gtk_window_resize(window_.window, width, height);
    ASSERT_TRUE(run_until([&] { return script("return String(window.innerWidth);") == std::to_string(width); }))
        << width;
    run_for(100ms);
  }

  void goSpace(const std::string& space) {
    ASSERT_EQ(script("goSpace('" + space + "'); await new Promise((r) => setTimeout(r, 150)); return 'ok';"), "ok");
  }

  // The page as the engine last drew it, into the artefacts.
  void screenshot(const std::string& name) {
    run_for(200ms);
    auto taken = snapshot_view(window_.view);
    ASSERT_TRUE(taken.has_value()) << taken.error();
    std::filesystem::create_directories(LUMETH_ARTIFACT_DIR);
    std::string path = std::string(LUMETH_ARTIFACT_DIR) + "/layout-" + name + ".png";
    EXPECT_EQ(cairo_surface_write_to_png(*taken, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(*taken);
  }

};

// The chip is one line cut with an ellipsis: as wide as its text up to 13rem,
// and up to 9rem at 1360 px or less. It gives way below that, down to 4rem,
// only when the top bar is short of room for the six tabs beside it: then
// it stands at the very start of the right-hand group.
TEST_F(PageLayout, DossierChipFollowsItsWidthAtEachWindowWidth) {
  for (const Dossier* dossier : {&kStarter, &kLong}) {
    open(*dossier);
    struct Case {
      int window;
      double most;
    };
    for (const Case& c : {Case{1440, 208}, Case{1366, 208}, Case{1280, 144}, Case{1024, 144}}) {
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
          "const full = r.left <= document.querySelector('.top-meta').getBoundingClientRect().left + 0.5;"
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

// A dialog's own error line comes into view when the dialog shows it, even
// when the dialog was saved from its bottom; the error banner stays under a
// modal dialog and its backdrop.
TEST_F(PageLayout, DialogErrorsShowInView) {
  open(kStarter);
  installProbes();
  resize(1280, 600);
  std::string answer = script(R"JS(
    const faults = [];
    await openMissionDialog(state.capabilities[0].id, null);
    const dlg = document.getElementById('dlg-mission');
    const mean = state.entities.find((e) => e.kind !== 'role') || state.entities[0];
    depGroups = [{ mode: 'any', k: 1, means: [meanRow(mean.id, true)] }];
    renderDepGroups();
    dlg.scrollTop = dlg.scrollHeight;
    await layoutProbes.frames(2);
    if (dlg.scrollTop < 50) faults.push('the dialog does not scroll (' + dlg.scrollHeight + ')');
    document.getElementById('form-mission').requestSubmit();
    await layoutProbes.frames(2);
    const line = document.getElementById('mission-error');
    const l = line.getBoundingClientRect(), d = dlg.getBoundingClientRect();
    if (line.hidden || !line.textContent) faults.push('no error shown');
    if (l.top < d.top - 0.5 || l.bottom > d.bottom + 0.5) faults.push('the error line at ' + Math.round(l.top) + ' outside the dialog ' + Math.round(d.top) + '..' + Math.round(d.bottom));
    showError('capability_upsert', { message: 'refus' });
    await layoutProbes.frames(2);
    const banner = document.getElementById('error-banner').getBoundingClientRect();
    const top = document.elementFromPoint(banner.left + banner.width / 2, banner.top + banner.height / 2);
    if (top && top.closest('#error-banner')) faults.push('the banner lies over the modal dialog');
    return faults.join('; ');
  )JS");
  EXPECT_EQ(answer, "");
  screenshot("mission-dialog-error");
  ASSERT_EQ(script("document.getElementById('dlg-mission').close(); return 'ok';"), "ok");
}

// The dock's claims quote the dossier's names « … » inside back-end texts:
// each quoted name, and each source chip, is isolated, so that a Hebrew
// name leaves the closing quote and the score after it in place. A Hebrew
// name in the chip runs from its right edge.
TEST_F(PageLayout, QuotedHebrewNamesKeepTheSentenceInOrder) {
  open(kHebrew);
  std::string answer = script(
      "const faults = []; let quoted = 0;"
      "for (const bdi of document.querySelectorAll('#sorbine-root .claim p bdi')) {"
      "  quoted++;"
      "  const after = bdi.nextSibling;"
      "  if (!after || after.nodeType !== 3) { faults.push('nothing after ' + bdi.textContent); continue; }"
      "  const i = after.data.indexOf('»'); if (i < 0) { faults.push('no closing quote'); continue; }"
      "  const r = document.createRange(); r.setStart(after, i); r.setEnd(after, i + 1);"
      "  const close = r.getBoundingClientRect(), name = bdi.getBoundingClientRect();"
      "  if (Math.abs(close.top - name.top) < 4 && close.left < name.right - 0.5) faults.push('» before the end of ' + bdi.textContent);"
      "}"
      "if (!quoted) faults.push('no quoted name in ' + document.getElementById('sorbine-root').textContent.slice(0, 200));"
      "for (const chip of document.querySelectorAll('#sorbine-root .source-id'))"
      "  if (chip.tagName === 'BUTTON' && !chip.querySelector('bdi')) faults.push('source chip not isolated');"
      "if (document.getElementById('dossier-chip').dir !== 'rtl') faults.push('the chip runs left to right');"
      "return faults.join('; ');");
  EXPECT_EQ(answer, "");
  screenshot("hebrew-dock");
}

// The window widths that the demo is looked at, each in a test of its own.
class DemoLayout : public PageLayout, public ::testing::WithParamInterface<int> {};

// The demo, as a new user first opens it, with an exercise running and a
// signal in each lane: in every space, with the dock open and closed, no
// ordinary word is cut in two, no button leaves the visible width of its row
// and nothing scrolls sideways; the chip is as wide on every space. The
// Dossier and Carte spaces are kept as screenshots with the dock open.
TEST_P(DemoLayout, WordsStayWholeAndButtonsWithinReach) {
  const int width = GetParam();
  openDemo();
  startExerciseWithSignals();
  resize(width, width >= 1440 ? 900 : 800);
  int cut = 0;
  for (bool dock : {true, false}) {
    setDock(dock);
    std::string chips;
    for (const char* space : kSpaces) {
      goSpace(space);
      const std::string where = std::to_string(width) + (dock ? " dock open " : " dock closed ") + space;
      const auto words = cutWords("[document.getElementById('workspace'), document.getElementById('sorbine')]");
      cut += static_cast<int>(words.size());
      EXPECT_EQ(joined(words), "") << where;
      EXPECT_EQ(script("return layoutProbes.outOfReach([document.getElementById('workspace'),"
                       "  document.getElementById('sorbine'), document.querySelector('.topbar')]).faults.join('; ');"),
                "")
          << where;
      chips += script("return document.getElementById('dossier-chip').getBoundingClientRect().width.toFixed(1);") + " ";
      if (dock && (width == 1280 || width == 1440) && (std::string(space) == "assets" || std::string(space) == "deps" || std::string(space) == "exercises"))
        screenshot("demo-" + std::to_string(width) + "-" + space);
    }
    std::istringstream each(chips);
    std::string first, next;
    each >> first;
    while (each >> next) EXPECT_EQ(next, first) << "chip widths on the six spaces at " << width << ": " << chips;
  }
  std::cout << "[ measure ] demo at " << width << ": " << cut << " words cut over the six spaces, dock open and closed\n";
}

INSTANTIATE_TEST_SUITE_P(Widths, DemoLayout, ::testing::Values(1024, 1280, 1366, 1440, 1920),
                         [](const ::testing::TestParamInfo<int>& width) { return std::to_string(width.param); });

// A dossier made through the page with long texts: a 300-character name
// without a space, a 2,000-character link as a mission's expected result and
// a 10,000-character token in every free-text field of each kind of means.
// Every text wraps in its own column, card or line: no button leaves its
// row, nothing scrolls sideways, on the home screen neither; the status
// bar's key reminder keeps its width.
class LongTexts : public PageLayout, public ::testing::WithParamInterface<int> {};

TEST_P(LongTexts, WrapAndLeaveTheButtonsInReach) {
  const int width = GetParam();
  open(Dossier{"long texts", "'O'.repeat(300)", nullptr});
  installProbes();
  ASSERT_EQ(script(R"JS(
    const token = (c) => c.repeat(10000);
    const link = 'https://exemple.fr/' + 'x'.repeat(1981);
    // A save is over when its dialog has closed and its form is no longer
    // locked: the dossier has been read again and drawn.
    const save = async (form, dialog) => {
      document.getElementById(form).requestSubmit();
      await layoutProbes.until(() => !document.getElementById(dialog).open && !lockedForms.has(document.getElementById(form)), 20000);
    };
    try {
    const fill = (values) => { for (const [id, v] of Object.entries(values)) document.getElementById(id).value = v; };
    await openMissionDialog(state.capabilities[0].id, null);
    fill({ 'mission-name': token('M'), 'mission-result': link, 'mission-quality': token('Q') });
    await save('form-mission', 'dlg-mission');
    const forms = {
      role: { 'role-name': token('R'), 'role-responsibility': token('r') },
      know_how: { 'know-how-name': token('K'), 'know-how-method': token('m'), 'know-how-decisions': token('d'),
                  'know-how-exceptions': token('e'), 'know-how-examples': token('x'), 'know-how-conditions': token('c') },
      digital_asset: { 'digital-asset-name': token('A'), 'digital-asset-kind': token('k'), 'digital-asset-version': token('v'),
                       'digital-asset-locator': '/srv/' + token('p') },
      technical_dependency: { 'tech-dep-name': token('T'), 'tech-dep-vendor': token('V'), 'tech-dep-licence': token('L'),
                              'tech-dep-authorization': token('a') },
      document: { 'document-name': token('D'), 'document-locator': token('l') },
    };
    for (const [family, values] of Object.entries(forms)) {
      openEntityDialog(family, null, null);
      fill(values);
      await save(FAMILY[family].form, FAMILY[family].dialog);
    }
    } catch (failure) {
      return 'refused: ' + (failure && failure.message ? failure.message : JSON.stringify(failure));
    }
    return state.capabilities.some((c) => c.expected_result === link) ? 'ok'
      : 'not stored: ' + JSON.stringify(state.capabilities.map((c) => [String(c.name).length, String(c.expected_result).length]))
        + ' ' + Array.from(document.querySelectorAll('.form-error:not([hidden])')).map((e) => e.textContent).join(' | ');
  )JS", 60s),
            "ok");
  {
    resize(width);
    for (bool dock : {true, false}) {
      setDock(dock);
      for (const char* space : kSpaces) {
        goSpace(space);
        const std::string where = std::to_string(width) + (dock ? " dock open " : " dock closed ") + space;
        std::string answer = script(
            "const r = layoutProbes.outOfReach([document.getElementById('workspace'), document.getElementById('sorbine'),"
            "  document.querySelector('.topbar')]);"
            "if (r.furthest > innerWidth) r.faults.push('a button ends at ' + r.furthest);"
            "return r.faults.join('; ');");
        EXPECT_EQ(answer, "") << where;
        EXPECT_EQ(joined(cutWords("[document.getElementById('workspace')]")), "") << where;
        if (width == 1280 && dock && std::string(space) == "assets") {
          std::cout << "[ measure ] long texts at 1280, Dossier space: furthest button ends at "
                    << script("return String(layoutProbes.outOfReach([document.getElementById('workspace')]).furthest);")
                    << " px in a window " << width << " px wide\n";
          screenshot("long-texts-1280-assets");
        }
      }
    }
    // The key reminder keeps the width it has beside a short name.
    EXPECT_EQ(script("const keys = document.getElementById('status-keys');"
                     "const r = document.createRange(); r.selectNodeContents(keys);"
                     "const natural = r.getBoundingClientRect().width;"
                     "return getComputedStyle(keys).display === 'none' || keys.getBoundingClientRect().width >= natural - 1"
                     "  ? 'whole' : 'squeezed to ' + keys.getBoundingClientRect().width + ' of ' + natural;"),
              "whole")
        << width;
  }
  // The home screen, with the long name among the dossiers.
  ASSERT_EQ(script("await closeDossier(); await layoutProbes.until(() => document.querySelector('.dossier-card h3')"
                   "  && !document.getElementById('welcome').hidden); return 'ok';"),
            "ok");
  {
    EXPECT_EQ(script("const paper = document.querySelector('.welcome-paper');"
                     "const r = layoutProbes.outOfReach([paper]);"
                     "for (const card of document.querySelectorAll('.dossier-card')) {"
                     "  const c = card.getBoundingClientRect(); const b = card.querySelector('button').getBoundingClientRect();"
                     "  const t = card.querySelector('h3').getBoundingClientRect();"
                     "  if (b.right > c.right + 0.5) r.faults.push('Ouvrir outside its card');"
                     "  if (t.right > b.left + 0.5) r.faults.push('name under the button');"
                     "}"
                     "return r.faults.join('; ');"),
              "")
        << width;
  }
  screenshot("long-texts-home-" + std::to_string(width));
}

INSTANTIATE_TEST_SUITE_P(Widths, LongTexts, ::testing::Values(1024, 1280, 1440),
                         [](const ::testing::TestParamInfo<int>& width) { return std::to_string(width.param); });

// In the program's own engine, the user's place in the Dossier space holds
// through a dialog's save: the last element edited unchanged, its proof, a
// new element, the element deleted. The row stays where it stood and the
// focus goes where the focus rules say, without moving the view.
TEST_F(PageLayout, DialogSaveKeepsThePlace) {
  openDemo();
  resize(1280, 760);
  goSpace("assets");
  std::string answer = script(R"JS(
    const ws = document.getElementById('workspace');
    const rows = () => Array.from(document.querySelectorAll('#assets-root tr[data-id]'));
    const said = (text) => layoutProbes.until(() => document.getElementById('live').textContent === text);
    const out = [];
    const cases = [
      ['modification', (row) => row.querySelector('[data-edit]'), 'button[type="submit"]', 'Modification enregistrée.'],
      ['preuve', (row) => row.querySelector('[data-proof]'), '#dlg-proof button[type="submit"]', null],
      ['nouveau', (row) => row.closest('.asset-section').querySelector('[data-add]'), null, null],
      ['suppression', (row) => row.querySelector('[data-del]'), '#dlg-confirm button[type="submit"]', null],
    ];
    const added = 'Procédure de clôture mensuelle';
    for (const [what, opener, submit] of cases) {
      const list = rows();
      // The row worked on: the last one, or for a deletion the element just
      // added (nothing cites it); the row that holds the place: that one, or
      // for a deletion the row before it, which stays.
      const i = what === 'suppression' ? list.findIndex((r) => r.textContent.includes(added)) : list.length - 1;
      if (i < 1) { out.push(what + ': no row to work on'); continue; }
      const last = list[i];
      const kept = what === 'suppression' ? list[i - 1] : last;
      // Scrolled twice: the sections drawn on the way take their heights.
      for (let n = 0; n < 2; n++) {
        last.scrollIntoView({ block: 'end' });
        await layoutProbes.frames(3);
      }
      const id = kept.getAttribute('data-id');
      const before = { scroll: Math.round(ws.scrollTop), at: Math.round(kept.getBoundingClientRect().top) };
      const button = opener(last);
      button.click();
      const dlg = await layoutProbes.until(() => document.querySelector('dialog[open]')) && document.querySelector('dialog[open]');
      if (!dlg) { out.push(what + ': no dialog'); continue; }
      out.push(what + ' in ' + dlg.id);
      if (what === 'nouveau') {
        const name = dlg.querySelector('input[type="text"], input:not([type])');
        name.value = added;
      }
      const live = document.getElementById('live').textContent;
      document.getElementById('live').textContent = '';
      dlg.querySelector(submit || 'button[type="submit"]').click();
      if (!(await layoutProbes.until(() => !document.querySelector('dialog[open]') && document.getElementById('live').textContent !== ''))) {
        out.push(what + ': the dialog stays open, ' + Array.from(dlg.querySelectorAll('.form-error')).map((e) => e.textContent).join(' '));
        dlg.close();
        continue;
      }
      await layoutProbes.frames(4);
      await new Promise((r) => setTimeout(r, 300));
      const again = document.querySelector('#assets-root tr[data-id="' + CSS.escape(id) + '"]');
      const view = ws.getBoundingClientRect();
      const after = again ? { scroll: Math.round(ws.scrollTop), at: Math.round(again.getBoundingClientRect().top) } : null;
      console.log(what + ' ' + JSON.stringify(before) + ' -> ' + JSON.stringify(after));
      out.push(what + ' ' + before.scroll + '->' + (after ? after.scroll : 'gone'));
      if (!after) { out.push(what + ': the row is gone'); continue; }
      if (Math.abs(after.at - before.at) > 1) out.push(what + ': the row moved from ' + before.at + ' to ' + after.at);
      if (after.at < view.top || after.at > view.bottom) out.push(what + ': the row is out of view');
      const focused = document.activeElement;
      if (!focused || focused === document.body) out.push(what + ': the focus is nowhere');
    }
    return out.join('; ');
  )JS", 60s);
  std::cout << "[ measure ] " << answer << "\n";
  std::string faults;
  std::istringstream parts(answer);
  for (std::string part; std::getline(parts, part, ';');)
    if (part.find(':') != std::string::npos) faults += part + ";";
  EXPECT_EQ(faults, "");
}

// The top bar of a dossier of one's own, with each of these names in turn
// (the last two fill the chip to its widest), both chairs and the dock open
// and closed: on the Score and Pack spaces each of the six tabs lies wholly
// inside the visible tab row and inside the window, and the chip is as wide
// on all six spaces. The chip gives way before a tab; where that is not
// enough the top bar takes two rows. One window for each width.
class TopBar : public PageLayout, public ::testing::WithParamInterface<int> {};

TEST_P(TopBar, ShowsEveryTabWithAnyNameAndChair) {
  const int width = GetParam();
  open(Dossier{"names", "'Boulangerie Martin'", nullptr});
  installProbes();
  resize(width, 800);
  const char* const names[] = {"Boulangerie Martin", "Association des parents d’élèves du collège Jean Moulin",
                               "Cabinet « Lévêque » — Rapprochement bancaire mensuel et déclarations de TVA "
                               "intracommunautaire"};
  std::string figures;
  for (const char* name : names) {
    ASSERT_EQ(script(std::string(R"JS(
      document.getElementById('btn-rename-dossier').click();
      const dlg = document.getElementById('dlg-dossier-rename');
      if (!(await layoutProbes.until(() => dlg.open))) return 'the rename dialog did not open';
      document.getElementById('dossier-rename-input').value = ')JS") +
                     name + R"JS(';
      document.getElementById('form-dossier-rename').requestSubmit();
      await layoutProbes.until(() => !dlg.open && !lockedForms.has(document.getElementById('form-dossier-rename')), 20000);
      await layoutProbes.frames(2);
      return state.org.name === document.getElementById('dossier-rename-input').value ? 'ok' : 'not renamed';
    )JS"),
              "ok");
    for (const char* chair : {"relay", "verifier"}) {
      ASSERT_EQ(script(std::string("if (state.chair !== '") + chair +
                       "') document.getElementById('btn-chair').click();"
                       "await layoutProbes.frames(2); return state.chair;"),
                chair);
      for (bool dock : {true, false}) {
        setDock(dock);
        const std::string where = std::to_string(width) + " " + std::string(name).substr(0, 12) + " " + chair +
                                  (dock ? " dock open" : " dock closed");
        std::string answer = script(R"JS(
          const faults = [];
          const hidden = [];
          const chips = new Set();
          for (const space of ['overview', 'assets', 'deps', 'exercises', 'actions', 'transmission']) {
            goSpace(space);
            await layoutProbes.frames(2);
            chips.add(document.getElementById('dossier-chip').getBoundingClientRect().width.toFixed(1));
            if (space !== 'overview' && space !== 'transmission') continue;
            const nav = document.querySelector('nav.spaces');
            const n = nav.getBoundingClientRect();
            const left = n.left + nav.clientLeft, right = left + nav.clientWidth;
            const top = n.top + nav.clientTop, bottom = top + nav.clientHeight;
            for (const tab of nav.querySelectorAll('.space-btn')) {
              const t = tab.getBoundingClientRect();
              const out = Math.max(0, left - t.left) + Math.max(0, t.right - right) + Math.max(0, -t.left) +
                Math.max(0, t.right - innerWidth) + Math.max(0, top - t.top) + Math.max(0, t.bottom - bottom);
              if (out > 0.5) hidden.push(space + ': ' + tab.textContent.trim() + ' ' + Math.round(out) + ' px');
            }
            if (nav.scrollWidth > nav.clientWidth) faults.push(space + ': the tabs scroll by ' + (nav.scrollWidth - nav.clientWidth));
          }
          if (chips.size !== 1) faults.push('chip widths ' + Array.from(chips).join(', '));
          for (const b of document.querySelectorAll('.top-meta button:not([hidden])'))
            if (b.getBoundingClientRect().right > innerWidth + 0.5) faults.push(b.textContent + ' outside the window');
          const rows = document.querySelector('nav.spaces').getBoundingClientRect().top >= document.querySelector('.brand').getBoundingClientRect().bottom ? 2 : 1;
          return JSON.stringify({ faults: hidden.concat(faults), rows, chip: Array.from(chips)[0] });
        )JS");
        const auto result = nlohmann::json::parse(answer, nullptr, false);
        ASSERT_TRUE(result.is_object()) << answer;
        std::string faults;
        for (const auto& f : result["faults"]) faults += (faults.empty() ? "" : "; ") + f.get<std::string>();
        EXPECT_EQ(faults, "") << where;
        figures += "\n  " + where + ": " + std::to_string(result["rows"].get<int>()) + " row(s), chip " +
                   result["chip"].get<std::string>() + " px";
      }
    }
  }
  std::cout << "[ measure ] top bar at " << width << ":" << figures << "\n";
  screenshot("top-bar-" + std::to_string(width));
}

INSTANTIATE_TEST_SUITE_P(Widths, TopBar, ::testing::Values(1024, 1180, 1280, 1366, 1440, 1600, 1920),
                         [](const ::testing::TestParamInfo<int>& width) { return std::to_string(width.param); });

// Between those widths too, every 16 px from 1024 to 1920, with the longest
// name and the wider chair: the six tabs whole on the Score and Pack spaces,
// the chip at least 4rem, every top-bar button in the window.
TEST_F(PageLayout, TopBarShowsEveryTabAtEveryWidth) {
  open(Dossier{"sweep",
               "'Cabinet « Lévêque » — Rapprochement bancaire mensuel et déclarations de TVA intracommunautaire'",
               nullptr});
  installProbes();
  ASSERT_EQ(script("document.getElementById('btn-chair').click(); await layoutProbes.frames(2); return state.chair;"),
            "verifier");
  std::string forms;
  for (int width = 1024; width <= 1920; width += 16) {
    resize(width, 800);
    std::string answer = script(R"JS(
      const faults = [];
      for (const space of ['overview', 'transmission']) {
        goSpace(space);
        await layoutProbes.frames(2);
        const nav = document.querySelector('nav.spaces');
        const n = nav.getBoundingClientRect();
        const left = n.left + nav.clientLeft, right = left + nav.clientWidth;
        for (const tab of nav.querySelectorAll('.space-btn')) {
          const t = tab.getBoundingClientRect();
          if (t.left < left - 0.5 || t.right > right + 0.5 || t.right > innerWidth + 0.5)
            faults.push(space + ': ' + tab.textContent.trim() + ' at ' + Math.round(t.left) + '..' + Math.round(t.right));
        }
      }
      const chip = document.getElementById('dossier-chip').getBoundingClientRect();
      if (chip.width < 63.5) faults.push('chip ' + chip.width);
      for (const b of document.querySelectorAll('.top-meta button:not([hidden])'))
        if (b.getBoundingClientRect().right > innerWidth + 0.5) faults.push(b.textContent + ' outside the window');
      const rows = document.querySelector('nav.spaces').getBoundingClientRect().top >= document.querySelector('.brand').getBoundingClientRect().bottom ? 2 : 1;
      return faults.length ? faults.join('; ') : String(rows);
    )JS");
    EXPECT_TRUE(answer == "1" || answer == "2") << width << ": " << answer;
    forms += " " + std::to_string(width) + ":" + answer;
  }
  std::cout << "[ measure ] top-bar rows by width, longest name, verifier:" << forms << "\n";
}

// A dossier of one's own, with its names' long French words, an exercise
// running and the dock open, at 1280 and 1366 px: on the Score, Dossier,
// Carte and Épreuve spaces no word of 3 to 24 letters is split across two
// lines except at a point the French patterns allow, in an element that
// hyphenates (so the hyphen is drawn). At 1280 px no table of the Score or
// Dossier space scrolls sideways and each button of a row lies inside its
// table.
TEST_F(PageLayout, OwnNamesBreakAtSyllablesAndTablesFit) {
  ASSERT_TRUE(FrenchPatterns::get().loaded()) << "no French hyphenation patterns (hyphen-fr)";
  openOwnDossier();
  startExerciseWithSignals();
  setDock(true);
  for (int width : {1280, 1366}) {
    resize(width, 800);
    int hyphenated = 0;
    for (const char* space : {"overview", "assets", "deps", "exercises"}) {
      goSpace(space);
      const std::string where = std::to_string(width) + " " + space;
      EXPECT_EQ(joined(cutWords("[document.getElementById('workspace'), document.getElementById('sorbine')]", &hyphenated)),
                "")
          << where;
      if (width == 1280 && (std::string(space) == "overview" || std::string(space) == "assets")) {
        EXPECT_EQ(script(R"JS(
          const faults = [];
          for (const table of document.querySelectorAll('#workspace table')) {
            if (!table.getClientRects().length) continue;
            const wrap = table.closest('.table-wrap') || table.parentElement;
            if (wrap.scrollWidth > wrap.clientWidth) faults.push((table.className || 'table') + ' scrolls by ' + (wrap.scrollWidth - wrap.clientWidth) + ' px');
            const box = wrap.getBoundingClientRect();
            const right = box.left + wrap.clientLeft + wrap.clientWidth;
            for (const b of table.querySelectorAll('tr button')) {
              const r = b.getBoundingClientRect();
              if (r.width && (r.right > right + 0.5 || r.left < box.left - 0.5))
                faults.push(b.textContent.trim() + ' at ' + Math.round(r.left) + '..' + Math.round(r.right) + ' outside its table ..' + Math.round(right));
            }
          }
          return faults.slice(0, 8).join('; ');
        )JS"),
                  "")
            << where;
      }
      if (std::string(space) == "exercises") {
        ASSERT_EQ(script("const grid = document.querySelector('.contract .contract-grid');"
                         "if (grid) grid.scrollIntoView({ block: 'center' }); return grid ? 'ok' : 'no contract';"),
                  "ok");
      }
      screenshot("own-" + std::to_string(width) + "-" + space);
    }
    std::cout << "[ measure ] own dossier at " << width << ", dock open: " << hyphenated
              << " words hyphenated over Score, Dossier, Carte and Épreuve\n";
  }
}

}  // namespace
}  // namespace lumeth::desktop
