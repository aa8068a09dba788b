// A fuzzed sequence of edits on a real dossier file: upserts of every kind of
// element, deletions, declared proofs, the dashboard selection and the
// dependency view, each as the command layer would call it.
//
// The dossier is the demo, seeded once per process with an exercise in
// progress on one mission; its file is kept in memory and written into a
// fresh folder (on a tmpfs when there is one) for each input, so every input
// starts from the same dossier.
//
// The input is a JSON array of operations, each an array whose first element
// names it (at most kMaxOperations are run):
//   ["capability" | "role" | "know_how" | "digital_asset" |
//    "technical_dependency" | "document", input]
//   ["delete", id]   ["capability_delete", id]   ["select", id, bool]
//   ["proof", subject id, status, note]   ["view", id]
// Anywhere inside, a text "#n" is the id of the dossier's element n (in the
// order the rows were written, modulo their number) and "#n~" the same in
// lower case, spaces around them kept, so that inputs can name what earlier
// operations created. An input the edit readers refuse, or an id that does
// not parse, is refused by the command layer before any edit and is skipped.
//
// After every operation: a refused edit changed no row and is an edit's own
// refusal, not a failure of the database; an accepted one added exactly one
// audit event, with its action and the element's id; the view wrote nothing;
// the audit chain verifies over every event and the foreign keys hold; the
// dossier loads, every element row and mirror row says what its loaded
// record says (no mirror row without its element), and what an edit
// answered is what the dossier now holds. An accepted edit changed only the
// rows of its element (and the organisation's for the creator role, the
// links for a deletion); an updated element kept its row's organisation,
// kind and creation time, a mission its creation time, a role its observed
// takeover.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "lumeth/core/bundle.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/storage/storage.hpp"

using namespace lumeth;
using core::JsonValue;

namespace {

constexpr std::size_t kMaxOperations = 8;

// ---------------------------------------------------------------------------
// The dossier, seeded once and written anew for each input

// A fresh folder, removed with what it holds when dropped.
class Scratch {
 public:
  Scratch() {
    std::filesystem::path root = "/dev/shm";
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec) || ::access(root.c_str(), W_OK) != 0) {
      root = std::filesystem::temp_directory_path();
    }
    std::string pattern = (root / "lumeth-fuzz-edits-XXXXXX").string();
    fuzz::require(::mkdtemp(pattern.data()) != nullptr, "edit_sequence: no scratch folder");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The demo's file once seeded, and its folder inside the data folder.
struct Pristine {
  std::filesystem::path dossier_dir;
  std::string bytes;
};

const Pristine& pristine() {
  static const Pristine p = [] {
    Pristine out;
    const Scratch data;
    auto opened = storage::open_dossier(data.path(), "demo");
    if (!opened) fuzz::fail("edit_sequence: the demo does not open", storage::display_storage_error(opened.error()));
    const storage::DossierHandle& handle = opened->handle;
    auto bundle = storage::load_dossier(handle);
    fuzz::require(bundle.has_value(), "edit_sequence: the demo does not load");
    const core::Capability* mission = core::find_capability(*bundle, core::fixed_id(22));
    fuzz::require(mission != nullptr, "edit_sequence: no demo mission 22");
    auto session = core::draft_exercise_for_capability(bundle->organization.id, *mission, {});
    fuzz::require(session.has_value(), "edit_sequence: no exercise draft");
    session->run.state = core::ExerciseRunState::InProgress;
    session->run.started_at = core::now_secs();
    fuzz::require(storage::save_exercise(handle, *session).has_value(), "edit_sequence: the exercise is not saved");
    fuzz::require(storage::exec(handle.conn, "PRAGMA wal_checkpoint(TRUNCATE)").has_value(),
                  "edit_sequence: no checkpoint");
    out.dossier_dir = handle.dir.lexically_relative(data.path());
    std::ifstream in(handle.database_path(), std::ios::binary);
    out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fuzz::require(!out.bytes.empty(), "edit_sequence: an empty dossier file");
    return out;
  }();
  return p;
}

// The seeded demo, written into a fresh data folder and opened. libFuzzer
// ends without running exit handlers, so nothing stays on disk between
// inputs: the caller drops the handle, then the folder.
storage::DossierHandle open_pristine(const Scratch& data) {
  const Pristine& p = pristine();
  const auto dir = data.path() / p.dossier_dir;
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir / "dossier.sqlite", std::ios::binary);
    out.write(p.bytes.data(), static_cast<std::streamsize>(p.bytes.size()));
    fuzz::require(out.good(), "edit_sequence: the dossier file is not written");
  }
  auto handle = storage::open_dossier_db(dir);
  if (!handle) fuzz::fail("edit_sequence: the dossier does not reopen", storage::display_storage_error(handle.error()));
  return std::move(*handle);
}

