// The fixture of the tests that look at the program's own page in a real
// window: the page of the embedded files in a main window of the harness,
// its commands answered by the real command layer, painted on the CPU, and
// the probes of layout_probes.js at hand. Header-only, as it stands between
// gtest, the command layer and the shell, which the support library does
// not link.

#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "lumeth/desktop/app_context.hpp"
#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/desktop/embedded_files.hpp"
#include "lumeth/desktop/gtk_shell.hpp"
#include "support/window_harness.hpp"

namespace lumeth::desktop::testing {

// Under Xvfb, WebKit paints with Mesa's software GL, whose rasterizer
// crashes WebKit's GPU painting threads now and then when many tests draw at
// once (a segfault in swrast_dri.so kills the web process). These tests
// measure and read pixels; painting on the CPU gives the same pixels. Set
// before the first web view starts its web process; can go once CI has a
// Mesa without the fault.
inline void paint_pages_on_the_cpu() { setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1); }

class PageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paint_pages_on_the_cpu();
    ASSERT_EQ(WindowHarness::get().failure(), "");
  }

  void TearDown() override {
    if (window_.window != nullptr) gtk_widget_destroy(GTK_WIDGET(window_.window));
    window_ = {};
    run_for(std::chrono::milliseconds(50));
  }

  std::string script(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return run_script(window_.view, body, timeout);
  }

  // The program's page in a window of its own, loaded.
  void showPage() {
    auto context = build_app_context(front_end_files());
    ASSERT_TRUE(context.has_value()) << context.error();
    context_ = std::move(*context);
    context_.window.page = "index.html";
    auto window = open_main_window(WindowHarness::get().app(), context_, &route);
    ASSERT_TRUE(window.has_value()) << window.error();
    window_ = *window;
    ASSERT_TRUE(wait_loaded(window_.view));
  }

  // The page's probes (`layoutProbes`), from the file `probes`.
  void installProbes(const char* probes) {
    std::ifstream file(probes);
    std::stringstream text;
    text << file.rdbuf();
    ASSERT_FALSE(text.str().empty()) << probes;
    ASSERT_EQ(script(text.str() + "\nreturn typeof layoutProbes;"), "object");
  }

  AppContext context_;
  MainWindow window_;
};

}  // namespace lumeth::desktop::testing
