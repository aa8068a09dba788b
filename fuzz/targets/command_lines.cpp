// A fuzzed run of lumeth-invoke: lines read and answered exactly as the
// program reads and answers them (invoke_line.hpp), one process and so one
// session for the whole input, on a data folder that holds the demo (seeded
// once per process), a small-business starter dossier and an empty dossier.
// The folder's files are kept once and put back before each input, so every
// input starts from the same dossiers with none open.
//
// The input is text, one call a line; at most kMaxCalls lines that are not
// blank are run. Before a line runs, every JSON string "#n" in it becomes the
// n-th identifier of a pool (modulo its size) and "#n~" the same in lower
// case. The pool starts with the folder names of the starter and the empty
// dossier and grows with every identifier an answer shows, in order of first
// appearance: a line can open a dossier, then edit, delete or exercise what
// an earlier answer listed. The starter and the empty dossier, and whatever
// an input creates, take fresh ids in each process: inputs name them by
// position only.
//
// After every line:
// - the printed line is "OK " and one JSON value, or "ERR " and a JSON string
//   holding a clear refusal (command_support.hpp);
// - the audit chain of every dossier file in the folder verifies;
// - a refused line, or a command that only reads, left the audit events of
//   every dossier as they were.
//
// With LUMETH_FUZZ_TRACE set, each line run and its printed answer go to
// standard error, to read what an input does.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_support.hpp"
#include "fuzz_support.hpp"
#include "invoke_line.hpp"
#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/paths.hpp"

using namespace lumeth;

namespace {

constexpr std::size_t kMaxCalls = 12;

// The commands that never add an audit event (opening the demo seeds it only
// the first time, and the demo here is seeded before any input).
constexpr std::array<std::string_view, 17> kReadingCommands{
    "dossier_status", "dossier_list",         "dossier_open",         "demo_open",     "dossier_close",
    "audit_verify",   "dependency_view",      "means_list",           "overview",      "capability_list",
    "eval_capability", "graph_for_capability", "transmission_preview", "mission_sheet", "takeover_act",
    "sorbine_explain", "exercise_list"};

bool is_reading(std::string_view name) {
  return std::find(kReadingCommands.begin(), kReadingCommands.end(), name) != kReadingCommands.end();
}

// ---------------------------------------------------------------------------
// The data folder, made and kept once

struct Pristine {
  std::filesystem::path data_dir;
  fuzz::Files files;
  std::vector<std::string> dossier_ids;
};

std::string created_id(const std::string& summary) {
  const auto parsed = nlohmann::json::parse(summary, nullptr, false);
  fuzz::require(parsed.is_object() && parsed.contains("id") && parsed["id"].is_string(),
                "command_lines: a creation answered no id", summary);
  return parsed["id"].get<std::string>();
}

const Pristine& pristine() {
  static const Pristine p = [] {
    Pristine out;
    out.data_dir = fuzz::make_data_home("lumeth-fuzz-command-lines");
    constexpr std::string_view what = "command_lines: the dossiers are not made";
    fuzz::require_answer("demo_open", "{}", what);
    out.dossier_ids.push_back(created_id(fuzz::require_answer(
        "dossier_create_tpe_starter", R"({"organization_name":"Atelier Vellan"})", what)));
    out.dossier_ids.push_back(
        created_id(fuzz::require_answer("dossier_create", R"({"organization_name":"Coopérative Sarn"})", what)));
    fuzz::require_answer("dossier_close", "{}", what);
    out.files = fuzz::read_files(out.data_dir);
    return out;
  }();
  return p;
}

// ---------------------------------------------------------------------------
// Ids named by position

// The line with each JSON string "#n" or "#n~" replaced by the pool's id.
std::string substitute(std::string_view line, const std::vector<std::string>& pool) {
  std::string out;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find("\"#", at);
    if (start == std::string_view::npos) break;
    std::size_t end = start + 2;
    while (end < line.size() && end - start < 11 && line[end] >= '0' && line[end] <= '9') ++end;
    const bool digits = end > start + 2;
    const bool lower = end < line.size() && line[end] == '~';
    const std::size_t close = end + (lower ? 1 : 0);
    if (!digits || close >= line.size() || line[close] != '"' || pool.empty()) {
      out.append(line.substr(at, start + 2 - at));
      at = start + 2;
      continue;
    }
    std::string id = pool[std::stoull(std::string(line.substr(start + 2, end - start - 2))) % pool.size()];
    if (lower) std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
    out.append(line.substr(at, start - at));
    out += '"' + id + '"';
    at = close + 1;
  }
  out.append(line.substr(std::min(at, line.size())));
  return out;
}