// ---------------------------------------------------------------------------
// Raw rows, read past the storage layer

using Rows = std::vector<std::string>;

Rows query_rows(const storage::Connection& conn, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    fuzz::fail("edit_sequence: a query does not prepare", sqlite3_errmsg(conn.get()));
  }
  Rows rows;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const auto* text = sqlite3_column_text(stmt, c);
      if (text) {
        row.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
      } else {
        row += "<null>";
      }
      row += '\x1f';
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  fuzz::require(rc == SQLITE_DONE, "edit_sequence: a query fails", sql);
  return rows;
}

// Every row of every table, in rowid order.
using Snapshot = std::map<std::string, Rows>;

Snapshot snapshot(const storage::Connection& conn) {
  Snapshot out;
  for (const auto& table : query_rows(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                            "name NOT LIKE 'sqlite_%' ORDER BY name")) {
    const std::string name = table.substr(0, table.size() - 1);
    out[name] = query_rows(conn, "SELECT * FROM \"" + name + "\" ORDER BY rowid");
  }
  return out;
}

std::string first_column(const std::string& row) { return row.substr(0, row.find('\x1f')); }

// What differs between two snapshots, for the report of a failed check.
std::string difference(const Snapshot& before, const Snapshot& after) {
  std::string out;
  for (const auto& [table, rows] : after) {
    const auto it = before.find(table);
    if (it == before.end() || it->second != rows) out += table + " ";
  }
  return out.empty() ? "(none)" : out;
}

// ---------------------------------------------------------------------------
// Ids named by position

Rows element_ids(const storage::Connection& conn) {
  Rows ids;
  for (const auto& row : query_rows(conn, "SELECT id FROM entities ORDER BY rowid")) ids.push_back(first_column(row));
  return ids;
}

