// Mission sheets and takeover acts. A sheet is stored in columns of its own
// (its lists as JSON arrays of texts) and read back from them; an act is
// stored whole as JSON and read back from that alone, its other columns
// serving order and lookups. A sheet's exception or decision column that is
// not an array of texts reads as an empty list: those lists are notes, and a
// damaged one must not hide the sheet.

#include "lumeth/storage/sheets_and_acts.hpp"

#include <algorithm>
#include <string>

#include "lumeth/core/json.hpp"

namespace lumeth::storage {

namespace {

// Same rule as the identifier columns in load.cpp: a text that does not parse is a database
// failure carrying the reader's message.
StorageResult<core::Id> sheet_id_column(const Statement& stmt, int col) {
  auto text = stmt.column_text_view(col);
  if (!text) return std::unexpected(text.error());
  auto id = core::parse_id(*text);
  if (!id) return std::unexpected(sqlite_error_text(core::format_core_error(id.error())));
  return std::move(*id);
}

// Gives up the list as a whole: ["a", 3] reads as an empty list, not as one holding "a". A failed
// column read ends the same way, so the caller has no error to handle.
std::vector<std::string> text_list_or_empty(const Statement& stmt, int col) {
  auto text = stmt.column_text_view(col);
  if (!text) return {};
  auto list = core::read_json<std::vector<std::string>>(*text);
  if (!list) return {};
  return std::move(*list);
}

// Turns the highest stored number into the next one without wrapping: 0 gives 1, 7 gives 8, and a
// negative value gives 1. At 4294967295 or above the result stays at 4294967295, which is then no
// longer a fresh number.
std::uint32_t next_number(std::int64_t max) {
  if (max < 0) return 1;
  if (max >= static_cast<std::int64_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<std::uint32_t>(max + 1);
}

// The columns id, organization_id, capability_id, version, body_markdown,
// content_hash, created_at, title, exceptions_json, decisions_json.
StorageResult<core::MissionSheet> read_mission_sheet_row(const Statement& stmt) {
  // Columns are read by position, so the SELECT lists of latest_mission_sheet and
  // all_mission_sheets must both keep the order given above. A failure in one of the first eight
  // columns fails the sheet.
  core::MissionSheet sheet;
  auto id = sheet_id_column(stmt, 0);
  if (!id) return std::unexpected(id.error());
  auto org = sheet_id_column(stmt, 1);
  if (!org) return std::unexpected(org.error());
  auto capability = sheet_id_column(stmt, 2);
  if (!capability) return std::unexpected(capability.error());
  auto version = stmt.column_int64(3);
  if (!version) return std::unexpected(version.error());
  auto markdown = stmt.column_text(4);
  if (!markdown) return std::unexpected(markdown.error());
  auto hash = stmt.column_text(5);
  if (!hash) return std::unexpected(hash.error());
  auto created_at = stmt.column_int64(6);
  if (!created_at) return std::unexpected(created_at.error());
  auto title = stmt.column_text(7);
  if (!title) return std::unexpected(title.error());
  sheet.id = std::move(*id);
  sheet.organization_id = core::to_organization_id(*org);
  sheet.capability_id = std::move(*capability);
  // The column holds 64 bits and the field 32. Clamping turns -3 into 0 and 4294967296 into
  // 4294967295, where a bare cast would turn the latter into 0.
  sheet.version = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*version, 0, UINT32_MAX));
  sheet.markdown = std::move(*markdown);
  sheet.content_hash = std::move(*hash);
  sheet.created_at = *created_at;
  sheet.title = std::move(*title);
  // These two reads cannot fail the row, so they need no check and can follow the other
  // assignments.
  sheet.exceptions = text_list_or_empty(stmt, 8);
  sheet.decisions = text_list_or_empty(stmt, 9);
  return sheet;
}

// Expects the payload as the first and only column, as both act queries select it. A payload that
// does not read is a JSON failure, unlike a bad column of a sheet.
StorageResult<core::TakeoverAct> read_act_payload(const Statement& stmt) {
  auto text = stmt.column_text_view(0);
  if (!text) return std::unexpected(text.error());
  auto act = core::read_takeover_act(*text);
  if (!act) return std::unexpected(StorageError::json(act.error()));
  return std::move(*act);
}

}  // namespace

// Versions count separately for each capability: one without sheets gets 1, one whose highest
// version is 4 gets 5. The number is only computed, not reserved, so nothing stops a second caller
// from getting the same one before a sheet is inserted.
StorageResult<std::uint32_t> next_sheet_version(const DossierHandle& handle, const core::Id& capability_id) {
  auto stmt =
      Statement::prepare(handle.conn, "SELECT COALESCE(MAX(version), 0) FROM mission_sheets WHERE capability_id = ?1");
  if (!stmt) return std::unexpected(stmt.error());
  // Parameters count from 1, whereas result columns count from 0, as in the read below.
  if (auto b = stmt->bind_text(1, capability_id.str()); !b) return std::unexpected(b.error());
  // An aggregate without GROUP BY returns one row even when no sheet matches, so only the failure
  // of the step is checked.
  if (auto row = stmt->step(); !row) return std::unexpected(row.error());
  auto max = stmt->column_int64(0);
  if (!max) return std::unexpected(max.error());
  return next_number(*max);
}

