// The reading commands through `route`, on generated dossiers of 1,000 and
// 10,000 missions opened in the session (with journals, links, proofs and a
// finished takeover on a third of the missions), against `load_dossier` of
// the same file. Every command loads the dossier anew, so its cost is the load plus
// its own computing and the writing of its answer; the counters are each
// command's time divided by the load's. The list, exercise, evaluation,
// graph and sheet commands should stay within 1.5 times the load, the
// dashboard and the pack preview within 2 times.
//
//   build/bench/lumeth-bench --benchmark_filter=Commands

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_dossiers.hpp"
#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/storage/storage.hpp"

namespace {

using namespace lumeth;

// A generated dossier stored in a data folder of its own, its id, its top
// mission, and a handle of its own beside the session's connection.
struct StoredDossier {
  std::filesystem::path home;
  std::string id;
  std::string top_mission;
  storage::DossierHandle handle;
  ~StoredDossier() {
    (void)desktop::route("dossier_close", "{}");
    handle.conn = storage::Connection();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
};

StoredDossier& stored(std::size_t missions) {
  static std::map<std::size_t, std::unique_ptr<StoredDossier>> cache;
  auto& slot = cache[missions];
  if (!slot) {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumeth-commands-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    slot = std::make_unique<StoredDossier>();
    slot->home = pattern;
    slot->id = core::new_id().str();
    const auto dir = slot->home / "Orvane" / "Lumeth" / "dossiers" / slot->id;
    auto handle = storage::create_dossier_db(dir);
    if (!handle) std::abort();
    const core::Bundle b = bench::exercised_dossier_with_takeovers(missions);
    slot->top_mission = b.capabilities.front().id.str();
    if (!storage::in_transaction(handle->conn, [&] { return storage::write_whole_dossier(handle->conn, b); })) {
      std::abort();
    }
    slot->handle = std::move(*handle);
  }
  // The session opens the dossier of this size (the other size's data
  // folder is left alone).
  if (::setenv("XDG_DATA_HOME", slot->home.c_str(), 1) != 0) std::abort();
  if (!desktop::route("dossier_open", R"({"id":")" + slot->id + R"("})")) std::abort();
  return *slot;
}

double seconds_of(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ReadCommand {
  std::string counter;
  std::string name;
  std::string args;
};

std::vector<ReadCommand> read_commands(const StoredDossier& d) {
  const std::string mission = R"({"id":")" + d.top_mission + R"("})";
  return {
      {"capability_list", "capability_list", "{}"},
      {"means_list", "means_list", "{}"},
      {"exercise_list", "exercise_list", "{}"},
      {"eval_capability", "eval_capability", R"({"id":")" + d.top_mission + R"(","scenario":"current"})"},
      {"graph_for_capability", "graph_for_capability", mission},
      {"mission_sheet", "mission_sheet", R"({"capability_id":")" + d.top_mission + R"("})"},
      {"overview", "overview", "{}"},
      {"transmission_preview", "transmission_preview", "{}"},
  };
}

// Each reading command right after a load of its own, so that the two see
// the same cache and the same machine load; the counters are each command's
// time over the time of the loads made beside it.
void BM_CommandsVsLoad(benchmark::State& state) {
  auto& d = stored(static_cast<std::size_t>(state.range(0)));
  const auto commands = read_commands(d);
  std::vector<double> loads(commands.size(), 0), spent(commands.size(), 0);
  for (auto _ : state) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      loads[i] += seconds_of([&] { benchmark::DoNotOptimize(storage::load_dossier(d.handle)); });
      spent[i] += seconds_of([&] {
        auto answer = desktop::route(commands[i].name, commands[i].args);
        if (!answer) state.SkipWithError((commands[i].name + ": " + answer.error()).c_str());
        benchmark::DoNotOptimize(answer);
      });
    }
  }
  double load = 0;
  for (const double l : loads) load += l;
  state.counters["load_ms"] = 1000 * load / static_cast<double>(state.iterations() * commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) state.counters[commands[i].counter] = spent[i] / loads[i];
}

// Where the dashboard's time goes, each part over the load: the stored
// overview (load and build), the build alone on a loaded dossier, the
// writing of its answer, and the whole command.
void BM_OverviewParts(benchmark::State& state) {
  auto& d = stored(static_cast<std::size_t>(state.range(0)));
  double load = 0, stored_overview = 0, build = 0, write = 0, command = 0;
  for (auto _ : state) {
    core::Bundle b;
    load += seconds_of([&] { b = *storage::load_dossier(d.handle); });
    stored_overview += seconds_of([&] { benchmark::DoNotOptimize(storage::load_overview(d.handle)); });
    core::Overview o;
    build += seconds_of([&] { o = core::build_overview(b); });
    write += seconds_of([&] { benchmark::DoNotOptimize(core::write_json(o)); });
    command += seconds_of([&] { benchmark::DoNotOptimize(desktop::route("overview", "{}")); });
  }
  state.counters["load_overview"] = stored_overview / load;
  state.counters["build_overview"] = build / load;
  state.counters["write_json"] = write / load;
  state.counters["overview_command"] = command / load;
}

BENCHMARK(BM_CommandsVsLoad)->Arg(1000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandsVsLoad)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewParts)->Arg(1000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverviewParts)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
