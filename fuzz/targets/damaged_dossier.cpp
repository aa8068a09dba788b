// A fuzzed damage to a real dossier file, then everything the user can do
// with it: list the dossiers, open it, load it, and run the overview, the
// readings of its missions, the exports and the audit check, through storage
// and through the commands.
//
// The data folder (made once per process) holds the demo, the starter
// dossier and the damaged one: a copy of the demo, seeded with a completed
// exercise (a tested proof, a mission sheet and a takeover act), one in
// progress and one interrupted, and marked as a dossier of the user's own.
// Its files are kept once and put back before each input.
//
// The input is a JSON array of damages, each an array whose first element
// names it (at most kMaxDamages are applied, in order):
//   ["null", table, column, row]             ["set", table, column, row, value]
//   ["bytes", table, column, row, "hex"]     ["blob", table, column, row, "hex"]
//   ["json", table, column, row, path, value]   ["json", table, column, row, path]
//   ["delete", table, row]   ["clear", table]   ["drop", table]
//   ["version", n]   ["loosen"]
//   ["flip", offset, bit]   ["truncate", length]   ["write", offset, "hex"]
// A table or a column is its name, or a number taken modulo the count of
// tables (by name) or of the table's columns; a row is a number taken modulo
// the table's rows, in rowid order. "bytes" stores the bytes as text, which
// need not be UTF-8; "json" sets (or, without a value, removes) the path of a
// JSON column; "version" keeps the migration records up to n and adds one for
// n when it is past the current version; "loosen" drops every NOT NULL from
// the schema. Row damages write with CHECK constraints and foreign keys off;
// a damage SQLite refuses is skipped. The byte damages apply to the file once
// the row damages before them are written and the journal folded.
//
// Then every failure must be a clear text (command_support.hpp), no answer
// may be other than JSON, and the list of the dossiers must answer, with the
// demo and the starter dossier in it, before and after the damaged dossier
// was opened; the starter dossier still opens.
//
// With LUMETH_FUZZ_TRACE set, every failure met goes to standard error, to
// read what an input does.

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_support.hpp"
#include "fuzz_support.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/storage/storage.hpp"

using namespace lumeth;
using core::JsonValue;

namespace {

constexpr std::size_t kMaxDamages = 8;
// The damaged dossier's folder name.
constexpr std::string_view kDamagedId = "01J7PX8M0000000000000000DD";
// Missions read one by one through the commands.
constexpr std::size_t kMaxMissionsRead = 3;

// ---------------------------------------------------------------------------
// The data folder, made and kept once

struct Pristine {
  std::filesystem::path data_dir;
  fuzz::Files files;
  std::string starter_id;
};

std::string answered_text(const std::string& answer, std::string_view pointer) {
  const auto parsed = nlohmann::json::parse(answer, nullptr, false);
  const auto at = nlohmann::json::json_pointer(std::string(pointer));
  fuzz::require(!parsed.is_discarded() && parsed.contains(at) && parsed[at].is_string(),
                "damaged_dossier: an answer lacks a text", std::string(pointer) + " in " + answer);
  return parsed[at].get<std::string>();
}

const Pristine& pristine() {
  static const Pristine p = [] {
    Pristine out;
    out.data_dir = fuzz::make_data_home("lumeth-fuzz-damaged-dossier");
    constexpr std::string_view what = "damaged_dossier: the dossiers are not made";
    const auto call = [&](std::string_view name, const std::string& args) {
      return fuzz::require_answer(name, args, what);
    };
    const auto start = [&](std::uint64_t mission) {
      const std::string session =
          call("exercise_draft_start", R"({"capability_id":")" + core::fixed_id(mission).str() + "\"}");
      return answered_text(session, "/run/id");
    };
    call("demo_open", "{}");
    const std::string done = start(22);
    call("exercise_signal", R"({"run_id":")" + done + R"(","kind":"cannot_find_info","note":"où est la clé ?"})");
    call("exercise_complete", R"({"run_id":")" + done + R"(","succeeded":true,"verifier_note":"publié"})");
    call("exercise_interrupt", R"({"run_id":")" + start(23) + R"(","reason":"coupure"})");
    start(24);
    out.starter_id = answered_text(call("dossier_create_tpe_starter", R"({"organization_name":"Atelier Vellan"})"), "/id");
    call("dossier_close", "{}");

    // The damaged dossier: the demo's file, as a dossier of the user's.
    const auto demo = out.data_dir / storage::kDemoFolderName / storage::kDatabaseFileName;
    const auto copy = out.data_dir / storage::kDossiersFolderName / kDamagedId / storage::kDatabaseFileName;
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(demo, copy);
    sqlite3* db = nullptr;
    fuzz::require(sqlite3_open(copy.c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, "UPDATE organizations SET is_demo = 0", nullptr, nullptr, nullptr) == SQLITE_OK,
                  "damaged_dossier: the copy is not made a user's dossier");
    sqlite3_close(db);
    out.files = fuzz::read_files(out.data_dir);
    return out;
  }();
  return p;
}

