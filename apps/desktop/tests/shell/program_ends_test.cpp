// The program itself, with a dossier open, ending as a desktop program on
// Linux should: SIGTERM (a logout, `systemctl --user stop`), SIGINT (Ctrl+C)
// and SIGHUP (a closed terminal) end it with status 0 and the dossier closed,
// its folder holding `dossier.sqlite` alone, also while a menu or a drop-down
// list holds the pointer and the keyboard and when two signals come back to
// back; a lost display still closes the dossier; a killed web process is
// replaced while the program lives on, and the new page shows the dossier
// still open. The dossier is made the way a user makes one, on the keyboard:
// the home screen's "Nouveau dossier", a name, Enter.

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <optional>

#include "support/window_harness.hpp"
#include "support/x11_close.hpp"

namespace lumeth::desktop {
namespace {

using namespace testing;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Orvane Lumeth";
const std::string kDossiers = ".local/share/Orvane/Lumeth/dossiers";

// Whether `home` holds `count` dossier folders or more, one of them open.
// Storage's staging folders (".creating-…") are no dossiers yet.
bool holds_dossiers_one_open(const std::string& home, std::size_t count) {
  std::size_t folders = 0;
  bool open = false;
  for (const std::string& path : list_tree(home)) {
    if (!path.starts_with(kDossiers + "/") || path[kDossiers.size() + 1] == '.') continue;
    if (path.find('/', kDossiers.size() + 1) == std::string::npos) ++folders;
    if (path.ends_with("/dossier.lock")) open = true;
  }
  return folders >= count && open;
}

// Creates a dossier in the program's window as a user does, the `count`-th
// of its home. The keys reach the page only once it has drawn its home
// screen, which cannot be seen from outside, so they are typed again until
// the dossier is there; keys that come too early fall on a page that is
// still loading and do nothing.
void open_new_dossier(const std::string& display, const std::string& home, std::size_t count = 1) {
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto typed = type_into_window_when_shown(display, kTitle, {"Return", "a", "Return"}, 60s);
    ASSERT_TRUE(typed.has_value()) << typed.error();
    if (wait_for([&] { return holds_dossiers_one_open(home, count); }, 3s)) return;
  }
  FAIL() << "no dossier was opened";
}

// Every dossier folder under `home` holds `dossier.sqlite` alone, and the
// data home nothing but the program's own folder; the cache folder holds
// nothing of the program's (fontconfig's own cache may stand there).
void expect_closed_dossiers_only(const std::string& home) {
  std::vector<std::string> dossier_files;
  std::vector<std::string> data_home_entries;
  std::vector<std::string> cache_entries;
  for (const std::string& path : list_tree(home)) {
    if (path.starts_with(kDossiers + "/")) {
      auto rest = path.substr(kDossiers.size() + 1);
      if (auto slash = rest.find('/'); slash != std::string::npos) dossier_files.push_back(rest.substr(slash + 1));
    } else if (path.starts_with(".local/share/")) {
      data_home_entries.push_back(path.substr(13));
    } else if (path.starts_with(".cache/") && !path.starts_with(".cache/fontconfig")) {
      cache_entries.push_back(path);
    }
  }
  EXPECT_FALSE(dossier_files.empty());
  for (const std::string& file : dossier_files) EXPECT_EQ(file, "dossier.sqlite");
  EXPECT_EQ(data_home_entries, (std::vector<std::string>{"Orvane", "Orvane/Lumeth", "Orvane/Lumeth/dossiers"}));
  EXPECT_EQ(cache_entries, std::vector<std::string>{});
}

// Waits for the program's end, which must come with `status`, leaving its
// dossiers closed.
void expect_end(Child& program, int status, const std::string& home) {
  auto exit = program.wait(30s);
  ASSERT_TRUE(exit.has_value()) << "the program did not end";
  EXPECT_EQ(exit->signal, 0) << exit->err;
  EXPECT_EQ(exit->status, status) << exit->err;
  expect_closed_dossiers_only(home);
}

// The real program in a home of its own, on `display`, with one dossier
// made and open; the home goes at the end of the test.
class ProgramEnds : public ::testing::Test {
 protected:
  void start_with_a_dossier(const std::string& display) {
    ASSERT_EQ(WindowHarness::get().failure(), "");
    home_ = make_temp_folder();
    auto started = start_program_alone(LUMETH_PROGRAM, home_, display);
    ASSERT_TRUE(started.has_value()) << started.error();
    program_.emplace(std::move(*started));
    open_new_dossier(display, home_);
  }

