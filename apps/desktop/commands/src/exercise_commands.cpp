// Exercise commands. Each takes the exercise from the dossier, applies one
// step of the state machine in memory and stores it back; the two closing
// commands then record a mission sheet and a takeover act and answer the
// outcome object. The run or mission identifier, and a signal's kind, are
// parsed before the session is looked at.
//
// Every stored item (exercise save, tested proof, sheet, act) is committed
// before the next begins, all under one hold of the lock: a failure part-way
// leaves what was already stored and answers the failing step's text.
// Authorizations are granted by the local operator and made from the very
// contract they authorize, so they always pass.

#include "exercise_commands.hpp"

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/desktop/conversions.hpp"
#include "lumeth/storage/exercises.hpp"
#include "lumeth/storage/load.hpp"
#include "lumeth/storage/proofs.hpp"
#include "recording.hpp"
#include "session.hpp"

namespace lumeth::desktop {

namespace {

// Authorizes and starts a session in draft: it is stored only once in progress.
Step<void> authorize_and_start(core::ExerciseSession& session) {
  auto authorization = core::build_authorization(session.contract, core::kLocalOperator);
  if (auto r = from_core(core::authorize_exercise(session, std::move(authorization))); !r) return r;
  return from_core(core::start_exercise(session));
}

Step<void> save(const storage::DossierHandle& handle, const core::ExerciseSession& session) {
  return from_storage(storage::save_exercise(handle, session));
}

// Finds the run's session, changes it with `change`, stores it and answers it.
template <class Change>
Answer change_and_answer(const core::Id& run_id, Change change) {
  return with_open_dossier([&](OpenDossier& open) -> Answer {
    auto session = from_storage(storage::find_exercise(open.handle, run_id));
    if (!session) return std::unexpected(std::move(session.error()));
    if (auto changed = change(*session); !changed) return std::unexpected(std::move(changed.error()));
    if (auto saved = save(open.handle, *session); !saved) return std::unexpected(std::move(saved.error()));
    return answer(*session);
  });
}

// The sheet, the act and the answer of a closed session, stored as just saved.
Answer record_closing(const storage::DossierHandle& handle, const core::ExerciseSession& session,
                      const core::ExerciseOutcome& outcome) {
  if (auto sheet = record_mission_sheet(handle, session); !sheet) return std::unexpected(std::move(sheet.error()));
  auto act = record_takeover_act(handle, session);
  if (!act) return std::unexpected(std::move(act.error()));
  return free_answer(build_outcome_json(outcome, session.contract.capability_id, *act));
}

// The tested proof of the mission, tied to the mission as the dossier holds
// it just after the exercise was saved.
Step<void> store_tested_proof(const storage::DossierHandle& handle, const core::ExerciseSession& session) {
  auto bundle = from_storage(storage::load_dossier(handle));
  if (!bundle) return std::unexpected(std::move(bundle.error()));
  const core::Proof proof = core::build_takeover_proof(*bundle, session.run, session.contract.capability_id,
                                                       session.contract.organization_id);
  return from_storage(storage::save_proof(handle, proof));
}

}  // namespace

Answer exercise_draft_start(const std::string& capability_id) {
  const auto id = parse_id_arg(capability_id);
  if (!id) return std::unexpected(id.error());
  return with_open_dossier([&](OpenDossier& open) -> Answer {
    auto running = from_storage(storage::find_running_exercise(open.handle, *id));
    if (!running) return std::unexpected(std::move(running.error()));
    if (*running) return answer(**running);

    auto bundle = from_storage(storage::load_dossier(open.handle));
    if (!bundle) return std::unexpected(std::move(bundle.error()));
    const core::Capability* capability = core::find_capability(*bundle, *id);
    if (capability == nullptr) return std::unexpected(std::string("capacité introuvable"));
    std::vector<core::Id> documents;
    documents.reserve(bundle->documents.size());
    for (const auto& document : bundle->documents) documents.push_back(document.id);

    auto session = from_core(core::draft_exercise_for_capability(bundle->organization.id, *capability, documents));
    if (!session) return std::unexpected(std::move(session.error()));
    if (auto started = authorize_and_start(*session); !started) return std::unexpected(std::move(started.error()));
    if (auto saved = save(open.handle, *session); !saved) return std::unexpected(std::move(saved.error()));
    return answer(*session);
  });
}

Answer exercise_list() {
  return with_open_dossier([](OpenDossier& open) -> Answer {
    auto sessions = from_storage(storage::list_exercises(open.handle));
    if (!sessions) return std::unexpected(std::move(sessions.error()));
    return answer(*sessions);
  });
}

Answer exercise_resume(const std::string& run_id) {
  const auto id = parse_id_arg(run_id);
  if (!id) return std::unexpected(id.error());
  return change_and_answer(*id, [](core::ExerciseSession& s) { return from_core(core::resume_exercise(s)); });
}

Answer exercise_retry(const std::string& run_id, const std::string& situation) {
  const auto id = parse_id_arg(run_id);
  if (!id) return std::unexpected(id.error());
  return with_open_dossier([&](OpenDossier& open) -> Answer {
    auto old_session = from_storage(storage::find_exercise(open.handle, *id));
    if (!old_session) return std::unexpected(std::move(old_session.error()));
    // The old session is only read: it stays stored as it was.
    auto session = from_core(core::retry_exercise(*old_session, situation));
    if (!session) return std::unexpected(std::move(session.error()));
    if (auto started = authorize_and_start(*session); !started) return std::unexpected(std::move(started.error()));
    if (auto saved = save(open.handle, *session); !saved) return std::unexpected(std::move(saved.error()));
    return answer(*session);
  });
}

Answer exercise_signal(const std::string& run_id, const std::string& kind, const std::string& note) {
  const auto id = parse_id_arg(run_id);
  if (!id) return std::unexpected(id.error());
  const auto signal = from_core(core::parse_signal_kind(kind));
  if (!signal) return std::unexpected(signal.error());
  return change_and_answer(*id, [&](core::ExerciseSession& s) {
    return from_core(core::record_participant_signal(s, *signal, note));
  });
}

Answer exercise_complete(const std::string& run_id, bool succeeded, const std::string& verifier_note) {
  const auto id = parse_id_arg(run_id);
  if (!id) return std::unexpected(id.error());
  return with_open_dossier([&](OpenDossier& open) -> Answer {
    auto session = from_storage(storage::find_exercise(open.handle, *id));
    if (!session) return std::unexpected(std::move(session.error()));
    auto outcome = from_core(core::complete_exercise(*session, succeeded, verifier_note));
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (auto saved = save(open.handle, *session); !saved) return std::unexpected(std::move(saved.error()));
    // The proof follows the verifier's word alone: a resumed run still gets
    // it, although its outcome does not count the mission as taken over.
    if (succeeded) {
      if (auto proof = store_tested_proof(open.handle, *session); !proof) {
        return std::unexpected(std::move(proof.error()));
      }
    }
    return record_closing(open.handle, *session, *outcome);
  });
}

Answer exercise_interrupt(const std::string& run_id, const std::string& reason) {
  const auto id = parse_id_arg(run_id);
  if (!id) return std::unexpected(id.error());
  return with_open_dossier([&](OpenDossier& open) -> Answer {
    auto session = from_storage(storage::find_exercise(open.handle, *id));
    if (!session) return std::unexpected(std::move(session.error()));
    auto outcome = from_core(core::interrupt_exercise(*session, reason));
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (auto saved = save(open.handle, *session); !saved) return std::unexpected(std::move(saved.error()));
    return record_closing(open.handle, *session, *outcome);
  });
}

}  // namespace lumeth::desktop
