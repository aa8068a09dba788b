#pragma once

// Takeover exercises in a dossier: a session (contract, run, journal) is
// stored whole in one transaction and read back by joining the loaded
// dossier's runs, contracts, events and missions in memory.

#include <optional>
#include <vector>

#include "lumeth/core/exercise.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/storage/connection.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

// Rewrites the contract row (its created_at = the time of this save), the run
// row and the run's whole journal, and appends the audit event
// "exercise_{state}"; one transaction, rolled back on any failure.
StorageResult<void> save_exercise(const DossierHandle& handle, const core::ExerciseSession& session);
// The session of a run: "exercice introuvable", "contrat d'exercice introuvable".
StorageResult<core::ExerciseSession> find_exercise(const DossierHandle& handle, const core::Id& run_id);
// Every run that has its contract, latest start (else end, else 0) first.
StorageResult<std::vector<core::ExerciseSession>> list_exercises(const DossierHandle& handle);
// The session in progress on the mission that started last, or none.
StorageResult<std::optional<core::ExerciseSession>> find_running_exercise(const DossierHandle& handle,
                                                                          const core::Id& capability_id);

// Row operations, each one statement inside the caller's transaction.
StorageResult<void> upsert_contract_row(const Connection& conn, const core::ExerciseContract& contract);
StorageResult<void> upsert_run_row(const Connection& conn, const core::ExerciseRun& run);
StorageResult<void> insert_event_row(const Connection& conn, const core::ExerciseEvent& event);
StorageResult<void> delete_run_events(const Connection& conn, const core::Id& run_id);

}  // namespace lumeth::storage
