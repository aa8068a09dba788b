#pragma once

// Child processes for the shell's tests and benchmark: the program itself,
// started with an environment chosen by the test, and the X server that
// the window tests run under.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumeth::desktop::testing {

struct Exit {
  // The exit status, or -1 when a signal ended the process.
  int status = -1;
  int signal = 0;
  std::string err;
};

// A started process whose standard error is collected; standard input and
// output are /dev/null. Killed and reaped when dropped.
class Child {
 public:
  static std::expected<Child, std::string> start(const std::vector<std::string>& argv,
                                                 const std::map<std::string, std::string>& env);
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Waits for the end, or nothing when `timeout` passes first.
  std::optional<Exit> wait(std::chrono::milliseconds timeout);

 private:
  Child(pid_t pid, int err_fd) : pid_(pid), err_fd_(err_fd) {}
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::string err_;
};

// Checks `done` every 20 ms, without running any main loop, until it holds
// (true) or `timeout` passes (false).
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The environment of this process.
std::map<std::string, std::string> current_environment();

// The environment of this process with no session bus: the program started
// in it runs on its own, never handed to another copy of the program that
// runs on the user's bus or in a parallel test.
std::map<std::string, std::string> environment_without_session_bus();

// The program at `program`, in the empty home `home` (HOME and the runtime
// folder), on no session bus, showing its window on `display` (":N").
std::expected<Child, std::string> start_program_alone(const std::string& program, const std::string& home,
                                                      const std::string& display);

// An Xvfb server on a free display, 1920 x 1080, stopped when dropped.
class Xvfb {
 public:
  static std::expected<Xvfb, std::string> start();
  Xvfb(Xvfb&& other) noexcept;
  Xvfb& operator=(Xvfb&&) = delete;
  ~Xvfb();

  // ":N"
  const std::string& display() const { return display_; }

 private:
  Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_ = -1;
  std::string display_;
};

// The live web processes of WebKit that `ancestor` started, directly or
// through a sandbox, in ascending order.
std::vector<pid_t> web_processes_of(pid_t ancestor);

// A fresh empty folder under the system's temporary folder, and its removal.
std::string make_temp_folder();
void remove_folder(const std::string& path);
// Every path under `root`, relative to it, in sorted order.
std::vector<std::string> list_tree(const std::string& root);
// The whole content of a file, empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace lumeth::desktop::testing
