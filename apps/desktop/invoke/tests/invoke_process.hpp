#pragma once

// lumeth-invoke as a real process for the tests, in a data folder of the
// test's own (XDG_DATA_HOME), fed and read one line at a time.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace lumeth::invoke_testing {

namespace fs = std::filesystem;

// A fresh empty folder, removed with its contents at the end of the scope.
class TempDataHome {
 public:
  TempDataHome() {
    std::string pattern = (fs::temp_directory_path() / "lumeth-invoke-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDataHome() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TempDataHome(const TempDataHome&) = delete;
  TempDataHome& operator=(const TempDataHome&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// lumeth-invoke as a child process, fed and read one line at a time. Each of
// `environment`'s "NAME=value" texts replaces the test's own NAME.
class Invoke {
 public:
  explicit Invoke(const fs::path& data_home, std::vector<std::string> environment = {}) {
    int in[2];
    int out[2];
    // Close-on-exec, so that a second program started later does not keep
    // this one's input open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    environment.push_back("XDG_DATA_HOME=" + data_home.string());
    const auto replaced = [&](std::string_view text) {
      for (const auto& given : environment) {
        if (text.starts_with(given.substr(0, given.find('=') + 1))) return true;
      }
      return false;
    };
    std::vector<std::string> env_texts;
    for (char** e = environ; *e != nullptr; ++e) {
      if (!replaced(*e)) env_texts.emplace_back(*e);
    }
    env_texts.insert(env_texts.end(), environment.begin(), environment.end());
    std::vector<char*> env;
    for (auto& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);
    std::string program = LUMETH_INVOKE_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
      close(in[1]);
      close(out[0]);
      pid_ = -1;
      return;
    }
    to_child_ = fdopen(in[1], "w");
    from_child_ = fdopen(out[0], "r");
  }
  ~Invoke() { finish(); }
  Invoke(const Invoke&) = delete;
  Invoke& operator=(const Invoke&) = delete;

  bool running() const { return to_child_ != nullptr && from_child_ != nullptr; }

  void send(const std::string& line) {
    std::fputs(line.c_str(), to_child_);
    std::fputc('\n', to_child_);
    std::fflush(to_child_);
  }

  // The next line the program prints, without its line feed; none at the end.
  std::optional<std::string> receive() {
    std::string line;
    int c = 0;
    while ((c = std::fgetc(from_child_)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty()) return std::nullopt;
    return line;
  }

  // SIGKILL, then reap.
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    finish();
  }

  // Closes the program's input and answers its exit status.
  int finish() {
    if (to_child_ != nullptr) {
      std::fclose(to_child_);
      to_child_ = nullptr;
    }
    if (from_child_ != nullptr) {
      std::fclose(from_child_);
      from_child_ = nullptr;
    }
    int status = 0;
    if (pid_ > 0) {
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    return status;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_child_ = nullptr;
  FILE* from_child_ = nullptr;
};

}  // namespace lumeth::invoke_testing
