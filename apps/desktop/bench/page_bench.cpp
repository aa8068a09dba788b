// The page benchmark in the program's own engine: the window "main" with the
// embedded front end and the real command layer behind its bridge, on an
// Xvfb server of its own, at the window's own size. Run by
// bench/page/page-bench.js, which writes the dossier and reads the figures:
//
//   lumeth-page-bench-webkit DATA_HOME STEPS_JS [STEP_TIMEOUT_MS]
//
// DATA_HOME holds the one dossier to open (as XDG_DATA_HOME). STEPS_JS is
// bench/page/steps.js: evaluated once in the page, then each of its steps is
// run in turn, and one JSON line is printed for each: the page's own figures,
// then "heap_mib", the resident memory of the web process (WebKitGTK gives no
// JS heap figure), and "backend_ms", the time spent in the command layer
// during the step.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/desktop/gtk_shell.hpp"
#include "support/window_harness.hpp"

namespace lumeth::desktop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double g_backend_ms = 0;

CommandAnswer timed_route(std::string_view name, std::string_view args) {
  const auto start = Clock::now();
  CommandAnswer answer = route(name, args);
  g_backend_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return answer;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The parent and the command name of a process, from /proc/PID/stat.
bool read_stat(pid_t pid, pid_t& parent, std::string& name) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) return false;
  name = stat.substr(open + 1, close - open - 1);
  parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
  return true;
}

// The resident memory, in MiB, of the largest web process started by this
// one (directly, or through the sandbox's launcher); 0 when none is found.
double web_process_rss_mib() {
  std::map<pid_t, std::pair<pid_t, std::string>> processes;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
      pid_t parent = 0;
      std::string name;
      if (pid > 0 && read_stat(pid, parent, name)) processes[pid] = {parent, name};
    }
    closedir(dir);
  }
  const pid_t self = getpid();
  double best = 0;
  for (const auto& [pid, info] : processes) {
    if (info.second.rfind("WebKitWebProces", 0) != 0) continue;
    bool ours = false;
    for (pid_t up = info.first; up > 1 && !ours; up = processes.count(up) ? processes[up].first : 0) ours = up == self;
    if (!ours) continue;
    std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) best = std::max(best, std::atof(line.c_str() + 6) / 1024.0);
    }
  }
  return best;
}

// The plan's step names, from the JSON list of texts the page gives.
std::vector<std::string> read_plan(const std::string& json) {
  std::vector<std::string> names;
  std::string current;
  bool inside = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (!inside) {
      if (c == '"') inside = true;
    } else if (c == '\\' && i + 1 < json.size()) {
      current += json[++i];
    } else if (c == '"') {
      names.push_back(current);
      current.clear();
      inside = false;
    } else {
      current += c;
    }
  }
  return names;
}

// A step name as a JS string literal (names hold no quote or backslash).
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

int run(const std::string& data_home, const std::string& steps_file, std::chrono::milliseconds step_timeout) {
  const std::string steps = read_text(steps_file);
  if (steps.empty()) {
    std::fprintf(stderr, "%s: cannot be read\n", steps_file.c_str());
    return 1;
  }
  auto& harness = testing::WindowHarness::get();
  if (!harness.failure().empty()) {
    std::fprintf(stderr, "window harness: %s\n", harness.failure().c_str());
    return 1;
  }
  // The harness gives the process a home of its own; the dossiers are read
  // from the one given.
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);

  auto context = build_app_context(front_end_files());
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().c_str());
    return 1;
  }
  auto window = open_main_window(harness.app(), *context, &timed_route);
  if (!window) {
    std::fprintf(stderr, "window: %s\n", window.error().c_str());
    return 1;
  }
  WebKitWebView* view = window->view;
  if (!testing::wait_loaded(view, 30s)) {
    std::fprintf(stderr, "the page did not load\n");
    return 1;
  }
  const std::string home = testing::run_script(view,
                                               "for (let i = 0; i < 600; i++) {"
                                               "  if (document.querySelector('#home-dossiers .dossier-card')) return 'ready';"
                                               "  await new Promise((r) => setTimeout(r, 50));"
                                               "}"
                                               "return 'no dossier card';",
                                               60s);
  if (home != "ready") {
    std::fprintf(stderr, "home screen: %s\n", home.c_str());
    return 1;
  }
  const std::string plan = testing::run_script(view, steps + "\nreturn JSON.stringify(window.__pageBench.plan());", 30s);
  if (plan.empty() || plan[0] != '[') {
    std::fprintf(stderr, "steps: %s\n", plan.c_str());
    return 1;
  }
  for (const std::string& name : read_plan(plan)) {
    g_backend_ms = 0;
    const std::string result =
        testing::run_script(view, "return JSON.stringify(await window.__pageBench.step(" + quoted(name) + "));", step_timeout);
    if (result.empty() || result.front() != '{' || result.back() != '}') {
      std::fprintf(stderr, "step %s: %s\n", name.c_str(), result.c_str());
      return 1;
    }
    char extra[96];
    std::snprintf(extra, sizeof extra, ",\"heap_mib\":%.1f,\"backend_ms\":%.1f}", web_process_rss_mib(), g_backend_ms);
    std::printf("%s%s\n", result.substr(0, result.size() - 1).c_str(), extra);
    std::fflush(stdout);
  }
  gtk_widget_destroy(GTK_WIDGET(window->window));
  testing::run_for(50ms);
  testing::remove_folder(harness.home());
  return 0;
}

}  // namespace
}  // namespace lumeth::desktop

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATA_HOME STEPS_JS [STEP_TIMEOUT_MS]\n", argv[0]);
    return 2;
  }
  const long timeout = argc > 3 ? std::atol(argv[3]) : 20L * 60 * 1000;
  return lumeth::desktop::run(argv[1], argv[2], std::chrono::milliseconds(timeout > 0 ? timeout : 20L * 60 * 1000));
}
