// Long lists in the program's real engine: the page's mission tiles, runs,
// corrective actions and the sections of the Dossier space, drawn by hundreds into the window's web view, are
// skipped while off screen (neither laid out nor painted, standing at their
// placeholder height) and drawn whole once they come into view. Chromium's
// side of the same rules is in the page tests.

#include <gtest/gtest.h>

#include <string>

#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/desktop/gtk_shell.hpp"
#include "support/window_harness.hpp"

namespace lumeth::desktop {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class LongLists : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(WindowHarness::get().failure(), "");
    auto context = build_app_context(front_end_files());
    ASSERT_TRUE(context.has_value()) << context.error();
    context_ = std::move(*context);
    auto window = open_main_window(WindowHarness::get().app(), context_, &route);
    ASSERT_TRUE(window.has_value()) << window.error();
    window_ = *window;
    ASSERT_TRUE(wait_loaded(window_.view));
  }

  void TearDown() override {
    if (window_.window != nullptr) gtk_widget_destroy(GTK_WIDGET(window_.window));
    run_for(50ms);
  }

  // Drawing four long lists and scrolling through them takes seconds under
  // a sanitized build with the whole suite running beside it.
  std::string script(const std::string& body) { return run_script(window_.view, body, 40s); }

  AppContext context_;
  MainWindow window_;
};

// Three hundred of each card, drawn by the page's own renderers from a
// state made in the page, then for each kind: its computed rule, whether
// the last card has its content drawn and its height of content (without
// padding and border) at the top of its space, then once scrolled to.
constexpr const char* kDrawLongLists = R"js(
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  // The page's start ends on the home screen once its cards are drawn.
  while (!document.querySelector("#home-dossiers .dossier-card")) await frame();
  const missions = [], runs = [], actions = [];
  for (let i = 0; i < 300; i++) {
    const id = "01J7ZQ8M0C" + String(i).padStart(16, "0");
    missions.push({ id, name: "Mission " + i, expected_result: "Résultat " + i, selected_for_dashboard: true, reprise_score: 400 });
    runs.push({ run_id: "01J7ZQ8M0X" + String(i).padStart(16, "0"), capability_id: id, capability_name: "Mission " + i,
                run_state: "completed", succeeded_mission: true, summary: "La mission a abouti." });
    actions.push({ id: "a" + i, treatment: "blockage", title: "Action " + i, body: "Née de l’exercice", subject_id: id });
  }
  // The last card of each kind holds far more than its placeholder.
  missions[299].name = "Mission longue ".repeat(400);
  runs[299].summary = "Un long constat. ".repeat(400);
  actions[299].body = "Un long correctif. ".repeat(400);
  state.dossierOpen = true;
  state.org = { name: "Grand dossier" };
  state.capabilities = missions;
  state.exercises = runs;
  state.actions = actions;
  state.entities = missions.map((m, i) => ({ id: "01J7ZQ8M0D" + String(i).padStart(16, "0"), kind: "document", name: "Document " + i }));
  showApp();
  renderAll();
  const out = {};
  for (const [space, selector] of [["overview", ".mission-tile"], ["exercises", ".history > .panel"], ["actions", ".action-item"], ["assets", "#assets-root > .asset-section"]]) {
    goSpace(space);
    document.getElementById("workspace").scrollTop = 0;
    await frame();
    await frame();
    const cards = document.querySelectorAll("#space-" + space + " " + selector);
    const style = getComputedStyle(cards[0]);
    const frameSize = ["paddingTop", "paddingBottom", "borderTopWidth", "borderBottomWidth"].reduce((s, k) => s + parseFloat(style[k]), 0);
    const drawn = (card) => card.firstElementChild.checkVisibility({ contentVisibilityAuto: true });
    const height = (card) => Math.round(card.getBoundingClientRect().height - frameSize);
    const last = cards[cards.length - 1];
    const seen = { rule: style.contentVisibility, last: drawn(last), lastHeight: height(last) };
    last.scrollIntoView();
    await frame();
    await frame();
    seen.lastShown = drawn(last);
    seen.lastGrew = height(last) > 400;
    out[space] = seen;
  }
  return JSON.stringify(out);
)js";

TEST_F(LongLists, CardsOffScreenAreSkippedAtTheirPlaceholderAndDrawnInView) {
  // Placeholders of the style sheet: 80px a tile, 104px a run, 48px an
  // action, 600px a section of the Dossier space (its last: the documents).
  EXPECT_EQ(script(kDrawLongLists),
            "{\"overview\":{\"rule\":\"auto\",\"last\":false,\"lastHeight\":80,\"lastShown\":true,"
            "\"lastGrew\":true},"
            "\"exercises\":{\"rule\":\"auto\",\"last\":false,\"lastHeight\":104,\"lastShown\":true,"
            "\"lastGrew\":true},"
            "\"actions\":{\"rule\":\"auto\",\"last\":false,\"lastHeight\":48,\"lastShown\":true,"
            "\"lastGrew\":true},"
            "\"assets\":{\"rule\":\"auto\",\"last\":false,\"lastHeight\":600,\"lastShown\":true,"
            "\"lastGrew\":true}}");
}

}  // namespace
}  // namespace lumeth::desktop