// ---------------------------------------------------------------------------
// The audit events of every dossier file

// A connection to every dossier file of the folder, opened when the file is
// first seen and kept for the whole input, so that the schema is read once.
using Connections = std::map<std::filesystem::path, storage::DossierHandle>;

// The event ids of each dossier file of the folder, in insertion order, each
// chain verified over all its events.
std::map<std::filesystem::path, std::vector<std::string>> audit_events(const std::filesystem::path& data_dir,
                                                                        Connections& files) {
  std::map<std::filesystem::path, std::vector<std::string>> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir)) {
    if (!entry.is_regular_file() || entry.path().filename() != storage::kDatabaseFileName) continue;
    const auto dir = entry.path().parent_path();
    auto found = files.find(dir);
    if (found == files.end()) {
      auto conn = storage::open_connection(entry.path());
      if (!conn) {
        fuzz::fail("command_lines: a dossier file does not open", storage::display_storage_error(conn.error()));
      }
      found = files.emplace(dir, storage::DossierHandle{dir, std::move(*conn)}).first;
    }
    const storage::DossierHandle& handle = found->second;
    auto ids = fuzz::first_column(handle.conn.get(), "SELECT id FROM audit_events ORDER BY rowid");
    fuzz::require(ids.has_value(), "command_lines: the audit events do not read", dir.string());
    const auto chain = storage::verify_audit_chain(handle);
    if (!chain) {
      fuzz::fail("command_lines: the audit chain breaks", dir.string() + "\n" + storage::display_storage_error(chain.error()));
    }
    fuzz::require(*chain == ids->size(), "command_lines: the chain does not cover every event", dir.string());
    out[dir.lexically_relative(data_dir)] = std::move(*ids);
  }
  return out;
}

// ---------------------------------------------------------------------------
// One line

// Whether the printed line was an answer; checks its form.
bool check_printed(const std::string& printed, const std::string& line) {
  if (printed.starts_with("OK ")) {
    fuzz::require(fuzz::is_json(std::string_view(printed).substr(3)), "command_lines: an answer is not JSON",
                  line + "\n" + printed);
    return true;
  }
  fuzz::require(printed.starts_with("ERR "), "command_lines: neither OK nor ERR", line + "\n" + printed);
  const auto refusal = nlohmann::json::parse(printed.substr(4), nullptr, false);
  fuzz::require(refusal.is_string(), "command_lines: a refusal is not a JSON string", line + "\n" + printed);
  fuzz::require_clear_refusal(refusal.get<std::string>(), "command_lines: " + line);
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Pristine& p = pristine();
  fuzz::require_answer("dossier_close", "{}", "command_lines: the session does not close");
  fuzz::write_files(p.data_dir, p.files);
  std::vector<std::string> pool = p.dossier_ids;
  Connections files;
  auto events = audit_events(p.data_dir, files);

  static const bool trace = std::getenv("LUMETH_FUZZ_TRACE") != nullptr;
  const std::string_view text = fuzz::as_text(data, size);
  std::size_t calls = 0;
  std::size_t start = 0;
  while (start <= text.size() && calls < kMaxCalls) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = substitute(text.substr(start, end - start), pool);
    start = end + 1;

    const auto printed = desktop::answer_invoke_line(line);
    if (!printed) continue;
    ++calls;
    if (trace) std::fprintf(stderr, "> %s\n%s\n", line.c_str(), printed->c_str());
    const bool answered = check_printed(*printed, line);
    auto after = audit_events(p.data_dir, files);
    const auto call = desktop::read_invoke_call(line);
    if (!answered || is_reading(call->name)) {
      fuzz::require(after == events, "command_lines: a refused or reading call changed the audit events",
                    line + "\n" + *printed);
    }
    if (answered) fuzz::collect_ids(std::string_view(*printed).substr(3), pool);
    events = std::move(after);
  }
  return 0;
}