// A plain INSERT, unlike the act below: a sheet is never overwritten here. A second sheet with the
// same capability and version breaks the UNIQUE constraint and comes back as a failure.
StorageResult<void> insert_mission_sheet(const DossierHandle& handle, const core::MissionSheet& s) {
  return execute(handle.conn,
                 "INSERT INTO mission_sheets (id, organization_id, capability_id, version, body_markdown, "
                 "content_hash, created_at, title, exceptions_json, decisions_json) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                 s.id.str(), s.organization_id.str(), s.capability_id.str(), s.version, s.markdown, s.content_hash,
                 s.created_at, s.title, core::write_json(s.exceptions), core::write_json(s.decisions));
}

// Tells two cases apart: a capability without a sheet is a success holding an empty optional,
// while a failed read is an error. The UNIQUE constraint on capability and version means that the
// highest version names a single sheet.
StorageResult<std::optional<core::MissionSheet>> latest_mission_sheet(const DossierHandle& handle,
                                                                      const core::Id& capability_id) {
  auto stmt = Statement::prepare(handle.conn,
                                 "SELECT id, organization_id, capability_id, version, body_markdown, content_hash, "
                                 "created_at, title, exceptions_json, decisions_json FROM mission_sheets "
                                 "WHERE capability_id = ?1 ORDER BY version DESC LIMIT 1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_text(1, capability_id.str()); !b) return std::unexpected(b.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<core::MissionSheet>{};
  auto sheet = read_mission_sheet_row(*stmt);
  if (!sheet) return std::unexpected(sheet.error());
  return std::optional<core::MissionSheet>(std::move(*sheet));
}

// Groups the sheets by capability, oldest version first within each. One sheet that cannot be read
// fails the whole list, and those already collected are dropped.
StorageResult<std::vector<core::MissionSheet>> all_mission_sheets(const DossierHandle& handle) {
  auto stmt = Statement::prepare(handle.conn,
                                 "SELECT id, organization_id, capability_id, version, body_markdown, content_hash, "
                                 "created_at, title, exceptions_json, decisions_json FROM mission_sheets "
                                 "ORDER BY capability_id, version");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<core::MissionSheet> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    auto sheet = read_mission_sheet_row(*stmt);
    if (!sheet) return std::unexpected(sheet.error());
    out.push_back(std::move(*sheet));
  }
}

// Acts are numbered across the whole dossier, not per capability: after act 3 for one capability,
// the first act for another is number 4.
StorageResult<std::uint32_t> next_act_number(const DossierHandle& handle) {
  auto stmt = Statement::prepare(handle.conn, "SELECT COALESCE(MAX(number), 0) FROM takeover_acts");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto row = stmt->step(); !row) return std::unexpected(row.error());
  auto max = stmt->column_int64(0);
  if (!max) return std::unexpected(max.error());
  return next_number(*max);
}

// REPLACE acts on the id and also on run_id, which is unique. A second act for the same run
// removes the first, even under a new id and number, so the numbers in the table can have gaps.
StorageResult<void> insert_takeover_act(const DossierHandle& handle, const core::TakeoverAct& a) {
  return execute(handle.conn,
                 "INSERT OR REPLACE INTO takeover_acts (id, organization_id, capability_id, run_id, number, "
                 "body_markdown, payload_json, content_hash, created_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                 a.id.str(), a.organization_id.str(), a.capability_id.str(), a.run_id.str(), a.number, a.markdown,
                 core::write_takeover_act_json(a), a.content_hash, a.created_at);
}

// The latest act is the one with the highest number, whatever its created_at. As with sheets, a
// capability without an act gives an empty optional and not an error.
StorageResult<std::optional<core::TakeoverAct>> latest_takeover_act(const DossierHandle& handle,
                                                                    const core::Id& capability_id) {
  auto stmt = Statement::prepare(
      handle.conn, "SELECT payload_json FROM takeover_acts WHERE capability_id = ?1 ORDER BY number DESC LIMIT 1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_text(1, capability_id.str()); !b) return std::unexpected(b.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<core::TakeoverAct>{};
  auto act = read_act_payload(*stmt);
  if (!act) return std::unexpected(act.error());
  return std::optional<core::TakeoverAct>(std::move(*act));
}

// Returns the acts of all capabilities together in ascending number. The first payload that does
// not read ends the call with its error.
StorageResult<std::vector<core::TakeoverAct>> all_takeover_acts(const DossierHandle& handle) {
  auto stmt = Statement::prepare(handle.conn, "SELECT payload_json FROM takeover_acts ORDER BY number");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<core::TakeoverAct> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    auto act = read_act_payload(*stmt);
    if (!act) return std::unexpected(act.error());
    out.push_back(std::move(*act));
  }
}

}  // namespace lumeth::storage
