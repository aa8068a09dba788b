// Loading a stored dossier and reading its summary, on generated dossiers of
// 1,000 and 10,000 missions with their means, against the bare cost of the
// same reads: the loader's six queries stepped with SQLite and every JSON
// payload parsed by a plain nlohmann parse, with none of the project's record
// readers, checks, id parsing or indexes. `BM_StorageVsBare` times both in
// turn on each iteration and reports their ratios; loading should stay within
// 1.5 times the bare cost and grow linearly with the dossier.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_dossiers.hpp"
#include "lumeth/storage/storage.hpp"

namespace {

using namespace lumeth;
using storage::DossierHandle;
using storage::Sql;
using storage::Statement;

// A generated dossier of `missions` missions and four means per mission,
// with an exercise (contract, run, three journal events) on one mission in
// ten and one link per mission, written once into a file.
struct StoredDossier {
  std::filesystem::path dir;
  DossierHandle handle;
  ~StoredDossier() {
    handle.conn = storage::Connection();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

StoredDossier& stored(std::size_t missions) {
  static std::map<std::size_t, std::unique_ptr<StoredDossier>> cache;
  auto& slot = cache[missions];
  if (!slot) {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumeth-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto handle = storage::create_dossier_db(pattern);
    if (!handle) std::abort();
    const core::Bundle b = bench::exercised_dossier(missions);
    auto written = storage::in_transaction(handle->conn, [&] { return storage::write_whole_dossier(handle->conn, b); });
    if (!written) std::abort();
    slot = std::make_unique<StoredDossier>();
    slot->dir = pattern;
    slot->handle = std::move(*handle);
  }
  return *slot;
}

// Steps a query and hands each row to `row`.
template <class Row>
void each_row(const storage::Connection& conn, Sql sql, Row&& row) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) std::abort();
  while (*stmt->step()) row(*stmt);
}

std::string_view text(const Statement& s, int col) { return s.column_is_null(col) ? std::string_view{} : *s.column_text_view(col); }

// Every column of the row read as text: the bytes a loader must at least see.
std::size_t read_columns(const Statement& s, int columns) {
  std::size_t bytes = 0;
  for (int col = 0; col < columns; ++col) bytes += text(s, col).size();
  return bytes;
}

// A payload parsed by a plain JSON parser, with none of the project's readers.
std::size_t parse_payload(std::string_view payload) {
  if (payload.empty()) return 0;
  const auto value = nlohmann::json::parse(payload, nullptr, false);
  if (value.is_discarded()) std::abort();
  return value.size();
}

// The bare reads: the loader's six queries stepped with SQLite, every column
// read, and every JSON payload parsed by nlohmann's parser.
std::size_t bare_read(const storage::Connection& conn) {
  std::size_t seen = 0;
  each_row(conn, "SELECT id, name, created_at, creator_role_id, is_demo FROM organizations LIMIT 1",
           [&](const Statement& s) { seen += read_columns(s, 5); });
  each_row(conn, "SELECT kind, payload_json FROM entities ORDER BY created_at, id",
           [&](const Statement& s) { seen += read_columns(s, 1) + parse_payload(text(s, 1)); });
  each_row(conn, "SELECT id, organization_id, src_id, dst_id, rel_type, status, note, created_at FROM links",
           [&](const Statement& s) { seen += read_columns(s, 8); });
  each_row(conn, "SELECT body_json FROM exercise_contracts ORDER BY created_at",
           [&](const Statement& s) { seen += parse_payload(text(s, 0)); });
  each_row(conn, "SELECT id, contract_id, organization_id, state, outcome_json, started_at, ended_at FROM exercise_runs",
           [&](const Statement& s) { seen += read_columns(s, 7) + parse_payload(text(s, 4)); });
  each_row(conn, "SELECT id, run_id, lane, at, payload_json FROM exercise_events ORDER BY at, id",
           [&](const Statement& s) { seen += read_columns(s, 4) + parse_payload(text(s, 4)); });
  return seen;
}

double seconds_of(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BareRead(benchmark::State& state) {
  auto& d = stored(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(bare_read(d.handle.conn));
  state.SetComplexityN(state.range(0));
}

void BM_LoadDossier(benchmark::State& state) {
  auto& d = stored(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto b = storage::load_dossier(d.handle);
    if (!b) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(b);
  }
  state.SetComplexityN(state.range(0));
}

void BM_DossierSummary(benchmark::State& state) {
  auto& d = stored(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto s = storage::read_dossier_summary(d.handle, "bench");
    if (!s) state.SkipWithError("summary failed");
    benchmark::DoNotOptimize(s);
  }
  state.SetComplexityN(state.range(0));
}

// Bare reads, loading and the summary in turn on each iteration, so that all
// three see the same cache; the counters are their ratios.
void BM_StorageVsBare(benchmark::State& state) {
  auto& d = stored(static_cast<std::size_t>(state.range(0)));
  double bare = 0, load = 0, summary = 0;
  for (auto _ : state) {
    bare += seconds_of([&] { benchmark::DoNotOptimize(bare_read(d.handle.conn)); });
    load += seconds_of([&] { benchmark::DoNotOptimize(storage::load_dossier(d.handle)); });
    summary += seconds_of([&] { benchmark::DoNotOptimize(storage::read_dossier_summary(d.handle, "bench")); });
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["bare_ms"] = 1000 * bare / n;
  state.counters["load_ms"] = 1000 * load / n;
  state.counters["summary_ms"] = 1000 * summary / n;
  state.counters["load_vs_bare"] = load / bare;
  state.counters["summary_vs_bare"] = summary / bare;
}

BENCHMARK(BM_BareRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_LoadDossier)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_DossierSummary)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_StorageVsBare)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
