// One program per user session: under a session bus of the test's own, a
// second start of the program hands itself to the first, which presents the
// window it has, and ends at once with status 0; the first goes on with one
// window, and ends with status 0 when that window is closed.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/window_harness.hpp"
#include "support/x11_close.hpp"

namespace lumeth::desktop {
namespace {

using namespace testing;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Orvane Lumeth";

TEST(SingleInstance, ASecondStartPresentsTheRunningWindowAndEnds) {
  auto& harness = WindowHarness::get();
  ASSERT_EQ(harness.failure(), "");
  const std::string home = make_temp_folder();
  const std::string socket = home + "/bus";
  auto bus = Child::start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket},
                          current_environment());
  ASSERT_TRUE(bus.has_value()) << bus.error();
  struct stat st{};
  ASSERT_TRUE(wait_for([&] { return ::stat(socket.c_str(), &st) == 0; }, 10s)) << "no session bus";

  auto env = current_environment();
  env["HOME"] = home;
  env["XDG_RUNTIME_DIR"] = home;
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket;
  auto first = Child::start({LUMETH_PROGRAM}, env);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(wait_for([&] { return shown_window_count(harness.display(), kTitle) == 1; }, 20s));

  auto second = Child::start({LUMETH_PROGRAM}, env);
  ASSERT_TRUE(second.has_value()) << second.error();
  auto second_exit = second->wait(10s);
  ASSERT_TRUE(second_exit.has_value()) << "the second start did not end";
  EXPECT_EQ(second_exit->signal, 0);
  EXPECT_EQ(second_exit->status, 0) << second_exit->err;
  run_for(300ms);
  EXPECT_EQ(shown_window_count(harness.display(), kTitle), 1);
  EXPECT_FALSE(first->wait(0ms).has_value()) << "the first program ended";

  ASSERT_TRUE(close_window_when_shown(harness.display(), kTitle, 5s, 0ms).has_value());
  auto first_exit = first->wait(20s);
  ASSERT_TRUE(first_exit.has_value()) << "the first program did not end";
  EXPECT_EQ(first_exit->status, 0) << first_exit->err;
  remove_folder(home);
}

}  // namespace
}  // namespace lumeth::desktop
