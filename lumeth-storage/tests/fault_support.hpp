#pragma once

// Shared pieces of the fault tests: a second process forked from the test
// with a pipe on each side, the state of a dossier file written out as lines
// (so that what a change did, or failed to do, shows as lines added or
// missing), the checks that a file holds no orphan row, a small tmpfs, and
// the knob of the longer runs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "storage_test_support.hpp"

namespace lumeth::storage::testing {

// How many rounds a fault loop runs: `fallback`, or the whole number in the
// environment variable `name` when it is set (for longer runs by hand).
inline int rounds_from_env(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const int n = std::atoi(text);
  return n > 0 ? n : fallback;
}

// The child's ends of its two pipes, and its ways of speaking: one short
// line per message, each written by a single write so that a line is
// either whole on the pipe or absent, whatever moment the child is killed at.
struct ChildIo {
  int in = -1;
  int out = -1;

  void say(std::string line) const {
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n = ::write(out, rest.data(), rest.size());
      if (n <= 0) ::_exit(3);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Waits for one line from the test (or for the test to go away).
  void wait_for_word() const {
    char c = 0;
    while (::read(in, &c, 1) == 1 && c != '\n') {
    }
  }
  // The value of a storage result; a failure is said as "F\t<error>" and
  // ends the child with status 2.
  template <class T>
  T must(StorageResult<T> result) const {
    if (!result) fail(display_storage_error(result.error()));
    return std::move(*result);
  }
  void must(StorageResult<void> result) const {
    if (!result) fail(display_storage_error(result.error()));
  }
  [[noreturn]] void fail(const std::string& what) const {
    say("F\t" + what);
    ::_exit(2);
  }
};

// A second process running `body`, forked from the test: a real process with
// its own connections and its own file locks, that the test can kill at any
// moment. The test holds the other ends of the child's pipes. The child ends
// with _exit, so that nothing of the test process (its folders, its output)
// is cleaned up or flushed twice. Dropping the object kills and reaps the
// process. No connection may be open in the test when it forks: SQLite's
// locks do not cross a fork.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int(const ChildIo&)>& body) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    std::cout.flush();
    std::cerr.flush();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(in[1]);
      ::close(out[0]);
      const ChildIo io{in[0], out[1]};
      int code = 3;
      try {
        code = body(io);
      } catch (const std::exception& e) {
        io.say(std::string("F\t") + e.what());
      }
      ::_exit(code);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }
  ~ChildProcess() {
    if (pid_ > 0) kill();
    if (to_child_ >= 0) ::close(to_child_);
    if (from_child_ >= 0) ::close(from_child_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next whole line, or none at the end of the output or after `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (eof_) return std::nullopt;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_child_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      fill();
    }
  }

  // Every whole line still to come, up to the end of the output.
  std::vector<std::string> drain() {
    std::vector<std::string> lines;
    while (auto line = read_line()) lines.push_back(std::move(*line));
    return lines;
  }

  void send(std::string line) {
    line += '\n';
    if (::write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      throw std::runtime_error("write to child");
    }
  }

  // SIGKILL, then reap.
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    wait();
  }

  // Reaps the process and answers its wait status.
  int wait() {
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      status_ = status;
    }
    return status_;
  }

 private:
  void fill() {
    char chunk[4096];
    const ssize_t n = ::read(from_child_, chunk, sizeof chunk);
    if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) eof_ = true;
  }

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
  bool eof_ = false;
  int status_ = 0;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Stores a first, one-line sheet of the dossier's first mission.
inline void insert_first_sheet(const DossierHandle& h, const core::Bundle& b) {
  core::MissionSheet sheet;
  sheet.id = core::new_id();
  sheet.organization_id = b.organization.id;
  sheet.capability_id = b.capabilities.front().id;
  sheet.version = 1;
  sheet.markdown = "# Fiche\n";
  sheet.content_hash = core::content_hash_str(sheet.markdown);
  must(insert_mission_sheet(h, sheet));
}

// ---------------------------------------------------------------------------
// A small tmpfs

// A tmpfs of `bytes` bytes and, when given, `inodes` inodes (its root folder
// takes one), mounted on a fresh folder, unmounted on every way out. Only
// where the machine lets the test mount one (root here; CI may refuse, and
// the test then says why it skipped).
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes, std::size_t inodes = 0) : where_(dir_.path() / "disque") {
    std::filesystem::create_directories(where_);
    if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, options(bytes, inodes).c_str()) == 0) mounted_ = true;
    else why_ = std::strerror(errno);
    bytes_ = bytes;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return where_; }

  // Writes a filler file until the disk refuses the next byte.
  void fill() {
    const auto filler = where_ / "remplissage";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(4096, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::write(fd, chunk.data(), 1);
    const int err = errno;
    ::close(fd);
    EXPECT_EQ(err, ENOSPC);
  }
  // Gives back `bytes` of the filler.
  void free(std::size_t bytes) {
    const auto filler = where_ / "remplissage";
    const auto size = std::filesystem::file_size(filler);
    std::filesystem::resize_file(filler, size > bytes ? size - bytes : 0);
  }
  void empty() { std::filesystem::remove(where_ / "remplissage"); }

  // Mounts the disk again with `inodes` inodes in all, what it holds kept.
  void allow_inodes(std::size_t inodes) {
    ASSERT_EQ(::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT, options(bytes_, inodes).c_str()), 0)
        << std::strerror(errno);
  }

 private:
  static std::string options(std::size_t bytes, std::size_t inodes) {
    return "size=" + std::to_string(bytes) + (inodes > 0 ? ",nr_inodes=" + std::to_string(inodes) : "");
  }
  TempDir dir_;
  std::filesystem::path where_;
  std::size_t bytes_ = 0;
  bool mounted_ = false;
  std::string why_;
};

// ---------------------------------------------------------------------------
// A dossier file as lines

// The state of a dossier as lines, one per thing a change can add, replace
// or remove: the organisation's name, each element (a mission with its
// dashboard flag read from its mirror row), each exercise contract, each run
// with its state and journal length, each mission sheet and each takeover
// act. The audit chain is one line per event, in chain order: its action and
// the one scope field that tells it apart.
inline std::string org_line(std::string_view name) { return "org|" + std::string(name); }
inline std::string element_line(std::string_view kind, std::string_view name) {
  return "e|" + std::string(kind) + "|" + std::string(name);
}
inline std::string mission_line(std::string_view name, bool selected) {
  return element_line("capability", name) + (selected ? "|1" : "|0");
}
inline std::string contract_line(std::string_view id) { return "contract|" + std::string(id); }
inline std::string run_line(std::string_view id, std::string_view state, std::size_t events) {
  return "run|" + std::string(id) + "|" + std::string(state) + "|" + std::to_string(events);
}
inline std::string sheet_line(std::string_view mission, std::uint32_t version, std::string_view hash) {
  return "sheet|" + std::string(mission) + "|" + std::to_string(version) + "|" + std::string(hash);
}
inline std::string act_line(std::string_view run, std::uint32_t number, std::string_view hash) {
  return "act|" + std::string(run) + "|" + std::to_string(number) + "|" + std::string(hash);
}
// An audit event: its action and its key, which is the content hash of a
// Markdown export, nothing for an HTML export (its text depends on the
// clock), the run id of an exercise save and the element's name otherwise.
inline std::string audit_line(std::string_view action, std::string_view key) {
  return std::string(action) + "|" + std::string(key);
}

// The state lines, sorted, read straight from the tables.
inline std::vector<std::string> state_lines(const Connection& conn) {
  std::vector<std::string> out;
  for (const auto& name : query_texts(conn, "SELECT name FROM organizations")) out.push_back(org_line(name));
  auto elements = must(Statement::prepare(
      conn, "SELECT e.kind, e.name, c.selected FROM entities e LEFT JOIN capabilities c ON c.id = e.id"));
  while (must(elements.step())) {
    const std::string kind = must(elements.column_text(0));
    const std::string name = must(elements.column_text(1));
    if (kind == "capability") {
      const auto selected = must(elements.column_optional_int64(2));
      out.push_back(selected ? mission_line(name, *selected != 0) : element_line(kind, name) + "|<no mirror row>");
    } else {
      out.push_back(element_line(kind, name));
    }
  }
  for (const auto& id : query_texts(conn, "SELECT id FROM exercise_contracts")) out.push_back(contract_line(id));
  auto runs = must(Statement::prepare(
      conn, "SELECT r.id, r.state, (SELECT COUNT(*) FROM exercise_events e WHERE e.run_id = r.id) FROM exercise_runs r"));
  while (must(runs.step())) {
    out.push_back(run_line(must(runs.column_text(0)), must(runs.column_text(1)),
                           static_cast<std::size_t>(must(runs.column_int64(2)))));
  }
  auto sheets = must(Statement::prepare(conn, "SELECT capability_id, version, content_hash FROM mission_sheets"));
  while (must(sheets.step())) {
    out.push_back(sheet_line(must(sheets.column_text(0)), static_cast<std::uint32_t>(must(sheets.column_int64(1))),
                             must(sheets.column_text(2))));
  }
  auto acts = must(Statement::prepare(conn, "SELECT run_id, number, content_hash FROM takeover_acts"));
  while (must(acts.step())) {
    out.push_back(act_line(must(acts.column_text(0)), static_cast<std::uint32_t>(must(acts.column_int64(1))),
                           must(acts.column_text(2))));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The audit chain as lines, in chain order.
inline std::vector<std::string> audit_lines(const Connection& conn) {
  std::vector<std::string> out;
  auto stmt = must(Statement::prepare(conn, "SELECT action, scope_json FROM audit_events ORDER BY rowid"));
  while (must(stmt.step())) {
    const std::string action = must(stmt.column_text(0));
    const auto scope = core::read_value_text(must(stmt.column_text(1)));
    if (!scope || !scope->is_object()) throw std::runtime_error("scope is not an object");
    std::string key;
    if (action == "transmission_export_html") key = "";
    else if (scope->contains("content_hash")) key = (*scope)["content_hash"].get<std::string>();
    else if (scope->value("kind", "") == "exercise_run") key = (*scope)["id"].get<std::string>();
    else key = scope->value("name", "");
    out.push_back(audit_line(action, key));
  }
  return out;
}

// Whatever a half-done write could leave behind: a damaged file, a mirror
// row without its element or an element without its mirror row, a journal
// event without its run, a run without its contract. Empty when the file is
// sound.
inline std::vector<std::string> leftovers(const Connection& conn) {
  std::vector<std::string> out;
  for (const auto& line : query_texts(conn, "PRAGMA integrity_check")) {
    if (line != "ok") out.push_back("integrity: " + line);
  }
  for (const auto& table : query_texts(conn, "SELECT \"table\" FROM pragma_foreign_key_check")) {
    out.push_back("foreign key: " + table);
  }
  struct Check {
    const char* what;
    Sql sql;
  };
  const Check checks[] = {
      {"capabilities without entity", "SELECT COUNT(*) FROM capabilities WHERE id NOT IN (SELECT id FROM entities)"},
      {"roles without entity", "SELECT COUNT(*) FROM roles WHERE id NOT IN (SELECT id FROM entities)"},
      {"proofs without entity", "SELECT COUNT(*) FROM proofs WHERE id NOT IN (SELECT id FROM entities)"},
      {"sources without entity", "SELECT COUNT(*) FROM sources WHERE id NOT IN (SELECT id FROM entities)"},
      {"missions without mirror row",
       "SELECT COUNT(*) FROM entities WHERE kind = 'capability' AND id NOT IN (SELECT id FROM capabilities)"},
      {"roles without mirror row",
       "SELECT COUNT(*) FROM entities WHERE kind = 'role' AND id NOT IN (SELECT id FROM roles)"},
      {"proofs without mirror row",
       "SELECT COUNT(*) FROM entities WHERE kind = 'proof' AND id NOT IN (SELECT id FROM proofs)"},
      {"journal events without run",
       "SELECT COUNT(*) FROM exercise_events WHERE run_id NOT IN (SELECT id FROM exercise_runs)"},
      {"runs without contract",
       "SELECT COUNT(*) FROM exercise_runs WHERE contract_id NOT IN (SELECT id FROM exercise_contracts)"},
  };
  for (const auto& [what, sql] : checks) {
    if (const auto n = query_int(conn, sql); n != 0) out.push_back(std::string(what) + ": " + std::to_string(n));
  }
  return out;
}

}  // namespace lumeth::storage::testing
