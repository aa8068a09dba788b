// The program itself, with a dossier open, ending as a desktop program on
// Linux should: SIGTERM (a logout, `systemctl --user stop`), SIGINT (Ctrl+C)
// and SIGHUP (a closed terminal) end it with status 0 and the dossier closed,
// its folder holding `dossier.sqlite` alone; a lost display still closes the
// dossier; a killed web process is replaced while the program lives on. The
// dossier is made the way a user makes one, on the keyboard: the home
// screen's "Nouveau dossier", a name, Enter.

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
  // The page is drawn again and takes the keyboard: typing makes another
  // dossier.
  open_new_dossier(display, home_, 2);
  ASSERT_TRUE(close_window_when_shown(display, kTitle, 5s, 0ms).has_value());
  expect_end(*program_, 0, home_);
}

}  // namespace
}  // namespace lumeth::desktop