  void TearDown() override {
    program_.reset();  // a program still running is killed before its home goes
    if (!home_.empty()) remove_folder(home_);
  }

  std::string home_;
  std::optional<Child> program_;
};

// One signal a test, so that each program runs in a test of its own.
class TerminationSignal : public ProgramEnds, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationSignal, EndsTheProgramWithStatusZeroAndTheDossierClosed) {
  ASSERT_NO_FATAL_FAILURE(start_with_a_dossier(WindowHarness::get().display()));
  ASSERT_EQ(::kill(program_->pid(), GetParam()), 0);
  expect_end(*program_, 0, home_);
}

INSTANTIATE_TEST_SUITE_P(ProgramEnds, TerminationSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                           return std::string(sigabbrev_np(signal.param));
                         });

// What is open in the program's window when the signals come. The two
// popups hold the pointer and the keyboard, as GTK's menus do.
enum class Open {
  kNothing,
  // The Épreuve space's "Mission" list, dropped down (key 4, Tab, Space).
  kDropDownList,
  // The context menu of the name field of the Dossier space's "Nouvelle
  // mission" dialog (Shift+F10).
  kContextMenu,
};

// Drops the "Mission" list down in the program's window. Keys that come
// before the page shows the dossier do nothing: they fall into the
// "Nouveau dossier" dialog (a digit in its field, a press on its checked
// choice) or on a page still loading. So they are typed again until the
// list is shown. The pointer waits outside the window, where it makes
// no tooltip.
void drop_down_the_mission_list(const std::string& display) {
  auto moved = move_pointer_to(display, 0, 0);
  ASSERT_TRUE(moved.has_value()) << moved.error();
  for (int attempt = 0; attempt < 6; ++attempt) {
    auto typed = type_into_window_when_shown(display, kTitle, {"4", "Tab", "space"}, 10s);
    ASSERT_TRUE(typed.has_value()) << typed.error();
    if (wait_for([&] { return shown_popup_count(display) > 0; }, 5s)) return;
  }
  FAIL() << "the list was not dropped down";
}

// Opens `what` with the page on the new dossier, and waits until it is shown.
void open_in_window(const std::string& display, Open what) {
  if (what == Open::kNothing) return;
  ASSERT_NO_FATAL_FAILURE(drop_down_the_mission_list(display));
  if (what == Open::kDropDownList) return;
  // The list goes, the focus leaves it for the next button, and the
  // dialog opens with its name field focused.
  auto closed = type_into_window_when_shown(display, kTitle, {"Escape"}, 10s);
  ASSERT_TRUE(closed.has_value()) << closed.error();
  ASSERT_TRUE(wait_for([&] { return shown_popup_count(display) == 0; }, 10s)) << "the list stayed";
  auto typed = type_into_window_when_shown(display, kTitle, {"Tab", "2", "Tab", "Return", "b", "Shift_L+F10"}, 10s);
  ASSERT_TRUE(typed.has_value()) << typed.error();
  ASSERT_TRUE(wait_for([&] { return shown_popup_count(display) > 0; }, 10s)) << "no context menu";
}

struct SignalsCase {
  const char* name;
  Open open;
  std::vector<int> signals;  // sent back to back
};

void PrintTo(const SignalsCase& tested, std::ostream* out) { *out << tested.name; }

class TerminationSignalsWhateverIsOpen : public ProgramEnds, public ::testing::WithParamInterface<SignalsCase> {};

