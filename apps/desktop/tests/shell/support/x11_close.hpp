#pragma once

// Closing a window of another process the way a user does: the window
// manager's close request (WM_DELETE_WINDOW), sent straight to the window on
// an X server that has no window manager.

#include <chrono>
#include <expected>
#include <string>

namespace lumeth::desktop::testing {

// Waits until a top-level window with this title is shown on `display`
// (":N"), waits `settle` more, then asks it to close.
std::expected<void, std::string> close_window_when_shown(const std::string& display, const std::string& title,
                                                         std::chrono::milliseconds timeout,
                                                         std::chrono::milliseconds settle);

// How many top-level windows with this title are shown on `display`.
int shown_window_count(const std::string& display, const std::string& title);

}  // namespace lumeth::desktop::testing
