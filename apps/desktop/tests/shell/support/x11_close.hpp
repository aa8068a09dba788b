#pragma once

// A user's hands on a window of another process, on an X server that has no
// window manager: closing it (the window manager's close request,
// WM_DELETE_WINDOW, sent straight to the window), typing keys into it and
// clicking, both through the XTEST extension, so that the program receives
// them as it would a real keyboard's and mouse's, and seeing the popups it
// shows.

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace lumeth::desktop::testing {

// Waits until a top-level window with this title is shown on `display`
// (":N"), waits `settle` more, then asks it to close.
std::expected<void, std::string> close_window_when_shown(const std::string& display, const std::string& title,
                                                         std::chrono::milliseconds timeout,
                                                         std::chrono::milliseconds settle);

// How many top-level windows with this title are shown on `display`.
int shown_window_count(const std::string& display, const std::string& title);

// Waits until a top-level window with this title is shown, gives it the
// keyboard focus, and presses and releases each key in turn (X key names:
// "Return", "a"). Keys joined by "+" are held together, the first ones
// pressed first and released last ("Shift_L+F10").
std::expected<void, std::string> type_into_window_when_shown(const std::string& display, const std::string& title,
                                                             const std::vector<std::string>& keys,
                                                             std::chrono::milliseconds timeout);

// How many popups (menus, drop-down lists, tooltips: the override-redirect
// top-level windows) are shown on `display`.
int shown_popup_count(const std::string& display);

// Moves the pointer to (x, y) of the screen.
std::expected<void, std::string> move_pointer_to(const std::string& display, int x, int y);

// Moves the pointer to (x, y) of the screen and clicks `button` there
// (3: the right button).
std::expected<void, std::string> click_at(const std::string& display, int x, int y, unsigned int button);

}  // namespace lumeth::desktop::testing
