// Exercise persistence. There is no partial update: every change of an
// exercise rewrites its contract row, its run row and its whole journal, so
// what is stored is always one coherent session. Reading goes through the
// whole-dossier load, the same path as every other view.

#include "lumeth/storage/exercises.hpp"

#include <algorithm>
#include <string>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/id_map.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/load.hpp"

namespace lumeth::storage {

namespace {

using core::Bundle;
using core::ExerciseSession;

// The contracts, the journal and the missions of a loaded dossier, indexed
// once, so that assembling every run of a dossier costs no scan per run. Each
// lookup answers as a scan of the lists would: the first contract and the
// first mission with an id, and a run's events in journal order.
class Sessions {
 public:
  // The maps hold pointers into the bundle's lists, not copies. The bundle must outlive the index,
  // and its lists must not grow, shrink or be reordered while the index is in use.
  explicit Sessions(const Bundle& bundle) {
    contracts_.reserve(bundle.contracts.size());
    for (const auto& c : bundle.contracts) contracts_.try_emplace(c.id.str(), &c);
    events_.reserve(bundle.runs.size());
    // The entry is created by a run's first event, so a run without events has none; assemble then
    // finds nothing and leaves the journal empty.
    for (const auto& e : bundle.events) events_[e.run_id.str()].push_back(&e);
    missions_.reserve(bundle.capabilities.size());
    for (const auto& m : bundle.capabilities) missions_.try_emplace(m.id.str(), &m);
  }

  // Null when the run names a contract the dossier does not hold. The callers differ on that:
  // find_exercise reports an error, list_exercises leaves the run out.
  const core::ExerciseContract* contract_of(const core::ExerciseRun& run) const {
    const auto* c = contracts_.find(run.contract_id.str());
    return c ? *c : nullptr;
  }

  // Run, contract and events are copied into the session, so it stays valid after the bundle it
  // was built from is gone.
  ExerciseSession assemble(const core::ExerciseRun& run, const core::ExerciseContract& contract) const {
    ExerciseSession session;
    session.run = run;
    session.contract = contract;
    if (const auto* own = events_.find(run.id.str())) {
      session.events.reserve(own->size());
      for (const auto* e : *own) session.events.push_back(*e);
    }
    // The creator role is not part of what save_exercise stores: it is read from the mission at
    // each load, so it follows later changes of the mission's validation owner. Without a matching
    // mission the field keeps its default.
    if (const auto* mission = missions_.find(contract.capability_id.str())) {
      session.creator_role_id = (*mission)->validation_owner_role_id;
    }
    return session;
  }

