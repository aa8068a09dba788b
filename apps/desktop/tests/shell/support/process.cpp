// Processes by fork and exec. The X server is asked for a free display
// itself (-displayfd): it writes the number it took to a pipe once it
// accepts connections, so parallel tests never race for a display number.

#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Starts child processes and an X server, watches how they end, and reads process and file state
// from disk. Child::start forks and hands the pid and the read end of a standard error pipe to a
// Child; wait then polls both until the process is reaped, and the destructor kills one that was
// not. Xvfb owns its pid in the same way and uses its pipe once, to learn the display number.
// web_processes_of takes a snapshot of /proc and follows parent pids through it.
extern char** environ;

namespace lumeth::desktop::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The result points into `texts`, which must outlive it unchanged; execve needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

void drain(int fd, std::string& into) {
  char buffer[4096];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // Zero is end of file; a negative value is an error, which on a non-blocking pipe includes
    // having nothing to read yet.
    if (n <= 0) return;
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // `done` is checked before the deadline, so a timeout of 0 still gives it one chance.
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::map<std::string, std::string> current_environment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    // Splits at the first '=' only: "A=b=c" gives "A" the value "b=c".
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

std::map<std::string, std::string> environment_without_session_bus() {
  auto env = current_environment();
  // A dead address is set rather than the variable removed, since a client without one may look
  // for a bus elsewhere.
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/lumeth-no-session-bus";
  env["NO_AT_BRIDGE"] = "1";
  return env;
}

std::expected<Child, std::string> start_program_alone(const std::string& program, const std::string& home,
                                                      const std::string& display) {
  auto env = environment_without_session_bus();
  env["HOME"] = home;
  env["XDG_RUNTIME_DIR"] = home;
  env["DISPLAY"] = display;
  return Child::start({program}, env);
}

std::expected<Child, std::string> Child::start(const std::vector<std::string>& argv,
                                               const std::map<std::string, std::string>& env) {
  int err_pipe[2];
  // Close-on-exec keeps both ends out of children started later; one that held the write end would
  // keep this pipe from reaching end of file.
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  // Strings and pointer arrays are built before the fork, so the child needs no heap, whose lock
  // another thread might have held at the fork.
  std::vector<std::string> args = argv;
  std::vector<std::string> vars;
  for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
  auto arg_ptrs = pointers(args);
  auto var_ptrs = pointers(vars);

  pid_t pid = fork();
  if (pid < 0) return std::unexpected(std::string(std::strerror(errno)));
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    // The copy made by dup2 is not close-on-exec, so descriptor 2 survives execve.
    dup2(err_pipe[1], 2);
    // execve does not search PATH, so the first argument must be a path.
    execve(arg_ptrs[0], arg_ptrs.data(), var_ptrs.data());
    // Reached only when execve fails. The caller still gets a Child, and wait reports status 127.
    _exit(127);
  }
  // While the parent held a write end, the last, blocking drain in wait would never meet end of
  // file.
  close(err_pipe[1]);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  return Child(pid, err_pipe[0]);
}

Child::Child(Child&& other) noexcept : pid_(other.pid_), err_fd_(other.err_fd_), err_(std::move(other.err_)) {
  // With both marks at -1 the moved-from object neither kills the process nor closes the pipe.
  other.pid_ = -1;
  other.err_fd_ = -1;
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (err_fd_ >= 0) close(err_fd_);
}

std::optional<Exit> Child::wait(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    // Emptied on each pass, because a child blocked on a full pipe could not end.
    drain(err_fd_, err_);
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Once reaped, the pid may be given to another process, which the destructor must not kill.
      pid_ = -1;
      // What the process wrote just before it ended.
      fcntl(err_fd_, F_SETFL, 0);
      drain(err_fd_, err_);
      Exit exit;
      if (WIFEXITED(status)) exit.status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
      exit.err = err_;
      return exit;
    }
    // Tested after waitpid, so wait(0ms) is a single check of whether the process still runs.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::expected<Xvfb, std::string> Xvfb::start() {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  std::string fd = std::to_string(ready[1]);
  pid_t pid = fork();
  if (pid < 0) return std::unexpected(std::string(std::strerror(errno)));
  if (pid == 0) {
    // Only the server's end of the pipe goes through exec.
    fcntl(ready[1], F_SETFD, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, a server that dies early gives end of file and ends the
  // loop before the 20 seconds are up.
  close(ready[1]);
  std::string number;
  pollfd poll_fd{ready[0], POLLIN, 0};
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
    if (poll(&poll_fd, 1, 100) <= 0) continue;
    char c;
    if (read(ready[0], &c, 1) != 1) break;
    number += c;
  }
  close(ready[0]);
  if (number.find('\n') == std::string::npos) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::unexpected(std::string("Xvfb did not start"));
  }
  // Reading stops right after the newline, so it is the last character: "99\n" gives display
  // ":99".
  number.pop_back();
  return Xvfb(pid, ":" + number);
}

Xvfb::Xvfb(Xvfb&& other) noexcept : pid_(other.pid_), display_(std::move(other.display_)) { other.pid_ = -1; }

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    // SIGTERM, unlike SIGKILL, lets the server remove its socket and lock file.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

namespace {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string name;
  char state = '?';
};

// /proc/PID/stat: "PID (NAME) STATE PPID …", NAME up to its last ')'.
std::optional<ProcessEntry> read_process_entry(const std::filesystem::path& folder) {
  std::string stat = read_file((folder / "stat").string());
  auto open = stat.find('(');
  auto close = stat.rfind(')');
  // In "7 (a b) S 1" the last ')' is at 6, the state at 8 and the parent at 10. A process that has
  // already gone gives empty text and no entry.
  if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) return std::nullopt;
  ProcessEntry entry;
  entry.pid = static_cast<pid_t>(std::atoi(stat.c_str()));
  entry.name = stat.substr(open + 1, close - open - 1);
  entry.state = stat[close + 2];
  entry.parent = static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));
  return entry;
}

}  // namespace

std::vector<pid_t> web_processes_of(pid_t ancestor) {
  std::vector<ProcessEntry> entries;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = item.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto entry = read_process_entry(item.path())) entries.push_back(*entry);
  }
  auto descends = [&](pid_t pid) {
    // Climbs at most eight parents, so a snapshot with a loop in it cannot hang the walk. With 30
    // under 20 under 10, pid 30 descends from 10 on the second step.
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
      auto it = std::find_if(entries.begin(), entries.end(), [&](const ProcessEntry& e) { return e.pid == pid; });
      if (it == entries.end()) return false;
      if (it->parent == ancestor) return true;
      pid = it->parent;
    }
    return false;
  };
  std::vector<pid_t> found;
  for (const ProcessEntry& e : entries) {
    // The kernel keeps 15 characters of "WebKitWebProcess".
    if (e.name.starts_with("WebKitWebProces") && e.state != 'Z' && descends(e.pid)) found.push_back(e.pid);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumeth-shell-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in `pattern`, which is then returned.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void remove_folder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> list_tree(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Lexically: a file the program removes meanwhile must not throw here.
    out.push_back(it->path().lexically_relative(root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // Copies up to end of file without asking for the size, which /proc files report as 0.
  text << in.rdbuf();
  return text.str();
}

}  // namespace lumeth::desktop::testing
