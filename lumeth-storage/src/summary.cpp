// Dossier summaries and the dossier list. Listing opens each dossier only for
// the time of its summary (which also brings its file up to date with the
// migrations) and skips, silently, whatever cannot be read as a dossier of
// ours: the list shows what it can. The demo, when its file cannot be read,
// is left out in the same way: it never hides the user's own dossiers.
//
// Listing also removes what killed creations and killed seedings of the demo
// left in their staging folders (staging_folder.hpp), leaving alone those of
// a build still running.

#include "lumeth/storage/summary.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "lumeth/core/ids.hpp"
#include "lumeth/storage/paths.hpp"
#include "lumeth/storage/staging_folder.hpp"

namespace lumeth::storage {

namespace {

StorageResult<std::int64_t> single_int(const Connection& conn, Sql sql) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto row = stmt->step(); !row) return std::unexpected(row.error());
  return stmt->column_int64(0);
}

StorageResult<std::optional<std::int64_t>> single_optional_int(const Connection& conn, Sql sql) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto row = stmt->step(); !row) return std::unexpected(row.error());
  return stmt->column_optional_int64(0);
}

}  // namespace

StorageResult<DossierSummary> read_dossier_summary(const DossierHandle& handle, std::string_view id) {
  const Connection& conn = handle.conn;
  DossierSummary s;
  s.id = std::string(id);
  s.path = display_path(handle.dir);

  std::int64_t created_at = 0;
  {
    auto stmt = Statement::prepare(conn, "SELECT name, is_demo, created_at FROM organizations LIMIT 1");
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (*row) {
      auto name = stmt->column_text(0);
      if (!name) return std::unexpected(name.error());
      auto demo = stmt->column_bool(1);
      if (!demo) return std::unexpected(demo.error());
      auto created = stmt->column_int64(2);
      if (!created) return std::unexpected(created.error());
      s.organization_name = std::move(*name);
      s.is_demo = *demo;
      created_at = *created;
    } else {
      s.is_demo = id == "demo";
    }
  }

  auto count = single_int(conn, "SELECT COUNT(*) FROM capabilities");
  if (!count) return std::unexpected(count.error());
  s.capabilities = *count > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(*count, UINT32_MAX)) : 0;

  auto running = single_int(conn, "SELECT EXISTS(SELECT 1 FROM exercise_runs WHERE state = 'in_progress')");
  if (!running) return std::unexpected(running.error());
  s.in_progress = *running != 0;

  auto last_event = single_optional_int(conn, "SELECT MAX(at) FROM audit_events");
  if (!last_event) return std::unexpected(last_event.error());
  auto last_update = single_optional_int(conn, "SELECT MAX(updated_at) FROM entities");
  if (!last_update) return std::unexpected(last_update.error());

  if (*last_event && *last_update) s.updated_at = std::max(**last_event, **last_update);
  else if (*last_event) s.updated_at = **last_event;
  else if (*last_update) s.updated_at = **last_update;
  else s.updated_at = created_at;
  return s;
}

namespace {

// The summary of one listed dossier, or none when it cannot be read.
std::optional<DossierSummary> try_summary(const std::filesystem::path& dir, const std::string& name) {
  if (!core::parse_id(name)) return std::nullopt;
  if (!path_exists(dir / kDatabaseFileName)) return std::nullopt;
  auto handle = open_dossier_db(dir);
  if (!handle) return std::nullopt;
  auto summary = read_dossier_summary(*handle, name);
  if (!summary) return std::nullopt;
  return std::move(*summary);
}

}  // namespace

StorageResult<std::vector<DossierSummary>> list_dossiers(const std::filesystem::path& data_dir) {
  std::vector<DossierSummary> out;

  const auto demo_dir = data_dir / kDemoFolderName;
  remove_abandoned_staging(demo_dir, kSeedingPrefix);
  if (path_exists(demo_dir / kDatabaseFileName)) {
    if (auto handle = open_dossier_db(demo_dir)) {
      if (auto summary = read_dossier_summary(*handle, "demo")) out.push_back(std::move(*summary));
    }
  }

  const auto dossiers_dir = data_dir / kDossiersFolderName;
  std::error_code ec;
  if (!std::filesystem::is_directory(dossiers_dir, ec)) return out;
  remove_abandoned_staging(dossiers_dir, kCreatingPrefix);

  std::vector<DossierSummary> others;
  std::filesystem::directory_iterator it(dossiers_dir, ec);
  if (ec) return std::unexpected(StorageError::io(ec.message()));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(StorageError::io(ec.message()));
    const auto& entry = *it;
    const std::string name = display_path(entry.path().filename());
    if (auto summary = try_summary(entry.path(), name)) others.push_back(std::move(*summary));
  }
  if (ec) return std::unexpected(StorageError::io(ec.message()));

  std::sort(others.begin(), others.end(), [](const DossierSummary& a, const DossierSummary& b) {
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    return a.id > b.id;
  });
  for (auto& s : others) out.push_back(std::move(s));
  return out;
}

StorageResult<std::vector<DossierSummary>> list_user_dossiers() { return list_dossiers(user_data_dir()); }

}  // namespace lumeth::storage

namespace lumeth::core {

void JsonCodec<storage::DossierSummary>::write(JsonWriter& w, const storage::DossierSummary& v) {
  w.begin_object();
  w.key("id");
  w.string(v.id);
  w.key("organization_name");
  w.string(v.organization_name);
  w.key("path");
  w.string(v.path);
  w.key("is_demo");
  w.boolean(v.is_demo);
  w.key("updated_at");
  w.integer(v.updated_at);
  w.key("capabilities");
  w.unsigned_integer(v.capabilities);
  w.key("in_progress");
  w.boolean(v.in_progress);
  w.end_object();
}

}  // namespace lumeth::core
