// The web view goes nowhere but its own page. Every navigation, of the top
// frame or of a frame, by link, script, form, redirect, reload or an address
// dropped on the window, is decided here, and only two go ahead: the load of
// the page that the shell itself starts (load_app_page), and a move within
// the document shown (an address that differs from it by its fragment
// alone). Any other is ignored and the page stays as it was, with its open
// dialogs and their entries: another address of lumeth://app/ too, which
// would replace the page ("Fichier introuvable" for a name outside the
// table) or reload it. A request for a new window is ignored as well, so
// window.open and links to a new window open nothing.

#include "lumeth/desktop/gtk_shell.hpp"

namespace lumeth::desktop {

namespace {

constexpr const char* kExpectedLoad = "lumeth-expected-load";

// The address of the shell's own load, until that load is committed (WebKit
// may ask about one load more than once).
struct ExpectedLoad {
  std::string address;
};

ExpectedLoad& expected_load_of(WebKitWebView* view) {
  auto* expected = static_cast<ExpectedLoad*>(g_object_get_data(G_OBJECT(view), kExpectedLoad));
  if (expected == nullptr) {
    expected = new ExpectedLoad;
    g_object_set_data_full(G_OBJECT(view), kExpectedLoad, expected,
                           [](gpointer data) { delete static_cast<ExpectedLoad*>(data); });
  }
  return *expected;
}

std::string_view without_fragment(std::string_view address) { return address.substr(0, address.find('#')); }

// "lumeth://app/index.html#workspace" from "lumeth://app/index.html": the
// document stays, only its place changes.
bool moves_within_document(std::string_view shown, std::string_view target) {
  return target.find('#') != std::string_view::npos && without_fragment(shown) == without_fragment(target);
}

// A reload is no move within the document even when the address shown has
// a fragment (the page's after a dead web process, or after a link to a
// place in it), whose reload asks for that same address.
bool allowed(WebKitWebView* view, std::string_view target, bool reload) {
  if (!is_own_address(target)) return false;
  ExpectedLoad& expected = expected_load_of(view);
  if (!expected.address.empty() && expected.address == target) return true;
  const char* shown = webkit_web_view_get_uri(view);
  return !reload && shown != nullptr && moves_within_document(shown, target);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer /*data*/) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const bool reload = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD;
      if (address != nullptr && allowed(view, address, reload)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      // Responses keep WebKit's own decision.
      return FALSE;
  }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer /*data*/) {
  if (event == WEBKIT_LOAD_COMMITTED) expected_load_of(view).address.clear();
}

}  // namespace

void refuse_foreign_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

void load_app_page(WebKitWebView* view, const std::string& address) {
  expected_load_of(view).address = address;
  webkit_web_view_load_uri(view, address.c_str());
}

}  // namespace lumeth::desktop