// Whatever holds the pointer and the keyboard, one window close a signal
// or several: the program ends at once with status 0, the dossier closed,
// and GLib and GTK have nothing to say (a window closed twice, a freed
// window used).
TEST_P(TerminationSignalsWhateverIsOpen, EndTheProgramWithStatusZeroAndTheDossierClosed) {
  const std::string display = WindowHarness::get().display();
  ASSERT_NO_FATAL_FAILURE(start_with_a_dossier(display));
  ASSERT_NO_FATAL_FAILURE(open_in_window(display, GetParam().open));
  for (int signal : GetParam().signals) ASSERT_EQ(::kill(program_->pid(), signal), 0);
  auto exit = program_->wait(20s);
  ASSERT_TRUE(exit.has_value()) << "the program did not end";
  EXPECT_EQ(exit->signal, 0) << exit->err;
  EXPECT_EQ(exit->status, 0) << exit->err;
  for (const char* said : {"GLib", "Gtk-", "invalid unclassed pointer"}) {
    EXPECT_EQ(exit->err.find(said), std::string::npos) << exit->err;
  }
  expect_closed_dossiers_only(home_);
}

INSTANTIATE_TEST_SUITE_P(
    ProgramEnds, TerminationSignalsWhateverIsOpen,
    ::testing::Values(SignalsCase{"TermWithAListDroppedDown", Open::kDropDownList, {SIGTERM}},
                      SignalsCase{"IntWithAListDroppedDown", Open::kDropDownList, {SIGINT}},
                      SignalsCase{"HupWithAListDroppedDown", Open::kDropDownList, {SIGHUP}},
                      SignalsCase{"TermWithAContextMenu", Open::kContextMenu, {SIGTERM}},
                      SignalsCase{"IntWithAContextMenu", Open::kContextMenu, {SIGINT}},
                      SignalsCase{"HupWithAContextMenu", Open::kContextMenu, {SIGHUP}},
                      SignalsCase{"TermThenHup", Open::kNothing, {SIGTERM, SIGHUP}},
                      SignalsCase{"TermThenHupWithAContextMenu", Open::kContextMenu, {SIGTERM, SIGHUP}}),
    [](const ::testing::TestParamInfo<SignalsCase>& tested) { return std::string(tested.param.name); });

// GDK ends the process itself when the X server goes away, with status 1:
// the dossier is closed before that.
TEST_F(ProgramEnds, ALostDisplayClosesTheDossierBeforeTheProgramEnds) {
  std::optional<Xvfb> server;
  {
    auto started = Xvfb::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    server.emplace(std::move(*started));
  }
  ASSERT_NO_FATAL_FAILURE(start_with_a_dossier(server->display()));
  server.reset();
  expect_end(*program_, 1, home_);
}

TEST_F(ProgramEnds, AKilledWebProcessIsReplacedAndTheProgramLivesOn) {
  const std::string display = WindowHarness::get().display();
  ASSERT_NO_FATAL_FAILURE(start_with_a_dossier(display));
  std::vector<pid_t> first = web_processes_of(program_->pid());
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(::kill(first.front(), SIGKILL), 0);
  std::vector<pid_t> now;
  ASSERT_TRUE(wait_for(
      [&] {
        now = web_processes_of(program_->pid());
        return now.size() == 1 && now.front() != first.front();
      },
      30s))
      << "no new web process";
  EXPECT_FALSE(program_->wait(0ms).has_value()) << "the program ended";
  // The page is drawn again on the dossier still open and takes the
  // keyboard: the dossier's "Mission" list drops down.
  ASSERT_NO_FATAL_FAILURE(drop_down_the_mission_list(display));
  ASSERT_TRUE(type_into_window_when_shown(display, kTitle, {"Escape"}, 10s).has_value());
  ASSERT_TRUE(wait_for([&] { return shown_popup_count(display) == 0; }, 10s)) << "the list stayed";
  ASSERT_TRUE(close_window_when_shown(display, kTitle, 5s, 0ms).has_value());
  expect_end(*program_, 0, home_);
}

}  // namespace
}  // namespace lumeth::desktop