// ---------------------------------------------------------------------------
// The damages

std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string quoted_text(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::optional<std::uint64_t> number_of(const JsonValue& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// A name given as itself, or as a number into the list.
std::optional<std::string> pick(const JsonValue& v, const std::optional<std::vector<std::string>>& names) {
  if (v.is_string()) return v.get<std::string>();
  const auto n = number_of(v);
  if (!n || !names || names->empty()) return std::nullopt;
  return (*names)[*n % names->size()];
}

std::optional<std::string> hex_bytes(const JsonValue& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string hex = v.get<std::string>();
  if (hex.size() % 2 != 0 || hex.size() > 512) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Runs one statement with at most one bound value; a refusal is skipped.
void run_bound(sqlite3* db, const std::string& sql, const std::optional<JsonValue>& value = std::nullopt,
               bool as_blob = false) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return;
  }
  if (value) {
    const JsonValue& v = *value;
    if (v.is_null()) sqlite3_bind_null(stmt, 1);
    else if (v.is_boolean()) sqlite3_bind_int64(stmt, 1, v.get<bool>() ? 1 : 0);
    else if (v.is_number_float()) sqlite3_bind_double(stmt, 1, v.get<double>());
    else if (auto n = number_of(v)) sqlite3_bind_int64(stmt, 1, static_cast<sqlite3_int64>(*n));
    else if (v.is_string() && as_blob) {
      const std::string bytes = v.get<std::string>();
      sqlite3_bind_blob(stmt, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    } else if (v.is_string()) {
      const std::string text = v.get<std::string>();
      sqlite3_bind_text(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else {
      const std::string text = core::write_value(v);
      sqlite3_bind_text(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
  }
  sqlite3_finalize(stmt);
}

// The file of the damaged dossier, opened for the row damages when needed
// and closed (its journal folded) before a byte damage.
class DamagedFile {
 public:
  explicit DamagedFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~DamagedFile() { close(); }
  DamagedFile(const DamagedFile&) = delete;
  DamagedFile& operator=(const DamagedFile&) = delete;

  sqlite3* db() {
    if (db_) return db_;
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      close();
      return nullptr;
    }
    sqlite3_busy_timeout(db_, 1000);
    sqlite3_exec(db_, "PRAGMA foreign_keys = OFF; PRAGMA ignore_check_constraints = ON", nullptr, nullptr, nullptr);
    return db_;
  }
  void close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
};

// The row of a table named by position, as a condition on its rowid.
std::optional<std::string> row_condition(sqlite3* db, const std::string& table, const JsonValue& v) {
  const auto n = number_of(v);
  const auto count = fuzz::first_column(db, "SELECT COUNT(*) FROM " + quoted_name(table));
  if (!n || !count || count->empty() || count->front() == "0") return std::nullopt;
  const std::uint64_t rows = std::stoull(count->front());
  return " WHERE rowid = (SELECT rowid FROM " + quoted_name(table) + " ORDER BY rowid LIMIT 1 OFFSET " +
         std::to_string(*n % rows) + ")";
}

std::optional<std::vector<std::string>> tables_of(sqlite3* db) {
  return fuzz::first_column(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                "ORDER BY name");
}

void damage_rows(DamagedFile& file, const std::string& name, const JsonValue& op) {
  sqlite3* db = file.db();
  if (!db) return;
  if (name == "version") {
    const auto n = op.size() > 1 ? number_of(op[1]) : std::nullopt;
    if (!n) return;
    const std::string version = std::to_string(*n % 1000);
    run_bound(db, "DELETE FROM schema_migrations WHERE version > " + version);
    run_bound(db, "INSERT OR IGNORE INTO schema_migrations (version, name, applied_at) VALUES (" + version +
                      ", 'autre version', 0)");
    return;
  }
  if (name == "loosen") {
    sqlite3_exec(db,
                 "PRAGMA writable_schema = ON; "
                 "UPDATE sqlite_master SET sql = replace(sql, 'NOT NULL', '') WHERE type = 'table'; "
                 "PRAGMA writable_schema = OFF",
                 nullptr, nullptr, nullptr);
    // The schema is read anew by the next connection.
    file.close();
    return;
  }
  if (op.size() < 2) return;
  const auto table = pick(op[1], tables_of(db));
  if (!table) return;
  if (name == "drop") return run_bound(db, "DROP TABLE " + quoted_name(*table));
  if (name == "clear") return run_bound(db, "DELETE FROM " + quoted_name(*table));
  if (name == "delete") {
    if (op.size() < 3) return;
    if (auto where = row_condition(db, *table, op[2])) run_bound(db, "DELETE FROM " + quoted_name(*table) + *where);
    return;
  }
  if (op.size() < 4) return;
  const auto column =
      pick(op[2], fuzz::first_column(db, "SELECT name FROM pragma_table_info(" + quoted_text(*table) + ")"));
  if (!column) return;
  const auto where = row_condition(db, *table, op[3]);
  if (!where) return;
  const std::string update = "UPDATE " + quoted_name(*table) + " SET " + quoted_name(*column) + " = ";
  if (name == "null") return run_bound(db, update + "NULL" + *where);
  if (op.size() < 5) return;
  if (name == "set") return run_bound(db, update + "?1" + *where, op[4]);
  if (name == "bytes" || name == "blob") {
    const auto bytes = hex_bytes(op[4]);
    if (bytes) run_bound(db, update + "?1" + *where, JsonValue(*bytes), name == "blob");
    return;
  }
  if (name == "json" && op[4].is_string()) {
    const std::string path = quoted_text(op[4].get<std::string>());
    if (op.size() > 5) {
      run_bound(db, update + "json_set(" + quoted_name(*column) + ", " + path + ", json(?1))" + *where,
                JsonValue(core::write_value(op[5])));
    } else {
      run_bound(db, update + "json_remove(" + quoted_name(*column) + ", " + path + ")" + *where);
    }
  }
}

void damage_bytes(DamagedFile& file, const std::string& name, const JsonValue& op) {
  file.close();
  std::string bytes;
  {
    std::ifstream in(file.path(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (bytes.empty() || op.size() < 2) return;
  const auto n = number_of(op[1]);
  if (!n) return;
  const std::size_t offset = *n % bytes.size();
  if (name == "flip") {
    const auto bit = op.size() > 2 ? number_of(op[2]) : std::nullopt;
    bytes[offset] = static_cast<char>(bytes[offset] ^ (1u << (bit.value_or(0) % 8)));
  } else if (name == "truncate") {
    bytes.resize(offset);
  } else if (op.size() > 2) {
    const auto patch = hex_bytes(op[2]);
    if (!patch) return;
    bytes.replace(offset, std::min(patch->size(), bytes.size() - offset), *patch);
  }
  std::ofstream out(file.path(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void damage(const std::filesystem::path& path, const JsonValue& damages) {
  DamagedFile file(path);
  std::size_t count = 0;
  for (const JsonValue& op : damages) {
    if (count++ == kMaxDamages) break;
    if (!op.is_array() || op.empty() || !op[0].is_string()) continue;
    const std::string name = op[0].get<std::string>();
    if (name == "flip" || name == "truncate" || name == "write") damage_bytes(file, name, op);
    else damage_rows(file, name, op);
  }
}

// ---------------------------------------------------------------------------
// The checks

void note(std::string_view what, std::string_view failure) {
  static const bool trace = std::getenv("LUMETH_FUZZ_TRACE") != nullptr;
  if (trace) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(failure.size()),
                 failure.data());
  }
}

template <class T>
void require_clear(const storage::StorageResult<T>& result, std::string_view what) {
  if (result) return;
  const std::string text = storage::display_storage_error(result.error());
  note(what, text);
  fuzz::require_clear_refusal(text, what);
}

// The reads and writes of storage on the damaged dossier.
void check_storage(const Pristine& p) {
  auto opened = storage::open_dossier(p.data_dir, kDamagedId);
  require_clear(opened, "damaged_dossier: storage opening");
  if (!opened) return;
  const storage::DossierHandle& handle = opened->handle;
  require_clear(storage::load_dossier(handle), "damaged_dossier: storage loading");
  require_clear(storage::read_dossier_summary(handle, kDamagedId), "damaged_dossier: storage summary");
  require_clear(storage::load_overview(handle), "damaged_dossier: storage overview");
  require_clear(storage::list_capabilities(handle), "damaged_dossier: storage missions");
  require_clear(storage::list_exercises(handle), "damaged_dossier: storage exercises");
  require_clear(storage::all_mission_sheets(handle), "damaged_dossier: storage sheets");
  require_clear(storage::all_takeover_acts(handle), "damaged_dossier: storage acts");
  require_clear(storage::preview_transmission(handle), "damaged_dossier: storage preview");
  require_clear(storage::export_transmission_markdown(handle), "damaged_dossier: storage Markdown export");
  require_clear(storage::export_transmission_html(handle), "damaged_dossier: storage HTML export");
  require_clear(storage::verify_audit_chain(handle), "damaged_dossier: storage audit check");
}

// A call answered with JSON or refused with a clear text; the answer, if any.
std::optional<std::string> call(std::string_view name, const std::string& args) {
  auto answer = desktop::route(name, args);
  const std::string what = "damaged_dossier: " + std::string(name) + " " + args;
  if (!answer) {
    note(what, answer.error());
    fuzz::require_clear_refusal(answer.error(), what);
    return std::nullopt;
  }
  fuzz::require(fuzz::is_json(*answer), what, "the answer is not JSON: " + *answer);
  return std::move(*answer);
}

void check_list(const Pristine& p, std::string_view when) {
  const std::string what = "damaged_dossier: the list of the dossiers " + std::string(when);
  const std::string list = fuzz::require_answer("dossier_list", "{}", what);
  const auto parsed = nlohmann::json::parse(list);
  for (const std::string& id : {std::string("demo"), p.starter_id}) {
    const bool listed = std::any_of(parsed.begin(), parsed.end(), [&](const nlohmann::json& s) {
      return s.is_object() && s.value("id", "") == id;
    });
    fuzz::require(listed, what, "the dossier " + id + " is not listed: " + list);
  }
}

// The damaged dossier through the commands, as the page would use it.
void check_commands(const Pristine& p) {
  check_list(p, "before the opening");
  const auto bundle = call("dossier_open", R"({"id":")" + std::string(kDamagedId) + "\"}");
  if (bundle) {
    for (std::string_view name : {"dossier_status", "overview", "capability_list", "means_list", "exercise_list",
                                  "transmission_preview", "transmission_export", "transmission_export_html",
                                  "audit_verify"}) {
      call(name, "{}");
    }
    const auto parsed = nlohmann::json::parse(*bundle);
    std::size_t read = 0;
    if (parsed.contains("capabilities") && parsed["capabilities"].is_array()) {
      for (const auto& mission : parsed["capabilities"]) {
        if (read++ == kMaxMissionsRead) break;
        if (!mission.is_object() || !mission.contains("id") || !mission["id"].is_string()) continue;
        const std::string id = mission["id"].get<std::string>();
        call("eval_capability", R"({"id":")" + id + R"(","scenario":"current"})");
        call("graph_for_capability", R"({"id":")" + id + "\"}");
        call("dependency_view", R"({"id":")" + id + "\"}");
        call("mission_sheet", R"({"capability_id":")" + id + "\"}");
        call("takeover_act", R"({"capability_id":")" + id + "\"}");
        call("sorbine_explain", R"({"subject_id":")" + id + "\"}");
      }
    }
  }
  check_list(p, "after the opening");
  fuzz::require_answer("dossier_open", R"({"id":")" + p.starter_id + "\"}",
                       "damaged_dossier: the starter dossier does not open");
  fuzz::require_answer("dossier_close", "{}", "damaged_dossier: the session does not close");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto damages = core::read_value_text(fuzz::as_text(data, size));
  if (!damages || !damages->is_array()) return 0;
  const Pristine& p = pristine();
  fuzz::require_answer("dossier_close", "{}", "damaged_dossier: the session does not close");
  fuzz::write_files(p.data_dir, p.files);
  damage(p.data_dir / storage::kDossiersFolderName / kDamagedId / storage::kDatabaseFileName, *damages);
  check_storage(p);
  check_commands(p);
  return 0;
}
