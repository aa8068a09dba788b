// The web view's context menu keeps its editing items only. WebKit's default
// menu offers Back, Forward, Stop and Reload on every spot that is not
// editable, and opening or downloading on links, images and media: Reload
// in the middle of a dialog would throw away its entries, and the page would
// never get the answer of a save still in flight. What stays is cutting,
// copying and pasting, selecting all, the input methods and the spelling
// items of a text field. A menu left with nothing is not shown.

#include <algorithm>
#include <vector>

#include "lumeth/desktop/gtk_shell.hpp"

namespace lumeth::desktop {

namespace {

bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      return true;
    default:
      return false;
  }
}

// Drops every item that is neither an editing item nor a separator, then the
// separators left at either end or next to one another.
void keep_editing_items(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* i = webkit_context_menu_get_items(menu); i != nullptr; i = i->next) {
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(i->data));
  }
  std::vector<WebKitContextMenuItem*> kept;
  for (WebKitContextMenuItem* item : items) {
    bool separator = webkit_context_menu_item_is_separator(item) != FALSE;
    bool keep = separator ? !kept.empty() && webkit_context_menu_item_is_separator(kept.back()) == FALSE
                          : is_editing_action(webkit_context_menu_item_get_stock_action(item));
    if (keep) kept.push_back(item);
  }
  if (!kept.empty() && webkit_context_menu_item_is_separator(kept.back()) != FALSE) kept.pop_back();
  for (WebKitContextMenuItem* item : items) {
    if (std::find(kept.begin(), kept.end(), item) == kept.end()) webkit_context_menu_remove(menu, item);
  }
}

gboolean on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu, GdkEvent* /*event*/,
                         WebKitHitTestResult* /*hit*/, gpointer /*data*/) {
  keep_editing_items(menu);
  // TRUE shows no menu at all.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void keep_only_editing_in_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace lumeth::desktop