 private:
  core::IdMap<const core::ExerciseContract*> contracts_;
  core::IdMap<std::vector<const core::ExerciseEvent*>> events_;
  core::IdMap<const core::Capability*> missions_;
};

// A run started at 100 and ended at 200 sorts as 100; one with only an end at 200 sorts as 200;
// one with neither gets 0 and so falls behind every dated run in the descending list.
std::int64_t sort_key(const core::ExerciseRun& run) {
  if (run.started_at) return *run.started_at;
  if (run.ended_at) return *run.ended_at;
  return 0;
}

}  // namespace

// The contract is stored both as JSON and as separate columns. Both come from the same object in
// one statement, so a change of a field must go through here to keep them in step.
StorageResult<void> upsert_contract_row(const Connection& conn, const core::ExerciseContract& c) {
  std::optional<std::string> authorization;
  if (c.authorization) authorization = core::write_authorization_json(*c.authorization);
  return execute(conn,
                 "INSERT OR REPLACE INTO exercise_contracts (id, organization_id, capability_id, kind, body_json, "
                 "plan_version, parameters_hash, authorization_json, created_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                 c.id.str(), c.organization_id.str(), c.capability_id.str(), core::enum_name(c.kind),
                 core::write_contract_json(c), c.plan_version, c.parameters_hash, authorization, core::now_secs());
}

StorageResult<void> upsert_run_row(const Connection& conn, const core::ExerciseRun& r) {
  std::optional<std::string> outcome;
  if (r.outcome) outcome = core::write_outcome_json(*r.outcome);
  return execute(conn,
                 "INSERT OR REPLACE INTO exercise_runs (id, contract_id, organization_id, state, outcome_json, "
                 "started_at, ended_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                 r.id.str(), r.contract_id.str(), r.organization_id.str(), core::enum_name(r.state), outcome,
                 r.started_at, r.ended_at);
}

StorageResult<void> insert_event_row(const Connection& conn, const core::ExerciseEvent& e) {
  return execute(conn,
                 "INSERT OR REPLACE INTO exercise_events (id, run_id, lane, at, payload_json) "
                 "VALUES (?1, ?2, ?3, ?4, ?5)",
                 e.id.str(), e.run_id.str(), core::enum_name(e.lane), e.at, core::write_value(e.payload));
}

StorageResult<void> delete_run_events(const Connection& conn, const core::Id& run_id) {
  return execute(conn, "DELETE FROM exercise_events WHERE run_id = ?1", run_id.str());
}

// The rows and the audit event share one transaction, and each step returns its error at once, so
// a failed audit append also fails the save.
StorageResult<void> save_exercise(const DossierHandle& handle, const ExerciseSession& session) {
  const Connection& conn = handle.conn;
  return in_transaction(conn, [&]() -> StorageResult<void> {
    // Rows are written in the order they refer to each other: the run names its contract, and the
    // events name their run.
    if (auto r = upsert_contract_row(conn, session.contract); !r) return r;
    if (auto r = upsert_run_row(conn, session.run); !r) return r;
    // Clearing must come before the inserts, which only touch the ids still in the session. With
    // e1, e2 and e3 stored and a session holding e1 and e3, e2 would otherwise stay in the
    // journal.
    if (auto r = delete_run_events(conn, session.run.id); !r) return r;
    for (const auto& event : session.events) {
      if (auto r = insert_event_row(conn, event); !r) return r;
    }
    core::JsonValue scope = core::JsonValue::object();
    scope["capability_id"] = session.contract.capability_id.str();
    scope["id"] = session.run.id.str();
    scope["kind"] = "exercise_run";
    // The same enum name fills the run's state column, so renaming a state changes the audit
    // action too. Each save appends an event, even when the state has not moved.
    const std::string action = "exercise_" + std::string(core::enum_name(session.run.state));
    auto appended = append_audit_event(conn, session.contract.organization_id.str(), action, scope);
    if (!appended) return std::unexpected(appended.error());
    return {};
  });
}

StorageResult<ExerciseSession> find_exercise(const DossierHandle& handle, const core::Id& run_id) {
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  // The iterator points into the loaded bundle, which stays in scope until assemble has copied the
  // run.
  const auto run = std::find_if(bundle->runs.begin(), bundle->runs.end(),
                                [&](const core::ExerciseRun& r) { return r.id == run_id; });
  if (run == bundle->runs.end()) return std::unexpected(StorageError::msg("exercice introuvable"));
  const Sessions index(*bundle);
  const auto* contract = index.contract_of(*run);
  if (contract == nullptr) return std::unexpected(StorageError::msg("contrat d'exercice introuvable"));
  return index.assemble(*run, *contract);
}

StorageResult<std::vector<ExerciseSession>> list_exercises(const DossierHandle& handle) {
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  const Sessions index(*bundle);
  std::vector<ExerciseSession> sessions;
  sessions.reserve(bundle->runs.size());
  for (const auto& run : bundle->runs) {
    if (const auto* contract = index.contract_of(run)) sessions.push_back(index.assemble(run, *contract));
  }
  // Latest first: keys 300, 0 and 500 come out as 500, 300, 0. The stable sort keeps runs with
  // equal keys in the dossier's order.
  std::stable_sort(sessions.begin(), sessions.end(), [](const ExerciseSession& a, const ExerciseSession& b) {
    return sort_key(a.run) > sort_key(b.run);
  });
  return sessions;
}

StorageResult<std::optional<ExerciseSession>> find_running_exercise(const DossierHandle& handle,
                                                                    const core::Id& capability_id) {
  auto sessions = list_exercises(handle);
  if (!sessions) return std::unexpected(sessions.error());
  // The list is sorted latest first, so if several runs of the capability are in progress, the one
  // with the highest sort key is returned.
  for (auto& s : *sessions) {
    if (s.contract.capability_id == capability_id && s.run.state == core::ExerciseRunState::InProgress) {
      return std::optional<ExerciseSession>(std::move(s));
    }
  }
  // No running exercise is a success holding an empty optional; the error side is kept for a
  // dossier that could not be loaded.
  return std::optional<ExerciseSession>{};
}

}  // namespace lumeth::storage
