// The web view goes nowhere but our own pages. Every navigation, of the top
// frame or of a frame, by link, script, form, redirect or a file dropped on
// the window, is decided here: one to lumeth://app/ goes ahead, any other is
// ignored and the page stays as it was. A request for a new window is
// ignored too, so window.open and links to a new window open nothing.

#include "lumeth/desktop/gtk_shell.hpp"

namespace lumeth::desktop {

namespace {

gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer /*data*/) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (address != nullptr && is_own_address(address)) {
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

}  // namespace

void refuse_foreign_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace lumeth::desktop
