// Loading a whole dossier. Six queries, each prepared and run once per load;
// texts are read straight from SQLite's row buffers into the JSON readers,
// without an intermediate copy, since every read command pays for this.
//
// Failure variants follow what failed: a payload or contract body that does
// not read as its record is a JSON failure; an identifier, enumeration or
// JSON value read inside a row of its own columns is reported as a database
// failure carrying the reader's message.

#include "lumeth/storage/load.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "lumeth/core/exercise.hpp"
#include "lumeth/core/ids.hpp"

namespace lumeth::storage {

namespace {

using core::Bundle;
using core::Id;

// An identifier column: a text that parse_id accepts.
StorageResult<Id> id_column(const Statement& stmt, int col) {
  // The view points into SQLite's buffer for the current row, so it is parsed here, before any
  // later step on the statement can replace that buffer. A text that parse_id refuses becomes a
  // database failure with the reader's message, because an identifier is a plain column and not a
  // JSON payload.
  auto text = stmt.column_text_view(col);
  if (!text) return std::unexpected(text.error());
  auto id = core::parse_id(*text);
  if (!id) return std::unexpected(sqlite_error_text(core::format_core_error(id.error())));
  return std::move(*id);
}

// Goes through id_column first, so an organisation identifier meets the same syntax rule as the
// others and only then takes its own type.
StorageResult<core::OrganizationId> organization_id_column(const Statement& stmt, int col) {
  auto id = id_column(stmt, col);
  if (!id) return std::unexpected(id.error());
  return core::to_organization_id(*id);
}

// A value read inside a row: its JSON failure is the row's database failure.
template <class T>
StorageResult<T> row_value(core::JsonResult<T> value) {
  // With a link whose status text is not one parse_link_status knows, the caller gets a database
  // failure holding the formatted JSON message, not a JSON failure. Callers that tell the two
  // apart rely on this.
  if (!value) return std::unexpected(sqlite_error_text(core::format_json_error(value.error())));
  return std::move(*value);
}

// An element's payload or a contract's body: its failure is a JSON failure.
template <class T>
StorageResult<T> payload_value(core::JsonResult<T> value) {
  // Keeps the JSON error itself instead of turning it into text. Used for entities.payload_json
  // and exercise_contracts.body_json, the two columns that hold a whole record.
  if (!value) return std::unexpected(StorageError::json(value.error()));
  return std::move(*value);
}

// Must find a row: an empty organizations table fails the whole load, whereas the other five
// tables may be empty and simply leave their lists empty. LIMIT 1 takes a single row, since a
// bundle holds one organisation.
StorageResult<void> load_organization(const Connection& conn, Bundle& bundle) {
  auto stmt = Statement::prepare(conn, "SELECT id, name, created_at, creator_role_id, is_demo FROM organizations LIMIT 1");
  if (!stmt) return std::unexpected(stmt.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(StorageError::msg("aucune organisation dans le dossier"));

  auto id = organization_id_column(*stmt, 0);
  if (!id) return std::unexpected(id.error());
  auto name = stmt->column_text(1);
  if (!name) return std::unexpected(name.error());
  auto created_at = stmt->column_int64(2);
  if (!created_at) return std::unexpected(created_at.error());
  // The column may be NULL, so the result has two layers: the outer one says whether the read
  // worked, the inner one whether there is a value.
  auto creator = stmt->column_optional_text(3);
  if (!creator) return std::unexpected(creator.error());
  auto is_demo = stmt->column_bool(4);
  if (!is_demo) return std::unexpected(is_demo.error());

  auto& org = bundle.organization;
  org.id = std::move(*id);
  org.name = std::move(*name);
  org.created_at = *created_at;
  // Cleared first, so that the NULL and empty cases below leave no creator behind.
  org.creator_role_id.reset();
  // NULL and an empty text both mean that no creator role is chosen. Any other text has to parse
  // as an identifier, or the load fails. By then some fields of the bundle are already set, which
  // does no harm because load_dossier drops the bundle on failure.
  if (*creator && !(*creator)->empty()) {
    auto role = core::parse_id(**creator);
    if (!role) return std::unexpected(sqlite_error_text(core::format_core_error(role.error())));
    org.creator_role_id = std::move(*role);
  }
  org.is_demo = *is_demo;
  return {};
}

// The element type of the list picks the JSON reader, so passing bundle.roles reads the payload as
// a role. The record joins the list only once it has been read in full.
template <class T>
StorageResult<void> append_payload(std::vector<T>& list, std::string_view payload) {
  auto record = payload_value(core::read_json<T>(payload));
  if (!record) return std::unexpected(record.error());
  list.push_back(std::move(*record));
  return {};
}

// Shares the rows out to the eight element lists of the bundle by their kind text. Only the
// payload becomes the record; the name and the two times in the row's own columns are not compared
// with it.
StorageResult<void> load_entities(const Connection& conn, Bundle& bundle) {
  // Sorting by created_at and then by id gives elements created at the same time a fixed order, so
  // each list comes out the same on every load of an unchanged file. list_means passes that order
  // on to its caller.
  auto stmt = Statement::prepare(conn, "SELECT kind, payload_json FROM entities ORDER BY created_at, id");
  if (!stmt) return std::unexpected(stmt.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    // Both views belong to the current row. They are compared and parsed before the loop steps
    // again, which is what makes it sound to read them without a copy.
    auto kind = stmt->column_text_view(0);
    if (!kind) return std::unexpected(kind.error());
    auto payload = stmt->column_text_view(1);
    if (!payload) return std::unexpected(payload.error());

    // A default-constructed result counts as success, which is how a kind that matches no branch
    // passes the check below without adding anything.
    StorageResult<void> added;
    // These texts are the ones the CHECK on entities.kind allows in migration 001. A new kind
    // needs both a branch here and a schema that accepts it; with the schema alone its rows would
    // be left out of the bundle without an error.
    if (*kind == "role") added = append_payload(bundle.roles, *payload);
    else if (*kind == "proof") added = append_payload(bundle.proofs, *payload);
    else if (*kind == "source") added = append_payload(bundle.sources, *payload);
    else if (*kind == "know_how") added = append_payload(bundle.know_hows, *payload);
    else if (*kind == "document") added = append_payload(bundle.documents, *payload);
    else if (*kind == "capability") added = append_payload(bundle.capabilities, *payload);
    else if (*kind == "digital_asset") added = append_payload(bundle.digital_assets, *payload);
    else if (*kind == "technical_dependency") added = append_payload(bundle.technical_dependencies, *payload);
    // Any other kind is not an element of ours: skipped.
    if (!added) return added;
  }
}

// Builds each link from its columns, as links have no JSON payload. One unreadable row fails the
// whole load; it is not skipped. The query has no ORDER BY, so callers must not count on the order
// of bundle.links.
StorageResult<void> load_links(const Connection& conn, Bundle& bundle) {
  auto stmt = Statement::prepare(
      conn, "SELECT id, organization_id, src_id, dst_id, rel_type, status, note, created_at FROM links");
  if (!stmt) return std::unexpected(stmt.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    core::Link link;
    auto id = id_column(*stmt, 0);
    if (!id) return std::unexpected(id.error());
    auto org = organization_id_column(*stmt, 1);
    if (!org) return std::unexpected(org.error());
    auto src = id_column(*stmt, 2);
    if (!src) return std::unexpected(src.error());
    auto dst = id_column(*stmt, 3);
    if (!dst) return std::unexpected(dst.error());
    // Copied with column_text because the link keeps this text beyond the row. The status below
    // needs only a view, as it is turned into an enumeration at once.
    auto rel_type = stmt->column_text(4);
    if (!rel_type) return std::unexpected(rel_type.error());
    auto status_text = stmt->column_text_view(5);
    if (!status_text) return std::unexpected(status_text.error());
    auto status = row_value(core::parse_link_status(*status_text));
    if (!status) return std::unexpected(status.error());
    auto note = stmt->column_optional_text(6);
    if (!note) return std::unexpected(note.error());
    auto created_at = stmt->column_int64(7);
    if (!created_at) return std::unexpected(created_at.error());
    link.id = std::move(*id);
    link.organization_id = std::move(*org);
    link.src_id = std::move(*src);
    link.dst_id = std::move(*dst);
    link.rel_type = std::move(*rel_type);
    link.status = *status;
    // A NULL note and an empty note become the same empty string, so the difference is lost once
    // the link is in memory.
    link.note = note->value_or(std::string());
    link.created_at = *created_at;
    bundle.links.push_back(std::move(link));
  }
}

// The body alone makes the contract; kind, plan_version and the other columns of the row are not
// read. Contracts with equal created_at have no fixed order between them, since the query has no
// second sort key.
StorageResult<void> load_contracts(const Connection& conn, Bundle& bundle) {
  auto stmt = Statement::prepare(conn, "SELECT body_json FROM exercise_contracts ORDER BY created_at");
  if (!stmt) return std::unexpected(stmt.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    auto body = stmt->column_text_view(0);
    if (!body) return std::unexpected(body.error());
    auto contract = payload_value(core::read_exercise_contract(*body));
    if (!contract) return std::unexpected(contract.error());
    bundle.contracts.push_back(std::move(*contract));
  }
}

// Reads the run from its columns, with the outcome as the one JSON part. As with links, the query
// sets no order for bundle.runs.
StorageResult<void> load_runs(const Connection& conn, Bundle& bundle) {
  auto stmt = Statement::prepare(
      conn, "SELECT id, contract_id, organization_id, state, outcome_json, started_at, ended_at FROM exercise_runs");
  if (!stmt) return std::unexpected(stmt.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    core::ExerciseRun run;
    auto id = id_column(*stmt, 0);
    if (!id) return std::unexpected(id.error());
    auto contract = id_column(*stmt, 1);
    if (!contract) return std::unexpected(contract.error());
    auto org = organization_id_column(*stmt, 2);
    if (!org) return std::unexpected(org.error());
    auto state_text = stmt->column_text_view(3);
    if (!state_text) return std::unexpected(state_text.error());
    auto state = row_value(core::parse_run_state(*state_text));
    if (!state) return std::unexpected(state.error());
    // NULL is tested before the text is read, because a run may be stored without an outcome. NULL
    // and an empty text both leave run.outcome as it was constructed.
    if (!stmt->column_is_null(4)) {
      auto outcome_text = stmt->column_text_view(4);
      if (!outcome_text) return std::unexpected(outcome_text.error());
      if (!outcome_text->empty()) {
        // A malformed outcome goes through row_value, so it is a database failure, unlike a
        // malformed contract body, which is a JSON failure.
        auto outcome = row_value(core::read_exercise_outcome(*outcome_text));
        if (!outcome) return std::unexpected(outcome.error());
        run.outcome = std::move(*outcome);
      }
    }
    auto started = stmt->column_optional_int64(5);
    if (!started) return std::unexpected(started.error());
    auto ended = stmt->column_optional_int64(6);
    if (!ended) return std::unexpected(ended.error());
    run.id = std::move(*id);
    run.contract_id = std::move(*contract);
    run.organization_id = std::move(*org);
    run.state = *state;
    run.started_at = *started;
    run.ended_at = *ended;
    bundle.runs.push_back(std::move(run));
  }
}

// Events of all runs come in one list, sorted by time across runs; event.run_id tells them apart.
// The id settles the order of events with equal times, so a reload gives the same sequence.
StorageResult<void> load_events(const Connection& conn, Bundle& bundle) {
  auto stmt =
      Statement::prepare(conn, "SELECT id, run_id, lane, at, payload_json FROM exercise_events ORDER BY at, id");
  if (!stmt) return std::unexpected(stmt.error());
  while (true) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    core::ExerciseEvent event;
    auto id = id_column(*stmt, 0);
    if (!id) return std::unexpected(id.error());
    auto run = id_column(*stmt, 1);
    if (!run) return std::unexpected(run.error());
    auto lane_text = stmt->column_text_view(2);
    if (!lane_text) return std::unexpected(lane_text.error());
    auto lane = row_value(core::read_event_lane_value(*lane_text));
    if (!lane) return std::unexpected(lane.error());
    auto at = stmt->column_int64(3);
    if (!at) return std::unexpected(at.error());
    auto payload_text = stmt->column_text_view(4);
    if (!payload_text) return std::unexpected(payload_text.error());
    // The payload is read as a JSON value and not as a fixed record, and a text that fails to
    // parse counts as a damaged row, hence row_value.
    auto payload = row_value(core::read_value_text(*payload_text));
    if (!payload) return std::unexpected(payload.error());
    event.id = std::move(*id);
    event.run_id = std::move(*run);
    event.lane = *lane;
    event.at = *at;
    event.payload = std::move(*payload);
    bundle.events.push_back(std::move(event));
  }
}

}  // namespace

// Runs the six loaders in turn and stops at the first failure, so a caller gets a complete bundle
// or an error, not a part of one.
StorageResult<Bundle> load_dossier(const DossierHandle& handle) {
  Bundle bundle;
  const Connection& conn = handle.conn;
  if (auto r = load_organization(conn, bundle); !r) return std::unexpected(r.error());
  if (auto r = load_entities(conn, bundle); !r) return std::unexpected(r.error());
  if (auto r = load_links(conn, bundle); !r) return std::unexpected(r.error());
  if (auto r = load_contracts(conn, bundle); !r) return std::unexpected(r.error());
  if (auto r = load_runs(conn, bundle); !r) return std::unexpected(r.error());
  if (auto r = load_events(conn, bundle); !r) return std::unexpected(r.error());
  // Comes after the last loader so that the indexes are built over complete lists. Anything that
  // later adds to these lists would have to rebuild them too.
  core::rebuild_bundle_indexes(bundle);
  return bundle;
}

StorageResult<core::Overview> load_overview(const DossierHandle& handle) {
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  return core::build_overview(*bundle);
}

// Succeeds only if the whole dossier loads: an unreadable link or event makes this fail as well,
// even though the result holds capabilities alone.
StorageResult<std::vector<core::Capability>> list_capabilities(const DossierHandle& handle) {
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  // The bundle ends with this function, so its list is moved out instead of copied.
  return std::move(bundle->capabilities);
}

}  // namespace lumeth::storage