// Spaces around the reference stay around the id.
std::optional<std::string> named_id(const std::string& padded, const Rows& ids) {
  const std::size_t start = padded.find_first_not_of(' ');
  if (start == std::string::npos || ids.empty()) return std::nullopt;
  const std::size_t end = padded.find_last_not_of(' ') + 1;
  const std::string text = padded.substr(start, end - start);
  if (text.size() < 2 || text.front() != '#') return std::nullopt;
  const bool lower = text.back() == '~';
  const std::string digits = text.substr(1, text.size() - 1 - (lower ? 1 : 0));
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  std::string id = ids[std::stoul(digits) % ids.size()];
  if (lower) {
    for (char& c : id) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return padded.substr(0, start) + id + padded.substr(end);
}

void substitute(JsonValue& v, const Rows& ids) {
  if (v.is_string()) {
    if (auto id = named_id(v.get<std::string>(), ids)) v = *id;
  } else if (v.is_structured()) {
    for (auto& child : v) substitute(child, ids);
  }
}

// ---------------------------------------------------------------------------
// One operation

// What an accepted operation must have left (none for the view): the action
// of its one audit event and the id in the event's scope; and the rows it may
// change: the element rows and mirror rows of `touched`, the organisation's
// row (the creator role) and, for a deletion, the links from or to the
// element.
struct Expected {
  std::string action;
  std::string id;
  std::vector<std::string> touched;
  bool organization = false;
  bool links = false;
};

// The outcome of one operation: skipped by the command layer, refused by the
// edit, or accepted with its expected event and a check of what it answered.
struct Outcome {
  bool ran = false;
  std::optional<storage::StorageError> refusal;
  std::optional<Expected> event;
  std::function<void(const core::Bundle&)> check_answer;
};

std::string upsert_action(std::string_view kind, const core::Bundle& before, const core::Id& id) {
  return std::string(kind) + (core::entity_kind_of(before, id) ? "_update" : "_create");
}

// The element of the loaded dossier with the id, in one list of records.
template <class T>
const T* find_in(const std::vector<T>& list, const core::Id& id) {
  for (const auto& item : list) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

template <class Record>
std::function<void(const core::Bundle&)> stored_as_answered(Record answered,
                                                            std::vector<Record> core::Bundle::*list,
                                                            std::string_view what) {
  return [answered = std::move(answered), list, what](const core::Bundle& after) {
    const Record* stored = find_in(after.*list, answered.id);
    fuzz::require(stored != nullptr, what, "the element answered is not in the dossier: " + answered.id.str());
    fuzz::require(*stored == answered, what, "the dossier holds another record than the one answered: " +
                                                 core::write_json(*stored) + "\n" + core::write_json(answered));
  };
}

template <class Record, class ReadInput, class Upsert>
Outcome run_upsert(const storage::DossierHandle& handle, const core::Bundle& before, const JsonValue& arg,
                   ReadInput read_input, Upsert upsert, std::string_view kind,
                   std::vector<Record> core::Bundle::*list) {
  Outcome out;
  auto input = read_input(arg);
  if (!input) return out;
  out.ran = true;
  auto answered = upsert(handle, *input);
  if (!answered) {
    out.refusal = answered.error();
    return out;
  }
  out.event = Expected{upsert_action(kind, before, answered->id), answered->id.str(), {answered->id.str()},
                       kind == "role"};
  out.check_answer = stored_as_answered(std::move(*answered), list, "edit_sequence: upsert");
  return out;
}

std::optional<core::Id> id_argument(const JsonValue& op, std::size_t index) {
  if (op.size() <= index || !op[index].is_string()) return std::nullopt;
  auto id = core::parse_id(op[index].get<std::string>());
  if (!id) return std::nullopt;
  return std::move(*id);
}

Outcome run_operation(const storage::DossierHandle& handle, const core::Bundle& before, const JsonValue& op) {
  Outcome out;
  if (!op.is_array() || op.empty() || !op[0].is_string()) return out;
  const std::string name = op[0].get<std::string>();
  const JsonValue arg = op.size() > 1 ? op[1] : JsonValue();

  if (name == "capability") {
    auto outcome = run_upsert(handle, before, arg, storage::read_capability_input, storage::upsert_capability,
                              "capability", &core::Bundle::capabilities);
    if (outcome.check_answer) {
      const core::Id id = core::parse_id(outcome.event->id).value();
      const core::Capability* stored = core::find_capability(before, id);
      const std::optional<std::int64_t> created = stored ? std::optional(stored->created_at) : std::nullopt;
      outcome.check_answer = [inner = std::move(outcome.check_answer), id, created](const core::Bundle& after) {
        inner(after);
        const core::Capability* now = core::find_capability(after, id);
        fuzz::require(created ? now->created_at == *created : now->created_at == now->updated_at,
                      "edit_sequence: a mission's creation time", id.str());
      };
    }
    return outcome;
  }
  if (name == "role") {
    bool is_creator = false;
    if (auto input = storage::read_role_input(arg)) is_creator = input->is_creator;
    auto outcome = run_upsert(handle, before, arg, storage::read_role_input, storage::upsert_role, "role",
                              &core::Bundle::roles);
    if (outcome.check_answer) {
      const core::Id id = core::parse_id(outcome.event->id).value();
      const std::optional<core::Id> creator_before = before.organization.creator_role_id;
      const core::Role* stored = find_in(before.roles, id);
      const std::optional<core::Id> observed = stored ? stored->observed_takeover : std::nullopt;
      outcome.check_answer = [inner = std::move(outcome.check_answer), id, is_creator, creator_before,
                              observed](const core::Bundle& after) {
        inner(after);
        fuzz::require(find_in(after.roles, id)->observed_takeover == observed,
                      "edit_sequence: an edited role lost its observed takeover", id.str());
        const std::optional<core::Id> expected =
            is_creator ? std::optional<core::Id>(id) : (creator_before == id ? std::nullopt : creator_before);
        fuzz::require(after.organization.creator_role_id == expected, "edit_sequence: the creator role",
                      "role " + id.str());
      };
    }
    return outcome;
  }
  if (name == "know_how") {
    return run_upsert(handle, before, arg, storage::read_know_how_input, storage::upsert_know_how, "know_how",
                      &core::Bundle::know_hows);
  }
  if (name == "digital_asset") {
    return run_upsert(handle, before, arg, storage::read_digital_asset_input, storage::upsert_digital_asset,
                      "digital_asset", &core::Bundle::digital_assets);
  }
  if (name == "technical_dependency") {
    return run_upsert(handle, before, arg, storage::read_technical_dependency_input,
                      storage::upsert_technical_dependency, "technical_dependency",
                      &core::Bundle::technical_dependencies);
  }
  if (name == "document") {
    return run_upsert(handle, before, arg, storage::read_document_input, storage::upsert_document, "document",
                      &core::Bundle::documents);
  }

  const auto id = id_argument(op, 1);
  if (!id) return out;
  const auto gone = [id = *id](const core::Bundle& after) {
    fuzz::require(!core::entity_kind_of(after, id), "edit_sequence: a deleted element stays", id.str());
    for (const auto& proof : after.proofs) {
      fuzz::require(proof.subject_id != id, "edit_sequence: a proof of a deleted element stays", id.str());
    }
    for (const auto& link : after.links) {
      fuzz::require(link.src_id != id && link.dst_id != id, "edit_sequence: a link of a deleted element stays");
    }
  };
  if (name == "delete" || name == "capability_delete") {
    out.ran = true;
    const auto kind = core::entity_kind_of(before, *id);
    auto done = name == "delete" ? storage::delete_entity(handle, *id) : storage::delete_capability(handle, *id);
    if (!done) {
      out.refusal = done.error();
      return out;
    }
    fuzz::require(kind.has_value(), "edit_sequence: a deletion of nothing accepted", id->str());
    out.event = Expected{std::string(storage::entity_kind_text(*kind)) + "_delete", id->str(), {id->str()}, true, true};
    for (const auto& proof : before.proofs) {
      if (proof.subject_id == *id) out.event->touched.push_back(proof.id.str());
    }
    out.check_answer = gone;
    return out;
  }
  if (name == "select") {
    if (op.size() < 3 || !op[2].is_boolean()) return out;
    out.ran = true;
    auto answered = storage::set_capability_selected(handle, *id, op[2].get<bool>());
    if (!answered) {
      out.refusal = answered.error();
      return out;
    }
    fuzz::require(answered->selected_for_dashboard == op[2].get<bool>(), "edit_sequence: the selection answered");
    out.event = Expected{"capability_set_selected", id->str(), {id->str()}};
    out.check_answer = stored_as_answered(std::move(*answered), &core::Bundle::capabilities, "edit_sequence: select");
    return out;
  }
  if (name == "proof") {
    if (op.size() < 4 || !op[2].is_string() || !op[3].is_string()) return out;
    out.ran = true;
    auto answered = storage::declare_proof(handle, *id, op[2].get<std::string>(), op[3].get<std::string>());
    if (!answered) {
      out.refusal = answered.error();
      return out;
    }
    out.event = Expected{"proof_" + std::string(core::enum_name(answered->status)), answered->id.str(),
                         {answered->id.str()}};
    out.check_answer = stored_as_answered(std::move(*answered), &core::Bundle::proofs, "edit_sequence: proof");
    return out;
  }
  if (name == "view") {
    out.ran = true;
    auto groups = storage::dependency_groups_of(handle, *id);
    if (!groups) {
      out.refusal = groups.error();
      return out;
    }
    const core::Capability* mission = core::find_capability(before, *id);
    fuzz::require(mission && *groups == storage::expr_to_groups(mission->dependency),
                  "edit_sequence: the view shows other groups than the mission's");
    return out;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The checks after an operation

// One row as query_rows gives it.
std::string row_of(std::initializer_list<std::optional<std::string>> columns) {
  std::string row;
  for (const auto& column : columns) {
    row += column ? *column : "<null>";
    row += '\x1f';
  }
  return row;
}

std::optional<std::string> text_of(const std::optional<core::Id>& id) {
  return id ? std::optional<std::string>(id->str()) : std::nullopt;
}
std::optional<std::string> text_of(const std::optional<std::int64_t>& n) {
  return n ? std::optional<std::string>(std::to_string(*n)) : std::nullopt;
}

void require_rows(const storage::Connection& conn, const std::string& sql, Rows expected, std::string_view what) {
  std::sort(expected.begin(), expected.end());
  const Rows actual = query_rows(conn, sql);
  if (actual == expected) return;
  std::string detail;
  for (const auto& row : actual) {
    if (std::find(expected.begin(), expected.end(), row) == expected.end()) detail += "stored:   " + row + "\n";
  }
  for (const auto& row : expected) {
    if (std::find(actual.begin(), actual.end(), row) == actual.end()) detail += "expected: " + row + "\n";
  }
  fuzz::fail(what, detail);
}

// The element rows and the mirror rows say what the loaded records say.
void check_rows(const storage::Connection& conn, const core::Bundle& b) {
  Rows elements;
  const auto add = [&](const auto& list, std::string_view kind, auto name_of) {
    for (const auto& record : list) elements.push_back(row_of({record.id.str(), std::string(kind), name_of(record)}));
  };
  const auto name = [](const auto& record) { return record.name; };
  add(b.capabilities, "capability", name);
  add(b.roles, "role", [](const core::Role& r) { return r.display_name; });
  add(b.know_hows, "know_how", name);
  add(b.digital_assets, "digital_asset", name);
  add(b.technical_dependencies, "technical_dependency", name);
  add(b.documents, "document", name);
  add(b.sources, "source", name);
  add(b.proofs, "proof", [](const core::Proof& p) { return "preuve:" + core::format_proof_status_name(p.status); });
  require_rows(conn, "SELECT id, kind, name FROM entities ORDER BY id", elements,
               "edit_sequence: the element rows differ from the records");

  Rows missions;
  for (const auto& c : b.capabilities) {
    missions.push_back(row_of({c.id.str(), std::to_string(c.created_at), std::to_string(c.updated_at),
                               c.expected_result, c.quality_level, text_of(c.max_delay_secs),
                               text_of(c.validation_owner_role_id), core::write_dependency_expr(c.dependency),
                               c.selected_for_dashboard ? "1" : "0"}));
  }
  require_rows(conn,
               "SELECT c.id, e.created_at, e.updated_at, c.expected_result, c.quality_level, c.max_delay_secs, "
               "c.validation_owner_role_id, c.dependency_json, c.selected FROM capabilities c "
               "LEFT JOIN entities e ON e.id = c.id ORDER BY c.id",
               missions, "edit_sequence: the mission rows differ from the records");

  Rows roles;
  for (const auto& r : b.roles) roles.push_back(row_of({r.id.str(), r.responsibility, text_of(r.identified_relay)}));
  require_rows(conn, "SELECT id, responsibility, identified_relay_id FROM roles ORDER BY id", roles,
               "edit_sequence: the role rows differ from the records");

  Rows proofs;
  for (const auto& p : b.proofs) {
    proofs.push_back(row_of({p.id.str(), std::string(core::enum_name(p.status)), p.subject_id.str(),
                             text_of(p.source_id), text_of(p.exercise_id), text_of(p.reviewer_role_id), p.content_hash,
                             std::to_string(p.observed_at), p.limits}));
  }
  require_rows(conn,
               "SELECT id, status, subject_id, source_id, exercise_id, reviewer_role_id, content_hash, observed_at, "
               "limits FROM proofs ORDER BY id",
               proofs, "edit_sequence: the proof rows differ from the records");
}

void check_dossier(const storage::DossierHandle& handle, const Snapshot& now) {
  const auto chain = storage::verify_audit_chain(handle);
  if (!chain) fuzz::fail("edit_sequence: the audit chain breaks", storage::display_storage_error(chain.error()));
  fuzz::require(*chain == now.at("audit_events").size(), "edit_sequence: the chain does not cover every event");
  fuzz::require(query_rows(handle.conn, "PRAGMA foreign_key_check").empty(), "edit_sequence: a foreign key breaks");
}

// The rows of two snapshots that one has and the other lacks.
Rows changed_rows(const Rows& before, const Rows& after) {
  Rows a = before, b = after, out;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

std::vector<std::string> columns_of(const std::string& row, std::size_t count) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = row.find('\x1f', start);
    out.push_back(row.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// An accepted edit changed only its own rows and added one audit event.
void check_frame(const Snapshot& before, const Snapshot& after, const Expected& expected, const std::string& what) {
  for (const auto& [table, rows] : after) {
    const Rows& old_rows = before.at(table);
    const Rows changed = changed_rows(old_rows, rows);
    if (table == "audit_events") continue;
    for (const auto& row : changed) {
      bool allowed = false;
      if (table == "entities" || table == "capabilities" || table == "roles" || table == "proofs" ||
          table == "sources") {
        allowed = std::find(expected.touched.begin(), expected.touched.end(), first_column(row)) !=
                  expected.touched.end();
      } else if (table == "organizations") {
        allowed = expected.organization;
      } else if (table == "links") {
        const auto link = columns_of(row, 4);
        const bool removed = std::find(old_rows.begin(), old_rows.end(), row) != old_rows.end();
        allowed = expected.links && removed && (link[2] == expected.id || link[3] == expected.id);
      }
      fuzz::require(allowed, "edit_sequence: an edit changed a row not its own", what + "\n" + table + ": " + row);
    }
  }
}

// Each element row's organisation, kind and times, by id.
std::map<std::string, std::vector<std::string>> element_times(const storage::Connection& conn) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& row : query_rows(conn, "SELECT id, organization_id, kind, created_at, updated_at FROM entities")) {
    auto columns = columns_of(row, 5);
    out[columns[0]] = columns;
  }
  return out;
}

// An element row keeps its organisation, kind and creation time, and a new
// one was created when it was last updated.
void check_times(const std::map<std::string, std::vector<std::string>>& before,
                 const std::map<std::string, std::vector<std::string>>& after, const std::string& id,
                 const std::string& what) {
  const auto now = after.find(id);
  if (now == after.end()) return;
  const auto& row = now->second;
  const auto old = before.find(id);
  if (old == before.end()) {
    fuzz::require(row[3] == row[4], "edit_sequence: a new element row with two times", what);
    return;
  }
  const auto& was = old->second;
  fuzz::require(row[1] == was[1] && row[2] == was[2] && row[3] == was[3],
                "edit_sequence: an element row lost its organisation, kind or creation time", what);
  fuzz::require(std::stoll(row[4]) >= std::stoll(was[4]), "edit_sequence: an update time went back", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto input = core::read_value_text(fuzz::as_text(data, size));
  if (!input || !input->is_array()) return 0;
  const Scratch folder;
  storage::DossierHandle handle = open_pristine(folder);
  auto before = storage::load_dossier(handle);
  fuzz::require(before.has_value(), "edit_sequence: the dossier does not load");
  Snapshot rows = snapshot(handle.conn);
  auto times = element_times(handle.conn);

  std::size_t count = 0;
  for (JsonValue op : *input) {
    if (count++ == kMaxOperations) break;
    substitute(op, element_ids(handle.conn));
    Outcome outcome = run_operation(handle, *before, op);
    if (!outcome.ran) continue;
    const std::string what = core::write_value(op);

    Snapshot after = snapshot(handle.conn);
    if (outcome.refusal) {
      const auto& error = outcome.refusal->value;
      fuzz::require(std::holds_alternative<storage::StorageError::Msg>(error) ||
                        std::holds_alternative<storage::StorageError::Core>(error),
                    "edit_sequence: an edit failed instead of refusing",
                    what + "\n" + storage::display_storage_error(*outcome.refusal));
      fuzz::require(after == rows, "edit_sequence: a refused edit changed rows", what + "\n" + difference(rows, after));
    } else if (!outcome.event) {
      fuzz::require(after == rows, "edit_sequence: a read changed rows", what + "\n" + difference(rows, after));
    } else {
      const Rows& events = after.at("audit_events");
      const Rows& old_events = rows.at("audit_events");
      fuzz::require(events.size() == old_events.size() + 1 &&
                        std::equal(old_events.begin(), old_events.end(), events.begin()),
                    "edit_sequence: not one audit event added after the others", what);
      const Rows last = query_rows(handle.conn,
                                   "SELECT action, json_extract(scope_json, '$.id') FROM audit_events "
                                   "ORDER BY rowid DESC LIMIT 1");
      const std::string expected = outcome.event->action + '\x1f' + outcome.event->id + '\x1f';
      fuzz::require(last.front() == expected, "edit_sequence: the audit event", what + "\n" + last.front());
      check_frame(rows, after, *outcome.event, what);
    }
    auto new_times = element_times(handle.conn);
    if (outcome.event) check_times(times, new_times, outcome.event->id, what);
    check_dossier(handle, after);
    auto loaded = storage::load_dossier(handle);
    if (!loaded) {
      fuzz::fail("edit_sequence: the dossier does not load",
                 what + "\n" + storage::display_storage_error(loaded.error()));
    }
    check_rows(handle.conn, *loaded);
    if (outcome.check_answer) outcome.check_answer(*loaded);
    before = std::move(loaded);
    rows = std::move(after);
    times = std::move(new_times);
  }
  return 0;
}
