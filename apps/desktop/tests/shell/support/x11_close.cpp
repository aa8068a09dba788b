// Xlib is kept to this file: its macros (None, Bool, Status) clash with other
// headers.

#include "x11_close.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <thread>
#include <vector>

namespace lumeth::desktop::testing {

namespace {

// The shown top-level windows for which `keep(window, attributes)` holds,
// up to `most`.
template <typename Keep>
std::vector<Window> shown_top_levels(Display* display, std::size_t most, Keep keep) {
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> found;
  // On failure the result is empty, so callers can't tell a failed query from a screen with no
  // matching window.
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return found;
  // XQueryTree lists children from the bottom of the stack up, so with `most` at 1 the lowest
  // match wins.
  for (unsigned int i = 0; i < count && found.size() < most; ++i) {
    XWindowAttributes attributes;
    // `keep` comes last so that it only sees attributes that were filled in, and only for viewable
    // windows.
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
        keep(children[i], attributes)) {
      found.push_back(children[i]);
    }
  }
  // `found` holds copies of the ids, so it outlives Xlib's list.
  if (children != nullptr) XFree(children);
  return found;
}

// The shown top-level windows with this title, up to `most`.
std::vector<Window> shown_windows(Display* display, const std::string& title, std::size_t most) {
  return shown_top_levels(display, most, [&](Window window, const XWindowAttributes&) {
    char* name = nullptr;
    // A window without a name must be turned away here, because comparing a std::string with a
    // null pointer is undefined.
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
    // The whole title must match, case included, and the comparison has to come before the name is
    // freed.
    const bool named = title == name;
    XFree(name);
    return named;
  });
}

Window find_shown_window(Display* display, const std::string& title) {
  const auto found = shown_windows(display, title, 1);
  // 0 can stand for "none" because X gives no window that id.
  return found.empty() ? 0 : found.front();
}

// A plain pair without a destructor: whoever receives it must close the display on every path.
struct Shown {
  Display* display = nullptr;
  Window window = 0;
};

// Connects to `display_name` and waits until a window with this title is
// shown there. The connection is closed again when the window never comes.
std::expected<Shown, std::string> connect_when_shown(const std::string& display_name, const std::string& title,
                                                     std::chrono::milliseconds timeout) {
  Display* display = XOpenDisplay(display_name.c_str());
  // A display that can't be opened fails at once; the timeout covers only the wait for the window.
  if (display == nullptr) return std::unexpected("cannot open " + display_name);
  Window window = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The search comes before the deadline check, so a zero timeout still looks once. With 50 ms it
  // looks at about 0, 20, 40 and 60 ms, then gives up.
  while ((window = find_shown_window(display, title)) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      XCloseDisplay(display);
      return std::unexpected("no window \"" + title + "\" was shown");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Shown{display, window};
}

}  // namespace

// Success means the request was sent, not that the window has closed; the program may still be
// running on return.
std::expected<void, std::string> close_window_when_shown(const std::string& display_name, const std::string& title,
                                                         std::chrono::milliseconds timeout,
                                                         std::chrono::milliseconds settle) {
  auto shown = connect_when_shown(display_name, title, timeout);
  if (!shown) return std::unexpected(shown.error());
  auto [display, window] = *shown;
  std::this_thread::sleep_for(settle);

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 selects the `l` array, whose items are longs in Xlib even where a long has 64 bits.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers to the client that created the window, whatever
  // events it selected.
  XSendEvent(display, window, False, NoEventMask, &event);
  // Closing also flushes the queued event, so no separate XFlush is needed.
  XCloseDisplay(display);
  return {};
}

int shown_window_count(const std::string& display_name, const std::string& title) {
  Display* display = XOpenDisplay(display_name.c_str());
  // -1 keeps an unreachable display apart from a true count of 0.
  if (display == nullptr) return -1;
  const auto count = static_cast<int>(shown_windows(display, title, SIZE_MAX).size());
  XCloseDisplay(display);
  return count;
}

std::expected<void, std::string> type_into_window_when_shown(const std::string& display_name, const std::string& title,
                                                             const std::vector<std::string>& keys,
                                                             std::chrono::milliseconds timeout) {
  auto shown = connect_when_shown(display_name, title, timeout);
  if (!shown) return std::unexpected(shown.error());
  auto [display, window] = *shown;
  // Fake keys go to the window with the focus. X refuses focus to a window that isn't viewable,
  // hence the wait above.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  for (const std::string& key : keys) {
    std::vector<KeyCode> held;
    // "Shift_L+F10" has 11 characters: the first pass takes 0 to 7, the second starts at 8 and
    // ends at 11, and start = 12 stops the loop.
    for (std::size_t start = 0; start <= key.size();) {
      std::size_t end = key.find('+', start);
      if (end == std::string::npos) end = key.size();
      const std::string name = key.substr(start, end - start);
      // A keycode names a key, not a character: on a usual layout "A" presses the same key as "a",
      // so a capital needs "Shift_L+a".
      KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
      // Names are all resolved before any press, so an unknown one leaves no key of its chord held
      // down; earlier chords have already been typed.
      if (code == 0) {
        XCloseDisplay(display);
        return std::unexpected("no key " + name);
      }
      held.push_back(code);
      start = end + 1;
    }
    for (KeyCode code : held) XTestFakeKeyEvent(display, code, True, CurrentTime);
    // Releasing in reverse keeps the modifier down until F10 is up.
    for (auto code = held.rbegin(); code != held.rend(); ++code) XTestFakeKeyEvent(display, *code, False, CurrentTime);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return {};
}

int shown_popup_count(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return -1;
  const auto popups = shown_top_levels(display, SIZE_MAX, [](Window, const XWindowAttributes& attributes) {
    return attributes.override_redirect != 0;
  });
  XCloseDisplay(display);
  return static_cast<int>(popups.size());
}

std::expected<void, std::string> move_pointer_to(const std::string& display_name, int x, int y) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return std::unexpected("cannot open " + display_name);
  // Screen -1 means the one the pointer is on. The last argument is a delay in milliseconds, and
  // CurrentTime is 0, so there is none.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return {};
}

std::expected<void, std::string> click_at(const std::string& display_name, int x, int y, unsigned int button) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return std::unexpected("cannot open " + display_name);
  // The server handles one connection's requests in order, so the press lands at the new position.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return {};
}

}  // namespace lumeth::desktop::testing
